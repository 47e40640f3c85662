#include "ui/tools_windows.h"

#include <algorithm>
#include <charconv>
#include <string>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "brush_tip.h"
#include "ui/style.h"

namespace {

// Shortest decimals of widths between 1 and 100 have at most nine digits, two before the point.
constexpr char WIDEST_BRUSH_WIDTH_LABEL[] = "00.0000000px";

ImU32 color(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

struct IconButtonResponse {
    bool clicked = false;
    bool hovered = false;
};

// The standard hover tooltip, placed beside the button where it fits on the screen: below it,
// else above, else to its right, else to its left.
void show_button_tooltip(const ImRect& button, const char* text) {
    if (!ImGui::IsItemHovered(ImGuiHoveredFlags_ForTooltip)) return;
    const ImGuiStyle& style = ImGui::GetStyle();
    ImVec2 size = ImGui::CalcTextSize(text) + style.WindowPadding * 2.0f;
    ImVec2 screen = ImGui::GetIO().DisplaySize;
    float gap = style.ItemSpacing.y;
    auto fits = [&](ImVec2 pos) {
        return pos.x >= 0 && pos.y >= 0 && pos.x + size.x <= screen.x && pos.y + size.y <= screen.y;
    };
    const ImVec2 candidates[] = {{button.Min.x, button.Max.y + gap},
                                 {button.Min.x, button.Min.y - gap - size.y},
                                 {button.Max.x + gap, button.Min.y},
                                 {button.Min.x - gap - size.x, button.Min.y}};
    ImVec2 pos = candidates[0];
    for (ImVec2 c : candidates) {
        if (fits(c)) {
            pos = c;
            break;
        }
    }
    ImGui::SetNextWindowPos(pos);
    ImGui::SetTooltip("%s", text);
}

IconButtonResponse icon_button(const UiFrame& ui, const char* glyph, bool selected, const char* tooltip) {
    IconButtonResponse response;
    const float s = ui.scale.s;
    const ThemePalette& p = ui.palette;
    ImVec2 min = ImGui::GetCursorScreenPos();
    ImRect square(min, ImVec2(min.x + 40 * s, min.y + 40 * s));
    ImGuiID id = ImGui::GetID(tooltip);
    ImGui::ItemSize(square);
    if (!ImGui::ItemAdd(square, id)) return response;
    response.clicked = ImGui::ButtonBehavior(square, id, &response.hovered, nullptr);

    ImDrawList& draw = *ImGui::GetWindowDrawList();
    if (selected) {
        draw.AddRectFilled(square.Min, square.Max, color(p.accent));
        draw.AddRect(square.Min + ImVec2(1, 1), square.Max - ImVec2(1, 1), color(p.shade), 0.0f, 0, 1.0f);
    } else {
        draw.AddRectFilled(square.Min, square.Max, response.hovered ? color(p.base) : color(p.fill));
        draw.AddRect(square.Min, square.Max, color(p.shade), 0.0f, 0, 1.0f);
    }
    bool white = (selected && ui.theme == Theme::TamskNet) || (!selected && ui.theme == Theme::DarkMode);
    ImFont* font = baked_font(ui.fonts && ui.fonts->emoji ? ui.fonts->emoji : ImGui::GetFont(), 24 * s, glyph);
    ImVec2 text_size = font->CalcTextSizeA(24 * s, FLT_MAX, 0.0f, glyph);
    ImVec2 text_pos = square.GetCenter() - text_size * 0.5f - ImVec2(0, 1);
    draw.AddText(font, 24 * s, text_pos, white ? IM_COL32_WHITE : IM_COL32_BLACK, glyph);
    ImGui::RenderNavHighlight(square, id);

    show_button_tooltip(square, tooltip);
    return response;
}

void show_tool_buttons(const UiFrame& ui, Tool tool, Tool& chosen, bool& chosen_flag) {
    struct Entry {
        const char* glyph;
        const char* tooltip;
        Tool tool;
    };
    static constexpr Entry entries[] = {{"\uF1FC ", "Brush (B)", Tool::Brush},
                                        {"\U000F01FE ", "Erase (E)", Tool::Erase},
                                        {"\uF1FB ", "Color Picker (P)", Tool::ColorPicker}};
    const float s = ui.scale.s;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4 * s, 4 * s));
    bool first = true;
    for (const Entry& e : entries) {
        if (!first) ImGui::Separator();
        first = false;
        // Centred in the column.
        float spare = ImGui::GetContentRegionAvail().x - 40 * s;
        if (spare > 0) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + spare * 0.5f);
        if (icon_button(ui, e.glyph, tool == e.tool, e.tooltip).clicked) {
            chosen = e.tool;
            chosen_flag = true;
        }
    }
    ImGui::PopStyleVar();
}

