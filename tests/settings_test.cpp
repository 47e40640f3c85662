// Settings: settings.toml's exact lines, its reading rules and the start-up fallbacks.
#include "settings.h"

#include <bit>
#include <cmath>

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "platform/paths.h"
#include "test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Same set-up as the recent projects tests: settings.toml lives in a per-test temporary directory
// that stands in for the executable directory.
class SettingsFile : public testing::Test {
protected:
    void SetUp() override { platform::override_executable_dir_for_tests(dir.path()); }
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }

    std::filesystem::path file() const { return dir / "settings.toml"; }

    // The record loaded from the given text, with what the load printed.
    std::pair<SettingsConfig, std::string> load(const std::string& contents) {
        test::write_file(file(), contents);
        CaptureStderr();
        SettingsConfig config = SettingsConfig::load();
        return {config, GetCapturedStderr()};
    }

    test::TempDir dir;
};

TEST_F(SettingsFile, MissingFileGivesTheDefaultsSilentlyAndWritesNothing) {
    EXPECT_EQ(settings_config_path(), file());
    CaptureStderr();
    SettingsConfig config = SettingsConfig::load();
    EXPECT_EQ(GetCapturedStderr(), "");
    // The defaults are scale 1.0, RetroTeal and Chunky, and a missing file gives them without a
    // message.
    EXPECT_EQ(config, (SettingsConfig{1.0f, Theme::RetroTeal, BorderStyle::Chunky}));
    EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(SettingsFile, SaveWritesThreeLinesInOrder) {
    // ASSERT because the comparison below depends on the write having happened; note that 1.0
    // keeps its ".0" so TOML reads it as a float.
    ASSERT_TRUE(SettingsConfig{}.save());
    EXPECT_EQ(test::read_file(file()), "gui_scale = 1.0\ntheme = \"RetroTeal\"\nborder_style = \"Chunky\"\n");
}

// The float is widened to double and written as the shortest decimal that gives back that double,
// so 1.1f becomes 1.100000023841858 rather than 1.1. No exponent form is used, even for 3.4e38 or
// 1e-7, and -0.0 keeps its sign.
TEST_F(SettingsFile, ScaleIsWrittenInItsShortestExactFormAndReadsBackBitForBit) {
    struct Case {
        float scale;
        std::string_view written;
    };
    const Case cases[] = {
        {1.0f, "1.0"},  {0.5f, "0.5"},  {1.1f, "1.100000023841858"}, {1.2f, "1.2000000476837158"},
        {3.0f, "3.0"},  {5.0f, "5.0"},  {-2.0f, "-2.0"},             {2.9f, "2.9000000953674316"},
        {0.0f, "0.0"},  {-0.0f, "-0.0"},
        // Past the digits a double keeps, zeros up to the point, never the exact binary value.
        {1e17f, "99999998430674940.0"},  {1e30f, "1000000015047466200000000000000.0"},
        {3.4028235e38f, "340282346638528860000000000000000000000.0"},  {1e-7f, "0.00000010000000116860974"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE((SettingsConfig{c.scale, Theme::DarkMode, BorderStyle::Refined}.save()));
        std::string text = test::read_file(file());
        EXPECT_EQ(text, fmt::format("gui_scale = {}\ntheme = \"DarkMode\"\nborder_style = \"Refined\"\n", c.written));
        // A real TOML reader agrees with the written value.
        EXPECT_EQ(toml::parse(text)["gui_scale"].value<double>(), static_cast<double>(c.scale)) << c.written;
        // Comparing the bits distinguishes -0.0 from 0.0, which == would treat as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(SettingsConfig::load().gui_scale), std::bit_cast<uint32_t>(c.scale));
    }
}

// Every theme and border style pair is saved, checked against its name in the TOML and reloaded
// unchanged.
TEST_F(SettingsFile, EveryThemeAndBorderStyleRoundTripsByName) {
    for (Theme theme : ALL_THEMES) {
        for (BorderStyle style : ALL_BORDER_STYLES) {
            SettingsConfig config{1.5f, theme, style};
            ASSERT_TRUE(config.save());
            auto table = toml::parse_file(file().string());
            EXPECT_EQ(table["theme"].value<std::string>(), std::string(theme_name(theme)));
            EXPECT_EQ(table["border_style"].value<std::string>(), std::string(border_style_name(style)));
            EXPECT_EQ(SettingsConfig::load(), config);
        }
    }
    // These two spellings are fixed exactly, because the names are what settings files on disk
    // contain.
    EXPECT_EQ(theme_name(Theme::CoolBlueGray), "CoolBlueGray");
    EXPECT_EQ(border_style_name(BorderStyle::Balanced), "Balanced");
}

// Accepted: an integer scale, any key order, single or double quotes, unknown keys and tables, and
// an enum written as a table with one empty-table key named after the variant. Missing theme or
// border style take their defaults.
TEST_F(SettingsFile, ReadsAnyTomlThatHoldsTheRecord) {
    struct Case {
        std::string contents;
        SettingsConfig expected;
    };
    const Case cases[] = {
        {"gui_scale = 2\n", {2.0f, Theme::RetroTeal, BorderStyle::Chunky}},
        {"gui_scale = 5.0\n", {5.0f, Theme::RetroTeal, BorderStyle::Chunky}},
        {"border_style = 'Balanced'\ngui_scale = 0.25\ntheme = \"SoftLavender\"\n",
         {0.25f, Theme::SoftLavender, BorderStyle::Balanced}},
        {"gui_scale = 1.5\nfont = \"big\"\n[window]\nwidth = 3\n", {1.5f, Theme::RetroTeal, BorderStyle::Chunky}},
        {"gui_scale = 1.0\ntheme = { DarkMode = {} }\n", {1.0f, Theme::DarkMode, BorderStyle::Chunky}},
        {"gui_scale = 1.0\n[border_style]\nRefined = {}\n", {1.0f, Theme::RetroTeal, BorderStyle::Refined}},
    };
    for (const Case& c : cases) {
        auto [config, err] = load(c.contents);
        EXPECT_EQ(err, "") << c.contents;
        EXPECT_EQ(config, c.expected) << c.contents;
    }
    // Unchecked: a value beyond the float range reads as infinity rather than garbage.
    EXPECT_TRUE(std::isinf(load("gui_scale = 1e300\n").first.gui_scale));
}

TEST_F(SettingsFile, AnyErrorDiscardsTheWholeFile) {
    struct Case {
        std::string contents;
        std::string_view mentions;
    };
    const Case cases[] = {
        {"theme = \"DarkMode\"\nborder_style = \"Refined\"\n", "gui_scale"},
        {"gui_scale = 2.0\ntheme = \"darkmode\"\n", "darkmode"},
        {"gui_scale = 2.0\ntheme = \"Sepia\"\n", "MintGreenGray"},
        {"gui_scale = 2.0\nborder_style = \"chunky\"\n", "Refined"},
        {"gui_scale = \"1.0\"\ntheme = \"DarkMode\"\n", "gui_scale"},
        {"gui_scale = true\n", "gui_scale"},
        {"gui_scale = 2.0\ntheme = 3\n", "theme"},
        {"gui_scale = 2.0\ntheme = { DarkMode = {}, TamskNet = {} }\n", "theme"},
        {"gui_scale = 2.0\ntheme = { DarkMode = 1 }\n", "theme"},
        {"gui_scale = 2.0\ntheme = { darkmode = {} }\n", "darkmode"},
        {"gui_scale = 2.0\ngui_scale = 3.0\n", "gui_scale"},
        {"gui_scale = 2.0\ntheme = \"DarkMode\"\ntheme = \"DarkMode\"\n", "theme"},
        {"gui_scale 2.0\n", "line 1"},
    };
    const std::string prefix = "Failed to parse settings config: ";
    for (const Case& c : cases) {
        auto [config, err] = load(c.contents);
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        EXPECT_NE(err.find(c.mentions, prefix.size()), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The whole record falls back, not just the bad field: gui_scale = 2.0 is discarded too.
        EXPECT_EQ(config, SettingsConfig{}) << c.contents;
        EXPECT_EQ(test::read_file(file()), c.contents);
    }
}

TEST_F(SettingsFile, UnreadableFileAndFailedSave) {
    // Invalid UTF-8 is a read error with its own prefix, not a parse error.
    auto [config, err] = load("gui_scale = 1.0\ntheme = \"Dark\xffMode\"\n");
    EXPECT_EQ(err, "Failed to read settings config: stream did not contain valid UTF-8\n");
    EXPECT_EQ(config, SettingsConfig{});

    std::filesystem::remove(file());
    // A directory at the file's path gives the system's "Is a directory" message and the defaults.
    std::filesystem::create_directory(file());
    CaptureStderr();
    EXPECT_EQ(SettingsConfig::load(), SettingsConfig{});
    EXPECT_EQ(GetCapturedStderr(), "Failed to read settings config: Is a directory\n");

    // A pipe with no writer would hold up the start for ever if it were read.
    std::filesystem::remove(file());
    // The FIFO is created with mode 0600; the load must reject it as not a regular file before
    // opening it for reading.
    ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
    CaptureStderr();
    EXPECT_EQ(SettingsConfig::load(), SettingsConfig{});
    EXPECT_EQ(GetCapturedStderr(), "Failed to read settings config: not a regular file\n");

    platform::override_executable_dir_for_tests(dir / "missing");
    // The other fields take their defaults; only the failure matters here, and its error carries
    // the ENOENT message text.
    auto saved = SettingsConfig{2.0f}.save();
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "No such file or directory");
}

}  // namespace
