// The Keybindings Editor: its rows, the capture of a key through the GUI's input, its buttons and
// what the GUI pass does with its requests.
#include "ui/keybindings_editor.h"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "app/app_handler.h"
#include "platform/paths.h"
#include "test_support.h"

// Readable failure messages.
static void PrintTo(const KeyCombo& c, std::ostream* os) { *os << binding_display_text(c); }

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The same name is used for Begin and for FindWindowByName in click.
constexpr const char* WINDOW = "Keybindings Editor";

// Takes the key first for convenience and stores the fields in the struct's order: ctrl, shift,
// alt, key.
KeyCombo combo(KeyCode key, bool ctrl = false, bool shift = false, bool alt = false) { return {ctrl, shift, alt, key}; }

// A headless GUI context: one pass runs the editor inside a plain window.
class KeybindingsEditor : public testing::Test {
protected:
    // No ini or log files are written. The display is tall enough for every row, and the font
    // atlas is built before any NewFrame.
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        io.DisplaySize = {800, 1000};
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        bindings.config = default_key_bindings();
        bindings.combos = build_key_bindings(bindings.config);
    }
    void TearDown() override {
        ImGui::DestroyContext(context_);
        platform::override_executable_dir_for_tests(std::nullopt);
    }

    // One pass; `text` then holds what the editor wrote, line by line.
    KeybindingsEditorActions pass() {
        // Each pass logs the window's text to a buffer, which is copied while the log is still
        // open.
        ImGui::NewFrame();
        // A fixed position and size keep the list child and its row IDs the same on every pass.
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({700, 950});
        ImGui::Begin(WINDOW);
        ImGui::LogToBuffer();
        auto actions = show_keybindings_editor_window(ui, bindings, capturing_key, capture_action, capture_text);
        text = ImGui::GetCurrentContext()->LogBuffer.c_str();
        ImGui::LogFinish();
        ImGui::End();
        ImGui::Render();
        return actions;
    }

    // A click on a button, taken by the next pass. `row` none: the buttons under the list.
    void click(std::optional<Action> row, const char* label) {
        ImGuiWindow* window = ImGui::FindWindowByName(WINDOW);
        ASSERT_NE(window, nullptr);
        ImGuiID id = 0;
        if (!row) {
            id = window->GetID(label);
        } else {
            std::string list_name = fmt::format("{}/bindings_{:08X}", WINDOW, window->GetID("bindings"));
            ImGuiWindow* list = ImGui::FindWindowByName(list_name.c_str());
            ASSERT_NE(list, nullptr);
            id = ImHashStr(label, 0, list->GetID(static_cast<int>(*row)));
        }
        // The activation takes effect in the next pass, not the current one.
        ImGui::ActivateItemByID(id);
    }

    // Key events are queued and seen by the next NewFrame.
    void key(ImGuiKey k, bool down) { ImGui::GetIO().AddKeyEvent(k, down); }

    void start_capture(Action action) {
        // The first pass creates the windows click looks up, and the second pass delivers the
        // click.
        pass();
        click(action, "Edit");
        pass();
    }

    // The line that starts with this text.
    std::string line_of(std::string_view row_text) const {
        // Returns the first line that begins with row_text, or an empty string. Callers pass "Undo
        // " with a trailing space to pin that row.
        for (size_t start = 0; start < text.size();) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(start, end - start);
            if (line.starts_with(row_text)) return line;
            start = end + 1;
        }
        return "";
    }

    ImGuiContext* context_ = nullptr;
    UiFrame ui{ui_scale(1.0f, 1.0f), Theme::RetroTeal, BorderStyle::Chunky, theme_palette(Theme::RetroTeal), nullptr};
    KeyBindings bindings;
    // These capture fields are passed by reference and changed by the editor during a pass.
    bool capturing_key = false;
    std::optional<Action> capture_action;
    std::string capture_text;
    std::string text;
};

