// Key bindings: the combo text form, the binding table's operations and keybindings.toml.
#include "keybindings.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "platform/paths.h"
#include "test_support.h"

// Readable failure messages.
void PrintTo(const KeyCombo& c, std::ostream* os) { *os << binding_display_text(c); }
// googletest uses a visible PrintTo overload for a type when it prints values in failed
// expectations, so failures show the combo's display text and the action's name rather than raw
// bytes; optional results print through these too.
void PrintTo(Action a, std::ostream* os) { *os << action_name(a); }

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The key comes first so that a plain key needs one argument, while KeyCombo itself takes the
// modifiers first; for example, combo(KeyCode::F5, false, true, true) is Shift+Alt+F5.
KeyCombo combo(KeyCode key, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyCombo{ctrl, shift, alt, key};
}

// Builds a table from raw file text without touching disk: combos are derived only from config,
// the same way a load derives them, so unreadable entries stay in config but get no combo.
KeyBindings bindings_from(std::map<std::string, std::string> entries) {
    KeyBindings b;
    b.config.bindings = std::move(entries);
    b.combos = build_key_bindings(b.config);
    return b;
}

// The file as a real TOML reader sees it.
std::map<std::string, std::string> read_back(const std::filesystem::path& path) {
    // Reads the saved file with toml++ rather than the code under test, so a save is checked
    // against what any TOML reader makes of it.
    std::map<std::string, std::string> out;
    for (const auto& [key, value] : toml::parse_file(path.string())) {
        // A non-string value is reported here and then read back as an empty string by value_or.
        EXPECT_TRUE(value.is_string()) << key.str();
        out.emplace(std::string(key.str()), value.value_or(std::string()));
    }
    return out;
}

// Read together, the cases show the expected grammar. Tokens are split on '+'. Ctrl, Shift and Alt
// may come in any order and may repeat. Names match case by case. The last token that is not a
// modifier must be a key, and earlier unknown or empty tokens are dropped. For example, "S+A"
// gives A, while "S+Foo" and "Ctrl+S+" fail.
TEST(KeyComboText, ReadsTheShortTokensAndEveryWrittenKeyName) {
    struct Case {
        std::string_view text;
        std::optional<KeyCombo> expected;
    };
    // Letters and digits have short tokens, such as "S" and "1". Digits also take their full code
    // name, such as "Digit1", but letters never do: "KeyS" fails. F-keys run only from F1 to F24,
    // and spaces anywhere make the text fail.
    const Case cases[] = {
        {"Ctrl+S", combo(KeyCode::KeyS, true)},
        {"S+Ctrl", combo(KeyCode::KeyS, true)},
        {"Ctrl++S", combo(KeyCode::KeyS, true)},
        {"Cmd+S", combo(KeyCode::KeyS)},
        {"Foo+S", combo(KeyCode::KeyS)},
        {"Ctrl+Ctrl+S", combo(KeyCode::KeyS, true)},
        {"S+A", combo(KeyCode::KeyA)},
        {"Alt+Shift+Ctrl+F5", combo(KeyCode::F5, true, true, true)},
        {"Ctrl+Shift+Z", combo(KeyCode::KeyZ, true, true)},
        {"0", combo(KeyCode::Digit0)},
        {"Ctrl+1", combo(KeyCode::Digit1, true)},
        {"9", combo(KeyCode::Digit9)},
        {"Z", combo(KeyCode::KeyZ)},
        {"F1", combo(KeyCode::F1)},
        {"F10", combo(KeyCode::F10)},
        {"F12", combo(KeyCode::F12)},
        {"Tab", combo(KeyCode::Tab)},
        {"Ctrl+Equal", combo(KeyCode::Equal, true)},
        {"Ctrl+Minus", combo(KeyCode::Minus, true)},
        {"Space", combo(KeyCode::Space)},
        {"Escape", combo(KeyCode::Escape)},
        {"Delete", combo(KeyCode::Delete)},
        {"ArrowUp", combo(KeyCode::ArrowUp)},
        {"ArrowDown", combo(KeyCode::ArrowDown)},
        {"Shift+ArrowLeft", combo(KeyCode::ArrowLeft, false, true)},
        {"ArrowRight", combo(KeyCode::ArrowRight)},
        // What the display text writes for keys without a short token.
        {"Ctrl+Digit1", combo(KeyCode::Digit1, true)},
        {"F13", combo(KeyCode::F13)},
        {"F24", combo(KeyCode::F24)},
        {"Enter", combo(KeyCode::Enter)},
        {"Shift+Backspace", combo(KeyCode::Backspace, false, true)},
        {"Comma", combo(KeyCode::Comma)},
        {"Alt+Numpad1", combo(KeyCode::Numpad1, false, false, true)},
        {"NumpadEnter", combo(KeyCode::NumpadEnter)},
        {"PageDown", combo(KeyCode::PageDown)},
        {"ctrl+s", std::nullopt},
        {"Ctrl+s", std::nullopt},
        {"Ctrl+S+", std::nullopt},
        {"S+Foo", std::nullopt},
        {"Ctrl", std::nullopt},
        {"Ctrl + S", std::nullopt},
        {"Ctrl+ S", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"F0", std::nullopt},
        {"F25", std::nullopt},
        {"F1A", std::nullopt},
        {"KeyS", std::nullopt},
        {"Ctrl+KeyS", std::nullopt},
        {"enter", std::nullopt},
        {"Digit", std::nullopt},
        {"10", std::nullopt},
    };
    // The quotes around the case text make the empty case and the cases with spaces readable in a
    // failure.
    for (const Case& c : cases) EXPECT_EQ(parse_key_combo(c.text), c.expected) << '"' << c.text << '"';
}