// The tip names are string views of literals, so each ends in a zero the toolkit can read.
const char* brush_type_label(BrushType type) { return brush_tip(type).name.data(); }

void show_brush_type_choice(const UiFrame& ui, BrushType& brush_type) {
    for (const BrushTip& tip : BRUSH_TIPS) {
        const BrushType type = tip.type;
        // The selected entry stays on the accent under the pointer too, so its text always reads.
        const bool selected = brush_type == type;
        if (selected) {
            ImGui::PushStyleColor(ImGuiCol_Text, to_vec4(selected_text_color(ui.theme, ui.border_style)));
            ImGui::PushStyleColor(ImGuiCol_HeaderHovered, to_vec4(ui.palette.accent));
            ImGui::PushStyleColor(ImGuiCol_HeaderActive, to_vec4(ui.palette.accent));
        }
        const bool clicked = ImGui::Selectable(brush_type_label(type), selected);
        if (selected) ImGui::PopStyleColor(3);
        if (clicked && brush_type != type) brush_type = type;
    }
}

// Places the next item of a left-to-right row so that it is centred on the row's middle line.
// The row is made of groups parted by separators; a group that would reach past the screen's
// edge starts a new line instead, without its separator.
class RowLayout {
public:
    explicit RowLayout(float height)
        : top_(ImGui::GetCursorPosY()), height_(height), start_x_(ImGui::GetCursorPosX()), right_(row_right_edge()) {}
    void next(float item_height) {
        if (wrap_) {
            ImGui::SetCursorPosX(start_x_);
        } else if (!first_) {
            ImGui::SameLine();
        }
        first_ = wrap_ = false;
        ImGui::SetCursorPosY(top_ + (height_ - item_height) * 0.5f);
    }
    // Starts a group of this width: after a separator on this line, or on the next line.
    void group(float width) {
        if (first_) return;
        const ImGuiWindow* window = ImGui::GetCurrentWindow();
        const float spacing = ImGui::GetStyle().ItemSpacing.x;
        const float end = ImGui::GetItemRectMax().x - window->Pos.x + window->Scroll.x;
        if (end + 2 * spacing + 1.0f + width <= right_) {
            separator();
            return;
        }
        top_ += height_ + ImGui::GetStyle().ItemSpacing.y;
        wrap_ = true;
    }
    // As high as the row: the toolkit's vertical separator takes the height of the items before
    // it, which falls short of the row where the slider is the row's tallest item.
    void separator() {
        next(height_);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImRect line(at, ImVec2(at.x + 1.0f, at.y + height_));
        ImGui::ItemSize(ImVec2(1.0f, 0.0f));
        if (ImGui::ItemAdd(line, 0))
            ImGui::GetWindowDrawList()->AddRectFilled(line.Min, line.Max, ImGui::GetColorU32(ImGuiCol_Separator));
    }
    // Drawn as an item of its own: a plain text item would follow the baseline of the framed
    // widgets before it and sit off the middle line. A label given a width keeps it whatever its
    // text, so the items after it stay where they are.
    void label(const char* text, float width = 0.0f) {
        ImVec2 size = ImGui::CalcTextSize(text);
        next(size.y);
        ImVec2 pos = ImGui::GetCursorScreenPos();
        ImVec2 box(std::max(size.x, width), size.y);
        ImGui::ItemSize(box);
        if (ImGui::ItemAdd(ImRect(pos, pos + box), 0))
            ImGui::GetWindowDrawList()->AddText(pos, ImGui::GetColorU32(ImGuiCol_Text), text);
    }
    float top() const { return top_; }
    float height() const { return height_; }

private:
    float top_;
    float height_;
    float start_x_;
    float right_;
    bool first_ = true;
    bool wrap_ = false;
};

