#pragma once
// The user's GUI preferences and the file settings.toml beside the executable.
#include <array>
#include <filesystem>
#include <string_view>

#include "error.h"

enum class Theme { RetroTeal, TamskNet, DarkMode, WarmBeige, CoolBlueGray, SoftLavender, MintGreenGray };
enum class BorderStyle { Refined, Balanced, Chunky };

inline constexpr std::array<Theme, 7> ALL_THEMES = {
    Theme::RetroTeal,    Theme::TamskNet,     Theme::DarkMode,      Theme::WarmBeige,
    Theme::CoolBlueGray, Theme::SoftLavender, Theme::MintGreenGray,
};
inline constexpr std::array<BorderStyle, 3> ALL_BORDER_STYLES = {BorderStyle::Refined, BorderStyle::Balanced,
                                                                 BorderStyle::Chunky};

// The names stored in the file.
std::string_view theme_name(Theme theme);
std::string_view border_style_name(BorderStyle style);

struct SettingsConfig {
    // The GUI keeps it within 0.5..3.0; a value from a hand-edited file is taken as it is.
    float gui_scale = 1.0f;
    Theme theme = Theme::RetroTeal;
    BorderStyle border_style = BorderStyle::Chunky;

    // Writes the three lines; prints nothing (see save_settings_reporting).
    Result<> save() const;
    // The start-up load: the file's record, or the defaults (silently when the file is missing,
    // with one line on standard error when it cannot be read). Never writes the file.
    static SettingsConfig load();

    bool operator==(const SettingsConfig&) const = default;
};

// Every change is saved at once through this: a failure prints "Failed to save settings: {}" to
// standard error and keeps the values in memory.
void save_settings_reporting(const SettingsConfig& settings);

// The range the Options window and the shortcuts hold `gui_scale` in (a value read from the file
// is kept as it is).
inline constexpr float MIN_GUI_SCALE = 0.5f;
inline constexpr float MAX_GUI_SCALE = 3.0f;
// gui_scale within MIN_GUI_SCALE..MAX_GUI_SCALE; a NaN from a hand-edited file counts as the default.
float clamp_gui_scale(float gui_scale);

// Reads settings text (any TOML, not only what save writes); nothing is taken from a text that fails.
Result<SettingsConfig> parse_settings(std::string_view text);

std::filesystem::path settings_config_path();
