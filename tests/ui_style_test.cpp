// The style each pass builds from the theme, the border style and the scale.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "ui/style.h"

namespace {

// Each channel goes through a std::uint8_t cast before to_vec4, so the arguments are expected to
// lie in 0..255.
ImVec4 rgb(int r, int g, int b) { return to_vec4({std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)}); }

// Compares the four channels one by one with EXPECT_FLOAT_EQ, so a failure names the channel and
// carries `what` (the theme's name in the palette test).
void expect_colour(const ImVec4& actual, const ImVec4& expected, const char* what) {
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
    EXPECT_FLOAT_EQ(actual.w, expected.w) << what;
}

// Each border style is applied at scale 2.0, and the table holds the values expected at that
// scale: border stroke, square window padding, menu margin, item spacing and frame padding.
TEST(GuiStyle, BorderStylesSetStrokeMarginsAndSpacing) {
    struct Case {
        BorderStyle style;
        float w, window_margin, menu_margin;
        ImVec2 spacing, padding;
    } cases[] = {
        {BorderStyle::Refined, 1.0f, 8, 2, {6, 4}, {16, 6}},
        {BorderStyle::Balanced, 1.5f, 6, 3, {7, 4}, {14, 5}},
        {BorderStyle::Chunky, 2.0f, 4, 4, {8, 4}, {12, 4}},
    };
    for (const Case& c : cases) {
        // A fresh ImGuiStyle for each case, so no value set by an earlier border style can make a
        // later case pass.
        ImGuiStyle style;
        apply_gui_style(style, test::GuiHarness::ui_frame(Theme::RetroTeal, c.style, 2.0f));
        EXPECT_EQ(style.FrameBorderSize, c.w);
        EXPECT_EQ(style.WindowBorderSize, c.w);
        EXPECT_EQ(style.WindowPadding.x, c.window_margin);
        EXPECT_EQ(style.WindowPadding.y, c.window_margin);
        // The menu margin has no ImGuiStyle field, so it is read from border_metrics at the same
        // style and scale.
        EXPECT_EQ(border_metrics(c.style, 2.0f).menu_margin, c.menu_margin);
        EXPECT_EQ(style.ItemSpacing.x, c.spacing.x);
        EXPECT_EQ(style.ItemSpacing.y, c.spacing.y);
        EXPECT_EQ(style.FramePadding.x, c.padding.x);
        EXPECT_EQ(style.FramePadding.y, c.padding.y);
        // Rounding stays zero for every border style.
        EXPECT_EQ(style.WindowRounding, 0);
        EXPECT_EQ(style.FrameRounding, 0);
    }
}

// Under every theme, the window and frame backgrounds take the palette's fill, hovered frames take
// base, and active frames and text selection take accent. Text is white only under DarkMode and
// black under every other theme.
TEST(GuiStyle, PaletteColoursAndTextOverride) {
    for (Theme theme : ALL_THEMES) {
        ImGuiStyle style;
        apply_gui_style(style, test::GuiHarness::ui_frame(theme));
        const ThemePalette p = theme_palette(theme);
        const std::string name(theme_name(theme));
        expect_colour(style.Colors[ImGuiCol_Text], theme == Theme::DarkMode ? rgb(255, 255, 255) : rgb(0, 0, 0),
                      name.c_str());
        expect_colour(style.Colors[ImGuiCol_WindowBg], to_vec4(p.fill), name.c_str());
        expect_colour(style.Colors[ImGuiCol_FrameBg], to_vec4(p.fill), name.c_str());
        expect_colour(style.Colors[ImGuiCol_FrameBgHovered], to_vec4(p.base), name.c_str());
        expect_colour(style.Colors[ImGuiCol_FrameBgActive], to_vec4(p.accent), name.c_str());
        expect_colour(style.Colors[ImGuiCol_TextSelectedBg], to_vec4(p.accent), name.c_str());
        // Buttons keep the toolkit's light or dark weak fills.
        expect_colour(style.Colors[ImGuiCol_Button], theme == Theme::DarkMode ? rgb(60, 60, 60) : rgb(230, 230, 230),
                      name.c_str());
    }
    // White text edit fields, but a dark one under DarkMode's white text.
    EXPECT_EQ(text_edit_fill(Theme::WarmBeige), (Rgb{255, 255, 255}));
    EXPECT_EQ(text_edit_fill(Theme::DarkMode), (Rgb{10, 10, 10}));
}

// The outer ScopedFont is opened before the first Begin and is still in force after the inner
// scope closes and in a second window. The inner scope sets an absolute size: 18 is smaller than
// the outer 26, so it is not a size relative to the outer one.
TEST(GuiStyle, ScopedFontSetsTheSizeAndRestoresTheOuterOne) {
    test::GuiHarness gui;
    const UiFrame ui = test::GuiHarness::ui_frame(Theme::RetroTeal, BorderStyle::Chunky, 1.0f, 1.3f);
    float body = 0, heading = 0, after = 0, in_window = 0;
    gui.set_body([&] {
        ScopedFont outer(ui.fonts->proportional, body_text_size(ui));
        ImGui::Begin("Probe");
        body = ImGui::GetFontSize();
        {
            ScopedFont inner(ui.fonts->proportional, HEADING_TEXT_SIZE);
            heading = ImGui::GetFontSize();
        }
        after = ImGui::GetFontSize();
        ImGui::End();
        ImGui::Begin("Another");
        in_window = ImGui::GetFontSize();
        ImGui::End();
    });
    // Runs the body once inside a frame; the probes record the sizes then.
    gui.pass();
    EXPECT_FLOAT_EQ(body, 26.0f);
    EXPECT_FLOAT_EQ(heading, 18.0f);
    // After the inner scope the outer size is back, so the inner ScopedFont restores on
    // destruction.
    EXPECT_FLOAT_EQ(after, 26.0f);
    // The second window still sees 26, so the pushed size lasts across End and Begin.
    EXPECT_FLOAT_EQ(in_window, 26.0f);
}

}  // namespace
