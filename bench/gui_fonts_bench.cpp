// The font atlas that the first frame builds: every text size the GUI draws baked at the scale in
// force, beside the single Body-size atlas that drew the other sizes scaled, with the ratio of the
// two and the atlas texture's size.
#include <chrono>
#include <cstdio>

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "app/gui_fonts.h"
#include "ui/gui_pass.h"

namespace {

struct Built {
    double seconds;
    int width, height;
};

Built build(const GuiFontSizes& sizes) {
    ImFontAtlas atlas;
    const auto start = std::chrono::steady_clock::now();
    add_gui_fonts(atlas, sizes);
    atlas.Build();
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
    benchmark::DoNotOptimize(pixels);
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), w, h};
}

// state.range(0): the frame's scale factor s in hundredths (the GUI scale, density 1).
void FirstFrameFontAtlas(benchmark::State& state) {
    const float s = static_cast<float>(state.range(0)) / 100.0f;
    const GuiFontSizes all = gui_font_sizes({s, s});
    const GuiFontSizes body_only{{all.text[0]}, {all.icons[0]}, {all.text[0]}};
    double ours = 0, peer = 0;
    Built last{};
    for (auto _ : state) {
        last = build(all);
        ours += last.seconds;
        peer += build(body_only).seconds;
    }
    state.counters["ratio_to_body_only"] = ours / peer;
    state.counters["atlas_width"] = last.width;
    state.counters["atlas_height"] = last.height;
}
BENCHMARK(FirstFrameFontAtlas)->Arg(75)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
