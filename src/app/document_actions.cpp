// TamskApp's document operations: the model's functions over the open document, with the
// application state they also touch.
#include "app/tamsk_app.h"
#include "file_manager.h"

// The four undo, redo and stroke-index calls pass straight through to document_state; TamskApp
// adds no state or checks of its own to them.
void TamskApp::save_undo_state() { document_state.save_undo_state(); }
void TamskApp::undo() { document_state.undo(); }
void TamskApp::redo() { document_state.redo(); }
void TamskApp::rebuild_stroke_index() { document_state.rebuild_stroke_index(); }

void TamskApp::apply_layer_actions(const LayerPanelActions& actions) {
    // layer_rename lives on TamskApp rather than in the model, so it is passed in alongside the
    // panel's actions.
    document_state.apply_layer_actions(layer_rename, actions);
}

void TamskApp::new_document_or_prompt_result(PromptIntent intent) {
    switch (intent) {
        case PromptIntent::New: document_state.new_document(); break;
        case PromptIntent::Open:
            // std::exchange reads and clears pending_open_path in one step, so a queued path is
            // opened once only; with no path queued, the open waits as pending_file_action
            // instead.
            if (auto path = std::exchange(pending_open_path, std::nullopt)) {
                open_document(recent_projects.projects, document_state, *path);
            } else {
                pending_file_action = FileAction::Open;
            }
            break;
        // Quit only records the intent here; nothing in this function closes the window.
        case PromptIntent::Quit: prompt_intent = PromptIntent::Quit; break;
        case PromptIntent::None: break;
    }
}
