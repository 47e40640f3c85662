/*
 * Draws the Options window body and works out how narrow that window may be.
 * show_preferences_window wraps show_preferences in a group; show_preferences lays out the GUI
 * scale slider, the theme choice, the border style choice and then the reset and close row, top to
 * bottom. Each change is written into the SettingsConfig passed in and saved through
 * save_settings_reporting in the same pass. Closing is only reported through `close`, for the
 * caller to act on.
 */
#include "ui/options_window.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include <fmt/format.h>
#include <imgui.h>

#include "ui/style.h"
#include "ui/tools_windows.h"

const char* theme_label(Theme theme) {
    switch (theme) {
        case Theme::RetroTeal: return "Retro Teal (Classic)";
        case Theme::TamskNet: return "TamskNet Gray";
        case Theme::DarkMode: return "Dark Mode";
        case Theme::WarmBeige: return "Warm Beige";
        case Theme::CoolBlueGray: return "Cool Blue-Gray";
        case Theme::SoftLavender: return "Soft Lavender";
        case Theme::MintGreenGray: return "Mint Green-Gray";
    }
    // Reached only for a value outside the enumerators; the empty label then measures 0 wide in
    // options_min_width.
    return "";
}

const char* border_style_label(BorderStyle style) {
    switch (style) {
        case BorderStyle::Chunky: return "Chunky (2px)";
        case BorderStyle::Balanced: return "Balanced (1.5px)";
        case BorderStyle::Refined: return "Refined (1px)";
    }
    return "";
}

float options_min_width(const UiFrame&) {
    // The radio buttons cannot wrap: the window is at least as wide as the widest.
    const ImGuiStyle& style = ImGui::GetStyle();
    float widest = 0;
    for (Theme theme : ALL_THEMES) widest = std::max(widest, ImGui::CalcTextSize(theme_label(theme)).x);
    // The same three values, in the same order, as border_order in show_preferences.
    for (BorderStyle b : {BorderStyle::Chunky, BorderStyle::Balanced, BorderStyle::Refined})
        widest = std::max(widest, ImGui::CalcTextSize(border_style_label(b)).x);
    // The frame height is the size of a radio button's circle, and the inner spacing is its gap to
    // the label; window_width_for then adds both side paddings and a scroll bar.
    return window_width_for(ImGui::GetFrameHeight() + style.ItemInnerSpacing.x + widest);
}

namespace {

void space(float points) { ImGui::Dummy({0, points}); }

// One radio button per value; a click sets the field and saves the settings at once.
template <typename E, typename Values>
void radio_choice(const Values& values, const char* (*label)(E), E& field, const SettingsConfig& settings) {
    std::optional<E> chosen;
    // `current` follows a click within the loop, so the clicked button already shows as selected
    // in this pass while the buttons after it are drawn unselected.
    E current = field;
    for (E value : values) {
        if (ImGui::RadioButton(label(value), current == value)) {
            current = value;
            chosen = value;
        }
    }
    // The field is written once, after the loop, so a pass saves at most once; a click on the
    // button that is already selected also saves.
    if (chosen) {
        field = *chosen;
        save_settings_reporting(settings);
    }
}

}  // namespace

void show_preferences_window(const UiFrame& ui, SettingsConfig& settings, float display_scale, bool& close) {
    ImGui::BeginGroup();
    show_preferences(ui, settings, display_scale, close);
    ImGui::EndGroup();
}

void show_gui_scale_slider(const UiFrame& ui, float& working_scale, SettingsConfig& settings) {
    float value = working_scale;
    if (value_slider(ui, "##gui_scale", value, 0.5f, 3.0f)) {
        // Rounded to tenths: a raw 1.26 becomes 12.6, rounds to 13 and gives 1.3.
        working_scale = std::round(value * 10.0f) / 10.0f;
        // The raw value under a still pointer differs from its tenth in every frame; the file is
        // written only when the stored scale changes.
        const float stored = clamp_gui_scale(working_scale);
        if (stored != settings.gui_scale) {
            settings.gui_scale = stored;
            save_settings_reporting(settings);
        }
    }
    ImGui::SameLine();
    // Shows the rounded scale, which can differ from the stored one when the clamp changed it.
    plain_label(fmt::format("{:.1f}x", working_scale).c_str());
}

void show_scale_reset_row(SettingsConfig& settings, bool& close) {
    if (ImGui::Button("Reset to 1.0x")) {
        // Set directly, without the rounding and clamping the slider applies.
        settings.gui_scale = 1.0f;
        save_settings_reporting(settings);
    }
    // The row wraps when the window is too narrow for both.
    same_line_if_room(button_width("Close"));
    if (ImGui::Button("Close")) close = true;
}

void show_preferences(const UiFrame& ui, SettingsConfig& settings, float display_scale, bool& close) {
    // A scale from a hand-edited file is shown clamped; it stays as it is until changed here.
    float working_scale = clamp_gui_scale(settings.gui_scale);

    heading_label(ui, "GUI Scale");
    space(10);
    plain_label("Adjust the size of the interface and text:");
    space(5);
    show_gui_scale_slider(ui, working_scale, settings);
    space(5);
    // Read after the slider, so it shows a change made in this same pass.
    plain_label(fmt::format("Current scale: {:.1f}x", working_scale).c_str());
    plain_label(fmt::format("Display density: {:.2f}x", display_scale).c_str());
    space(10);
    plain_label("Tip: Use Ctrl+= to increase");
    plain_label("and Ctrl+- to decrease");

    space(20);
    ImGui::Separator();
    space(10);
    heading_label(ui, "Color Theme");
    space(10);
    plain_label("Select the color theme for the interface:");
    space(5);
    radio_choice(ALL_THEMES, theme_label, settings.theme, settings);

    space(20);
    ImGui::Separator();
    space(10);
    heading_label(ui, "Border Style");
    space(10);
    plain_label("Select the border thickness:");
    space(5);
    constexpr std::array<BorderStyle, 3> border_order{BorderStyle::Chunky, BorderStyle::Balanced, BorderStyle::Refined};
    radio_choice(border_order, border_style_label, settings.border_style, settings);

    space(20);
    show_scale_reset_row(settings, close);
}
