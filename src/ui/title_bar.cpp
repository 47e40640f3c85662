#include "ui/title_bar.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

#include "platform/window_manager_drag.h"
#include "recent_projects.h"
#include "ui/gui_types.h"
#include "ui/style.h"

TitleBarColors title_bar_colors(Theme theme) {
    const Rgb fill = theme_palette(theme).fill;
    const bool dark = theme == Theme::DarkMode;
    auto minus15 = [](std::uint8_t v) { return static_cast<std::uint8_t>(v >= 15 ? v - 15 : 0); };
    const Rgb hover = dark ? Rgb{60, 60, 63} : Rgb{minus15(fill.r), minus15(fill.g), minus15(fill.b)};
    return {to_u32(fill), to_u32(theme_text_color(theme)), to_u32(hover), IM_COL32(232, 17, 35, 255)};
}

namespace {

// The separator line of top panels, along the lower edge of the current window.
void panel_separator(const UiFrame& ui) {
    const ImGuiWindow* panel = ImGui::GetCurrentWindow();
    const float stroke = border_metrics(ui.border_style, ui.scale.s).stroke_width;
    const float y = panel->Pos.y + panel->Size.y - stroke * 0.5f;
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->PushClipRectFullScreen();
    draw->AddLine({panel->Pos.x, y}, {panel->Pos.x + panel->Size.x, y}, to_u32(stroke_color(ui.theme, ui.border_style)),
                  stroke);
    draw->PopClipRect();
}

}  // namespace

TitleBarActions show_title_bar(const UiFrame& ui, const std::string& title, bool& title_bar_close_requested) {
    const float g = ui.scale.g;
    const float bar_height = TITLE_BAR_HEIGHT * g;
    const TitleBarColors colors = title_bar_colors(ui.theme);
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    TitleBarActions actions;

    ImGui::SetNextWindowPos(screen->Pos);
    ImGui::SetNextWindowSize({screen->Size.x, bar_height});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8 * g, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});  // 32 × g is below the toolkit's minimum at small scales
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, {8 * g, 0});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, colors.background);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing;
    ImGui::Begin(TITLE_BAR_ID, nullptr, flags);
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(3);

    // The title: a label that senses clicks and drags, and the only handle of the window.
    {
        ScopedFont font(ui.fonts->proportional, TITLE_BAR_TEXT_SIZE * g, title);
        const ImVec2 text_size = ImGui::CalcTextSize(title.c_str(), nullptr, false);
        ImGui::SetCursorPosY((bar_height - text_size.y) * 0.5f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        // A long name stops short of the buttons: the label under them would take their clicks.
        const float buttons = 3 * TITLE_BAR_BUTTON_WIDTH * g + 3 * TITLE_BAR_GAP * g;
        const float room = std::max(ImGui::GetContentRegionAvail().x - buttons, 1.0f);
        const ImVec2 label_size{std::clamp(text_size.x, 1.0f, room), text_size.y};
        ImGui::InvisibleButton(TITLE_LABEL_ID, label_size);
        ImDrawList* draw = ImGui::GetWindowDrawList();
        draw->PushClipRect(at, {at.x + label_size.x, at.y + label_size.y}, true);
        draw->AddText(at, colors.glyph, title.c_str());
        draw->PopClipRect();
        actions.drag = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
        ImGuiStorage* storage = ImGui::GetStateStorage();
        const ImGuiID label = ImGui::GetItemID();
        actions.drag_start = actions.drag && !storage->GetBool(label);
        storage->SetBool(label, actions.drag);
        if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) actions.toggle_maximise = true;
    }

    // The buttons fill the rest of the row from its right edge.
    ImGui::SameLine();
    ImGui::SetCursorPosY(0);
    show_title_bar_buttons(g, bar_height, colors.close_hover, colors.glyph, title_bar_close_requested, colors.hover,
                           actions);

    panel_separator(ui);
    ImGui::End();
    ImGui::PopStyleVar();
    return actions;
}

