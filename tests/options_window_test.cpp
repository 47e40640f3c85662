// The Options window: every change goes to the settings record and the file at once.
#include <gtest/gtest.h>

#include "gui_test_support.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/options_window.h"

namespace {

// The window is sized so that every control is laid out. Each pass redraws it and keeps the text
// that show_preferences_window drew in text.
struct OptionsFixture : ::testing::Test {
    test::TempDir dir;
    test::GuiHarness gui{{1280, 1400}};
    UiFrame ui = test::GuiHarness::ui_frame();
    SettingsConfig settings;
    float display_scale = 1.0f;
    bool close = false;
    std::string text;  // of the last pass

    void SetUp() override {
        // Settings are saved next to the executable, so pointing that folder at the temporary one
        // keeps settings.toml inside it. TearDown restores the real folder for later tests.
        platform::override_executable_dir_for_tests(dir.path());
        gui.set_body([this] {
            ImGui::SetNextWindowPos({100, 60});
            ImGui::SetNextWindowSize({450, 1300});
            ImGui::Begin("Options");
            text = test::captured_text([&] { show_preferences_window(ui, settings, display_scale, close); });
            ImGui::End();
        });
        // This first pass lays the items out so that tests can find them.
        gui.pass();
    }
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }
    bool shows(const std::string& part) const { return text.find(part) != std::string::npos; }
    std::string file() const { return test::read_file(dir / "settings.toml"); }
};

TEST_F(OptionsFixture, SliderStoresTenthsAndSavesEachChange) {
    const test::GuiItem slider = *gui.item_in("Options", "##gui_scale");
    EXPECT_LE(slider.rect.GetWidth(), 150);
    // Dragging well past the left end clamps the value to the 0.5 minimum, and that change is
    // written to the file at once.
    gui.drag(slider.rect.GetCenter(), {slider.rect.Min.x - 50, slider.rect.GetCenter().y});
    EXPECT_EQ(settings.gui_scale, 0.5f);
    EXPECT_NE(file().find("gui_scale = 0.5"), std::string::npos);
    EXPECT_TRUE(shows("0.5x"));
    EXPECT_TRUE(shows("Current scale: 0.5x"));

    // The slider is looked up again from the latest pass before each drag.
    gui.drag(gui.item_in("Options", "##gui_scale")->rect.GetCenter(), {2000, 100});
    EXPECT_EQ(settings.gui_scale, 3.0f);
    EXPECT_NE(file().find("gui_scale = 3.0"), std::string::npos);

    // Somewhere in between: always a tenth.
    const ImRect r = gui.item_in("Options", "##gui_scale")->rect;
    // At 37% of the width the value lies strictly between the ends and is still a whole number of
    // tenths, so scale × 10 is an integer.
    gui.drag(r.GetCenter(), {r.Min.x + r.GetWidth() * 0.37f, r.GetCenter().y});
    EXPECT_FLOAT_EQ(settings.gui_scale * 10, std::round(settings.gui_scale * 10));
    EXPECT_GT(settings.gui_scale, 0.5f);
    EXPECT_LT(settings.gui_scale, 3.0f);
}

TEST_F(OptionsFixture, ScaleFromTheFileIsShownClampedAndKept) {
    // A value set as if read from the file is shown clamped to 3.0x but kept as 5.0 in the record.
    // Nothing is written, because no control changed it.
    settings.gui_scale = 5.0f;
    display_scale = 1.0f;
    gui.pass();
    EXPECT_TRUE(shows("Current scale: 3.0x"));
    EXPECT_TRUE(shows("Display density: 1.00x"));
    EXPECT_EQ(settings.gui_scale, 5.0f);
    EXPECT_FALSE(std::filesystem::exists(dir / "settings.toml"));

    // Reset sets 1.0 and saves it.
    gui.click_item("Reset to 1.0x");
    EXPECT_EQ(settings.gui_scale, 1.0f);
    EXPECT_NE(file().find("gui_scale = 1.0"), std::string::npos);
    // Reset writes again when the scale already is 1.0.
    std::filesystem::remove(dir / "settings.toml");
    gui.click_item("Reset to 1.0x");
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.toml"));
}

TEST_F(OptionsFixture, ThemeAndBorderChoicesAreSaved) {
    gui.click_item("Dark Mode");
    EXPECT_EQ(settings.theme, Theme::DarkMode);
    EXPECT_NE(file().find("theme = \"DarkMode\""), std::string::npos);
    gui.click_item("Refined (1px)");
    EXPECT_EQ(settings.border_style, BorderStyle::Refined);
    EXPECT_NE(file().find("border_style = \"Refined\""), std::string::npos);
    // The chosen one again saves again.
    std::filesystem::remove(dir / "settings.toml");
    gui.click_item("Dark Mode");
    EXPECT_TRUE(std::filesystem::exists(dir / "settings.toml"));
    EXPECT_FALSE(close);
    gui.click_item("Close");
    EXPECT_TRUE(close);
}

TEST_F(OptionsFixture, FailedSaveReportsAndKeepsTheChange) {
    // Pointing at a folder that does not exist makes every save fail. Each choice still changes
    // the record, and each failure prints its own report.
    platform::override_executable_dir_for_tests(dir / "missing" / "folder");
    ::testing::internal::CaptureStderr();
    gui.click_item("Warm Beige");
    gui.click_item("Balanced (1.5px)");
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(settings.theme, Theme::WarmBeige);
    EXPECT_EQ(settings.border_style, BorderStyle::Balanced);
    // Counts the reports: two clicks should give two.
    std::size_t lines = 0;
    for (std::size_t at = err.find("Failed to save settings: "); at != std::string::npos;
         at = err.find("Failed to save settings: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << err;
}

}  // namespace