TEST_F(KeybindingsEditor, ListsSixteenRowsUnderFiveHeadings) {
    pass();
    for (const char* heading : {"File", "Edit", "Tools", "Brush", "View"})
        EXPECT_NE(text.find(fmt::format("\n{}\n", heading)), std::string::npos) << heading << "\n" << text;
    size_t rows = 0;
    // Each row has exactly one "[ Edit ]"; ++at steps past each match so the search moves on.
    for (size_t at = 0; (at = text.find("[ Edit ]", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, 16u);
    EXPECT_EQ(line_of("Pan View"), "Pan View [ Clear ] [ Edit ] Not bound");
    EXPECT_EQ(line_of("Save Document As"), "Save Document As [ Clear ] [ Edit ] Ctrl+Shift+S");
    EXPECT_EQ(line_of("Increase GUI Scale"), "Increase GUI Scale [ Clear ] [ Edit ] Ctrl+Equal");
    EXPECT_NE(text.find("[ Reset to Defaults ] [ Save ] [ Close ]"), std::string::npos);

    // A text entry that binds nothing shows as unbound.
    bindings.config.bindings["Undo"] = "ctrl+z";
    bindings.combos = build_key_bindings(bindings.config);
    pass();
    EXPECT_EQ(line_of("Undo "), "Undo [ Clear ] [ Edit ] Not bound");
}

TEST_F(KeybindingsEditor, CaptureButtonShowsTheHeldModifiers) {
    start_capture(Action::Undo);
    EXPECT_TRUE(capturing_key);
    EXPECT_EQ(capture_action, Action::Undo);
    EXPECT_EQ(capture_text, "");  // the click's own pass still shows Edit
    pass();
    EXPECT_EQ(line_of("Undo "), "Undo [ Clear ] [ Waiting... ] Ctrl+Z");
    EXPECT_EQ(capture_text, "Press key...");

    // Held modifiers are shown followed by "?" for the key still missing.
    key(ImGuiMod_Ctrl, true);
    key(ImGuiMod_Shift, true);
    pass();
    EXPECT_EQ(capture_text, "Ctrl+Shift+?");
    pass();
    EXPECT_EQ(line_of("Undo "), "Undo [ Clear ] [ Ctrl+Shift+? ] Ctrl+Z");  // one pass late
    key(ImGuiMod_Alt, true);
    // Super is shown as Cmd.
    key(ImGuiMod_Super, true);
    pass();
    EXPECT_EQ(capture_text, "Ctrl+Shift+Alt+Cmd+?");
    for (ImGuiKey m : {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super}) key(m, false);
    // Releasing every modifier returns the text to the prompt, and the capture keeps waiting.
    pass();
    EXPECT_EQ(capture_text, "Press key...");
    EXPECT_TRUE(capturing_key);
}

TEST_F(KeybindingsEditor, CapturesOnlyTheAcceptedKeys) {
    struct Case {
        std::vector<ImGuiKey> held;
        ImGuiKey key;
        std::optional<KeyCombo> captured;
    };
    // Letters, F1 to F12, Escape and arrows are captured. Digits, Space, Enter, Tab, Equal, F13,
    // Delete and a bare modifier key are not.
    const Case cases[] = {
        {{ImGuiMod_Ctrl}, ImGuiKey_S, combo(KeyCode::KeyS, true)},
        {{ImGuiMod_Super}, ImGuiKey_S, combo(KeyCode::KeyS, true)},  // Command is recorded as Control
        {{ImGuiMod_Ctrl, ImGuiMod_Super}, ImGuiKey_S, combo(KeyCode::KeyS, true)},
        {{ImGuiMod_Shift, ImGuiMod_Alt}, ImGuiKey_F5, combo(KeyCode::F5, false, true, true)},
        {{}, ImGuiKey_A, combo(KeyCode::KeyA)},
        {{}, ImGuiKey_Z, combo(KeyCode::KeyZ)},
        {{}, ImGuiKey_F12, combo(KeyCode::F12)},
        {{}, ImGuiKey_Escape, combo(KeyCode::Escape)},
        {{ImGuiMod_Ctrl}, ImGuiKey_LeftArrow, combo(KeyCode::ArrowLeft, true)},
        {{}, ImGuiKey_DownArrow, combo(KeyCode::ArrowDown)},
        {{}, ImGuiKey_1, std::nullopt},
        {{}, ImGuiKey_Space, std::nullopt},
        {{}, ImGuiKey_Enter, std::nullopt},
        {{}, ImGuiKey_Tab, std::nullopt},
        {{}, ImGuiKey_Equal, std::nullopt},
        {{}, ImGuiKey_F13, std::nullopt},
        {{}, ImGuiKey_Delete, std::nullopt},
        {{ImGuiMod_Ctrl}, ImGuiKey_LeftCtrl, std::nullopt},
    };
    capturing_key = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(ImGui::GetKeyName(c.key));
        capture_action = Action::Redo;
        // Reset on every case because a successful capture clears both fields.
        capturing_key = true;
        for (ImGuiKey m : c.held) key(m, true);
        key(c.key, true);
        auto actions = pass();
        if (c.captured) {
            ASSERT_TRUE(actions.captured);
            EXPECT_EQ(actions.captured->first, Action::Redo);
            EXPECT_EQ(actions.captured->second, *c.captured);
            EXPECT_FALSE(capturing_key);
            EXPECT_FALSE(capture_action);
        } else {
            EXPECT_FALSE(actions.captured);
            EXPECT_TRUE(capturing_key);  // still waiting
            EXPECT_EQ(capture_action, Action::Redo);
        }
        // The first pass after the releases takes them in, and the second must still capture
        // nothing.
        for (ImGuiKey m : c.held) key(m, false);
        key(c.key, false);
        pass();
        EXPECT_FALSE(pass().captured);  // releases capture nothing
    }
}

TEST_F(KeybindingsEditor, EachPressTakesTheModifiersHeldAtThatMoment) {
    capturing_key = true;
    capture_action = Action::Undo;
    key(ImGuiKey_S, true);
    // Modifiers are read at each press in event order, so S pressed before Ctrl is a plain S.
    key(ImGuiMod_Ctrl, true);  // after the S in the same pass
    auto actions = pass();
    ASSERT_TRUE(actions.captured);
    EXPECT_EQ(actions.captured->second, combo(KeyCode::KeyS));

    // The later of two presses in one pass wins.
    key(ImGuiMod_Ctrl, false);
    key(ImGuiKey_S, false);
    pass();
    capturing_key = true;
    capture_action = Action::Undo;
    // Two presses in one pass: B, the later one, is captured.
    key(ImGuiKey_A, true);
    key(ImGuiKey_B, true);
    actions = pass();
    ASSERT_TRUE(actions.captured);
    EXPECT_EQ(actions.captured->second, combo(KeyCode::KeyB));
}

TEST_F(KeybindingsEditor, AKeyHeldSinceBeforeTheCaptureIsTakenWhenItRepeats) {
    key(ImGuiKey_E, true);
    pass();
    capturing_key = true;
    capture_action = Action::Undo;
    std::optional<std::pair<Action, KeyCombo>> captured;
    // A key already down when the capture starts is not taken until it repeats; 120 passes at 1/60
    // s is two seconds.
    for (int i = 0; i < 120 && !captured; ++i) captured = pass().captured;
    ASSERT_TRUE(captured);
    EXPECT_EQ(captured->second, combo(KeyCode::KeyE));
}

TEST_F(KeybindingsEditor, EditMovesTheCaptureAndTheCaptureButtonCancelsIt) {
    start_capture(Action::Undo);
    pass();
    click(Action::Quit, "Edit");
    pass();
    EXPECT_EQ(capture_action, Action::Quit);
    EXPECT_TRUE(capturing_key);
    pass();
    EXPECT_EQ(line_of("Undo "), "Undo [ Clear ] [ Edit ] Ctrl+Z");
    EXPECT_EQ(line_of("Quit Application"), "Quit Application [ Clear ] [ Waiting... ] Escape");

    // The ID-only label keeps the button's ID fixed while its shown text changes.
    click(Action::Quit, "###capture");
    auto actions = pass();
    EXPECT_FALSE(capturing_key);
    EXPECT_FALSE(capture_action);
    EXPECT_FALSE(actions.captured);
    pass();
    EXPECT_EQ(line_of("Quit Application"), "Quit Application [ Clear ] [ Edit ] Escape");
}

TEST_F(KeybindingsEditor, ClearDuringItsOwnCaptureLeavesTheCaptureRunning) {
    start_capture(Action::IncreaseGuiScale);
    pass();
    click(Action::IncreaseGuiScale, "Clear");
    auto actions = pass();
    EXPECT_EQ(actions.cleared, Action::IncreaseGuiScale);
    EXPECT_TRUE(capturing_key);
    EXPECT_EQ(capture_action, Action::IncreaseGuiScale);
    bool show = true;
    // Applying the Clear request removes the combination and its text entry but leaves the capture
    // running.
    apply_keybindings_editor_actions(actions, bindings, show, capturing_key, capture_action, capture_text);
    EXPECT_FALSE(bound_combo(bindings, Action::IncreaseGuiScale));
    EXPECT_FALSE(bindings.config.bindings.contains("IncreaseGuiScale"));
    EXPECT_TRUE(capturing_key);

    // Its old combination cannot be captured again.
    key(ImGuiMod_Ctrl, true);
    key(ImGuiKey_Equal, true);
    EXPECT_FALSE(pass().captured);
}

TEST_F(KeybindingsEditor, ButtonsUnderTheListRaiseTheirRequests) {
    pass();
    // The pointer to member selects which request flag each button must raise.
    for (auto [label, field] : {std::pair{"Reset to Defaults", &KeybindingsEditorActions::reset},
                                std::pair{"Save", &KeybindingsEditorActions::save},
                                std::pair{"Close", &KeybindingsEditorActions::close}}) {
        click(std::nullopt, label);
        auto actions = pass();
        EXPECT_TRUE(actions.*field) << label;
        // A click raises exactly one of the three requests.
        EXPECT_EQ(int(actions.reset) + int(actions.save) + int(actions.close), 1) << label;
    }
    // Requests last one pass only.
    EXPECT_FALSE(pass().close);
}

// What the GUI pass does with the requests.
class EditorRequests : public testing::Test {
protected:
    void SetUp() override {
        // Settings are read from and written to this temporary directory.
        platform::override_executable_dir_for_tests(dir.path());
        bindings.config = default_key_bindings();
        bindings.combos = build_key_bindings(bindings.config);
    }
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }

    void apply(const KeybindingsEditorActions& actions) {
        apply_keybindings_editor_actions(actions, bindings, show_editor, capturing_key, capture_action, capture_text);
    }

    test::TempDir dir;
    KeyBindings bindings;
    bool show_editor = true;
    bool capturing_key = true;
    std::optional<Action> capture_action = Action::Undo;
    std::string capture_text = "Ctrl+?";
};

