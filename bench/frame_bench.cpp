// Start-up to the first presented frame, and the frame time of an empty document, in the real
// 1280x720 window. Without a display it runs on a virtual one of its own.
#include <memory>

#include <benchmark/benchmark.h>

#include "bench_window.h"

namespace {

using bench::environment;
using bench::pump;

void BM_TimeToFirstPresentedFrame(benchmark::State& state) {
    environment();
    for (auto _ : state) {
        AppHandler handler;
        handler.resumed();
        if (!handler.app) {
            state.SkipWithError("the application state could not be built");
            return;
        }
        pump(handler);
        handler.redraw();
        state.PauseTiming();
        handler.app.reset();  // tear-down is not start-up
        state.ResumeTiming();
    }
}
BENCHMARK(BM_TimeToFirstPresentedFrame)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FrameEmptyDocument(benchmark::State& state) {
    environment();
    AppHandler handler;
    handler.resumed();
    if (!handler.app) {
        state.SkipWithError("the application state could not be built");
        return;
    }
    for (int i = 0; i < 10; ++i) handler.redraw();  // past the first frames' set-up
    for (auto _ : state) {
        pump(handler);
        handler.redraw();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameEmptyDocument)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
