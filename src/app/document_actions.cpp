// TamskApp's document operations: the model's functions over the open document, with the
// application state they also touch.
#include "app/tamsk_app.h"
#include "file_manager.h"

void TamskApp::save_undo_state() { ::save_undo_state(document_state); }
void TamskApp::undo() { ::undo(document_state); }
void TamskApp::redo() { ::redo(document_state); }
void TamskApp::rebuild_stroke_index() { document_state.rebuild_stroke_index(); }

void TamskApp::apply_layer_actions(const LayerPanelActions& actions) {
    ::apply_layer_actions(document_state, layer_rename, actions);
}

void TamskApp::new_document_or_prompt_result(PromptIntent intent) {
    switch (intent) {
        case PromptIntent::New: new_document(document_state); break;
        case PromptIntent::Open:
            if (auto path = std::exchange(pending_open_path, std::nullopt)) {
                open_document(recent_projects.projects, document_state, *path);
            } else {
                pending_file_action = FileAction::Open;
            }
            break;
        case PromptIntent::Quit: prompt_intent = PromptIntent::Quit; break;
        case PromptIntent::None: break;
    }
}
