#pragma once
// Keyboard shortcuts: the bindable actions, key combinations with their text form, the run-time
// binding table and the file keybindings.toml beside the executable.
#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "error.h"

enum class Action {
    NewDocument,
    OpenDocument,
    SaveDocument,
    SaveDocumentAs,
    ExportDocument,
    Quit,
    Undo,
    Redo,
    SelectBrushTool,
    SelectEraseTool,
    SelectColorPickerTool,
    IncreaseBrushSize,
    DecreaseBrushSize,
    Pan,
    IncreaseGuiScale,
    DecreaseGuiScale,
};

// Every action in order, as the Keybindings Editor lists them.
inline constexpr std::array<Action, 16> ALL_ACTIONS = {
    Action::NewDocument,       Action::OpenDocument,      Action::SaveDocument,     Action::SaveDocumentAs,
    Action::ExportDocument,    Action::Quit,              Action::Undo,             Action::Redo,
    Action::SelectBrushTool,   Action::SelectEraseTool,   Action::SelectColorPickerTool,
    Action::IncreaseBrushSize, Action::DecreaseBrushSize, Action::Pan,              Action::IncreaseGuiScale,
    Action::DecreaseGuiScale,
};

std::string_view action_name(Action action);
std::optional<Action> action_from_name(std::string_view name);

// Physical keys (positions, whatever the layout), named as the W3C UI Events KeyboardEvent.code
// values: every key the window library can report that has such a name.
#define TAMSK_KEY_CODES(X)                                                                                       \
    X(Backquote) X(Backslash) X(BracketLeft) X(BracketRight) X(Comma)                                            \
    X(Digit0) X(Digit1) X(Digit2) X(Digit3) X(Digit4) X(Digit5) X(Digit6) X(Digit7) X(Digit8) X(Digit9)          \
    X(Equal) X(IntlBackslash) X(IntlRo) X(IntlYen)                                                               \
    X(KeyA) X(KeyB) X(KeyC) X(KeyD) X(KeyE) X(KeyF) X(KeyG) X(KeyH) X(KeyI) X(KeyJ) X(KeyK) X(KeyL) X(KeyM)      \
    X(KeyN) X(KeyO) X(KeyP) X(KeyQ) X(KeyR) X(KeyS) X(KeyT) X(KeyU) X(KeyV) X(KeyW) X(KeyX) X(KeyY) X(KeyZ)      \
    X(Minus) X(Period) X(Quote) X(Semicolon) X(Slash)                                                            \
    X(AltLeft) X(AltRight) X(Backspace) X(CapsLock) X(ContextMenu) X(ControlLeft) X(ControlRight) X(Enter)       \
    X(MetaLeft) X(MetaRight) X(ShiftLeft) X(ShiftRight) X(Space) X(Tab)                                          \
    X(Convert) X(KanaMode) X(Lang1) X(Lang2) X(Lang3) X(Lang4) X(Lang5) X(NonConvert)                            \
    X(Delete) X(End) X(Help) X(Home) X(Insert) X(PageDown) X(PageUp)                                             \
    X(ArrowDown) X(ArrowLeft) X(ArrowRight) X(ArrowUp)                                                           \
    X(NumLock) X(Numpad0) X(Numpad1) X(Numpad2) X(Numpad3) X(Numpad4) X(Numpad5) X(Numpad6) X(Numpad7)          \
    X(Numpad8) X(Numpad9) X(NumpadAdd) X(NumpadBackspace) X(NumpadClear) X(NumpadClearEntry) X(NumpadComma)      \
    X(NumpadDecimal) X(NumpadDivide) X(NumpadEnter) X(NumpadEqual) X(NumpadHash) X(NumpadMemoryAdd)              \
    X(NumpadMemoryClear) X(NumpadMemoryRecall) X(NumpadMemoryStore) X(NumpadMemorySubtract) X(NumpadMultiply)   \
    X(NumpadParenLeft) X(NumpadParenRight) X(NumpadSubtract)                                                     \
    X(Escape) X(F1) X(F2) X(F3) X(F4) X(F5) X(F6) X(F7) X(F8) X(F9) X(F10) X(F11) X(F12)                         \
    X(F13) X(F14) X(F15) X(F16) X(F17) X(F18) X(F19) X(F20) X(F21) X(F22) X(F23) X(F24)                          \
    X(PrintScreen) X(ScrollLock) X(Pause)                                                                        \
    X(BrowserBack) X(BrowserFavorites) X(BrowserForward) X(BrowserHome) X(BrowserRefresh) X(BrowserSearch)       \
    X(BrowserStop) X(Eject) X(LaunchApp1) X(LaunchApp2) X(LaunchMail) X(MediaPlayPause) X(MediaSelect)           \
    X(MediaStop) X(MediaTrackNext) X(MediaTrackPrevious) X(Power) X(Sleep)                                       \
    X(AudioVolumeDown) X(AudioVolumeMute) X(AudioVolumeUp)                                                       \
    X(Abort) X(Again) X(Copy) X(Cut) X(Find) X(Open) X(Paste) X(Props) X(Select) X(Undo)

