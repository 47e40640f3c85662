// Start-up to the first presented frame, and the frame time of an empty document and of a drawing
// of translucent strokes, in the real 1280x720 window. The drawing's frame prints its time over
// the empty frame's (`vs_empty_frame`), measured in the same run. Without a display it runs on a
// virtual one of its own.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/app_handler.h"
#include "app/tamsk_app.h"
#include "bench_document.h"
#include "platform/paths.h"

extern char** environ;

namespace {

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

Environment& environment() {
    static Environment env;
    return env;
}

void pump(AppHandler& handler) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) handler.handle_event(e);
}

void frame(AppHandler& handler) {
    pump(handler);
    handler.redraw();
}

void BM_TimeToFirstPresentedFrame(benchmark::State& state) {
    environment();
    for (auto _ : state) {
        AppHandler handler;
        handler.resumed();
        if (!handler.app) {
            state.SkipWithError("the application state could not be built");
            return;
        }
        frame(handler);
        state.PauseTiming();
        handler.app.reset();  // tear-down is not start-up
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

// The application past its first frames' set-up; false when it could not be built.
bool resume(AppHandler& handler, benchmark::State& state) {
    environment();
    handler.resumed();
    if (!handler.app) {
        state.SkipWithError("the application state could not be built");
        return false;
    }
    for (int i = 0; i < 10; ++i) handler.redraw();
    return true;
}

void BM_FrameEmptyDocument(benchmark::State& state) {
    AppHandler handler;
    if (!resume(handler, state)) return;
    for (auto _ : state) frame(handler);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameEmptyDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// 2,000 strokes of 50 points in view at 40 % opacity: many cross one another and themselves, so
// most pixels are covered several times.
void BM_FrameTranslucentDrawing(benchmark::State& state) {
    AppHandler handler;
    if (!resume(handler, state)) return;
    constexpr int empty_frames = 30;
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < empty_frames; ++i) frame(handler);
    const double empty = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / empty_frames;

    TamskApp& app = *handler.app;
    app.document_state.layers = generated_layers(2000, 50, 300);
    for (Layer& layer : app.document_state.layers) {
        for (Stroke& s : layer.strokes) s.color[3] = 0.4f;
    }
    app.document_state.index_dirty = true;
    app.pan = {640, 360};
    for (int i = 0; i < 10; ++i) frame(handler);  // tessellates every stroke once
    start = std::chrono::steady_clock::now();
    for (auto _ : state) frame(handler);
    const double drawing = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           static_cast<double>(state.iterations());
    state.counters["indices"] = app.stroke_renderer.index_count;
    state.counters["vs_empty_frame"] = drawing / empty;
}
BENCHMARK(BM_FrameTranslucentDrawing)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
