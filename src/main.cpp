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

namespace {

// A hang-up (the terminal closed, the SSH session dropped) is a close request as SIGTERM and
// SIGINT are: SDL turns SIGTERM into its quit event, which asks first when the drawing has unsaved
// changes. Before SDL is up and after it is gone there is no drawing, and the signal ends the run.
void on_hangup(int) { ::raise(SIGTERM); }

}  // namespace

int main(int argc, char** argv) {
    // Under a file-size limit a write past it then fails with its text ("File too large") and the
    // drawing stays open, instead of the signal ending the program. A console whose reader has
    // gone (`tamsk | head`) fails its writes the same way; the log file goes on.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    // Under nohup a hang-up stays ignored, as the user asked.
    struct sigaction hangup {};
    if (::sigaction(SIGHUP, nullptr, &hangup) == 0 && hangup.sa_handler != SIG_IGN) {
        hangup = {};
        hangup.sa_handler = on_hangup;
        hangup.sa_flags = SA_RESTART;
        sigemptyset(&hangup.sa_mask);
        ::sigaction(SIGHUP, &hangup, nullptr);
    }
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
