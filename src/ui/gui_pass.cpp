#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic
#include "ui/gui_pass.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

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

// Where the floating windows stand. Each keeps the place the start rules give it (its default
// spot, which follows the screen's size and the scale) until the user moves it, and then the
// user's spot; either is kept inside the free area in every pass, so a window pushed aside by a
// smaller screen or a larger scale comes back once there is room again.
struct Placement {
    ImGuiStorage& storage;
    ImGuiID moved, want_x, want_y, placed_x, placed_y;

    explicit Placement(ImGuiWindow& window)
        : storage(window.StateStorage),
          moved(ImHashStr("placement_moved", 0, window.ID)),
          want_x(ImHashStr("placement_want_x", 0, window.ID)),
          want_y(ImHashStr("placement_want_y", 0, window.ID)),
          placed_x(ImHashStr("placement_placed_x", 0, window.ID)),
          placed_y(ImHashStr("placement_placed_y", 0, window.ID)) {}
    // None before the first pass that placed the window.
    std::optional<ImVec2> placed() const {
        const float x = storage.GetFloat(placed_x, NAN);
        if (std::isnan(x)) return std::nullopt;
        return ImVec2(x, storage.GetFloat(placed_y));
    }
    void place(ImVec2 pos) {
        // The toolkit keeps positions in whole points.
        pos = ImTrunc(pos);
        storage.SetFloat(placed_x, pos.x);
        storage.SetFloat(placed_y, pos.y);
        ImGui::SetNextWindowPos(pos);
    }
};

void place_in_free_area(const char* title, ImVec2 default_pos, const ImRect& area) {
    ImGuiWindow* window = ImGui::FindWindowByName(title);
    if (!window) {
        ImGui::SetNextWindowPos(ImTrunc(keep_in_area(default_pos, {0, 0}, area)));
        return;
    }
    Placement placement(*window);
    const std::optional<ImVec2> placed = placement.placed();
    // Anything else that moved the window since the last pass is the user, dragging it or
    // resizing it from its left or top edge.
    if (placed && (window->Pos.x != placed->x || window->Pos.y != placed->y)) {
        placement.storage.SetBool(placement.moved, true);
        placement.storage.SetFloat(placement.want_x, window->Pos.x);
        placement.storage.SetFloat(placement.want_y, window->Pos.y);
    }
    const ImVec2 want = placement.storage.GetBool(placement.moved)
                            ? ImVec2(placement.storage.GetFloat(placement.want_x), placement.storage.GetFloat(placement.want_y))
                            : default_pos;
    placement.place(keep_in_area(want, window->Size, area));
}

// The windows anchored at the centre of the screen, pushed below the panels and into the screen
// when the centred place would cover the menus or reach past an edge.
void place_at_centre(const char* title, const ImRect& area) {
    const ImVec2 centre = ImGui::GetMainViewport()->GetCenter();
    if (const ImGuiWindow* window = ImGui::FindWindowByName(title); window && window->WasActive) {
        const ImVec2 centred(centre.x - window->Size.x * 0.5f, centre.y - window->Size.y * 0.5f);
        const ImVec2 kept = keep_in_area(centred, window->Size, area);
        if (kept.x != centred.x || kept.y != centred.y) {
            ImGui::SetNextWindowPos(kept);
            return;
        }
    }
    ImGui::SetNextWindowPos(centre, ImGuiCond_Always, {0.5f, 0.5f});
}

struct SizeLimits {
    ImVec2 min, max;
};

// No larger than the free area, so every edge and the resize corner stay in reach.
SizeLimits fit_in_area(ImVec2 min_size, ImVec2 max_size, const ImRect& area) {
    const ImVec2 room(std::max(area.GetWidth(), 1.0f), std::max(area.GetHeight(), 1.0f));
    const ImVec2 max(std::min(max_size.x, room.x), std::min(max_size.y, room.y));
    const SizeLimits limits{{std::min(min_size.x, max.x), std::min(min_size.y, max.y)}, max};
    ImGui::SetNextWindowSizeConstraints(limits.min, limits.max);
    return limits;
}

// Resizing from the corner and the edges is done here rather than by the toolkit, whose corner
// grows with the text: at large scales it covered the last buttons of a window. The corner is 12
// points at every scale.
constexpr float RESIZE_CORNER = 12.0f;
constexpr float RESIZE_EDGE = 4.0f;