// The modifiers are always written in the order Ctrl, Shift, Alt, whatever order they were set in.
// Only the "Key" prefix is dropped from letters. Digits and every other key keep their full code
// name.
TEST(KeyComboText, DisplayTextDropsKeyFromTheCodeName) {
    EXPECT_EQ(binding_display_text(combo(KeyCode::KeyS, true)), "Ctrl+S");
    EXPECT_EQ(binding_display_text(combo(KeyCode::KeyZ, true, true)), "Ctrl+Shift+Z");
    EXPECT_EQ(binding_display_text(combo(KeyCode::F5, false, true, true)), "Shift+Alt+F5");
    EXPECT_EQ(binding_display_text(combo(KeyCode::Escape)), "Escape");
    EXPECT_EQ(binding_display_text(combo(KeyCode::ArrowUp)), "ArrowUp");
    EXPECT_EQ(binding_display_text(combo(KeyCode::Equal, true)), "Ctrl+Equal");
    EXPECT_EQ(binding_display_text(combo(KeyCode::Digit1, true)), "Ctrl+Digit1");
    EXPECT_EQ(binding_display_text(combo(KeyCode::Numpad7, true, true, true)), "Ctrl+Shift+Alt+Numpad7");
    // Every default text is its own display text, so saving after an edit keeps them readable.
    for (const auto& [name, text] : default_key_bindings().bindings)
        EXPECT_EQ(binding_display_text(*parse_key_combo(text)), text) << name;
}

