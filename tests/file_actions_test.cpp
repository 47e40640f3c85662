// The file actions at the end of the frame: New, Save, Save As, Open, and the guarded action a
// save resumes, driven through whole frames with a scripted file dialog.
#include <gtest/gtest.h>

#include "app/svg_export.h"
#include "app_flow.h"
#include "document.h"
#include "log_capture.h"
#include "recent_projects.h"

namespace {

using platform::FileDialogKind;
using Asked = platform::ScriptedFileDialog::Asked;
const std::vector<platform::FileFilter> tamsk_files = {{"Tamsk Files", {"tamsk"}}};

class FileActions : public ::testing::Test {
protected:
    test::LogCapture logs;
    test::AppFlow flow;
    TamskApp& app = flow.app;
    platform::ScriptedFileDialog& dialog = *flow.dialog;

    UiRequests save() {
        UiRequests r;
        r.save_requested = true;
        return r;
    }
    // Strokes in the file as it would load.
    std::size_t strokes_in(const std::filesystem::path& path) {
        auto layers = load_document_layers(path);
        EXPECT_TRUE(layers) << path;
        return layers ? layers->front().strokes.size() : 0;
    }
};

TEST_F(FileActions, SaveOfANewDocumentAsksSaveAsInTheSameFrameAndRecordsThePath) {
    flow.draw();
    const auto path = flow.dir / "drawing.tamsk";
    dialog.answer(path);
    flow.frame(save());

    ASSERT_EQ(dialog.asked().size(), 1u);
    EXPECT_EQ(dialog.asked()[0], (Asked{FileDialogKind::Save, {std::nullopt, tamsk_files, "untitled.tamsk"}}));
    EXPECT_EQ(strokes_in(path), 1u);
    EXPECT_EQ(app.document_state.current_file_path, path);
    EXPECT_FALSE(app.document_state.has_unsaved_changes);
    EXPECT_EQ(app.pending_file_action, FileAction::None);
    EXPECT_TRUE(logs.has("INFO tamsk::file_manager: Saved to: \"" + path.string() + "\""));
    // The recent list is updated in memory and in its file beside the executable.
    EXPECT_EQ(app.recent_projects.projects, std::vector<std::string>{path.string()});
    EXPECT_EQ(RecentProjectsConfig::load().projects, std::vector<std::string>{path.string()});
}

TEST_F(FileActions, SaveAsMovesThePathToTheFrontAndPlainSaveLeavesTheListAlone) {
    const auto a = flow.dir / "a.tamsk", b = flow.dir / "b.tamsk";
    app.recent_projects.projects = {b.string(), a.string(), "/elsewhere/c.tamsk"};
    UiRequests save_as;
    save_as.save_as_requested = true;
    dialog.answer(a);
    flow.frame(save_as);
    EXPECT_EQ(app.recent_projects.projects,
              (std::vector<std::string>{a.string(), b.string(), "/elsewhere/c.tamsk"}));

    flow.draw();
    app.recent_projects.projects = {b.string()};
    flow.frame(save());
    EXPECT_EQ(dialog.asked().size(), 1u) << "a document with a path is saved without a dialog";
    EXPECT_EQ(strokes_in(a), 1u);
    EXPECT_FALSE(app.document_state.has_unsaved_changes);
    EXPECT_EQ(app.recent_projects.projects, std::vector<std::string>{b.string()});
}

TEST_F(FileActions, SavedToShowsThePathQuotedWithNonPrintablesAndBytesThatAreNotUtf8Escaped) {
    struct Case {
        std::string name, quoted;
    } cases[] = {
        {"odd \"\xff\".tamsk", "odd \\\"\\xFF\\\".tamsk"},
        {"tab\there\\.tamsk", "tab\\there\\\\.tamsk"},
        // Spaces other than the plain one, a bidi mark, private use and an unassigned code point.
        {"a\u00a0b\u2000c\u3000d\u061ce\ue000f\u0378.tamsk", "a\\u{a0}b\\u{2000}c\\u{3000}d\\u{61c}e\\u{e000}f\\u{378}.tamsk"},
        // A combining mark is escaped; letters, an emoji modifier and a single quote stay as they are.
        {"e\u0301 \u00e9 \u65e5 \U0001f44d\U0001f3fb it's.tamsk", "e\\u{301} \u00e9 \u65e5 \U0001f44d\U0001f3fb it's.tamsk"},
        // A cut-off sequence: each of its bytes.
        {"cut \xe2\x82.tamsk", "cut \\xE2\\x82.tamsk"},
    };
    for (const Case& c : cases) {
        dialog.answer(flow.dir / c.name);
        UiRequests save_as;
        save_as.save_as_requested = true;
        flow.frame(save_as);
        EXPECT_TRUE(logs.has("INFO tamsk::file_manager: Saved to: \"" + flow.dir.path().string() + "/" + c.quoted + "\""))
            << c.quoted;
    }
}

TEST_F(FileActions, FailedSaveKeepsPathAndFlag) {
    // A folder where the file should be: the write fails.
    const auto blocked = flow.dir / "blocked.tamsk";
    std::filesystem::create_directory(blocked);
    app.document_state.current_file_path = blocked;
    flow.draw();
    flow.frame(save());
    EXPECT_EQ(app.document_state.current_file_path, blocked);
    EXPECT_TRUE(app.document_state.has_unsaved_changes);
    bool logged = false;
    for (const auto& l : logs.lines()) logged |= l.starts_with("ERROR tamsk::file_manager: Failed to save file: ");
    EXPECT_TRUE(logged);

    // Save As to the same place: the former path (none) stays.
    app.document_state.current_file_path.reset();
    dialog.answer(blocked);
    flow.frame(save());
    EXPECT_EQ(app.document_state.current_file_path, std::nullopt);
    EXPECT_TRUE(app.document_state.has_unsaved_changes);
    EXPECT_TRUE(app.recent_projects.projects.empty());
}

TEST_F(FileActions, NewWithUnsavedChangesAsksOneFrameLaterWithoutMakesAFreshDocument) {
    UiRequests new_doc;
    new_doc.new_requested = true;

    flow.frame(new_doc);  // nothing unsaved: a fresh document at the end of this frame
    EXPECT_TRUE(logs.has("INFO tamsk::document_manager: New document created"));
    EXPECT_FALSE(app.show_unsaved_prompt);

    flow.draw();
    flow.frame(new_doc);
    EXPECT_TRUE(app.show_unsaved_prompt);
    EXPECT_EQ(app.prompt_intent, PromptIntent::New);
    EXPECT_EQ(flow.stroke_count(), 1u);

    flow.answer(false, true, false);  // Don't Save
    EXPECT_EQ(flow.stroke_count(), 0u);
    EXPECT_FALSE(app.show_unsaved_prompt);
    EXPECT_FALSE(app.document_state.has_unsaved_changes);
}

TEST_F(FileActions, SaveAnswerWritesTheDrawingThenRunsTheGuardedAction) {
    // Guarding New on a document with a path: written, then a fresh document, in one frame.
    const auto path = flow.document_file("kept.tamsk", 0);
    app.document_state.current_file_path = path;
    flow.draw();
    app.show_unsaved_prompt = true;
    app.prompt_intent = PromptIntent::New;
    flow.answer(true, false, false);
    EXPECT_EQ(strokes_in(path), 1u);
    EXPECT_EQ(flow.stroke_count(), 0u);
    EXPECT_EQ(app.document_state.current_file_path, std::nullopt);
    EXPECT_EQ(app.prompt_intent, PromptIntent::None);
    EXPECT_FALSE(app.show_unsaved_prompt);

    // Guarding New on a document without a path: Save As first, then the fresh document.
    flow.draw();
    app.show_unsaved_prompt = true;
    app.prompt_intent = PromptIntent::New;
    const auto chosen = flow.dir / "chosen.tamsk";
    dialog.answer(chosen);
    flow.answer(true, false, false);
    EXPECT_EQ(strokes_in(chosen), 1u);
    EXPECT_EQ(flow.stroke_count(), 0u);
    EXPECT_EQ(app.recent_projects.projects.front(), chosen.string());

    // Guarding Open with no pending path: written, then the Open dialog in the same frame.
    app.document_state.current_file_path = path;
    flow.draw();
    flow.draw();
    app.show_unsaved_prompt = true;
    app.prompt_intent = PromptIntent::Open;
    const auto other = flow.document_file("other.tamsk", 3);
    dialog.answer(other);
    flow.answer(true, false, false);
    EXPECT_EQ(strokes_in(path), 2u);
    EXPECT_EQ(dialog.asked().back().kind, FileDialogKind::Open);
    EXPECT_EQ(app.document_state.current_file_path, other);
    EXPECT_EQ(flow.stroke_count(), 3u);

    // Guarding Quit: written, and the program ends after the frame.
    flow.draw();
    app.show_unsaved_prompt = true;
    app.prompt_intent = PromptIntent::Quit;
    flow.answer(true, false, false);
    EXPECT_EQ(strokes_in(other), 4u);
    EXPECT_EQ(app.prompt_intent, PromptIntent::Quit);
    EXPECT_FALSE(app.show_unsaved_prompt);
}

// Going on with New, Open or Quit after a save that did not happen would throw the drawing away.
TEST_F(FileActions, SaveAnswerWhoseSaveFailsOrIsCancelledKeepsTheDrawing) {
    const auto blocked = flow.dir / "blocked.tamsk";
    std::filesystem::create_directory(blocked);
    const auto other = flow.document_file("other.tamsk", 3);
    struct Case {
        const char* what;
        PromptIntent intent;
        bool has_path;  // on a path that cannot be written, else through a cancelled Save As
    } cases[] = {
        {"New, cancelled", PromptIntent::New, false},
        {"Open, cancelled", PromptIntent::Open, false},
        {"Quit, cancelled", PromptIntent::Quit, false},
        {"New, failed", PromptIntent::New, true},
        {"Open recent, failed", PromptIntent::Open, true},
        {"Quit, failed", PromptIntent::Quit, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        app.document_state.current_file_path = c.has_path ? std::optional(blocked) : std::nullopt;
        app.pending_open_path = other;
        flow.draw();
        app.show_unsaved_prompt = true;
        app.prompt_intent = c.intent;
        const std::size_t strokes = flow.stroke_count(), asked = dialog.asked().size();
        if (!c.has_path) dialog.cancel();
        flow.answer(true, false, false);

        EXPECT_EQ(dialog.asked().size(), asked + (c.has_path ? 0 : 1)) << "only the Save As dialog is shown";
        EXPECT_EQ(flow.stroke_count(), strokes);
        EXPECT_TRUE(app.document_state.has_unsaved_changes);
        EXPECT_EQ(app.document_state.current_file_path, c.has_path ? std::optional(blocked) : std::nullopt);
        EXPECT_EQ(app.prompt_intent, PromptIntent::None);
        EXPECT_FALSE(app.show_unsaved_prompt);
        EXPECT_EQ(app.pending_file_action, FileAction::None);
    }

    // Once a save works, the next question's Save goes on with the guarded action.
    const auto good = flow.dir / "good.tamsk";
    app.document_state.current_file_path.reset();
    app.show_unsaved_prompt = true;
    app.prompt_intent = PromptIntent::New;
    dialog.answer(good);
    flow.answer(true, false, false);
    EXPECT_EQ(strokes_in(good), 6u);
    EXPECT_EQ(flow.stroke_count(), 0u);
}

TEST_F(FileActions, SkippedFrameKeepsThePendingSaveForTheNextCompleteOne) {
    const auto path = flow.document_file("kept.tamsk", 0);
    app.document_state.current_file_path = path;
    flow.draw();
    flow.skipped_frame(save());
    EXPECT_EQ(app.pending_file_action, FileAction::Save);
    EXPECT_EQ(strokes_in(path), 0u);
    flow.frame();
    EXPECT_EQ(strokes_in(path), 1u);
    EXPECT_FALSE(app.document_state.has_unsaved_changes);
}

TEST_F(FileActions, OpenLoadsTheChosenFileAndCancelLeavesEverything) {
    const auto other = flow.document_file("other.tamsk", 2);
    UiRequests open;
    open.open_requested = true;

    dialog.cancel();
    flow.frame(open);
    EXPECT_EQ(dialog.asked().back(), (Asked{FileDialogKind::Open, {std::nullopt, tamsk_files, std::nullopt}}));
    EXPECT_EQ(app.document_state.current_file_path, std::nullopt);

    dialog.answer(other);
    flow.frame(open);
    EXPECT_EQ(app.document_state.current_file_path, other);
    EXPECT_EQ(flow.stroke_count(), 2u);
    EXPECT_EQ(app.recent_projects.projects, std::vector<std::string>{other.string()});

    // Cancelling after a "Don't Save" keeps the edits, with the flag cleared.
    flow.draw();
    flow.frame(open);
    EXPECT_TRUE(app.show_unsaved_prompt);
    dialog.cancel();
    flow.answer(false, true, false);
    EXPECT_EQ(dialog.asked().back().kind, FileDialogKind::Open);
    EXPECT_EQ(app.document_state.current_file_path, other);
    EXPECT_EQ(flow.stroke_count(), 3u);
    EXPECT_FALSE(app.document_state.has_unsaved_changes);
}

TEST_F(FileActions, ExportSvgWritesTheVisibleLayersAndLeavesTheDocumentAlone) {
    flow.draw();
    UiRequests r;
    r.export_svg_requested = true;
    dialog.cancel();
    flow.frame(r);
    EXPECT_EQ(dialog.asked().back(),
              (Asked{FileDialogKind::Save, {std::nullopt, {{"SVG Image", {"svg"}}}, "export.svg"}}));

    const auto path = flow.dir / "drawing";  // written as chosen, no extension added
    dialog.answer(path);
    flow.frame(r);
    EXPECT_EQ(test::read_file(path), svg_from_layers(app.document_state.layers()));
    EXPECT_TRUE(logs.has("INFO tamsk::app: Successfully exported SVG to: " + path.string()));
    EXPECT_TRUE(app.document_state.has_unsaved_changes);
    EXPECT_EQ(app.document_state.current_file_path, std::nullopt);
    EXPECT_TRUE(app.recent_projects.projects.empty());
}

// A hand-edited document opened and exported as SVG: names XML cannot hold, a point beyond the
// float range and a negative width once made a file no SVG reader could show. The file now parses
// as XML, and holds what the canvas draws: the point left out, the stroke of negative width too.
TEST_F(FileActions, AnSvgExportOfAHandEditedDocumentIsWellFormedAndDrawsWhatTheCanvasDraws) {
    const auto document = flow.dir / "edited.tamsk";
    test::write_file(document, R"({"version": "2.0", "layers": [
        {"id": 0, "name": "bell\u0007 page\u000c odd\ufffe", "visible": true, "strokes": [
            {"color": [0, 0, 0, 1], "width": 20, "brush_type": "Circle",
             "points": [{"x": 100, "y": 400}, {"x": 1e39, "y": 400}, {"x": 200, "y": 450}]},
            {"color": [1, 0, 0, 1], "width": -60, "brush_type": "Circle", "points": [{"x": 5000, "y": 5000}]},
            {"color": [1, 0, 0, 1], "width": -60, "brush_type": "Square",
             "points": [{"x": 5000, "y": 5000}, {"x": 6000, "y": 6000}]}]}]})");
    UiRequests open;
    open.open_requested = true;
    dialog.answer(document);
    flow.frame(open);
    ASSERT_EQ(flow.stroke_count(), 3u);

    const auto svg = flow.dir / "edited.svg";
    UiRequests r;
    r.export_svg_requested = true;
    dialog.answer(svg);
    flow.frame(r);
    const std::string text = test::read_file(svg);
    // Bounds 90..210 by 390..460 and the margin; the path through the two finite points.
    EXPECT_EQ(text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"140\" height=\"90\" viewBox=\"80 380 140 90\">\n"
                    "  <!-- Layer: bell\uFFFD page\uFFFD odd\uFFFD -->\n"
                    "  <path d=\"M 100 400 L 200 450\" stroke=\"rgb(0, 0, 0)\" stroke-width=\"20\" fill=\"none\" "
                    "stroke-linecap=\"round\" stroke-linejoin=\"round\" opacity=\"1\"/>\n"
                    "</svg>\n");
    auto parsed = test::run_program("/usr/bin/python3",
                                    {"-c", "import sys, xml.dom.minidom; xml.dom.minidom.parse(sys.argv[1])", svg.string()}, {});
    EXPECT_EQ(parsed.status, 0) << parsed.err;
}

}  // namespace