TEST_F(EditorRequests, CaptureAndClearChangeOnlyTheTablesInMemory) {
    KeybindingsEditorActions actions;
    // Ctrl+S for Undo takes Ctrl+S away from SaveDocument, and nothing is written to disk.
    actions.captured = {{Action::Undo, combo(KeyCode::KeyS, true)}};
    actions.cleared = Action::Redo;
    apply(actions);
    EXPECT_EQ(action_for_key(bindings, KeyCode::KeyS, {true, false, false, false}), Action::Undo);
    EXPECT_FALSE(bound_combo(bindings, Action::SaveDocument));  // it lost Ctrl+S
    EXPECT_FALSE(bound_combo(bindings, Action::Redo));
    EXPECT_EQ(bindings.config.bindings.at("Undo"), "Ctrl+S");
    EXPECT_FALSE(std::filesystem::exists(dir / "keybindings.toml"));
    EXPECT_TRUE(show_editor);
    EXPECT_EQ(capture_text, "Ctrl+?");  // the capture fields belong to the window until it closes
}

TEST_F(EditorRequests, SaveWritesTheTextTable) {
    clear_key_binding(bindings, Action::Quit);
    // An unknown entry is kept in the text table and saved as it stands.
    bindings.config.bindings["NotAnAction"] = "Ctrl+Q";
    KeybindingsEditorActions actions;
    actions.save = true;
    CaptureStderr();
    apply(actions);
    EXPECT_EQ(GetCapturedStderr(), "");
    KeyBindingsConfig saved = load_keybindings_config().config;
    EXPECT_EQ(saved, bindings.config);
    EXPECT_FALSE(saved.bindings.contains("Quit"));
}