// Names follow the W3C code values exactly, matched case by case, and each enumerator maps back to
// itself.
TEST(KeyCodes, NamesAreTheW3cCodeValuesAndRoundTrip) {
    EXPECT_EQ(key_code_name(KeyCode::KeyS), "KeyS");
    EXPECT_EQ(key_code_name(KeyCode::Digit1), "Digit1");
    EXPECT_EQ(key_code_name(KeyCode::F24), "F24");
    EXPECT_EQ(key_code_name(KeyCode::MetaLeft), "MetaLeft");
    EXPECT_EQ(key_code_name(KeyCode::Undo), "Undo");
    EXPECT_EQ(key_code_from_name("NumpadEnter"), KeyCode::NumpadEnter);
    EXPECT_EQ(key_code_from_name("keys"), std::nullopt);
    // This walks every index from 0 to KEY_CODE_COUNT - 1, so a gap or a duplicate in the name
    // table makes the round trip fail at that index.
    for (size_t i = 0; i < KEY_CODE_COUNT; ++i) {
        auto key = static_cast<KeyCode>(i);
        EXPECT_EQ(key_code_from_name(key_code_name(key)), key) << i;
    }
    // Undo is the last enumerator, which ties KEY_CODE_COUNT to the end of the enum.
    EXPECT_EQ(key_code_name(static_cast<KeyCode>(KEY_CODE_COUNT - 1)), "Undo");
    for (Action a : ALL_ACTIONS) EXPECT_EQ(action_from_name(action_name(a)), a);
    EXPECT_EQ(action_name(Action::SelectColorPickerTool), "SelectColorPickerTool");
    EXPECT_EQ(action_from_name("undo"), std::nullopt);
}

// The defaults hold fifteen entries, and each one parses, so the built combos also number fifteen.
// Pan has no default combo.
TEST(KeyBindingTable, DefaultsBindFifteenActionsButNotPan) {
    KeyBindings b;
    reset_key_bindings(b);
    EXPECT_EQ(b.config.bindings.size(), 15u);
    EXPECT_EQ(b.combos.size(), 15u);
    EXPECT_FALSE(b.config.bindings.contains("Pan"));
    EXPECT_EQ(bound_combo(b, Action::Pan), std::nullopt);
    EXPECT_EQ(b.config.bindings.at("SaveDocumentAs"), "Ctrl+Shift+S");
    EXPECT_EQ(b.config.bindings.at("Quit"), "Escape");

    const KeyModifiers ctrl{.ctrl = true}, ctrl_shift{.ctrl = true, .shift = true};
    EXPECT_EQ(action_for_key(b, KeyCode::KeyS, ctrl), Action::SaveDocument);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyS, ctrl_shift), Action::SaveDocumentAs);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, ctrl), Action::Undo);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, ctrl_shift), Action::Redo);
    // A lookup needs the exact set of modifiers: Ctrl+Alt+Z matches neither Undo (Ctrl+Z) nor Redo
    // (Ctrl+Shift+Z).
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, {.ctrl = true, .alt = true}), std::nullopt);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, {}), std::nullopt);
    EXPECT_EQ(action_for_key(b, KeyCode::Equal, ctrl), Action::IncreaseGuiScale);
    EXPECT_EQ(action_for_key(b, KeyCode::ArrowDown, {}), Action::DecreaseBrushSize);
}

// The command flag is ignored rather than treated as Ctrl. A plain binding still fires while it is
// held, and a Ctrl binding still needs ctrl itself.
TEST(KeyBindingTable, CommandNeverTakesPartInALookUp) {
    KeyBindings plain = bindings_from({{"SelectEraseTool", "S"}});
    EXPECT_EQ(action_for_key(plain, KeyCode::KeyS, {.command = true}), Action::SelectEraseTool);
    KeyBindings ctrl = bindings_from({{"SaveDocument", "Ctrl+S"}});
    EXPECT_EQ(action_for_key(ctrl, KeyCode::KeyS, {.command = true}), std::nullopt);
    EXPECT_EQ(action_for_key(ctrl, KeyCode::KeyS, {.ctrl = true, .command = true}), Action::SaveDocument);
}

TEST(KeyBindingTable, BuildSkipsWhatItCannotReadButKeepsTheText) {
    // Only Undo builds a combo. "Frobnicate" and "undo" are not action names (names are
    // case-sensitive), and "ctrl+y" does not parse. All four texts stay in config, so a save
    // writes them back.
    KeyBindings b = bindings_from({{"Undo", "Ctrl+1"}, {"Frobnicate", "Ctrl+F"}, {"Redo", "ctrl+y"}, {"undo", "U"}});
    ASSERT_EQ(b.combos.size(), 1u);
    EXPECT_EQ(action_for_key(b, KeyCode::Digit1, {.ctrl = true}), Action::Undo);
    // The stored text stays "Ctrl+1", while the built combo displays in full as Ctrl+Digit1.
    EXPECT_EQ(binding_display_text(*bound_combo(b, Action::Undo)), "Ctrl+Digit1");
    EXPECT_EQ(bound_combo(b, Action::Redo), std::nullopt);
    EXPECT_EQ(b.config.bindings.size(), 4u);
    EXPECT_EQ(b.config.bindings.at("Undo"), "Ctrl+1");
}

