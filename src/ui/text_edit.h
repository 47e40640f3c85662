#pragma once
// Text edits over a std::string that grows as the user types, on the text-edit fill, with the
// program's text cursor: 2 points wide, (0, 83, 125) on light themes and (192, 222, 255) on
// DarkMode, blinking half a second on and half a second off.
#include <string>

#include <imgui.h>

#include "ui/ui_frame.h"

// Extra flags are the toolkit's text-edit flags; true when the text changed in this pass.
bool edit_line(const UiFrame& ui, const char* id, std::string& text, ImGuiInputTextFlags flags = 0);
bool edit_multiline(const UiFrame& ui, const char* id, std::string& text, ImVec2 size);

// The text cursor's colour, and whether it shows `seconds` after the last edit or cursor move.
Rgb text_cursor_color(Theme theme);
bool text_cursor_visible(double seconds);