TEST_F(EditorRequests, ResetAndSaveInOnePassSavesTheDefaults) {
    set_key_binding(bindings, Action::Pan, combo(KeyCode::KeyH));
    KeybindingsEditorActions actions;
    actions.captured = {{Action::Undo, combo(KeyCode::KeyU)}};
    actions.reset = true;
    // The reset is applied after the capture and before the save, so the defaults are saved.
    actions.save = true;
    apply(actions);
    EXPECT_EQ(bindings.config, default_key_bindings());
    EXPECT_EQ(load_keybindings_config().config, default_key_bindings());
}

TEST_F(EditorRequests, FailedSavePrintsOneLineAndKeepsTheEdits) {
    // The settings directory does not exist, so the save fails.
    platform::override_executable_dir_for_tests(dir / "missing");
    KeybindingsEditorActions actions;
    actions.cleared = Action::Undo;
    actions.save = true;
    CaptureStderr();
    apply(actions);
    EXPECT_EQ(GetCapturedStderr(), "Failed to save keybindings: No such file or directory\n");
    EXPECT_FALSE(bound_combo(bindings, Action::Undo));
    EXPECT_TRUE(show_editor);
    EXPECT_TRUE(capturing_key);
}

TEST_F(EditorRequests, CloseEndsTheCaptureAndKeepsTheEdits) {
    KeybindingsEditorActions actions;
    actions.captured = {{Action::Undo, combo(KeyCode::KeyU, true)}};
    actions.close = true;
    // Close clears all capture fields but keeps the in-memory edits and writes nothing.
    apply(actions);
    EXPECT_FALSE(show_editor);
    EXPECT_FALSE(capturing_key);
    EXPECT_FALSE(capture_action);
    EXPECT_EQ(capture_text, "");
    EXPECT_EQ(action_for_key(bindings, KeyCode::KeyU, {true, false, false, false}), Action::Undo);
    EXPECT_FALSE(std::filesystem::exists(dir / "keybindings.toml"));
}