// set_key_binding removes the combo from its previous owner, SaveDocument, in both combos and
// config. The table therefore goes from 15 entries to 14 instead of holding two owners of Ctrl+S.
TEST(KeyBindingTable, SetTakesTheComboFromItsOwnerInBothTables) {
    KeyBindings b;
    reset_key_bindings(b);
    set_key_binding(b, Action::Undo, combo(KeyCode::KeyS, true));
    EXPECT_EQ(action_for_key(b, KeyCode::KeyS, {.ctrl = true}), Action::Undo);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, {.ctrl = true}), std::nullopt);
    EXPECT_EQ(bound_combo(b, Action::SaveDocument), std::nullopt);
    EXPECT_FALSE(b.config.bindings.contains("SaveDocument"));
    EXPECT_EQ(b.config.bindings.at("Undo"), "Ctrl+S");
    EXPECT_EQ(b.combos.size(), 14u);

    // Rebinding drops the old combo, and the text becomes the display text.
    set_key_binding(b, Action::Redo, combo(KeyCode::F5, false, false, true));
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, {.ctrl = true, .shift = true}), std::nullopt);
    EXPECT_EQ(action_for_key(b, KeyCode::F5, {.alt = true}), Action::Redo);
    // The stored text is the display text of the combo as given, not the text it replaced.
    EXPECT_EQ(b.config.bindings.at("Redo"), "Alt+F5");

    // Binding an action to the combo it already has changes nothing.
    set_key_binding(b, Action::Redo, combo(KeyCode::F5, false, false, true));
    EXPECT_EQ(action_for_key(b, KeyCode::F5, {.alt = true}), Action::Redo);
    EXPECT_EQ(b.combos.size(), 14u);

    // A digit binding from the file shows and is saved in its display form once rebound.
    KeyBindings digits = bindings_from({{"Undo", "Ctrl+1"}});
    set_key_binding(digits, Action::Undo, combo(KeyCode::Digit1, true));
    EXPECT_EQ(digits.config.bindings.at("Undo"), "Ctrl+Digit1");
}

TEST(KeyBindingTable, ClearAndReset) {
    // Pan and Custom are not removed by clear_key_binding. Custom is not an action, so it gets no
    // combo but stays in config until the reset.
    KeyBindings b = bindings_from({{"Undo", "Ctrl+Z"}, {"Pan", "Space"}, {"Custom", "Ctrl+K"}});
    clear_key_binding(b, Action::Undo);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyZ, {.ctrl = true}), std::nullopt);
    EXPECT_FALSE(b.config.bindings.contains("Undo"));
    clear_key_binding(b, Action::Redo);  // nothing bound: nothing happens
    EXPECT_EQ(b.config.bindings.size(), 2u);

    reset_key_bindings(b);
    // A reset replaces the whole config. Entries the defaults lack, such as Pan's Space and
    // Custom, are gone afterwards.
    EXPECT_EQ(b.config, default_key_bindings());
    EXPECT_EQ(b.combos, build_key_bindings(default_key_bindings()));
    EXPECT_EQ(action_for_key(b, KeyCode::Space, {}), std::nullopt);
}

// Each test points the executable directory at its own temporary folder, so
// keybindings_config_path resolves there. TearDown passes nullopt so that later tests are not left
// pointing at a folder that has been deleted.
class KeyBindingsFile : public testing::Test {
protected:
    void SetUp() override { platform::override_executable_dir_for_tests(dir.path()); }
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }

    std::filesystem::path file() const { return dir / "keybindings.toml"; }

    test::TempDir dir;
};