void resize_handles(ImGuiWindow& window, const SizeLimits& limits) {
    ImGuiContext& g = *GImGui;
    const ImRect r = window.Rect();
    struct Handle {
        const char* id;
        ImRect rect;
        ImVec2 moves_min;  // the left or top edge follows the pointer
        ImVec2 moves_max;  // the right or bottom edge
    };
    const Handle handles[] = {
        {"#resize_corner", {r.Max - ImVec2(RESIZE_CORNER, RESIZE_CORNER), r.Max}, {0, 0}, {1, 1}},
        {"#resize_right", {{r.Max.x - RESIZE_EDGE, r.Min.y + RESIZE_EDGE}, {r.Max.x, r.Max.y - RESIZE_CORNER}}, {0, 0}, {1, 0}},
        {"#resize_bottom", {{r.Min.x + RESIZE_EDGE, r.Max.y - RESIZE_EDGE}, {r.Max.x - RESIZE_CORNER, r.Max.y}}, {0, 0}, {0, 1}},
        {"#resize_left", {{r.Min.x, r.Min.y + RESIZE_EDGE}, {r.Min.x + RESIZE_EDGE, r.Max.y - RESIZE_EDGE}}, {1, 0}, {0, 0}},
        {"#resize_top", {{r.Min.x + RESIZE_EDGE, r.Min.y}, {r.Max.x - RESIZE_EDGE, r.Min.y + RESIZE_EDGE}}, {0, 1}, {0, 0}},
    };
    const ImGuiID start_x = ImHashStr("resize_start_x", 0, window.ID), start_y = ImHashStr("resize_start_y", 0, window.ID);
    const ImGuiID start_w = ImHashStr("resize_start_w", 0, window.ID), start_h = ImHashStr("resize_start_h", 0, window.ID);
    ImGuiStorage& storage = window.StateStorage;
    ImGuiCol corner_colour = ImGuiCol_ResizeGrip;
    ImGui::PushClipRect(r.Min, r.Max, false);
    for (const Handle& h : handles) {
        const ImGuiID id = window.GetID(h.id);
        bool hovered = false, held = false;
        ImGui::ButtonBehavior(h.rect, id, &hovered, &held,
                              ImGuiButtonFlags_FlattenChildren | ImGuiButtonFlags_NoNavFocus);
        if (h.moves_max.x == 1 && h.moves_max.y == 1)
            corner_colour = held ? ImGuiCol_ResizeGripActive : hovered ? ImGuiCol_ResizeGripHovered : ImGuiCol_ResizeGrip;
        if (!held) continue;
        if (g.ActiveIdIsJustActivated) {
            storage.SetFloat(start_x, window.Pos.x);
            storage.SetFloat(start_y, window.Pos.y);
            storage.SetFloat(start_w, window.SizeFull.x);
            storage.SetFloat(start_h, window.SizeFull.y);
        }
        const ImVec2 pos(storage.GetFloat(start_x), storage.GetFloat(start_y));
        const ImVec2 size(storage.GetFloat(start_w), storage.GetFloat(start_h));
        const ImVec2 delta = g.IO.MousePos - g.IO.MouseClickedPos[ImGuiMouseButton_Left];
        const ImVec2 resized = ImClamp(size + delta * (h.moves_max - h.moves_min), limits.min, limits.max);
        ImGui::SetWindowPos(&window, pos + (size - resized) * h.moves_min);
        ImGui::SetWindowSize(&window, resized);
    }
    const float b = window.WindowBorderSize;
    window.DrawList->AddTriangleFilled({r.Max.x - b, r.Max.y - RESIZE_CORNER}, {r.Max.x - b, r.Max.y - b},
                                       {r.Max.x - RESIZE_CORNER, r.Max.y - b}, ImGui::GetColorU32(corner_colour));
    ImGui::PopClipRect();
}

// Content may reach this far (points, times s) past its area before it is cut, up to the window's
// edge; the toolkit cuts it at the border, which at small scales is wider than the margin and
// takes the first column of every label.
constexpr float CLIP_MARGIN = 3.0f;

