#pragma once
// What every part of the GUI pass needs to draw itself: the pass's scale factors, the theme's
// colours and the fonts.
#include <cstdint>

#include "ui/fonts.h"
#include "settings.h"

// Four opaque colours of a theme, from which the style and the custom widgets are painted.
struct Rgb {
    std::uint8_t r, g, b;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};
struct ThemePalette {
    Rgb base, fill, shade, accent;
    friend bool operator==(const ThemePalette&, const ThemePalette&) = default;
};

ThemePalette theme_palette(Theme theme);
// Labels are white on DarkMode, black on every other theme.
Rgb theme_text_color(Theme theme);

// The clamped GUI scale g (0.5..3.0; a NaN scale counts as 1.0) and the frame's scale factor
// s = g × display density.
struct UiScale {
    float g;
    float s;
};
UiScale ui_scale(float gui_scale, float display_scale);

struct UiFrame {
    UiScale scale;
    Theme theme;
    BorderStyle border_style;
    ThemePalette palette;
    const GuiFonts* fonts;
};
