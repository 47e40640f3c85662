// Steps the frame and the event handler call whose behaviour is built elsewhere: each moves to
// its own module, with its body, when that is written. Until then each does nothing.
#include "app/tamsk_app.h"

// The canvas mesh: with no tessellation yet the renderer holds no buffers and draws nothing.
void TamskApp::update_canvas_mesh() {}

// The requests of the GUI pass: none can be raised yet.
void TamskApp::handle_ui_requests(UiRequests&, bool, PromptIntent) {}

// The file actions: nothing sets one yet.
void TamskApp::run_pending_file_action() {}