// A floating window; resizable within `limits` when they are given.
bool begin_window(const char* title, ImGuiWindowFlags flags, float s, const SizeLimits* limits = nullptr) {
    const bool open = ImGui::Begin(title, nullptr, flags | (limits ? ImGuiWindowFlags_NoResize : 0));
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (limits) resize_handles(*window, *limits);
    const ImRect inner = window->InnerRect;
    const ImVec2 pad = window->WindowPadding;
    const float margin = CLIP_MARGIN * s;
    const ImRect clip(ImTrunc(ImVec2(std::max(inner.Min.x, inner.Min.x + pad.x - margin),
                                     std::max(inner.Min.y, inner.Min.y + pad.y - margin))),
                      ImTrunc(ImVec2(std::min(inner.Max.x, inner.Max.x - pad.x + margin),
                                     std::min(inner.Max.y, inner.Max.y - pad.y + margin))));
    ImGui::PopClipRect();
    window->InnerClipRect = clip;
    ImGui::PushClipRect(clip.Min, clip.Max, true);
    return open;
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
        place_at_centre(UNSAVED_CHANGES_TITLE, area);
        begin_window(UNSAVED_CHANGES_TITLE,
                     WINDOW_FLAGS | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize,
                     s);
        show_unsaved_changes_dialog(requests.unsaved_choice);
        ImGui::End();
    }

    place_in_free_area(TOOLS_TITLE, {10, 40}, area);
    ImGui::SetNextWindowSize({48 * s, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, {1, 1});  // 48 × s may be below the toolkit's minimum
    begin_window(TOOLS_TITLE, WINDOW_FLAGS | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize, s);
    ImGui::PopStyleVar();
    show_tools_window(ui, app.tool);
    ImGui::End();

    if (app.tool == Tool::Brush || app.tool == Tool::Erase) {
        place_in_free_area(BRUSH_SETTINGS_TITLE, {width - 450 * s, height - 80 * s}, area);
        begin_window(BRUSH_SETTINGS_TITLE,
                     WINDOW_FLAGS | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize,
                     s);
        show_brush_settings_window(ui, app.brush_color, app.brush_size, app.brush_type,
                                   app.scale_brush_with_zoom);
        ImGui::End();
    }

    place_in_free_area(LAYERS_TITLE, {width - 250 * s, 40}, area);
    ImGui::SetNextWindowSize({230 * s, 400 * s}, ImGuiCond_FirstUseEver);
    // No taller than the free area: at large scales the default height would put the window's
    // lower edge and its resize corner off the screen.
    const SizeLimits layers_limits = fit_in_area({200 * s, 32}, {400 * s, FLT_MAX}, area);
    begin_window(LAYERS_TITLE, WINDOW_FLAGS, s, &layers_limits);
    show_layers_window(ui, app.document_state.layers(), app.document_state.active_layer_id, app.layer_rename, requests);
    ImGui::End();

    if (app.show_keybindings_editor) {
        place_at_centre(KEYBINDINGS_EDITOR_TITLE, area);
        ImGui::SetNextWindowSize({600, 400}, ImGuiCond_FirstUseEver);
        const SizeLimits limits = fit_in_area({keybindings_editor_min_width(), 0}, {FLT_MAX, FLT_MAX}, area);
        begin_window(KEYBINDINGS_EDITOR_TITLE, WINDOW_FLAGS | ImGuiWindowFlags_NoMove, s, &limits);
        const KeybindingsEditorActions actions = show_keybindings_editor_window(
            ui, app.key_bindings, app.capturing_key, app.capture_action, app.capture_text);
        ImGui::End();
        apply_keybindings_editor_actions(actions, app.key_bindings, app.show_keybindings_editor, app.capturing_key,
                                         app.capture_action, app.capture_text);
    }

    // The toolkit puts a new window 60 points in from the screen's corner.
    const ImVec2 screen_pos = ImGui::GetMainViewport()->Pos;
    const ImVec2 toolkit_default(screen_pos.x + 60, screen_pos.y + 60);
    if (app.show_options) {
        bool close = false;
        place_in_free_area(OPTIONS_TITLE, toolkit_default, area);
        ImGui::SetNextWindowSize({450, 420}, ImGuiCond_FirstUseEver);
        const SizeLimits limits = fit_in_area({std::max(300.0f, options_min_width(ui)), 32}, {FLT_MAX, FLT_MAX}, area);
        begin_window(OPTIONS_TITLE, WINDOW_FLAGS, s, &limits);
        show_preferences_window(ui, app.settings, app.display_scale, close);
        ImGui::End();
        if (close) app.show_options = false;
    }

    if (app.show_bug_report) {
        place_in_free_area(BUG_REPORT_TITLE, toolkit_default, area);
        ImGui::SetNextWindowSize({500, 420}, ImGuiCond_FirstUseEver);
        // As tall as the form where the screen has room: its labels wrap, and the buttons below
        // them would otherwise leave the default height.
        float form_height = 0;
        if (const ImGuiWindow* form = ImGui::FindWindowByName(BUG_REPORT_TITLE))
            form_height = form->ContentSizeIdeal.y + 2 * form->WindowPadding.y + form->TitleBarHeight();
        const SizeLimits limits = fit_in_area({bug_report_min_width(), form_height}, {FLT_MAX, FLT_MAX}, area);
        begin_window(BUG_REPORT_TITLE, WINDOW_FLAGS, s, &limits);
        show_bug_report_window(ui, app.bug_report_title, app.bug_report_description, app.include_screenshot,
                               requests.bug_report_submit, requests.bug_report_cancel);
        ImGui::End();
    }

    if (app.show_update_dialog && app.update_info) {
        const char* update_title = update_window_title(*app.update_info);
        place_at_centre(update_title, area);
        begin_window(update_title,
                     WINDOW_FLAGS | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                         ImGuiWindowFlags_AlwaysAutoResize,
                     s);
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
