// Export costs on large drawings: the SVG text of 100,000 strokes and PNG/JPEG encoding of a window-sized image.
#include <benchmark/benchmark.h>

#include "app/svg_export.h"
#include "platform/image_codec.h"

namespace {

// Builds a single layer of `strokes` strokes with `points` points each; the returned vector holds
// only that layer.
std::vector<Layer> drawing(int strokes, int points) {
    Layer layer;
    layer.name = "Layer 1";
    for (int i = 0; i < strokes; ++i) {
        // Red steps with i % 10 (stroke 13 gets 0.3), and the brush type cycles through enum
        // values 0, 1 and 2.
        Stroke s({0.1f * (i % 10), 0.5f, 0.25f, 1}, 3.5f, static_cast<BrushType>(i % 3));
        // Each stroke is offset by its index, e.g. stroke 2's point 1 is (2.24, -0.53).
        for (int p = 0; p < points; ++p) s.points.push_back({i * 0.37f + p * 1.5f, i * 0.11f - p * 0.75f});
        layer.strokes.push_back(std::move(s));
    }
    return {std::move(layer)};
}

void SvgText100kStrokes(benchmark::State& state) {
    // 2,000,000 points built once, outside the timed loop.
    auto layers = drawing(100000, 20);
    for (auto _ : state) benchmark::DoNotOptimize(svg_from_layers(layers));
}
BENCHMARK(SvgText100kStrokes)->Unit(benchmark::kMillisecond);

platform::RgbaImage window_image() {
    platform::RgbaImage image{1280, 720, std::vector<std::uint8_t>(1280 * 720 * 4)};
    // Bytes climb by 7 every 4,096 and wrap modulo 256 (i = 4096 gives 7), so the encoders get
    // varied data.
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>(i * 7 / 4096);
    return image;
}

void EncodeWindowImage(benchmark::State& state) {
    auto image = window_image();
    // The format comes from the Png and Jpeg arguments registered below.
    auto format = static_cast<platform::ImageFormat>(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(platform::encode_image(image, format));
}
BENCHMARK(EncodeWindowImage)
    ->Arg(static_cast<int>(platform::ImageFormat::Png))
    ->Arg(static_cast<int>(platform::ImageFormat::Jpeg))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
