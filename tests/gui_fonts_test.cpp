// The fonts carried in the binary: every glyph the GUI shows is in the family that shows it.
#include <cmath>

#include <gtest/gtest.h>
#include <imgui.h>

#include "app/gui_fonts.h"
#include "app/gui_renderer.h"
#include "ui/gui_pass.h"

namespace {

TEST(GuiFonts, FamiliesHoldTheGlyphsTheGuiUses) {
    EXPECT_EQ(text_font_data().size(), 343140u);  // DejaVu Sans Mono as packaged
    EXPECT_GT(noto_emoji_data().size(), 0u);

    GuiContext context;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    GuiFonts fonts = add_gui_fonts(atlas, 14.0f);
    ASSERT_TRUE(atlas.Build());

    // Text, the layer buttons' emoji, the tool and layer icons.
    for (ImWchar c : {ImWchar('A'), ImWchar(0x00E9), ImWchar(0x2550), ImWchar(0x2795), ImWchar(0x1F5D1), ImWchar(0xF1FC),
                      ImWchar(0xF1FB), ImWchar(0xF01FE), ImWchar(0xF0208), ImWchar(0xF0209)}) {
        EXPECT_TRUE(fonts.proportional->FindGlyphNoFallback(c)) << std::hex << c;
        EXPECT_TRUE(fonts.monospace->FindGlyphNoFallback(c)) << std::hex << c;
    }
    for (ImWchar c : {ImWchar('A'), ImWchar(0xF1FC), ImWchar(0xF1FB), ImWchar(0xF01FE), ImWchar(0xF0140), ImWchar(0xF0143),
                      ImWchar(0xF0208), ImWchar(0xF0209)}) {
        EXPECT_TRUE(fonts.emoji->FindGlyphNoFallback(c)) << std::hex << c;
    }
    // "emoji" is the text font alone: no emoji font behind it.
    EXPECT_FALSE(fonts.emoji->FindGlyphNoFallback(0x1F5D1));
}

}  // namespace

namespace {

TEST(GuiFonts, EverySizeThePassDrawsIsBakedAtTheScaleInForce) {
    GuiContext context;
    ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
    GuiFonts fonts;
    ASSERT_TRUE(update_gui_font_atlas(fonts, atlas, ui_scale(3.0f, 0.75f)));
    EXPECT_FALSE(update_gui_font_atlas(fonts, atlas, ui_scale(3.0f, 0.75f)));  // nothing to rebuild
    // Body, Button, Small at s = 2.25, the heading unscaled, the title bar at g = 3.
    for (float size : {45.0f, 36.0f, 40.5f, 18.0f, 42.0f}) {
        ImFont* font = baked_font(fonts.proportional, size, "Layer 1");
        EXPECT_EQ(font->FontSize, std::floor(size));  // the toolkit bakes whole pixel sizes
        EXPECT_EQ(baked_font(fonts.proportional, size), font);
    }
    EXPECT_EQ(baked_font(fonts.emoji, 54.0f)->FontSize, 54.0f);
    EXPECT_TRUE(fonts.emoji->FindGlyphNoFallback(0xF01FE));
    // Text the smaller sizes do not carry comes from the family's own size, drawn scaled.
    EXPECT_EQ(baked_font(fonts.proportional, 18.0f, "Слой 1"), fonts.proportional);
    EXPECT_TRUE(baked_font(fonts.proportional, 36.0f, "\u2795")->FindGlyphNoFallback(0x2795));

    ASSERT_TRUE(update_gui_font_atlas(fonts, atlas, ui_scale(1.0f, 1.0f)));
    EXPECT_EQ(fonts.proportional->FontSize, 20.0f);
}

}  // namespace