#define TAMSK_KEY_CODE_ENUMERATOR(name) name,
enum class KeyCode { TAMSK_KEY_CODES(TAMSK_KEY_CODE_ENUMERATOR) };
#undef TAMSK_KEY_CODE_ENUMERATOR
#define TAMSK_KEY_CODE_ONE(name) +1
inline constexpr std::size_t KEY_CODE_COUNT = 0 TAMSK_KEY_CODES(TAMSK_KEY_CODE_ONE);
#undef TAMSK_KEY_CODE_ONE

std::string_view key_code_name(KeyCode key);
std::optional<KeyCode> key_code_from_name(std::string_view name);

// One binding: Control (on every platform, macOS too), Shift, Alt and one physical key. The
// Command key is never part of a binding.
struct KeyCombo {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    KeyCode key{};

    auto operator<=>(const KeyCombo&) const = default;
};

template <>
struct std::hash<KeyCombo> {
    std::size_t operator()(const KeyCombo& c) const noexcept {
        return static_cast<std::size_t>(c.key) << 3 | (c.ctrl ? 1u : 0u) | (c.shift ? 2u : 0u) | (c.alt ? 4u : 0u);
    }
};

// The keyboard modifiers as the window reports them; `command` (Command or Super) takes no part
// in the look-ups.
struct KeyModifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool command = false;

    bool operator==(const KeyModifiers&) const = default;
};

// The file's record: action name to combo text. Names that are no action and texts that cannot
// be read stay here and are written back.
struct KeyBindingsConfig {
    std::map<std::string, std::string> bindings;

    bool operator==(const KeyBindingsConfig&) const = default;
};

using ComboTable = std::unordered_map<KeyCombo, Action>;

// The run-time table: the text table that is saved, and the combo table that key presses are
// looked up in, kept in step by the operations below.
struct KeyBindings {
    KeyBindingsConfig config;
    ComboTable combos;
};

// "Ctrl+Shift+S", "Escape", "Ctrl+Digit1": set modifiers, then the key's code name without "Key".
std::string binding_display_text(const KeyCombo& combo);

// The text form: tokens joined by "+"; "Ctrl", "Shift", "Alt", and the keys "0".."9", "A".."Z"
// and every key's code name but those of the letters ("Digit1", "F13", "Enter", "NumpadAdd").
// Any other token clears the key read so far; the text is valid when a key is set at its end.
std::optional<KeyCombo> parse_key_combo(std::string_view text);

// Every readable entry of the text table; the others are skipped silently.
ComboTable build_key_bindings(const KeyBindingsConfig& config);

// The fifteen default bindings; Pan has none.
KeyBindingsConfig default_key_bindings();

// The action bound to the key with exactly these Control, Shift and Alt flags.
std::optional<Action> action_for_key(const KeyBindings& bindings, KeyCode key, KeyModifiers modifiers);

// The combo that runs the action, if any.
std::optional<KeyCombo> bound_combo(const KeyBindings& bindings, Action action);

// Binds the action to the combo in both tables; an action that had the combo loses it.
void set_key_binding(KeyBindings& bindings, Action action, const KeyCombo& combo);
void clear_key_binding(KeyBindings& bindings, Action action);
void reset_key_bindings(KeyBindings& bindings);

std::filesystem::path keybindings_config_path();

// Reads the file's text: every top-level key with a string value; any other value fails the whole text.
Result<KeyBindingsConfig> parse_keybindings_config(std::string_view text);

// Writes one `name = "combo"` line per text-table entry; prints nothing, the caller reports.
Result<> save_keybindings_config(const KeyBindingsConfig& config);

// The start-up load: the file's table unchanged, or the defaults (written at once when the file
// is missing). Failures print one line to standard error and never stop the program.
KeyBindings load_keybindings_config();
