// The file action pending at the end of a frame: New, Save, Save As, Open and the two exports,
// and the guarded action that a save resumes.
#include "app/svg_export.h"
#include "app/tamsk_app.h"
#include "file_manager.h"
#include "recent_projects.h"

void TamskApp::run_pending_file_action() {
    // Each check reads the pending action afresh, so an action that hands over to a later one
    // (Save to Save As, a continuation to Open) is carried out in this same frame.
    auto take = [this](FileAction action) {
        if (pending_file_action != action) return false;
        pending_file_action = FileAction::None;
        return true;
    };
    if (take(FileAction::New)) new_file();
    if (take(FileAction::Save)) save_file();
    if (take(FileAction::SaveAs)) save_file_as();
    if (take(FileAction::Open)) open_file();
    if (take(FileAction::ExportImage)) export_image();
    if (take(FileAction::ExportSvg)) export_svg();
}

void TamskApp::new_file() { ask_before_losing_work(PromptIntent::New); }

void TamskApp::ask_before_losing_work(PromptIntent intent, std::optional<std::filesystem::path> recent_project) {
    if (document_state.has_unsaved_changes) {
        // The dialog's answer carries the intent out, or drops it; the chosen project waits with it.
        if (recent_project) pending_open_path = std::move(recent_project);
        show_unsaved_prompt = true;
        prompt_intent = intent;
    } else if (recent_project) {
        // An earlier pending path stays for a later Open.
        open_document(recent_projects.projects, document_state, *recent_project);
    } else {
        new_document_or_prompt_result(intent);
    }
}

void TamskApp::save_file() {
    if (!document_state.current_file_path) {
        pending_file_action = FileAction::SaveAs;
        return;
    }
    if (save_document(document_state, *document_state.current_file_path)) {
        document_state.has_unsaved_changes = false;
        continue_prompt_intent();
    } else {
        keep_unsaved_document();
    }
}

void TamskApp::save_file_as() {
    auto path = file_dialog->save(platform::document_save_dialog());
    if (path && save_document(document_state, *path)) {
        document_state.current_file_path = *path;
        document_state.has_unsaved_changes = false;
        add_recent_project(recent_projects.projects, *path);
        continue_prompt_intent();
    } else {
        keep_unsaved_document();
    }
}

void TamskApp::open_file() {
    if (auto path = file_dialog->open(platform::document_open_dialog())) {
        open_document(recent_projects.projects, document_state, *path);
    }
}

// The outcome is in the log; the document is not touched either way.
void TamskApp::export_svg() {
    if (auto path = file_dialog->save(platform::svg_export_dialog())) {
        export_svg_to(*path, document_state.layers());
    }
}

void TamskApp::continue_prompt_intent() {
    PromptIntent intent = std::exchange(prompt_intent, PromptIntent::None);
    if (intent != PromptIntent::None) new_document_or_prompt_result(intent);
}

// A save that failed or was cancelled must not be followed by the New, Open or Quit it was meant
// to make safe: that would throw the drawing away. With nothing unsaved there is nothing to lose,
// and the guarded action goes on.
void TamskApp::keep_unsaved_document() {
    if (document_state.has_unsaved_changes) {
        prompt_intent = PromptIntent::None;
    } else {
        continue_prompt_intent();
    }
}