void show_title_bar_buttons(float g, float bar_height, ImU32 close_hover, ImU32 glyph_color,
                            bool& title_bar_close_requested, ImU32 hover, TitleBarActions& actions) {
    enum class Button { Close, Maximise, Minimise };
    const float width = TITLE_BAR_BUTTON_WIDTH * g;
    const float gap = TITLE_BAR_GAP * g;
    const float half = 5 * g;
    const float line = 1.5f * g;
    float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    const float top = ImGui::GetCursorScreenPos().y;
    ImDrawList* draw = ImGui::GetWindowDrawList();

    for (Button button : {Button::Close, Button::Maximise, Button::Minimise}) {
        const ImVec2 min{right - width, top};
        ImGui::SetCursorScreenPos(min);
        const char* id = button == Button::Close ? "##close" : button == Button::Maximise ? "##maximise" : "##minimise";
        const bool clicked = ImGui::InvisibleButton(id, {width, bar_height});
        const bool hovered = ImGui::IsItemHovered();
        if (ImGui::IsItemVisible()) {
            const ImVec2 max{min.x + width, min.y + bar_height};
            const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
            switch (button) {
                case Button::Close: {
                    if (hovered) draw->AddRectFilled(min, max, close_hover);
                    const ImU32 cross = hovered ? IM_COL32_WHITE : glyph_color;
                    draw->AddLine({cx - half, cy - half}, {cx + half, cy + half}, cross, line);
                    draw->AddLine({cx + half, cy - half}, {cx - half, cy + half}, cross, line);
                    break;
                }
                case Button::Maximise:
                    if (hovered) draw->AddRectFilled(min, max, hover);
                    draw->AddRect({cx - half, cy - half}, {cx + half, cy + half}, glyph_color, 0, 0, line);
                    break;
                case Button::Minimise:
                    if (hovered) draw->AddRectFilled(min, max, hover);
                    draw->AddLine({cx - half, cy}, {cx + half, cy}, glyph_color, line);
                    break;
            }
        }
        if (clicked) {
            if (button == Button::Close) title_bar_close_requested = true;
            if (button == Button::Maximise) actions.toggle_maximise = true;
            if (button == Button::Minimise) actions.minimise = true;
        }
        right -= width + gap;
    }
}

void apply_title_bar_actions(SDL_Window* window, const TitleBarActions& actions) {
    if (!window) return;
    const Uint32 flags = SDL_GetWindowFlags(window);
    if (actions.drag_start && hand_drag_to_window_manager(window)) {
        // The window manager moves the window from here on; the title lets go of the press.
        ImGui::ClearActiveID();
    } else if (actions.drag) {
        // Without a window manager to take it, the window follows the pointer, keeping the spot
        // where the press began under it.
        const ImVec2 grab = ImGui::GetIO().MouseClickedPos[ImGuiMouseButton_Left];
        int x = 0, y = 0;
        SDL_GetGlobalMouseState(&x, &y);
        if (!(flags & SDL_WINDOW_MAXIMIZED))
            SDL_SetWindowPosition(window, x - static_cast<int>(grab.x), y - static_cast<int>(grab.y));
    }
    if (actions.toggle_maximise) {
        if (flags & SDL_WINDOW_MAXIMIZED)
            SDL_RestoreWindow(window);
        else
            SDL_MaximizeWindow(window);
    }
    if (actions.minimise && !(flags & SDL_WINDOW_MINIMIZED)) SDL_MinimizeWindow(window);
}

namespace {

// A menu item: a click sets the flag and closes the open menu.
void request_item(const char* label, bool& request) {
    if (ImGui::MenuItem(label)) request = true;
}

}  // namespace

void show_menu_bar_panel(const UiFrame& ui, float top, UiRequests& requests,
                         const std::vector<std::string>& recent_projects) {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    // The menu row keeps a small unscaled padding of its own.
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {2, 0});
    const float row_height = ImGui::GetFontSize();
    const float height = std::max(20.0f, row_height + 4);
    ImGui::SetNextWindowPos({screen->Pos.x, screen->Pos.y + top});
    ImGui::SetNextWindowSize({screen->Size.x, height});
    // The menu row in the middle of the panel, which is higher than the row at small scales.
    GImGui->NextWindowData.MenuBarOffsetMinVal = {0, std::floor((height - row_height) * 0.5f)};
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {8, 2});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});
    // The panel draws its own separator at its lower edge, not the toolkit's under the menu row.
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoFocusOnAppearing |
                                       ImGuiWindowFlags_MenuBar;
    ImGui::Begin(MENU_BAR_ID, nullptr, flags);
    ImGui::PopStyleVar(4);
    show_menu_bar(ui, requests, recent_projects);
    panel_separator(ui);
    ImGui::End();
    ImGui::PopStyleVar();
}

