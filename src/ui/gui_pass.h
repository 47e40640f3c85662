#pragma once
// The GUI pass: the style, the two panels, the floating windows in their fixed order, what the
// windows asked for, the mouse cursor and the brush cursor.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "auto_update.h"
#include "document_manager.h"
#include "keybindings.h"
#include "recent_projects.h"
#include "settings.h"
#include "stroke.h"
#include "ui/gui_types.h"
#include "ui/ui_frame.h"

// The parts of the application that a GUI pass shows and edits, each by reference, under the
// application's own names.
struct GuiParts {
    const std::shared_ptr<SDL_Window>& window;
    bool& title_bar_close_requested;
    const RecentProjectsConfig& recent_projects;
    const DocumentState& document_state;
    LayerRenameState& layer_rename;
    Tool& tool;
    std::array<float, 4>& brush_color;
    float& brush_size;
    BrushType& brush_type;
    bool& scale_brush_with_zoom;
    const std::optional<std::array<double, 2>>& cursor_position;
    KeyBindings& key_bindings;
    bool& show_keybindings_editor;
    bool& capturing_key;
    std::optional<Action>& capture_action;
    std::string& capture_text;
    SettingsConfig& settings;
    const float& display_scale;
    const GuiFonts& gui_fonts;
    bool& show_options;
    bool& show_bug_report;
    std::string& bug_report_title;
    std::string& bug_report_description;
    bool& include_screenshot;
    const bool& show_update_dialog;
    const std::optional<UpdateInfo>& update_info;
    const bool& update_downloading;
    const std::optional<std::string>& update_error;
    float surface_width, surface_height;  // physical pixels
};

// The frame's description of the GUI from the settings in force.
UiFrame ui_frame_for(const SettingsConfig& settings, float display_scale, const GuiFonts& gui_fonts);

// Runs one pass over the parts of the application the GUI shows and edits.
void show_ui(const GuiParts& app, const std::string& title, bool show_unsaved_prompt, UiRequests& requests);

// Every text size the pass draws at this scale.
GuiFontSizes gui_font_sizes(UiScale scale);

// The part of the screen the panels leave free, and a position that keeps a window of `size`
// inside it (its top-left corner inside when it is larger than the area).
ImRect free_area(float panels_bottom);
ImVec2 keep_in_area(ImVec2 pos, ImVec2 size, const ImRect& area);

// The circle that shows the brush over the canvas, when one is shown.
struct BrushCursor {
    ImVec2 centre;
    float radius;
};
// The pointer as the GUI saw it in this pass: its position in points (none when unknown), whether
// it is over a GUI area, and whether a press that began on the GUI (a widget or a layer row being
// dragged) is held.
struct GuiPointer {
    std::optional<ImVec2> position;
    bool over_gui = false;
    bool gui_drag = false;
};
std::optional<BrushCursor> brush_cursor(Tool tool, const std::optional<std::array<double, 2>>& cursor_position,
                                        float brush_size, float pixels_per_point, const GuiPointer& pointer);

// The titles of the floating windows.
inline constexpr char UNSAVED_CHANGES_TITLE[] = "Unsaved Changes";
inline constexpr char TOOLS_TITLE[] = "Tools";
inline constexpr char BRUSH_SETTINGS_TITLE[] = "Brush Settings";
inline constexpr char LAYERS_TITLE[] = "Layers";
inline constexpr char KEYBINDINGS_EDITOR_TITLE[] = "Keybindings Editor";
inline constexpr char OPTIONS_TITLE[] = "Options";
inline constexpr char BUG_REPORT_TITLE[] = "Report a Bug";
