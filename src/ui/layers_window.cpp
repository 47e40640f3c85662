#include "ui/layers_window.h"

#include <algorithm>
#include <cmath>
#include <string>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "ui/style.h"
#include "ui/text_edit.h"

namespace {

ImU32 color(Rgb c, int alpha = 255) { return IM_COL32(c.r, c.g, c.b, alpha); }

// An id made of a text salt and a number, under the current id scope.
ImGuiID salted_id(const char* salt, std::uint64_t n) { return ImHashData(&n, sizeof n, ImGui::GetID(salt)); }

struct RowFlags {
    bool clicked = false;
    bool eye_clicked = false;
    bool double_clicked = false;
    bool dragged = false;
};

struct RowLook {
    bool selected;
    bool being_dragged;
    bool row_hovered;
    bool eye_hovered;
};

// A name with line breaks (from a hand-edited file) stays in its row: each break shows as a space.
std::string one_line(std::string text) {
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

ImRect eye_cell(const ImRect& row, float s) {
    ImVec2 min(row.Min.x + 4 * s, row.Min.y + 4 * s);
    return {min, ImVec2(min.x + 22 * s, min.y + 22 * s)};
}

void paint_layer_row(ImDrawList& draw, const UiFrame& ui, const Layer& layer, const ImRect& row, const RowLook& look) {
    const ThemePalette& p = ui.palette;
    const float s = ui.scale.s;
    bool white_text = (look.selected && ui.theme == Theme::TamskNet) || (!look.selected && ui.theme == Theme::DarkMode);
    ImU32 text = white_text ? IM_COL32_WHITE : IM_COL32_BLACK;
    ImU32 outline = ui.theme == Theme::DarkMode ? IM_COL32(60, 60, 62, 255) : IM_COL32_BLACK;

    ImU32 background = look.being_dragged ? color(p.accent, 128)
                       : look.selected    ? color(p.accent)
                       : look.row_hovered ? color(p.base)
                                          : color(p.fill);
    draw.AddRectFilled(row.Min, row.Max, background);
    draw.AddRect(row.Min, row.Max, outline, 0.0f, 0, 1.0f);

    ImRect eye = eye_cell(row, s);
    ImU32 eye_background = look.selected ? color(p.accent) : look.eye_hovered ? color(p.base) : color(p.fill);
    draw.AddRectFilled(eye.Min, eye.Max, eye_background);
    draw.AddRect(eye.Min, eye.Max, outline, 0.0f, 0, 1.0f);

    const char* glyph = layer.visible ? "\U000F0208 " : "\U000F0209 ";
    ImFont* emoji = baked_font(ui.fonts && ui.fonts->emoji ? ui.fonts->emoji : ImGui::GetFont(), 14 * s, glyph);
    ImVec2 glyph_size = emoji->CalcTextSizeA(14 * s, FLT_MAX, 0.0f, glyph);
    draw.AddText(emoji, 14 * s, eye.GetCenter() - glyph_size * 0.5f, text, glyph);

    ImFont* proportional = ui.fonts && ui.fonts->proportional ? ui.fonts->proportional : ImGui::GetFont();
    const std::string name = one_line(layer.name);
    draw.AddText(baked_font(proportional, 16 * s, name), 16 * s, ImVec2(row.Min.x + 32 * s, row.Min.y + 8 * s), text,
                 name.c_str());
}

// One layer row: a full-width strip that can be clicked, double-clicked and dragged, with the
// visibility eye at its left. The eye is a part of the row's own item rather than a second item
// over it: the toolkit hands an overlapped item the pointer one pass late, which would lose a tap
// that lands and presses in the same pass.
RowFlags layer_row_widget(const UiFrame& ui, const Layer& layer, bool selected, bool being_dragged, ImGuiID drag_id,
                          std::size_t position) {
    RowFlags flags;
    const float s = ui.scale.s;
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImRect row(min, ImVec2(min.x + ImGui::GetContentRegionAvail().x, min.y + 30 * s));
    ImGui::ItemSize(row);
    if (!ImGui::ItemAdd(row, drag_id)) return flags;
    bool row_hovered = false;
    bool held = false;
    bool pressed = ImGui::ButtonBehavior(row, drag_id, &row_hovered, &held);

    const ImGuiIO& io = ImGui::GetIO();
    ImRect eye = eye_cell(row, s);
    bool eye_hovered = row_hovered && eye.Contains(io.MousePos);
    bool pressed_on_eye = eye.Contains(io.MouseClickedPos[ImGuiMouseButton_Left]);
    flags.eye_clicked = pressed && pressed_on_eye && eye.Contains(io.MousePos);
    flags.clicked = pressed && !pressed_on_eye;
    flags.double_clicked = flags.clicked && io.MouseClickedLastCount[ImGuiMouseButton_Left] == 2;

    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    if (held && payload && payload->SourceId == drag_id && ImGui::IsKeyPressed(ImGuiKey_Escape, false)) {
        // Escape ends the drag without a drop; the row waits for a new press.
        ImGui::ClearActiveID();
        ImGui::ClearDragDrop();
    }
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        ImGui::SetDragDropPayload(LAYER_POSITION_PAYLOAD, &position, sizeof position);
        ImGui::EndDragDropSource();
        flags.dragged = true;
    }

    paint_layer_row(*ImGui::GetWindowDrawList(), ui, layer, row, {selected, being_dragged, row_hovered, eye_hovered});
    return flags;
}

// Paints the look of a drop zone around a row, behind it, before the row is drawn.
void paint_drop_zone(const ImRect& zone) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    bool anything_dragged = payload != nullptr;
    bool can_accept = anything_dragged && payload->IsDataType(LAYER_POSITION_PAYLOAD);
    bool active = can_accept && ImGui::IsMouseHoveringRect(zone.Min, zone.Max);
    ImVec4 fill = style.Colors[active ? ImGuiCol_FrameBgActive : ImGuiCol_FrameBg];
    ImVec4 stroke = style.Colors[ImGuiCol_Border];
    if (anything_dragged && !can_accept) {
        ImVec4 grey = style.Colors[ImGuiCol_WindowBg];
        fill = ImLerp(fill, grey, 0.5f);
        stroke = ImLerp(stroke, grey, 0.5f);
    }
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    draw.AddRectFilled(zone.Min, zone.Max, ImGui::GetColorU32(fill));
    if (style.FrameBorderSize > 0.0f)
        draw.AddRect(zone.Min, zone.Max, ImGui::GetColorU32(stroke), 0.0f, 0, style.FrameBorderSize);
}