// A first load with no file writes the defaults and prints nothing. A second load reads that file
// back unchanged and rewrites nothing.
TEST_F(KeyBindingsFile, MissingFileIsWrittenWithTheDefaultsAndReadBack) {
    EXPECT_EQ(keybindings_config_path(), file());
    CaptureStderr();
    KeyBindings first = load_keybindings_config();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(first.config, default_key_bindings());

    std::string text = test::read_file(file());
    // One line per default and no '[' means a flat file of fifteen key = "value" lines with no
    // tables.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 15);
    EXPECT_NE(text.find("SaveDocumentAs = \"Ctrl+Shift+S\"\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('['), std::string::npos) << text;
    EXPECT_EQ(read_back(file()), default_key_bindings().bindings);

    CaptureStderr();
    KeyBindings second = load_keybindings_config();
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_EQ(second.config, first.config);
    EXPECT_EQ(second.combos, first.combos);
    EXPECT_EQ(test::read_file(file()), text);
}

TEST_F(KeyBindingsFile, FileIsUsedUnchangedWithNoDefaultsMergedIn) {
    // An existing file, even an empty one, is used as it is. An empty file gives an empty table,
    // not the defaults, and the file is not rewritten.
    test::write_file(file(), "");
    KeyBindings empty = load_keybindings_config();
    EXPECT_TRUE(empty.config.bindings.empty());
    EXPECT_TRUE(empty.combos.empty());
    EXPECT_EQ(test::read_file(file()), "");

    // This mixes a basic string, a literal string, a quoted key and a text with spaces. All four
    // are valid TOML, so the file loads, but only Undo builds a combo.
    test::write_file(file(), "Undo = \"Ctrl+1\"\nFrobnicate = 'Ctrl+F'\n\"odd name\" = \"X\"\nRedo = \"Ctrl + Y\"\n");
    KeyBindings b = load_keybindings_config();
    EXPECT_EQ(b.combos.size(), 1u);
    EXPECT_EQ(action_for_key(b, KeyCode::KeyS, {.ctrl = true}), std::nullopt);

    // What could not be read is written back as it was; the rebound action takes its display text.
    set_key_binding(b, Action::SaveDocument, combo(KeyCode::KeyS, true));
    // The save result converts to true on success. A failed save carries an error with a message,
    // as in the last test.
    ASSERT_TRUE(save_keybindings_config(b.config));
    std::map<std::string, std::string> expected = {{"Undo", "Ctrl+1"},
                                                   {"Frobnicate", "Ctrl+F"},
                                                   {"odd name", "X"},
                                                   {"Redo", "Ctrl + Y"},
                                                   {"SaveDocument", "Ctrl+S"}};
    EXPECT_EQ(read_back(file()), expected);
}

TEST_F(KeyBindingsFile, SavedRebindingSurvivesARestart) {
    // Kept elsewhere and linked: the save goes to the file the link names, and the link stays.
    std::filesystem::create_directory(dir / "dotfiles");
    // The link's target is relative, so it resolves against the link's own folder.
    std::filesystem::create_symlink("dotfiles/keys.toml", file());
    KeyBindings b = load_keybindings_config();
    set_key_binding(b, Action::Undo, combo(KeyCode::KeyS, true));
    ASSERT_TRUE(save_keybindings_config(b.config));
    EXPECT_EQ(std::filesystem::read_symlink(file()), "dotfiles/keys.toml");
    EXPECT_EQ(read_back(dir / "dotfiles" / "keys.toml"), b.config.bindings);
    KeyBindings again = load_keybindings_config();
    EXPECT_EQ(action_for_key(again, KeyCode::KeyS, {.ctrl = true}), Action::Undo);
    EXPECT_EQ(bound_combo(again, Action::SaveDocument), std::nullopt);
    EXPECT_EQ(again.config, b.config);
}

// Keys are taken in chunks of ALL_ACTIONS.size(), with a fresh table per chunk, so each save
// replaces the file. Bits 0, 1 and 2 of the key index pick Ctrl, Shift and Alt; for example, index
// 5 gives Ctrl+Alt. Keys within a chunk differ, so no binding takes another's combo.
TEST_F(KeyBindingsFile, EveryKeyWithEveryModifierSetSurvivesASaveAndARestart) {
    // Sixteen actions hold sixteen bindings at a time: every key goes through the file once, with
    // a different set of modifiers each.
    for (std::size_t first = 0; first < KEY_CODE_COUNT; first += ALL_ACTIONS.size()) {
        KeyBindings b;
        // std::min trims the last chunk when KEY_CODE_COUNT is not a multiple of the action count.
        for (std::size_t i = first; i < std::min(first + ALL_ACTIONS.size(), KEY_CODE_COUNT); ++i)
            set_key_binding(b, ALL_ACTIONS[i - first], combo(static_cast<KeyCode>(i), i & 1, i & 2, i & 4));
        ASSERT_TRUE(save_keybindings_config(b.config));
        KeyBindings again = load_keybindings_config();
        EXPECT_EQ(again.config, b.config);
        EXPECT_EQ(again.combos, b.combos) << test::read_file(file());
    }
}

// Each case is a file that exists but cannot be used: a non-string value, a table header, a
// duplicate key, a bare value, and a byte sequence that fails as a read rather than as a parse.
// Each prints one line with its prefix and a reason, loads the fifteen defaults, and leaves the
// file as written.
TEST_F(KeyBindingsFile, UnreadableFilesFallBackToTheDefaultsWithoutRewriting) {
    struct Case {
        std::string contents;
        std::string prefix;
    };
    const Case cases[] = {
        {"Undo = \"Ctrl+Z\"\nRedo = 5\n", "Failed to parse keybindings config: "},
        {"[section]\nUndo = \"Ctrl+Z\"\n", "Failed to parse keybindings config: "},
        {"Undo = \"Ctrl+Z\"\nUndo = \"Ctrl+Y\"\n", "Failed to parse keybindings config: "},
        {"Undo = Ctrl+Z\n", "Failed to parse keybindings config: "},
        {"Undo = \"Ctrl+\xff\"\n", "Failed to read keybindings config: "},
    };
    for (const Case& c : cases) {
        test::write_file(file(), c.contents);
        CaptureStderr();
        KeyBindings b = load_keybindings_config();
        std::string err = GetCapturedStderr();
        // rfind with position 0 is a starts-with check: it returns 0 only when the prefix opens
        // the message.
        EXPECT_EQ(err.rfind(c.prefix, 0), 0u) << err;
        // More than the prefix plus a newline means some reason text follows the prefix.
        EXPECT_GT(err.size(), c.prefix.size() + 1) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(b.config, default_key_bindings());
        EXPECT_EQ(b.combos.size(), 15u);
        EXPECT_EQ(test::read_file(file()), c.contents);
    }

    std::filesystem::remove(file());
    // A directory at the file's path makes the read fail with the system's error text, and the
    // defaults are used.
    std::filesystem::create_directory(file());
    CaptureStderr();
    KeyBindings b = load_keybindings_config();
    EXPECT_EQ(GetCapturedStderr(), "Failed to read keybindings config: Is a directory\n");
    EXPECT_EQ(b.config, default_key_bindings());
}

TEST_F(KeyBindingsFile, UnwritableFolderStillStartsWithTheDefaults) {
    // A folder that does not exist makes the default file impossible to create. The load still
    // returns the defaults in working order, and a later save fails with the same system error.
    platform::override_executable_dir_for_tests(dir / "missing");
    CaptureStderr();
    KeyBindings b = load_keybindings_config();
    EXPECT_EQ(GetCapturedStderr(), "Failed to create default keybindings config: No such file or directory\n");
    EXPECT_EQ(b.config, default_key_bindings());
    EXPECT_EQ(action_for_key(b, KeyCode::Escape, {}), Action::Quit);

    auto saved = save_keybindings_config(b.config);
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().message(), "No such file or directory");
}

}  // namespace
