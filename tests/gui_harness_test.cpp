// The headless GUI fixture itself: clicks land on the items it finds by label.
#include <gtest/gtest.h>

#include "gui_test_support.h"

namespace {

TEST(GuiHarness, FindsAndClicksItemsByLabel) {
    test::GuiHarness gui;
    int clicks = 0;
    bool shown = false;
    gui.set_body([&] {
        ImGui::SetNextWindowPos({100, 100});
        ImGui::Begin("Probe");
        if (ImGui::Button("Press me")) ++clicks;
        ImGui::Checkbox("Tick", &shown);
        ImGui::End();
    });
    gui.pass();
    ASSERT_TRUE(gui.item("Press me"));
    EXPECT_TRUE(test::GuiHarness::window_shown("Probe"));
    gui.click_item("Press me");
    gui.click_item("Tick");
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(gui.item("Nothing like it"));
}

}  // namespace
