// The install step of the update window: the download and install of auto_update, over the
// executable that is running.
#include "app/tamsk_app.h"
#include "auto_update.h"
#include "platform/paths.h"

Result<> TamskApp::download_and_install_update(const UpdateInfo& info) {
    return download_and_install(info, platform::executable_path());
}