void show_layer_rename_edit(const UiFrame& ui, std::string& rename_text, std::size_t position,
                            LayerPanelActions& actions) {
    const float s = ui.scale.s;
    ImGui::PushID(static_cast<int>(position));
    ScopedFont font(ui.fonts ? ui.fonts->proportional : nullptr, 16 * s, rename_text);
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 10 * s);
    edit_line(ui, "##rename", rename_text);
    if (ImGui::IsItemDeactivated()) {
        // Escape only drops the focus; the typed name stays (the edit keeps it) for a later commit.
        bool enter = ImGui::IsKeyPressed(ImGuiKey_Enter, false) || ImGui::IsKeyPressed(ImGuiKey_KeypadEnter, false);
        bool escape = ImGui::IsKeyPressed(ImGuiKey_Escape, false);
        if (enter || !escape) actions.rename = {position, rename_text};
    }
    ImGui::PopID();
}

void show_layer_buttons(const UiFrame& ui, LayerPanelActions& actions, std::size_t layer_count) {
    const float button_text = 16 * ui.scale.s;
    ImFont* emoji = ui.fonts ? ui.fonts->emoji : nullptr;
    ImFont* proportional = ui.fonts ? ui.fonts->proportional : nullptr;
    // The first button's stroke is centred half a point inside its left edge; at Chunky widths and
    // small scales its outer half would fall past the window's clip edge.
    const float stroke_left = ImGui::GetCursorScreenPos().x + 0.5f - ImGui::GetStyle().FrameBorderSize * 0.5f;
    const float overhang = ImGui::GetCurrentWindow()->InnerClipRect.Min.x - stroke_left;
    if (overhang > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::ceil(overhang));
    auto button = [&](ImFont* font, const char* glyph) {
        // The glyph picks the font: the emoji are baked at the button size alone.
        ScopedFont scoped(font, button_text, glyph);
        return ImGui::Button(glyph);
    };
    if (button(emoji, "\U000F0143")) actions.move_up = true;
    ImGui::SameLine();
    if (button(emoji, "\U000F0140")) actions.move_down = true;
    ImGui::SameLine();
    if (button(proportional, "\u2795")) actions.add_layer = true;
    ImGui::SameLine();
    if (button(proportional, "\U0001F5D1")) {
        if (layer_count >= 2)
            actions.delete_layer = true;
        else
            actions.clear_layer = true;
    }
}