// The swatch and its picker. The toolkit's own colour edit puts the picker over the swatch when the
// row is at the foot of the screen and reopens it on the click meant to close it; this one opens
// the picker below the row, or above it in the lower half of the screen, so the swatch stays
// visible, and a click on the swatch toggles it.
void show_brush_color(std::array<float, 4>& brush_color, float row_top, float row_height) {
    constexpr ImGuiColorEditFlags swatch_flags = ImGuiColorEditFlags_AlphaPreviewHalf;
    constexpr ImGuiColorEditFlags picker_flags = ImGuiColorEditFlags_AlphaBar | ImGuiColorEditFlags_AlphaPreviewHalf |
                                                 ImGuiColorEditFlags_DisplayMask_ | ImGuiColorEditFlags_NoLabel;
    ImGuiContext& g = *GImGui;
    ImGui::PushID("##brush_color");
    const ImGuiID picker = ImGui::GetID("picker");
    ImGuiStorage& storage = *ImGui::GetStateStorage();
    const ImGuiID open_at_press = ImGui::GetID("open_at_press");
    const ImVec4 shown(brush_color[0], brush_color[1], brush_color[2], brush_color[3]);
    const bool clicked = ImGui::ColorButton("##ColorButton", shown, swatch_flags);
    // The press closes an open picker as a click outside it; its release must not reopen it.
    if (ImGui::IsItemActivated()) storage.SetBool(open_at_press, ImGui::IsPopupOpen(picker, ImGuiPopupFlags_None));
    if (clicked && !storage.GetBool(open_at_press)) {
        g.ColorPickerRef = shown;
        ImGui::OpenPopup(picker);
    }
    const ImRect swatch = g.LastItemData.Rect;
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    const float gap = ImGui::GetStyle().ItemSpacing.y;
    const float top = window->Pos.y + row_top - window->Scroll.y;
    const bool above = swatch.GetCenter().y > ImGui::GetMainViewport()->GetCenter().y;
    ImGui::SetNextWindowPos(above ? ImVec2(swatch.Min.x, top - gap) : ImVec2(swatch.Min.x, top + row_height + gap),
                            ImGuiCond_Always, above ? ImVec2(0, 1) : ImVec2(0, 0));
    if (ImGui::BeginPopupEx(picker, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                        ImGuiWindowFlags_NoSavedSettings)) {
        ImGui::SetNextItemWidth(ImGui::GetFrameHeight() * 12.0f);
        ImGui::ColorPicker4("##picker", brush_color.data(), picker_flags, &g.ColorPickerRef.x);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

void show_brush_settings(const UiFrame& ui, std::array<float, 4>& brush_color, float& brush_size,
                         BrushType& brush_type, bool& scale_brush_with_zoom) {
    const float s = ui.scale.s;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8 * s, 4 * s));
    const float frame = ImGui::GetFrameHeight();
    RowLayout row(std::max(frame, 20.0f));

    const ImGuiStyle& style = ImGui::GetStyle();
    const float spacing = style.ItemSpacing.x;
    auto text_width = [](const char* text) { return ImGui::CalcTextSize(text).x; };
    // Wide enough for the widest name, so the button keeps its width whatever the choice.
    float widest_name = 0;
    for (const BrushTip& tip : BRUSH_TIPS) widest_name = std::max(widest_name, text_width(tip.name.data()));
    const float type_width = widest_name + style.FramePadding.x * 2.0f + frame;

    row.group(text_width("Color:") + spacing + frame);
    row.label("Color:");
    row.next(frame);
    show_brush_color(brush_color, row.top(), row.height());

    row.group(text_width("Width:") + 150.0f + text_width(WIDEST_BRUSH_WIDTH_LABEL) + 2 * spacing);
    row.label("Width:");
    row.next(20.0f);
    value_slider(ui, "brush_width", brush_size, 1.0f, 100.0f);
    // As wide as the widest width: a label that grew with the value would move the slider under a
    // pointer that holds it still, in a window held against the right edge of the screen.
    row.label(brush_width_label(brush_size).c_str(), text_width(WIDEST_BRUSH_WIDTH_LABEL));

    row.group(text_width("Type:") + spacing + type_width);
    row.label("Type:");
    row.next(frame);
    ImGui::SetNextItemWidth(type_width);
    if (ImGui::BeginCombo("##brush_type", brush_type_label(brush_type))) {
        show_brush_type_choice(ui, brush_type);
        ImGui::EndCombo();
    }

    row.group(frame + style.ItemInnerSpacing.x + text_width("Scale with zoom"));
    row.next(frame);
    ImGui::Checkbox("Scale with zoom", &scale_brush_with_zoom);
    ImGui::PopStyleVar();
}

}  // namespace

