/*
 * Reads and writes settings.toml, which holds a GUI scale, a theme and a border style, and clamps
 * the scale for use. parse_settings requires `gui_scale`, while a missing theme or border style
 * takes its fallback; any other error fails the whole text. theme_name and border_style_name index
 * the name arrays by enumeration value, and read_enum matches names through them. save writes the
 * three fields in forms parse_settings accepts, and load falls back to a default SettingsConfig on
 * any failure.
 */
#include "settings.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "toml_config.h"

namespace {

constexpr std::string_view theme_names[] = {"RetroTeal",    "TamskNet",     "DarkMode",     "WarmBeige",
                                            "CoolBlueGray", "SoftLavender", "MintGreenGray"};
constexpr std::string_view border_style_names[] = {"Refined", "Balanced", "Chunky"};
// theme_name and border_style_name index these arrays by enumeration value, so each array must
// have one name per value.
static_assert(std::size(theme_names) == ALL_THEMES.size());
static_assert(std::size(border_style_names) == ALL_BORDER_STYLES.size());

Result<float> read_scale(const toml::table& table) {
    const toml::node* node = table.get("gui_scale");
    if (!node) return fail("missing field `gui_scale`");
    double v;
    // An integer is accepted as well, so gui_scale = 2 reads as 2.0.
    if (auto f = node->as_floating_point()) v = f->get();
    else if (auto i = node->as_integer()) v = static_cast<double>(i->get());
    else return fail("invalid type for `gui_scale`: expected a float, found {}", toml_config::type_name(*node));
    // Narrowing a finite double beyond the float range is undefined; such a scale is infinite.
    constexpr float inf = std::numeric_limits<float>::infinity();
    // For example, 1e39 becomes +infinity. NaN and the infinities fail isfinite and go through the
    // cast unchanged.
    if (std::isfinite(v) && std::abs(v) > std::numeric_limits<float>::max()) return v > 0 ? inf : -inf;
    return static_cast<float>(v);
}

// A name, or the one-key table form {Name = {}} of an enumeration value.
template <typename E, size_t N>
Result<E> read_enum(const toml::table& table, std::string_view field, const std::array<E, N>& values,
                    std::string_view (*name_of)(E), E fallback) {
    const toml::node* node = table.get(field);
    if (!node) return fallback;
    std::string_view name;
    if (auto s = node->as_string()) {
        name = s->get();
    } else if (auto t = node->as_table()) {
        // A table such as {DarkMode = {}, WarmBeige = {}} is rejected here.
        if (t->size() != 1) return fail("invalid value for `{}`: a table must hold exactly one key", field);
        auto entry = t->cbegin();
        const toml::key& key = entry->first;
        const toml::node& value = entry->second;
        // Either an empty table or an empty array counts as empty, so {DarkMode = {}} and
        // {DarkMode = []} both read as DarkMode.
        bool empty = (value.as_table() && value.as_table()->empty()) || (value.as_array() && value.as_array()->empty());
        if (!empty) return fail("invalid value for `{}`: expected an empty table under `{}`", field, key.str());
        name = key.str();
    } else {
        return fail("invalid type for `{}`: expected a string, found {}", field, toml_config::type_name(*node));
    }
    std::string expected;
    for (E v : values) {
        // The comparison is exact and case-sensitive. The first match returns, so the list of
        // expected names is complete only when nothing matched.
        if (name_of(v) == name) return v;
        expected += fmt::format("{}`{}`", expected.empty() ? "" : ", ", name_of(v));
    }
    // The message names every variant in `values` order, each in backquotes and separated by
    // commas.
    return fail("unknown variant `{}` for `{}`, expected one of {}", name, field, expected);
}

}  // namespace

Result<SettingsConfig> parse_settings(std::string_view text) {
    auto table = toml_config::parse(text);
    if (!table) return std::unexpected(table.error());
    auto scale = read_scale(*table);
    if (!scale) return std::unexpected(scale.error());
    // A missing theme gives RetroTeal and a missing border style gives Chunky, but a missing
    // gui_scale has already failed in read_scale.
    auto theme = read_enum(*table, "theme", ALL_THEMES, theme_name, Theme::RetroTeal);
    if (!theme) return std::unexpected(theme.error());
    auto border = read_enum(*table, "border_style", ALL_BORDER_STYLES, border_style_name, BorderStyle::Chunky);
    if (!border) return std::unexpected(border.error());
    return SettingsConfig{*scale, *theme, *border};
}

std::string_view theme_name(Theme theme) { return theme_names[static_cast<size_t>(theme)]; }
std::string_view border_style_name(BorderStyle style) { return border_style_names[static_cast<size_t>(style)]; }

std::filesystem::path settings_config_path() { return platform::executable_dir() / "settings.toml"; }

Result<> SettingsConfig::save() const {
    // The enumerations are written as plain strings, the simpler of the two forms read_enum
    // accepts.
    std::string text = fmt::format("gui_scale = {}\ntheme = {}\nborder_style = {}\n",
                                   toml_config::float_value(static_cast<double>(gui_scale)),
                                   toml_config::string_value(theme_name(theme)),
                                   toml_config::string_value(border_style_name(border_style)));
    return platform::write_file_atomically(settings_config_path(), text);
}

void save_settings_reporting(const SettingsConfig& settings) {
    // A failed save is reported on standard error and otherwise ignored.
    if (auto saved = settings.save(); !saved)
        platform::print_line(stderr, "Failed to save settings: {}", saved.error().message());
}

SettingsConfig SettingsConfig::load() {
    return toml_config::load(settings_config_path(), "settings", parse_settings).value_or(SettingsConfig{});
}

float clamp_gui_scale(float gui_scale) {
    // std::clamp passes a NaN through, and a NaN scale would reach every GUI size.
    if (std::isnan(gui_scale)) return SettingsConfig{}.gui_scale;
    return std::clamp(gui_scale, MIN_GUI_SCALE, MAX_GUI_SCALE);
}