void show_layers_panel(const UiFrame& ui, const std::vector<Layer>& layers, std::uint64_t active_layer_id,
                       LayerRenameState& rename, LayerPanelActions& actions) {
    const float s = ui.scale.s;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2.0f, 2.0f));

    // The list shrinks to its rows and scrolls once they need more than the room above the buttons.
    float max_height = std::max(ImGui::GetContentRegionAvail().y - 40 * s, 1.0f);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, max_height));
    if (ImGui::BeginChild("layer_list", ImVec2(0.0f, 0.0f), ImGuiChildFlags_AutoResizeY)) {
        const ImGuiPayload* payload = ImGui::GetDragDropPayload();
        for (std::size_t p = layers.size(); p-- > 0;) {
            const Layer& layer = layers[p];
            if (rename.renaming_layer_id == layer.id) {
                show_layer_rename_edit(ui, rename.rename_text, p, actions);
                continue;
            }
            ImGuiID drag_id = salted_id("layer_drag", p);
            bool being_dragged = payload && payload->SourceId == drag_id;

            ImVec2 min = ImGui::GetCursorScreenPos();
            paint_drop_zone(ImRect(min, ImVec2(min.x + ImGui::GetContentRegionAvail().x, min.y + 30 * s)));
            ImGui::BeginGroup();
            RowFlags flags = layer_row_widget(ui, layer, layer.id == active_layer_id, being_dragged, drag_id, p);
            ImGui::EndGroup();

            if (!flags.dragged) {
                if (flags.clicked) actions.select_layer = p;
                if (flags.double_clicked) actions.start_rename = p;
            }
            if (flags.eye_clicked) actions.toggle_visibility = p;

            if (flags.dragged) {
                // A copy of the row follows the pointer above every window.
                ImVec2 size(ImGui::GetContentRegionAvail().x, 30 * s);
                ImVec2 centre = ImGui::GetMousePos();
                ImRect copy(centre - size * 0.5f, centre + size * 0.5f);
                paint_layer_row(*ImGui::GetForegroundDrawList(), ui, layer, copy, {layer.id == active_layer_id, true,
                                                                                   false, false});
            }

            if (ImGui::BeginDragDropTarget()) {
                const ImGuiPayload* dropped =
                    ImGui::AcceptDragDropPayload(LAYER_POSITION_PAYLOAD, ImGuiDragDropFlags_AcceptNoDrawDefaultRect);
                if (dropped && dropped->DataSize == sizeof(std::size_t)) {
                    std::size_t from = *static_cast<const std::size_t*>(dropped->Data);
                    if (from != p) actions.move_layer = {{from, p}};
                }
                ImGui::EndDragDropTarget();
            }
        }
    }
    ImGui::EndChild();

    ImGui::Separator();
    show_layer_buttons(ui, actions, layers.size());
    ImGui::PopStyleVar();
}

}  // namespace

void show_layers_window(const UiFrame& ui, const std::vector<Layer>& layers, std::uint64_t active_layer_id,
                        LayerRenameState& rename, UiRequests& requests) {
    LayerPanelActions actions;
    ImGui::BeginGroup();
    show_layers_panel(ui, layers, active_layer_id, rename, actions);
    ImGui::EndGroup();
    requests.layer_actions = std::move(actions);
}
