// Shortcut dispatch with the default bindings: each action's effect, exact modifiers, the brush
// size and GUI scale steps, and nothing while the Keybindings Editor captures a key.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "app/tamsk_app.h"
#include "log_capture.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// Each test gets a TamskApp with the default bindings and a temporary executable directory, so
// settings saves triggered by shortcuts land there.
class Shortcuts : public testing::Test {
protected:
    void SetUp() override {
        platform::override_executable_dir_for_tests(dir.path());
        app.key_bindings = {default_key_bindings(), build_key_bindings(default_key_bindings())};
    }
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }

    // Presses the key with exactly the given modifiers.
    void press(KeyCode key, bool ctrl = false, bool shift = false, bool alt = false, bool command = false) {
        // The whole modifier set is replaced on each press, so modifiers from an earlier press
        // never carry over.
        app.modifiers = {ctrl, shift, alt, command};
        app.handle_shortcut(key);
    }
    // Presses the action's default combination.
    void run(Action action) {
        // Uses the binding currently in the app rather than a hard-coded key; the test stops if
        // the action has none. Command is always passed as false.
        auto combo = bound_combo(app.key_bindings, action);
        ASSERT_TRUE(combo) << action_name(action);
        press(combo->key, combo->ctrl, combo->shift, combo->alt);
    }
    // One drawn stroke after an undo snapshot, as the brush leaves it.
    void draw_stroke() {
        // The snapshot comes before the stroke, so one undo removes exactly that stroke.
        app.save_undo_state();
        app.document_state.add_stroke(Stroke(app.brush_color, 2.0f, BrushType::Circle));
    }
    // Counts strokes on the first layer only.
    std::size_t stroke_count() const { return app.document_state.layers()[0].strokes.size(); }

    test::TempDir dir;
    TamskApp app;
};

TEST_F(Shortcuts, ToolAndFileActionsSetTheirFieldOnly) {
    struct Case {
        Action action;
        Tool tool;
        FileAction file_action;
    } cases[] = {
        {Action::SelectEraseTool, Tool::Erase, FileAction::None},
        {Action::SelectColorPickerTool, Tool::ColorPicker, FileAction::None},
        {Action::SelectBrushTool, Tool::Brush, FileAction::None},
        {Action::NewDocument, Tool::Erase, FileAction::New},
        {Action::SaveDocument, Tool::Erase, FileAction::Save},
        {Action::SaveDocumentAs, Tool::Erase, FileAction::SaveAs},
        {Action::ExportDocument, Tool::Erase, FileAction::ExportImage},
        {Action::Quit, Tool::Erase, FileAction::None},
        {Action::Pan, Tool::Erase, FileAction::None},
    };
    // Pan is given plain H so that run() finds a binding for it.
    set_key_binding(app.key_bindings, Action::Pan, {false, false, false, KeyCode::KeyH});
    for (const Case& c : cases) {
        // The tool is reset to Erase before each case, so only the select-tool actions can change
        // it; Quit and Pan must change neither field.
        app.tool = Tool::Erase;
        app.pending_file_action = FileAction::None;
        // Unsaved changes ask nothing here: the frame decides when it runs the action.
        app.document_state.has_unsaved_changes = true;
        run(c.action);
        EXPECT_EQ(app.tool, c.tool) << action_name(c.action);
        EXPECT_EQ(app.pending_file_action, c.file_action) << action_name(c.action);
        EXPECT_FALSE(app.show_unsaved_prompt) << action_name(c.action);
        EXPECT_EQ(app.prompt_intent, PromptIntent::None) << action_name(c.action);
    }
}

TEST_F(Shortcuts, UndoAndRedoNeedTheirExactModifiers) {
    draw_stroke();
    press(KeyCode::KeyZ, true, false, true);  // Ctrl+Alt+Z is bound to nothing
    EXPECT_EQ(stroke_count(), 1u);
    press(KeyCode::KeyZ, true);
    EXPECT_EQ(stroke_count(), 0u);
    // Ctrl+Shift+Z redoes, bringing the stroke back.
    press(KeyCode::KeyZ, true, true);
    EXPECT_EQ(stroke_count(), 1u);
    // Command plays no part.
    press(KeyCode::KeyZ, true, false, false, true);
    EXPECT_EQ(stroke_count(), 0u);
    press(KeyCode::KeyZ);  // no binding without Control
    EXPECT_EQ(stroke_count(), 0u);
}

TEST_F(Shortcuts, NothingRunsWhileTheEditorCapturesAKey) {
    draw_stroke();
    // While capturing_key is set, undo, tool selection and brush size are all ignored; the checks
    // compare against the untouched start values: one stroke, the Brush tool and size 10.
    app.capturing_key = true;
    press(KeyCode::KeyZ, true);
    run(Action::SelectEraseTool);
    run(Action::IncreaseBrushSize);
    EXPECT_EQ(stroke_count(), 1u);
    EXPECT_EQ(app.tool, Tool::Brush);
    EXPECT_EQ(app.brush_size, 10.0f);
}

TEST_F(Shortcuts, UndoWithAnEmptyHistoryDoesNothingAndLogsNothing) {
    test::LogCapture logs;
    run(Action::Undo);
    run(Action::Redo);
    // With an empty history, neither action logs anything or marks the document as changed.
    EXPECT_TRUE(logs.lines().empty());
    EXPECT_FALSE(app.document_state.has_unsaved_changes);
}