// A bare key-down event with only scancode and modifiers set.
SDL_Event key_down(SDL_Scancode scancode, std::uint16_t mod) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.mod = mod;
    return e;
}

// The window's handler takes an arrow key during a capture before the GUI sees it, and saves at once.
TEST_F(EditorRequests, ArrowKeyDuringACaptureIsBoundAndSavedByTheHandler) {
    // A GUI context exists while the handler runs and is removed before the checks.
    ImGuiContext* context = ImGui::CreateContext();
    AppHandler handler;
    handler.app = std::make_unique<TamskApp>();
    TamskApp& app = *handler.app;
    app.key_bindings = bindings;
    app.show_keybindings_editor = true;
    app.capturing_key = true;
    app.capture_action = Action::Redo;
    app.capture_text = "Ctrl+Cmd+?";
    // Left Ctrl plus left GUI on the left arrow is recorded as Ctrl+ArrowLeft, as the saved text
    // shows.
    handler.handle_event(key_down(SDL_SCANCODE_LEFT, KMOD_LCTRL | KMOD_LGUI));
    ImGui::DestroyContext(context);

    EXPECT_EQ(action_for_key(app.key_bindings, KeyCode::ArrowLeft, {true, false, false, false}), Action::Redo);
    EXPECT_EQ(load_keybindings_config().config.bindings.at("Redo"), "Ctrl+ArrowLeft");
    EXPECT_FALSE(app.capturing_key);
    EXPECT_FALSE(app.capture_action);
    EXPECT_EQ(app.capture_text, "");
    EXPECT_TRUE(app.show_keybindings_editor);
    EXPECT_TRUE(handler.redraw_requested());
}

}  // namespace
