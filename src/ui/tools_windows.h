#pragma once
// The bodies of the "Tools" and "Brush Settings" windows and the two custom widgets they use.
#include <array>
#include <string>

#include "stroke.h"
#include "ui/gui_types.h"
#include "ui/ui_frame.h"

// Three square icon buttons choosing the canvas tool; runs inside the window the GUI pass opens.
void show_tools_window(const UiFrame& ui, Tool& tool);

// One row: brush colour, width, tip type and "Scale with zoom"; edits the fields in place.
void show_brush_settings_window(const UiFrame& ui, std::array<float, 4>& brush_color, float& brush_size,
                                BrushType& brush_type, bool& scale_brush_with_zoom);

// A plain horizontal slider over `value`, at most 150 points wide and 20 high whatever the GUI
// scale, painted from the current style's widget colours. A press sets the value under the pointer
// at once. Returns true in the passes in which the value changed.
bool value_slider(const UiFrame& ui, const char* id, float& value, float min, float max);

// "{}px" with the width as the shortest decimal that reads back as the same float, no exponent.
std::string brush_width_label(float size);
