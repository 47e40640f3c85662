// The three configuration files and the key-combo text. Each file target writes the bytes where
// the program looks for the file and checks that the start-up load takes exactly what the reader
// accepts, the defaults otherwise, without touching a file it could not read.
#include <cmath>
#include <cstring>

#include "fuzz_targets.h"
#include "keybindings.h"
#include "platform/path_text.h"
#include "recent_projects.h"
#include "scratch_folder.h"
#include "settings.h"

namespace fuzz {
namespace {

// Equal fields; any NaN scale equals any other, since the text form keeps no payload.
bool same_settings(const SettingsConfig& a, const SettingsConfig& b) {
    bool same_scale = (std::isnan(a.gui_scale) && std::isnan(b.gui_scale)) ||
                      std::memcmp(&a.gui_scale, &b.gui_scale, sizeof(float)) == 0;
    return same_scale && a.theme == b.theme && a.border_style == b.border_style;
}

template <typename Parsed>
void check_reader_gate(std::string_view bytes, const Parsed& parsed) {
    if (!platform::is_valid_utf8(bytes)) check(!parsed, "text that is not UTF-8 is refused");
    if (!parsed) check(!parsed.error().message().empty(), "a refusal says why");
}

// The key token of the text form: the display name without "Digit" ("Ctrl+Digit1" is written "Ctrl+1").
std::string combo_text(const KeyCombo& combo) {
    std::string text = binding_display_text(combo);
    if (auto at = text.rfind("Digit"); at != std::string::npos) text.erase(at, 5);
    return text;
}

}  // namespace

void settings_file(std::string_view bytes) {
    auto parsed = parse_settings(bytes);
    check_reader_gate(bytes, parsed);
    write_scratch_file("settings.toml", bytes);
    check(same_settings(SettingsConfig::load(), parsed.value_or(SettingsConfig{})),
          "the settings load takes what the reader accepts, else the defaults");
    check(read_scratch_file("settings.toml") == bytes, "the settings load never writes");
    if (!parsed) return;
    check(parsed->save().has_value(), "accepted settings can be saved");
    check(same_settings(SettingsConfig::load(), *parsed), "saved settings read back the same");
}

void keybindings_file(std::string_view bytes) {
    auto parsed = parse_keybindings_config(bytes);
    check_reader_gate(bytes, parsed);
    write_scratch_file("keybindings.toml", bytes);
    KeyBindings loaded = load_keybindings_config();
    const KeyBindingsConfig expected = parsed.value_or(default_key_bindings());
    check(loaded.config == expected, "the key-binding load takes what the reader accepts, else the defaults");
    check(read_scratch_file("keybindings.toml") == bytes, "the key-binding load never rewrites a file it found");
    for (const auto& [combo, action] : loaded.combos) {
        auto entry = expected.bindings.find(std::string(action_name(action)));
        check(entry != expected.bindings.end() && parse_key_combo(entry->second) == combo,
              "every combo in the look-up table comes from its action's entry");
    }
    if (!parsed) return;
    check(save_keybindings_config(*parsed).has_value(), "accepted key bindings can be saved");
    check(load_keybindings_config().config == *parsed, "saved key bindings read back the same");
}

void recent_projects_file(std::string_view bytes) {
    auto parsed = parse_recent_projects(bytes);
    check_reader_gate(bytes, parsed);
    write_scratch_file("recent_projects.toml", bytes);
    check(RecentProjectsConfig::load().projects == parsed.value_or(RecentProjectsConfig{}).projects,
          "the recent-projects load takes what the reader accepts, else an empty list");
    check(read_scratch_file("recent_projects.toml") == bytes, "the recent-projects load never writes");
    if (!parsed) return;
    std::vector<std::string> projects = parsed->projects;
    add_recent_project(projects, "/tmp/fuzz.tamsk");
    check(projects.size() <= MAX_RECENT_PROJECTS && projects.front() == "/tmp/fuzz.tamsk",
          "adding a project puts it first and trims to five");
    check(RecentProjectsConfig::load().projects == projects, "the written list reads back the same");
}

void key_combo_text(std::string_view bytes) {
    auto combo = parse_key_combo(bytes);
    if (!combo) return;
    std::string text = combo_text(*combo);
    check(parse_key_combo(text) == combo, "a combo's text form reads back as the same combo");

    KeyCombo tokens;
    std::string_view last_key;
    for (std::size_t start = 0, plus = 0; plus != std::string_view::npos; start = plus + 1) {
        plus = bytes.find('+', start);
        std::string_view token = bytes.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (token == "Ctrl") tokens.ctrl = true;
        else if (token == "Shift") tokens.shift = true;
        else if (token == "Alt") tokens.alt = true;
        else last_key = token;
    }
    check(combo->ctrl == tokens.ctrl && combo->shift == tokens.shift && combo->alt == tokens.alt,
          "a modifier is set exactly when its token is in the text");
    // Older names ("Digit1") read as today's ("1"), so the last token is compared by the key it names.
    auto key_alone = parse_key_combo(last_key);
    check(key_alone && key_alone->key == combo->key && !key_alone->ctrl && !key_alone->shift && !key_alone->alt,
          "the key is the last token that is not a modifier");
}

}  // namespace fuzz
