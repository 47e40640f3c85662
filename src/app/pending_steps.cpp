// Steps the frame and the event handler call whose behaviour is built elsewhere: each moves to
// its own module, with its body, when that is written. Until then each does nothing.
#include "app/tamsk_app.h"

// The GUI pass: no windows or panels yet.
void TamskApp::show_ui(const std::string&, bool, UiRequests&) {}
