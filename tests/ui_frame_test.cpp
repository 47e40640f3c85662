// The scale factors and theme colours every GUI part paints with.
#include <cmath>

#include <gtest/gtest.h>

#include "ui/ui_frame.h"

namespace {

TEST(UiScale, ClampedGuiScaleTimesDensity) {
    struct Case {
        float gui_scale, display_scale, g, s;
    } cases[] = {{0.2f, 1.0f, 0.5f, 0.5f}, {3.7f, 1.0f, 3.0f, 3.0f}, {1.0f, 1.3f, 1.0f, 1.3f},
                 {INFINITY, 0.75f, 3.0f, 2.25f}, {NAN, 0.75f, 1.0f, 0.75f}};
    for (const auto& c : cases) {
        // g is the GUI scale clamped to [0.5, 3], with NaN falling back to 1. s = g × density, so
        // for example infinity → 3 × 0.75 = 2.25.
        UiScale u = ui_scale(c.gui_scale, c.display_scale);
        EXPECT_EQ(u.g, c.g) << c.gui_scale;
        EXPECT_FLOAT_EQ(u.s, c.s) << c.gui_scale;
    }
}

TEST(ThemePalette, DarkModeIsTheOnlyThemeWithWhiteText) {
    for (Theme t : ALL_THEMES)
        EXPECT_EQ(theme_text_color(t), t == Theme::DarkMode ? (Rgb{255, 255, 255}) : (Rgb{0, 0, 0}));
    EXPECT_EQ(theme_palette(Theme::DarkMode).shade, (Rgb{20, 20, 22}));
    EXPECT_EQ(theme_palette(Theme::RetroTeal).accent, (Rgb{185, 107, 99}));
}

}  // namespace
