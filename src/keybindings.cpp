/*
 * Maps actions and physical keys to their names, reads and writes combo texts such as
 * "Ctrl+Shift+S", and keeps the two tables of KeyBindings in step. The text table, keyed by action
 * name, is what keybindings.toml holds. build_key_bindings derives the combo table from it, and
 * key presses are looked up in that combo table. set_key_binding and clear_key_binding change both
 * tables together, while reset and load rebuild the combo table from the text table. The text that
 * binding_display_text writes is one that parse_key_combo reads back.
 */
#include "keybindings.h"

#include <cstdio>
#include <utility>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/console.h"
#include "platform/paths.h"
#include "toml_config.h"

namespace {

#define TAMSK_KEY_CODE_NAME(name) #name,
// Names are listed in enum order, so an enumerator's value indexes its own name.
constexpr std::string_view key_code_names[] = {TAMSK_KEY_CODES(TAMSK_KEY_CODE_NAME)};
#undef TAMSK_KEY_CODE_NAME
static_assert(std::size(key_code_names) == KEY_CODE_COUNT);

// This list must follow the order of Action because action_name indexes it by enumerator value,
// and only its length is checked.
constexpr std::string_view action_names[] = {
    "NewDocument",       "OpenDocument",      "SaveDocument",          "SaveDocumentAs",
    "ExportDocument",    "Quit",              "Undo",                  "Redo",
    "SelectBrushTool",   "SelectEraseTool",   "SelectColorPickerTool", "IncreaseBrushSize",
    "DecreaseBrushSize", "Pan",               "IncreaseGuiScale",      "DecreaseGuiScale",
};
static_assert(std::size(action_names) == ALL_ACTIONS.size());

constexpr std::pair<Action, std::string_view> defaults[] = {
    {Action::NewDocument, "Ctrl+N"},
    {Action::OpenDocument, "Ctrl+O"},
    {Action::SaveDocument, "Ctrl+S"},
    {Action::SaveDocumentAs, "Ctrl+Shift+S"},
    {Action::ExportDocument, "Ctrl+Shift+E"},
    {Action::Quit, "Escape"},
    {Action::Undo, "Ctrl+Z"},
    {Action::Redo, "Ctrl+Shift+Z"},
    {Action::SelectBrushTool, "B"},
    {Action::SelectEraseTool, "E"},
    {Action::SelectColorPickerTool, "P"},
    {Action::IncreaseBrushSize, "ArrowUp"},
    {Action::DecreaseBrushSize, "ArrowDown"},
    {Action::IncreaseGuiScale, "Ctrl+Equal"},
    {Action::DecreaseGuiScale, "Ctrl+Minus"},
};

constexpr int span(KeyCode first, KeyCode last) { return static_cast<int>(last) - static_cast<int>(first); }
// key_token finds digits and letters by offset from Digit0 and KeyA. That holds only while both
// runs stay unbroken in TAMSK_KEY_CODES.
static_assert(span(KeyCode::Digit0, KeyCode::Digit9) == 9 && span(KeyCode::KeyA, KeyCode::KeyZ) == 25);

// The key tokens of the text form: the short names of old files, and every key's text as
// binding_display_text writes it (the code name, "Key" dropped), so each binding made survives a
// restart.
std::optional<KeyCode> key_token(std::string_view token) {
    auto offset = [](KeyCode first, int n) { return static_cast<KeyCode>(static_cast<int>(first) + n); };
    // Only upper-case single characters are read here: "7" gives Digit7 and "S" gives KeyS. A
    // lower-case "s" falls through to the name search and matches no key.
    if (token.size() == 1 && token[0] >= '0' && token[0] <= '9') return offset(KeyCode::Digit0, token[0] - '0');
    if (token.size() == 1 && token[0] >= 'A' && token[0] <= 'Z') return offset(KeyCode::KeyA, token[0] - 'A');
    // A letter is written as its letter alone, so "KeyS" is no token.
    if (token.starts_with("Key")) return std::nullopt;
    return key_code_from_name(token);
}

void erase_combos_of(ComboTable& combos, Action action) {
    std::erase_if(combos, [&](const auto& entry) { return entry.second == action; });
}

}  // namespace

Result<KeyBindingsConfig> parse_keybindings_config(std::string_view text) {
    auto table = toml_config::parse(text);
    if (!table) return std::unexpected(table.error());
    KeyBindingsConfig config;
    for (const auto& [key, value] : *table) {
        const std::string* combo = value.as_string() ? &value.as_string()->get() : nullptr;
        if (!combo)
            return fail("invalid type for `{}`: expected a string, found {}", key.str(), toml_config::type_name(value));
        config.bindings.emplace(std::string(key.str()), *combo);
    }
    return config;
}

namespace {

std::string encode_config(const KeyBindingsConfig& config) {
    std::string out;
    // The map keeps names sorted, so the same table always gives the same text, one line per entry
    // in name order.
    for (const auto& [name, combo] : config.bindings)
        out += fmt::format("{} = {}\n", toml_config::key(name), toml_config::string_value(combo));
    return out;
}

}  // namespace

std::string_view action_name(Action action) { return action_names[static_cast<size_t>(action)]; }

std::optional<Action> action_from_name(std::string_view name) {
    for (Action a : ALL_ACTIONS)
        if (action_name(a) == name) return a;
    return std::nullopt;
}

std::string_view key_code_name(KeyCode key) { return key_code_names[static_cast<size_t>(key)]; }

