// Program start and shut-down.
#include <cstdlib>
#include <variant>

#include "args.h"
#include "auto_update.h"
#include "crash_hook.h"
#include "platform/logging.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    auto parsed = Args::parse(argc, argv);
    if (auto* exit = std::get_if<Args::Exit>(&parsed)) return exit->status;
    Args args = std::move(std::get<Args>(parsed));

    logging::init_logging();
    crash::install_panic_hook();
    auto& log = logging::logger("tamsk");
    log.info("Tamsk application starting...");
    cleanup_old_backup(platform::executable_path());

    log.info("Application exited successfully");
    return EXIT_SUCCESS;
}
