#pragma once
// The two panels at the top of the window: the custom title bar (the document's name, which
// also moves the window, and the close, maximise and minimise buttons) and the menu bar.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <SDL.h>
#include <imgui.h>

#include "ui/ui_frame.h"

struct UiRequests;

// What the title bar asks of the window in one pass.
struct TitleBarActions {
    bool drag = false;             // the title is being dragged
    bool drag_start = false;       // the first pass of that drag, once the pointer has moved
    bool toggle_maximise = false;  // double click on the title, or the maximise button
    bool minimise = false;
};

// The bar's colours for a theme (from its palette's fill).
struct TitleBarColors {
    ImU32 background;
    ImU32 glyph;         // T: glyphs and title text
    ImU32 hover;         // minimise and maximise
    ImU32 close_hover;
};
TitleBarColors title_bar_colors(Theme theme);

inline constexpr float TITLE_BAR_HEIGHT = 32.0f;     // × g
inline constexpr float TITLE_BAR_TEXT_SIZE = 14.0f;  // × g
inline constexpr float TITLE_BAR_BUTTON_WIDTH = 46.0f;  // × g
inline constexpr float TITLE_BAR_GAP = 8.0f;            // × g, between the row's items
inline constexpr char TITLE_BAR_ID[] = "##title_bar";
inline constexpr char MENU_BAR_ID[] = "##menu_bar";
inline constexpr char TITLE_LABEL_ID[] = "##title_label";

// The title-bar panel across the top of the screen; returns its wishes for the window.
TitleBarActions show_title_bar(const UiFrame& ui, const std::string& title, bool& title_bar_close_requested);

// The three buttons, right to left from the cursor's right edge: close, maximise or restore,
// minimise. Sets the close flag or the window wishes.
void show_title_bar_buttons(float g, float bar_height, ImU32 close_hover, ImU32 glyph_color,
                            bool& title_bar_close_requested, ImU32 hover, TitleBarActions& actions);

// Carries the wishes out on the window (nothing without one). A drag goes to the window manager
// where one takes it; elsewhere the window follows the pointer from where the press on the title
// began, unless it is maximised.
void apply_title_bar_actions(SDL_Window* window, const TitleBarActions& actions);

// The menu-bar panel under the title bar; the menus' items set the requests.
void show_menu_bar_panel(const UiFrame& ui, float top, UiRequests& requests,
                         const std::vector<std::string>& recent_projects);
void show_menu_bar(const UiFrame& ui, UiRequests& requests, const std::vector<std::string>& recent_projects);
void show_file_menu(UiRequests& requests, const std::vector<std::string>& recent_projects);
void show_options_menu(UiRequests& requests);
void show_keybindings_menu(UiRequests& requests);
void show_help_menu(UiRequests& requests);
void show_recent_projects_menu(std::optional<std::filesystem::path>& open_recent,
                               const std::vector<std::string>& recent_projects);

// A recent project's menu text: its file name, or "Unknown" for the root or a path ending in "..".
std::string recent_project_label(const std::string& path);
