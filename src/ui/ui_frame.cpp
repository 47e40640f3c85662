/*
 * Maps each theme to its four-colour palette and its label colour, and turns the GUI and display
 * scales into the frame's two scale factors.
 */
#include "ui/ui_frame.h"

ThemePalette theme_palette(Theme theme) {
    switch (theme) {
        case Theme::RetroTeal: return {{120, 144, 136}, {156, 176, 168}, {64, 88, 80}, {185, 107, 99}};
        case Theme::TamskNet: return {{192, 192, 192}, {236, 236, 236}, {128, 128, 128}, {0, 0, 0}};
        case Theme::DarkMode: return {{30, 30, 32}, {45, 45, 48}, {20, 20, 22}, {255, 255, 255}};
        case Theme::WarmBeige: return {{210, 190, 160}, {245, 235, 215}, {128, 128, 128}, {220, 160, 100}};
        case Theme::CoolBlueGray: return {{180, 195, 210}, {220, 230, 240}, {128, 128, 128}, {100, 160, 220}};
        case Theme::SoftLavender: return {{200, 185, 215}, {235, 225, 245}, {128, 128, 128}, {180, 130, 220}};
        case Theme::MintGreenGray: return {{185, 210, 195}, {225, 240, 230}, {128, 128, 128}, {100, 200, 140}};
    }
    // Reached only by a Theme value that no case names; it gets the RetroTeal palette, and the
    // call returns at once because RetroTeal has its own case.
    return theme_palette(Theme::RetroTeal);
}

Rgb theme_text_color(Theme theme) { return theme == Theme::DarkMode ? Rgb{255, 255, 255} : Rgb{0, 0, 0}; }

UiScale ui_scale(float gui_scale, float display_scale) {
    // g is clamped before s is derived, so with a GUI scale of 2 and a display scale of 1.5, g is
    // 2 and s is 3.
    float g = clamp_gui_scale(gui_scale);
    return {g, g * display_scale};
}
