#pragma once
// The real window for the benchmarks: a virtual display when there is none, the configuration
// files in a folder of their own, the event loop, and the pump that hands SDL's events to the
// handler as the program's loop does.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_handler.h"
#include "app/tamsk_app.h"
#include "platform/paths.h"

extern char** environ;

namespace bench {

// A virtual display for the run, when there is no display.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (std::getenv("DISPLAY")) return;
        for (int n = 90; n < 150; ++n) {
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (std::filesystem::exists(lock)) continue;
            display_ = ":" + std::to_string(n);
            break;
        }
        const char* argv[] = {"Xvfb", display_.c_str(), "-screen", "0", "1920x1080x24", "-nolisten", "tcp", nullptr};
        if (posix_spawnp(&pid_, "Xvfb", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
        for (int i = 0; i < 50 && !std::filesystem::exists("/tmp/.X11-unix/X" + display_.substr(1)); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        ::setenv("DISPLAY", display_.c_str(), 1);
    }
    ~VirtualDisplay() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    std::string display_;
    pid_t pid_ = 0;
};

// The configuration files go to a folder of their own, not beside the benchmark.
struct Environment {
    VirtualDisplay display;
    std::filesystem::path config_dir;
    Environment() {
        char tmpl[] = "/tmp/tamsk-bench-XXXXXX";
        config_dir = ::mkdtemp(tmpl);
        platform::override_executable_dir_for_tests(config_dir);
        if (auto r = create_event_loop(); !r) std::fprintf(stderr, "no event loop: %s\n", r.error().message().c_str());
    }
    ~Environment() {
        SDL_Quit();
        std::filesystem::remove_all(config_dir);
    }
};

inline Environment& environment() {
    static Environment env;
    return env;
}

inline void pump(AppHandler& handler) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handler.handle_event(e);
}

// The application started in the real window; false, with the benchmark skipped, when it could
// not be built.
inline bool start(AppHandler& handler, benchmark::State& state) {
    environment();
    handler.resumed();
    if (handler.app) return true;
    state.SkipWithError("the application state could not be built");
    return false;
}

// A frame as the program's loop runs it, up to the GPU finishing the presented frame.
inline void presented_frame(AppHandler& handler) {
    pump(handler);
    handler.redraw();
    handler.app->device.poll(gpu::Maintain::Wait);
}

// Events as the window system delivers them, into SDL's queue.
inline void push(SDL_Event event) {
    event.common.timestamp = SDL_GetTicks();
    SDL_PushEvent(&event);
}

inline void push_key(Uint32 window, SDL_Scancode code, SDL_Keycode key, bool down, Uint16 mod) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.type = e.type;
    e.key.windowID = window;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym = {code, key, mod, 0};
    push(e);
}

// The canvas's GPU buffers in bytes: on the software adapter they live in the process's memory,
// filled at creation, at twice the need, as the growth rule keeps them.
inline std::uint64_t canvas_buffer_bytes(const StrokeRenderer& r) {
    std::uint64_t bytes = r.vertex_buffer_size + r.stroke_depth_buffer_size + r.index_buffer_size +
                          r.progress.vertex_buffer_size + r.progress.stroke_depth_buffer_size +
                          r.progress.index_buffer_size;
    for (const MeshBuffers& m : r.more_buffers) {
        bytes += m.vertex_buffer_size + m.stroke_depth_buffer_size + m.index_buffer_size;
    }
    return bytes;
}

}  // namespace bench
