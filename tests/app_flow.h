#pragma once
// A window-less TamskApp driven frame by frame, with a scripted file dialog and the configuration
// folder in a temporary folder.
#include <filesystem>
#include <memory>

#include "app/tamsk_app.h"
#include "file_manager.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "stroke_support.h"
#include "test_support.h"

namespace test {

struct AppFlow {
    TempDir dir;
    TamskApp app;
    platform::ScriptedFileDialog* dialog = nullptr;

    AppFlow() {
        platform::override_executable_dir_for_tests(dir.path());
        auto scripted = std::make_unique<platform::ScriptedFileDialog>();
        dialog = scripted.get();
        app.file_dialog = std::move(scripted);
    }
    ~AppFlow() { platform::override_executable_dir_for_tests(std::nullopt); }

    // A frame that reaches its end: the GUI's requests, then the pending file action.
    void frame(UiRequests requests = {}) {
        skipped_frame(std::move(requests));
        app.run_pending_file_action();
    }
    // A frame whose surface timed out: its requests are carried out, its file action waits.
    void skipped_frame(UiRequests requests = {}) {
        const bool prompt_before = app.show_unsaved_prompt;
        const PromptIntent intent_before = app.prompt_intent;
        app.handle_ui_requests(requests, prompt_before, intent_before);
    }

    // A frame in which the Unsaved Changes dialog was answered.
    void answer(bool save, bool dont_save, bool cancel) {
        UiRequests r;
        r.unsaved_choice = {save, dont_save, cancel};
        frame(r);
    }

    // One brush stroke on the first layer, as the brush leaves it.
    void draw(float x = 10, float y = 20) {
        app.save_undo_state();
        app.document_state.add_stroke(drawn_stroke({{x, y}}, 4, BrushType::Circle, {1, 0, 0, 1}));
    }

    std::size_t stroke_count() const { return app.document_state.layers().front().strokes.size(); }

    // A document file with `strokes` strokes, written without touching the app.
    std::filesystem::path document_file(const std::string& name, int strokes) {
        DocumentState other;
        for (int i = 0; i < strokes; ++i)
            other.add_stroke(drawn_stroke({{float(i), float(i)}}, 2, BrushType::Square, {0, 0, 1, 1}));
        std::filesystem::path path = dir / name;
        save_document(other, path);
        return path;
    }
};

}  // namespace test
