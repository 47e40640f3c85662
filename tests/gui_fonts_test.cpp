// The fonts carried in the binary: every glyph the GUI shows is in the family that shows it.
#include <gtest/gtest.h>
#include <imgui.h>

#include "app/gui_fonts.h"
#include "app/gui_renderer.h"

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
