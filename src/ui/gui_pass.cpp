#include "ui/gui_pass.h"

#include <algorithm>
#include <cfloat>

#include <SDL.h>
#include <imgui_impl_sdl2.h>

#include "ui/dialogs.h"
#include "ui/keybindings_editor.h"
#include "ui/layers_window.h"
#include "ui/options_window.h"
#include "ui/style.h"
#include "ui/title_bar.h"
#include "ui/tools_windows.h"

namespace {

constexpr ImGuiWindowFlags WINDOW_FLAGS = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings;

// Places the next window at `pos` the first time and keeps it inside the free area afterwards.
void place_in_free_area(const char* title, ImVec2 default_pos, const ImRect& area) {
    if (ImGuiWindow* window = ImGui::FindWindowByName(title); window && window->WasActive) {
        const ImVec2 kept = keep_in_area(window->Pos, window->Size, area);
        if (kept.x != window->Pos.x || kept.y != window->Pos.y) ImGui::SetNextWindowPos(kept);
    } else {
        ImGui::SetNextWindowPos(keep_in_area(default_pos, {0, 0}, area), ImGuiCond_Appearing);
    }
}

// Windows the toolkit places itself open at its default spot, but below the panels: at larger
// scales the panels reach past that spot and the window would cover the menus. Reopened, a window
// comes back where it was, pushed below the panels in the same way.
void place_on_opening(const char* title, const ImRect& area) {
    const ImGuiWindow* window = ImGui::FindWindowByName(title);
    if (window && window->WasActive) return;
    const ImVec2 screen = ImGui::GetMainViewport()->Pos;
    // The toolkit puts a new window 60 points in from the screen's corner.
    const ImVec2 pos = window ? window->Pos : ImVec2(screen.x + 60, screen.y + 60);
    ImGui::SetNextWindowPos(keep_in_area(pos, {0, 0}, area));
}

void place_at_centre() {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(screen->GetCenter(), ImGuiCond_Always, {0.5f, 0.5f});
}

// The pass's cursor: the crosshair over the whole window, whatever a widget asked for.
void show_crosshair(SDL_Window* window) {
    if (!window) return;
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    static SDL_Cursor* crosshair = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_CROSSHAIR);
    if (crosshair && SDL_GetCursor() != crosshair) SDL_SetCursor(crosshair);
}

// An open pop-up (the colour picker, the Type list, a menu) takes the keyboard for its own keys
// (the routing gives it every key while one is open): Escape closes the topmost one. With keyboard
// focus in the GUI the toolkit's navigation does this itself.
void close_popup_on_escape() {
    ImGuiContext& g = *GImGui;
    if (g.IO.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard) return;
    if (g.OpenPopupStack.Size == 0 || !ImGui::IsKeyPressed(ImGuiKey_Escape, false)) return;
    ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
}

// The keyboard belongs to the GUI only once the user moves into it: Tab with the pointer over a
// window puts the focus on that window's first widget, and from then on every key goes to the GUI
// (its widgets answer Tab, the arrows, Space and Enter). Escape, a click outside the GUI, or a
// click that hides the focus frame gives the keyboard back to the shortcuts. Runs before the
// windows, so the focus request reaches their widgets in this pass.
void update_keyboard_focus() {
    ImGuiContext& g = *GImGui;
    ImGuiIO& io = g.IO;
    if (!(io.ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) {
        if (!ImGui::IsKeyPressed(ImGuiKey_Tab, false) || !g.HoveredWindow || g.OpenPopupStack.Size > 0) return;
        ImGuiWindow* window = g.HoveredWindow->RootWindow;
        ImGui::FocusWindow(window);
        io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
        ImGui::NavInitWindow(window, true);
        g.NavDisableHighlight = false;
        return;
    }
    const bool clicked_outside = ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !g.HoveredWindow;
    if (ImGui::IsKeyPressed(ImGuiKey_Escape, false) || clicked_outside || !g.NavWindow || g.NavDisableHighlight) {
        io.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
        g.NavDisableHighlight = true;
    }
}

}  // namespace

UiFrame ui_frame_for(const SettingsConfig& settings, float display_scale, const GuiFonts& gui_fonts) {
    return {ui_scale(settings.gui_scale, display_scale), settings.theme, settings.border_style,
            theme_palette(settings.theme), &gui_fonts};
}