void show_menu_bar(const UiFrame& ui, UiRequests& requests, const std::vector<std::string>& recent_projects) {
    if (!ImGui::BeginMenuBar()) return;
    const float margin = border_metrics(ui.border_style, ui.scale.s).menu_margin;
    // An open menu's title on the open-state fill, in a text colour that reads on it.
    const ImVec4 open_fill = to_vec4(OPEN_FILL);
    const ImVec4 open_text = to_vec4(text_color_on(OPEN_FILL, ui.theme, ui.border_style));
    auto menu = [&](const char* title, auto&& content) {
        const bool was_open = ImGui::IsPopupOpen(title);
        if (was_open) {
            for (ImGuiCol fill : {ImGuiCol_Header, ImGuiCol_HeaderHovered, ImGuiCol_HeaderActive})
                ImGui::PushStyleColor(fill, open_fill);
            ImGui::PushStyleColor(ImGuiCol_Text, open_text);
        }
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {margin, margin});
        const bool open = ImGui::BeginMenu(title);
        ImGui::PopStyleVar();
        if (was_open) ImGui::PopStyleColor(4);
        if (!open) return;
        content();
        ImGui::EndMenu();
    };
    menu("File", [&] { show_file_menu(requests, recent_projects); });
    menu("Options", [&] { show_options_menu(requests); });
    menu("Keybindings", [&] { show_keybindings_menu(requests); });
    menu("Help", [&] { show_help_menu(requests); });
    ImGui::EndMenuBar();
}

void show_file_menu(UiRequests& requests, const std::vector<std::string>& recent_projects) {
    request_item("New", requests.new_requested);
    request_item("Open", requests.open_requested);
    // The toolkit lays a submenu over its parent by the inner item spacing, which at small scales
    // is most of the item's arrow; this one opens beside the File menu instead.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemInnerSpacing, {0, ImGui::GetStyle().ItemInnerSpacing.y});
    const bool recent_open = ImGui::BeginMenu("Open Recent");
    ImGui::PopStyleVar();
    if (recent_open) {
        show_recent_projects_menu(requests.open_recent, recent_projects);
        ImGui::EndMenu();
    }
    request_item("Save", requests.save_requested);
    request_item("Save As", requests.save_as_requested);
    request_item("Export", requests.export_image_requested);
    request_item("Export SVG", requests.export_svg_requested);
}

void show_options_menu(UiRequests& requests) { request_item("Preferences", requests.preferences_requested); }

void show_keybindings_menu(UiRequests& requests) {
    request_item("Edit Keybindings", requests.edit_keybindings_requested);
}

void show_help_menu(UiRequests& requests) {
    request_item("Report Bug", requests.report_bug_requested);
    request_item("Check for Updates", requests.check_updates_requested);
}

std::string recent_project_label(const std::string& path) {
    // The last component, as a file name: trailing separators and "." steps do not count.
    std::string last;
    for (const std::filesystem::path& part : std::filesystem::path(path)) {
        const std::string text = part.string();
        if (text.empty() || text == ".") continue;
        last = part.has_root_directory() || part.has_root_name() ? std::string() : text;
    }
    // The texts are valid UTF-8 already: the list replaces bad bytes when it is read.
    if (last.empty() || last == "..") return "Unknown";
    return last;
}

void show_recent_projects_menu(std::optional<std::filesystem::path>& open_recent,
                               const std::vector<std::string>& recent_projects) {
    const std::vector<std::string> existing = existing_recent_projects(recent_projects);
    if (existing.empty()) {
        ImGui::TextUnformatted("No recent projects");
        return;
    }
    for (std::size_t i = 0; i < existing.size(); ++i) {
        const std::string label = recent_project_label(existing[i]);
        ImGui::PushID(static_cast<int>(i));
        // The name is drawn as it is: a label would cut it at "##".
        const ImVec2 text_size = ImGui::CalcTextSize(label.c_str(), nullptr, false);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (ImGui::Selectable("##recent", false, 0, text_size)) open_recent = std::filesystem::path(existing[i]);
        ImGui::GetWindowDrawList()->AddText(at, ImGui::GetColorU32(ImGuiCol_Text), label.c_str());
        ImGui::PopID();
    }
}