void show_tools_window(const UiFrame& ui, Tool& tool) {
    Tool chosen = tool;
    bool chosen_flag = false;
    ImGui::BeginGroup();
    show_tool_buttons(ui, tool, chosen, chosen_flag);
    ImGui::EndGroup();
    if (chosen_flag) tool = chosen;
    ImGui::Dummy(ImVec2(0.0f, 0.0f));
}

void show_brush_settings_window(const UiFrame& ui, std::array<float, 4>& brush_color, float& brush_size,
                                BrushType& brush_type, bool& scale_brush_with_zoom) {
    show_brush_settings(ui, brush_color, brush_size, brush_type, scale_brush_with_zoom);
}

std::string brush_width_label(float size) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, size, std::chars_format::fixed);
    return (ec == std::errc{} ? std::string(buf, end) : std::string("?")) + "px";
}

bool value_slider(const UiFrame& ui, const char* id_text, float& value, float min, float max) {
    ImGuiID id = ImGui::GetID(id_text);
    float w = std::min(ImGui::GetContentRegionAvail().x, 150.0f);
    ImVec2 top_left = ImGui::GetCursorScreenPos();
    ImRect rect(top_left, ImVec2(top_left.x + w, top_left.y + 20.0f));
    ImGui::ItemSize(rect);
    if (!ImGui::ItemAdd(rect, id)) return false;

    bool hovered = false;
    bool dragged = false;
    // Pressed on the press itself: a press on the slider starts the drag at once.
    ImGui::ButtonBehavior(rect, id, &hovered, &dragged, ImGuiButtonFlags_PressedOnClick);
    bool changed = false;
    // A slider of 16 points or less has no track to map the pointer onto; it leaves the value alone.
    const bool held_by_pointer = dragged && GImGui->ActiveIdSource == ImGuiInputSource_Mouse;
    if (held_by_pointer && w > 16.0f && ImGui::IsMousePosValid()) {
        float t = std::clamp((ImGui::GetMousePos().x - (rect.Min.x + 8.0f)) / (w - 16.0f), 0.0f, 1.0f);
        float next = min + t * (max - min);
        if (next != value) {
            value = next;
            changed = true;
            ImGui::MarkItemEdited(id);
        }
    }

    const ImGuiStyle& style = ImGui::GetStyle();
    ImU32 border = ImGui::GetColorU32(ImGuiCol_Border);
    float cy = (rect.Min.y + rect.Max.y) * 0.5f;
    ImRect track(ImVec2(rect.Min.x + 8.0f, cy - 2.0f), ImVec2(rect.Max.x - 8.0f, cy + 2.0f));
    ImDrawList& draw = *ImGui::GetWindowDrawList();
    bool dark = ui.theme == Theme::DarkMode;
    draw.AddRectFilled(track.Min, track.Max, dark ? IM_COL32(60, 60, 62, 255) : ImGui::GetColorU32(ImGuiCol_FrameBg));
    draw.AddRect(track.Min, track.Max, border, 0.0f, 0, 1.0f);
    float fraction = std::clamp((value - min) / (max - min), 0.0f, 1.0f);
    float hx = track.Min.x + fraction * track.GetWidth();
    draw.AddRectFilled(track.Min, ImVec2(hx, track.Max.y), ImGui::GetColorU32(ImGuiCol_TextSelectedBg));
    const ImVec2 diamond[] = {{hx, cy - 6.0f}, {hx + 6.0f, cy}, {hx, cy + 6.0f}, {hx - 6.0f, cy}};
    ImGuiCol handle = dragged ? ImGuiCol_FrameBgActive : hovered ? ImGuiCol_FrameBgHovered : ImGuiCol_FrameBg;
    draw.AddConvexPolyFilled(diamond, 4, ImGui::GetColorU32(style.Colors[handle]));
    draw.AddPolyline(diamond, 4, to_u32(mark_color(ui.theme, ui.border_style)), ImDrawFlags_Closed, 1.0f);
    ImGui::RenderNavHighlight(rect, id);
    return changed;
}
