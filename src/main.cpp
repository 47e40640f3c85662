// Program start and shut-down.
#include <csignal>
#include <cstdlib>
#include <variant>

#include <cstdio>

#include "app/app_handler.h"
#include "args.h"
#include "auto_update.h"
#include "crash_hook.h"
#include "platform/logging.h"
#include "platform/paths.h"

int main(int argc, char** argv) {
    // Under a file-size limit a write past it then fails with its text ("File too large") and the
    // drawing stays open, instead of the signal ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    auto parsed = Args::parse(argc, argv);
    if (auto* exit = std::get_if<Args::Exit>(&parsed)) return exit->status;
    Args args = std::move(std::get<Args>(parsed));

    logging::init_logging();
    crash::install_panic_hook();
    auto& log = logging::logger("tamsk");
    log.info("Tamsk application starting...");
    cleanup_old_backup(platform::executable_path());

    if (auto loop = create_event_loop(); !loop) {
        log.error("{}", loop.error().message());
        std::fprintf(stderr, "%s\n", loop.error().message().c_str());
        return EXIT_FAILURE;
    }
    int status = EXIT_SUCCESS;
    {
        AppHandler handler;
        run_event_loop(handler);
        if (handler.fatal_message()) {
            std::fprintf(stderr, "%s\n", handler.fatal_message()->c_str());
            status = EXIT_FAILURE;
        } else {
            log.info("Application exited successfully");
        }
    }
    SDL_Quit();
    return status;
}
