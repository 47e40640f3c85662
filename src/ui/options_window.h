#pragma once
// The body of the "Options" window: GUI scale, colour theme and border style, each saved to the
// settings file at once.
#include "settings.h"
#include "ui/ui_frame.h"

// The labels in display order.
const char* theme_label(Theme theme);
const char* border_style_label(BorderStyle style);

// The window body; `close` is set when "Close" is clicked.
void show_preferences_window(const UiFrame& ui, SettingsConfig& settings, float display_scale, bool& close);
void show_preferences(const UiFrame& ui, SettingsConfig& settings, float display_scale, bool& close);
void show_gui_scale_slider(const UiFrame& ui, float& working_scale, SettingsConfig& settings);
void show_scale_reset_row(SettingsConfig& settings, bool& close);

// The narrowest the window can be with every choice whole, in the pass's style and font.
float options_min_width(const UiFrame& ui);