GuiFontSizes gui_font_sizes(UiScale scale) {
    const float s = scale.s;
    // Body, Button (also the layer names), Small, the heading (not scaled) and the title bar.
    std::vector<float> text;
    for (float size : {20 * s, 16 * s, 18 * s, HEADING_TEXT_SIZE, TITLE_BAR_TEXT_SIZE * scale.g})
        if (std::find(text.begin(), text.end(), size) == text.end()) text.push_back(size);
    // The tool icons; the layer rows' eyes and the layer buttons' chevrons are drawn smaller from
    // them (each icon size costs a glyph index of a million entries, see add_gui_fonts).
    return {text, {24 * s}, {16 * s}};
}

bool update_gui_font_atlas(GuiFonts& fonts, ImFontAtlas& atlas, UiScale scale) {
    GuiFontSizes sizes = gui_font_sizes(scale);
    if (fonts.proportional && fonts.sizes == sizes) return false;
    atlas.Clear();
    fonts = add_gui_fonts(atlas, sizes);
    atlas.Build();
    return true;
}

ImRect free_area(float panels_bottom) {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    return {{screen->Pos.x, screen->Pos.y + panels_bottom}, {screen->Pos.x + screen->Size.x, screen->Pos.y + screen->Size.y}};
}

ImVec2 keep_in_area(ImVec2 pos, ImVec2 size, const ImRect& area) {
    auto keep = [](float v, float extent, float lo, float hi) { return std::max(lo, std::min(v, hi - extent)); };
    return {keep(pos.x, size.x, area.Min.x, area.Max.x), keep(pos.y, size.y, area.Min.y, area.Max.y)};
}

std::optional<BrushCursor> brush_cursor(Tool tool, const std::optional<std::array<double, 2>>& cursor_position,
                                        float brush_size, float pixels_per_point, const GuiPointer& pointer) {
    if (tool == Tool::ColorPicker || !cursor_position || pointer.over_gui || pointer.gui_drag) return std::nullopt;
    float radius = brush_size * 0.5f;
    if (tool == Tool::Erase) radius = std::max(radius, 5.0f);
    if (pointer.position) return BrushCursor{*pointer.position, radius};
    return BrushCursor{{static_cast<float>((*cursor_position)[0] / pixels_per_point),
                        static_cast<float>((*cursor_position)[1] / pixels_per_point)},
                       radius};
}