// Steps are 5 and the result is clamped to 1..100, so 98 goes to 100 and 3 goes to 1 instead of
// the step being refused.
TEST_F(Shortcuts, BrushSizeStepsBy5Within1To100) {
    struct Case {
        float size;
        Action action;
        float after;
    } cases[] = {
        {10, Action::IncreaseBrushSize, 15},  {98, Action::IncreaseBrushSize, 100},
        {100, Action::IncreaseBrushSize, 100}, {3, Action::DecreaseBrushSize, 1},
        {10, Action::DecreaseBrushSize, 5},   {1, Action::DecreaseBrushSize, 1},
    };
    for (const Case& c : cases) {
        app.brush_size = c.size;
        run(c.action);
        EXPECT_EQ(app.brush_size, c.after) << c.size << " " << action_name(c.action);
    }
}

// The scale is clamped to 0.5..3.0, stepped by 0.1 and clamped again: 5.0 becomes 3.0 then 2.9,
// 0.1 becomes 0.5 then 0.6, 3.0+0.1 stays 3.0, infinity gives 2.9, minus infinity gives 0.6, and
// NaN is taken as 1.0, giving 1.1.
TEST_F(Shortcuts, GuiScaleStepsClampBeforeAndAfterAndSaveAtOnce) {
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float scale;
        Action action;
        float after;
    } cases[] = {
        {1.0f, Action::IncreaseGuiScale, 1.1f},
        {3.0f, Action::IncreaseGuiScale, 3.0f},
        {5.0f, Action::DecreaseGuiScale, 2.9f},  // from a hand-edited file
        {0.5f, Action::DecreaseGuiScale, 0.5f},
        {0.1f, Action::IncreaseGuiScale, 0.6f},
        {inf, Action::DecreaseGuiScale, 2.9f},
        {-inf, Action::IncreaseGuiScale, 0.6f},
        {std::nanf(""), Action::IncreaseGuiScale, 1.1f},  // a NaN counts as the default
    };
    for (const Case& c : cases) {
        // Removing the file first means the load below sees only what this step saved; the
        // unchanged theme shows that the whole record was written.
        std::filesystem::remove(dir / "settings.toml");
        app.settings.gui_scale = c.scale;
        app.settings.theme = Theme::DarkMode;
        CaptureStderr();
        run(c.action);
        EXPECT_EQ(GetCapturedStderr(), "");
        EXPECT_EQ(app.settings.gui_scale, c.after) << c.scale;
        SettingsConfig saved = SettingsConfig::load();
        EXPECT_EQ(saved.gui_scale, c.after) << c.scale;
        EXPECT_EQ(saved.theme, Theme::DarkMode);
    }
}

TEST_F(Shortcuts, AFailedSettingsSaveIsReportedOnStandardErrorAndTheScaleStays) {
    test::write_file(dir / "not_a_folder", "");
    // A plain file used as the directory makes the save fail; the scale still changes in memory.
    platform::override_executable_dir_for_tests(dir / "not_a_folder");
    test::LogCapture logs;
    CaptureStderr();
    run(Action::IncreaseGuiScale);
    std::string err = GetCapturedStderr();
    EXPECT_TRUE(err.starts_with("Failed to save settings: ")) << err;
    EXPECT_GT(err.size(), std::string("Failed to save settings: \n").size());
    EXPECT_TRUE(err.ends_with("\n"));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(app.settings.gui_scale, 1.1f);
    // The failure appears only on standard error, as one line, and never in the log.
    EXPECT_TRUE(logs.lines().empty());
}

// Three outcomes: with unsaved changes a prompt opens with the Open intent; when clean,
// FileAction::Open is set for the dialog; with a pending path, the file is loaded at once.
TEST_F(Shortcuts, OpenAsksAboutUnsavedChangesElseOpensThePendingPathOrTheDialog) {
    app.document_state.has_unsaved_changes = true;
    run(Action::OpenDocument);
    EXPECT_TRUE(app.show_unsaved_prompt);
    EXPECT_EQ(app.prompt_intent, PromptIntent::Open);
    EXPECT_EQ(app.pending_file_action, FileAction::None);

    app.show_unsaved_prompt = false;
    app.prompt_intent = PromptIntent::None;
    app.document_state.has_unsaved_changes = false;
    run(Action::OpenDocument);
    EXPECT_EQ(app.pending_file_action, FileAction::Open);
    EXPECT_FALSE(app.show_unsaved_prompt);

    app.pending_file_action = FileAction::None;
    const std::filesystem::path file = dir / "drawing.tamsk";
    // A one-layer document with a single stroke holding one point, saved as the file to open.
    std::vector<Layer> layers{first_layer()};
    layers[0].strokes.emplace_back(std::array<float, 4>{1, 0, 0, 1}, 3.0f, BrushType::Square);
    layers[0].strokes.edit(0).points.push_back({1, 2});
    ASSERT_TRUE(save_layers_to_file(layers, file));
    app.pending_open_path = file;
    run(Action::OpenDocument);
    // The pending path is used up by the open, and no dialog action is queued.
    EXPECT_FALSE(app.pending_open_path);
    EXPECT_EQ(app.pending_file_action, FileAction::None);
    EXPECT_EQ(app.document_state.current_file_path, file);
    EXPECT_EQ(stroke_count(), 1u);
}

}  // namespace