std::optional<KeyCode> key_code_from_name(std::string_view name) {
    for (size_t i = 0; i < std::size(key_code_names); ++i)
        if (key_code_names[i] == name) return static_cast<KeyCode>(i);
    return std::nullopt;
}

std::string binding_display_text(const KeyCombo& combo) {
    std::string out;
    if (combo.ctrl) out += "Ctrl+";
    if (combo.shift) out += "Shift+";
    if (combo.alt) out += "Alt+";
    std::string key(key_code_name(combo.key));
    // Every "Key" is removed, so KeyS shows as "S", which key_token reads back as KeyS; "Digit1"
    // is left unchanged.
    for (size_t at; (at = key.find("Key")) != std::string::npos;) key.erase(at, 3);
    return out + key;
}

std::optional<KeyCombo> parse_key_combo(std::string_view text) {
    KeyCombo combo;
    std::optional<KeyCode> key;
    // Splits the text at each '+'. Modifiers may come in any order and may repeat. A key token
    // replaces the key read before it, and an unreadable token clears it. So "Ctrl+" (whose last
    // token is empty) and "" both give nullopt, while "Shift+Ctrl+S" gives Ctrl, Shift and KeyS.
    for (size_t start = 0;;) {
        size_t plus = text.find('+', start);
        std::string_view token = text.substr(start, plus == std::string_view::npos ? plus : plus - start);
        if (token == "Ctrl") combo.ctrl = true;
        else if (token == "Shift") combo.shift = true;
        else if (token == "Alt") combo.alt = true;
        else key = key_token(token);
        if (plus == std::string_view::npos) break;
        start = plus + 1;
    }
    if (!key) return std::nullopt;
    combo.key = *key;
    return combo;
}

ComboTable build_key_bindings(const KeyBindingsConfig& config) {
    ComboTable combos;
    for (const auto& [name, text] : config.bindings) {
        auto action = action_from_name(name);
        auto combo = parse_key_combo(text);
        // The map is walked in name order and a later entry takes over a combo. So if Redo and
        // Undo both hold "Ctrl+Z", Undo gets it.
        if (action && combo) combos.insert_or_assign(*combo, *action);
    }
    return combos;
}

KeyBindingsConfig default_key_bindings() {
    KeyBindingsConfig config;
    for (const auto& [action, text] : defaults) config.bindings.emplace(action_name(action), text);
    return config;
}

std::optional<Action> action_for_key(const KeyBindings& bindings, KeyCode key, KeyModifiers modifiers) {
    // Command is left out of the key, and Control, Shift and Alt must match exactly, so pressing
    // Ctrl+Shift+S never finds a Ctrl+S binding.
    auto it = bindings.combos.find(KeyCombo{modifiers.ctrl, modifiers.shift, modifiers.alt, key});
    if (it == bindings.combos.end()) return std::nullopt;
    return it->second;
}

std::optional<KeyCombo> bound_combo(const KeyBindings& bindings, Action action) {
    // An action has at most one combo here, because the text table holds one entry per name and
    // set_key_binding erases before it inserts. The unordered walk therefore finds the same combo
    // whatever its order.
    for (const auto& [combo, bound] : bindings.combos)
        if (bound == action) return combo;
    return std::nullopt;
}

void set_key_binding(KeyBindings& bindings, Action action, const KeyCombo& combo) {
    // The action's old combo goes first. An action that held the new combo then loses its text
    // entry as well. If that entry stayed, the file would still give that action the combo, and on
    // the next load the later name would take it back.
    erase_combos_of(bindings.combos, action);
    if (auto it = bindings.combos.find(combo); it != bindings.combos.end()) {
        bindings.config.bindings.erase(std::string(action_name(it->second)));
        bindings.combos.erase(it);
    }
    bindings.combos.emplace(combo, action);
    // The display form is stored, and parse_key_combo reads it back as the same combo.
    bindings.config.bindings.insert_or_assign(std::string(action_name(action)), binding_display_text(combo));
}

void clear_key_binding(KeyBindings& bindings, Action action) {
    erase_combos_of(bindings.combos, action);
    // With its text entry gone, the action stays unbound after a restart, because a loaded file is
    // used unchanged and no default takes its place.
    bindings.config.bindings.erase(std::string(action_name(action)));
}

void reset_key_bindings(KeyBindings& bindings) {
    bindings.config = default_key_bindings();
    // Nothing is written to the file until save_keybindings_config is called.
    bindings.combos = build_key_bindings(bindings.config);
}

std::filesystem::path keybindings_config_path() { return platform::executable_dir() / "keybindings.toml"; }

Result<> save_keybindings_config(const KeyBindingsConfig& config) {
    return platform::write_file_atomically(keybindings_config_path(), encode_config(config));
}

KeyBindings load_keybindings_config() {
    KeyBindings bindings;
    // The defaults stand unless the file loads. Only a missing file, as reported through
    // `missing`, gets them written; a file that exists but fails to load is left as it is.
    bindings.config = default_key_bindings();
    bool missing = false;
    if (auto config = toml_config::load(keybindings_config_path(), "keybindings", parse_keybindings_config, &missing)) {
        bindings.config = std::move(*config);
    } else if (missing) {
        if (auto saved = save_keybindings_config(bindings.config); !saved)
            platform::print_line(stderr, "Failed to create default keybindings config: {}", saved.error().message());
    }
    bindings.combos = build_key_bindings(bindings.config);
    return bindings;
}