void show_ui(const GuiParts& app, const std::string& title, bool show_unsaved_prompt, UiRequests& requests) {
    const UiFrame ui = ui_frame_for(app.settings, app.display_scale, app.gui_fonts);
    const float s = ui.scale.s;
    {
        ImGuiStyle style = ImGui::GetStyle();
        apply_gui_style(style, ui);
        ImGui::GetStyle() = style;
    }
    ScopedFont body(ui.fonts->proportional, body_text_size(ui));
    close_popup_on_escape();
    update_keyboard_focus();

    // The panels.
    const TitleBarActions window_actions = show_title_bar(ui, title, app.title_bar_close_requested);
    apply_title_bar_actions(app.window.get(), window_actions);
    const float title_bar_height = TITLE_BAR_HEIGHT * ui.scale.g;
    {
        ScopedFont buttons(ui.fonts->proportional, button_text_size(ui));
        show_menu_bar_panel(ui, title_bar_height, requests, app.recent_projects.projects);
    }
    const ImGuiWindow* menu_bar = ImGui::FindWindowByName(MENU_BAR_ID);
    const ImRect area = free_area(title_bar_height + (menu_bar ? menu_bar->Size.y : 0));
    const float width = app.surface_width;
    const float height = app.surface_height;

    // The windows, in their fixed order.
    if (show_unsaved_prompt) {
        place_at_centre();
        ImGui::Begin(UNSAVED_CHANGES_TITLE, nullptr,
                     WINDOW_FLAGS | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize);
        show_unsaved_changes_dialog(requests.unsaved_choice);
        ImGui::End();
    }

    place_in_free_area(TOOLS_TITLE, {10, 40}, area);
    ImGui::SetNextWindowSize({48 * s, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});  // 48 × s may be below the toolkit's minimum
    ImGui::Begin(TOOLS_TITLE, nullptr, WINDOW_FLAGS | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize);
    ImGui::PopStyleVar();
    show_tools_window(ui, app.tool);
    ImGui::End();

    if (app.tool == Tool::Brush || app.tool == Tool::Erase) {
        place_in_free_area(BRUSH_SETTINGS_TITLE, {width - 450 * s, height - 80 * s}, area);
        ImGui::Begin(BRUSH_SETTINGS_TITLE, nullptr,
                     WINDOW_FLAGS | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize);
        show_brush_settings_window(ui, app.brush_color, app.brush_size, app.brush_type,
                                   app.scale_brush_with_zoom);
        ImGui::End();
    }

    place_in_free_area(LAYERS_TITLE, {width - 250 * s, 40}, area);
    ImGui::SetNextWindowSize({230 * s, 400 * s}, ImGuiCond_FirstUseEver);
    // No taller than the free area: at large scales the default height would put the window's
    // lower edge and its resize corner off the screen.
    ImGui::SetNextWindowSizeConstraints({200 * s, 32}, {400 * s, std::max(area.GetHeight(), 32.0f)});
    ImGui::Begin(LAYERS_TITLE, nullptr, WINDOW_FLAGS);
    show_layers_window(ui, app.document_state.layers, app.document_state.active_layer_id, app.layer_rename, requests);
    ImGui::End();

    if (app.show_keybindings_editor) {
        place_at_centre();
        ImGui::SetNextWindowSize({600, 400}, ImGuiCond_FirstUseEver);
        ImGui::Begin(KEYBINDINGS_EDITOR_TITLE, nullptr, WINDOW_FLAGS | ImGuiWindowFlags_NoMove);
        const KeybindingsEditorActions actions = show_keybindings_editor_window(
            ui, app.key_bindings, app.capturing_key, app.capture_action, app.capture_text);
        ImGui::End();
        apply_keybindings_editor_actions(actions, app.key_bindings, app.show_keybindings_editor, app.capturing_key,
                                         app.capture_action, app.capture_text);
    }

    if (app.show_options) {
        bool close = false;
        place_on_opening(OPTIONS_TITLE, area);
        ImGui::SetNextWindowSize({450, 420}, ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSizeConstraints({300, 32}, {FLT_MAX, FLT_MAX});
        ImGui::Begin(OPTIONS_TITLE, nullptr, WINDOW_FLAGS);
        show_preferences_window(ui, app.settings, app.display_scale, close);
        ImGui::End();
        if (close) app.show_options = false;
    }

    if (app.show_bug_report) {
        place_on_opening(BUG_REPORT_TITLE, area);
        ImGui::SetNextWindowSize({500, 420}, ImGuiCond_FirstUseEver);
        ImGui::Begin(BUG_REPORT_TITLE, nullptr, WINDOW_FLAGS);
        show_bug_report_window(ui, app.bug_report_title, app.bug_report_description, app.include_screenshot,
                               requests.bug_report_submit, requests.bug_report_cancel);
        ImGui::End();
    }

    if (app.show_update_dialog && app.update_info) {
        place_at_centre();
        ImGui::Begin(update_window_title(*app.update_info), nullptr,
                     WINDOW_FLAGS | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize);
        show_update_window(ui, *app.update_info, app.update_downloading, app.update_error, requests.update_install,
                           requests.update_dismiss);
        ImGui::End();
    }

    // The cursor: the crosshair, and the brush outline over the canvas.
    show_crosshair(app.window.get());
    const float pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x > 0 ? ImGui::GetIO().DisplayFramebufferScale.x : 1.0f;
    // The GUI's own pointer position is fresh even where the canvas saw no motion (a press held on
    // a widget claims the motion; a maximise moves the window under a still pointer).
    const ImGuiIO& io = ImGui::GetIO();
    GuiPointer pointer;
    if (ImGui::IsMousePosValid()) pointer.position = io.MousePos;
    pointer.over_gui = GImGui->HoveredWindow != nullptr;
    // A drag of the GUI (a widget, a layer row) is a button held since a press on the GUI.
    for (int b = 0; b < IM_ARRAYSIZE(io.MouseDown); ++b) pointer.gui_drag |= io.MouseDown[b] && io.MouseDownOwned[b];
    if (auto circle = brush_cursor(app.tool, app.cursor_position, app.brush_size, pixels_per_point, pointer)) {
        ImDrawList* foreground = ImGui::GetForegroundDrawList();
        foreground->PushClipRectFullScreen();
        foreground->AddCircle(circle->centre, circle->radius, IM_COL32_BLACK, 0, 1.0f);
        foreground->PopClipRect();
    }
}
