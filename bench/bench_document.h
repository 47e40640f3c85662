#pragma once
// A generated drawing for the benchmarks: strokes of random-walk points spread over a large canvas.
#include <cmath>
#include <random>
#include <string>

#include "document_manager.h"

// Each layer's strokes given to it whole, as the document reader does: its chunks then lie side by
// side in memory, as after opening a document, rather than among the points as appending one
// stroke at a time leaves them.
inline void into_layers(std::vector<Layer>& layers, std::vector<std::vector<Stroke>>& dealt) {
    for (std::size_t l = 0; l < layers.size(); ++l) layers[l].strokes = std::move(dealt[l]);
}

// The strokes start within `half_extent` of the origin each way.
inline std::vector<Layer> generated_layers(int strokes, int points_per_stroke, float half_extent = 20000) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> place(-half_extent, half_extent);
    std::uniform_real_distribution<float> step(-4, 4);
    std::vector<Layer> layers{first_layer(), {1, "Layer 2", true, {}}};
    std::vector<std::vector<Stroke>> dealt(layers.size());
    for (int i = 0; i < strokes; ++i) {
        Stroke s({0.1f, 0.5f, 0.9f, 1}, 2 + static_cast<float>(i % 20), static_cast<BrushType>(i % 3));
        tessellation::Point p{place(rng), place(rng)};
        for (int k = 0; k < points_per_stroke; ++k) {
            s.points.push_back(p);
            p = {p.x + step(rng) + 1, p.y + step(rng)};
        }
        s.rebuild_path();
        dealt[static_cast<std::size_t>(i % 2)].push_back(std::move(s));
    }
    into_layers(layers, dealt);
    return layers;
}

// Strokes as a hand draws them, spread over [x0, x1) x [y0, y1): 50 points 3 units apart along a
// slowly turning heading, widths 2 to 21, all three tips, dealt over the layers in turn;
// `color(i)` is stroke i's colour.
template <typename Color>
std::vector<Layer> hand_drawn_layers(int strokes, std::size_t layer_count, unsigned seed, float x0, float y0, float x1,
                                     float y1, Color color) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> x(x0, x1), y(y0, y1), heading(0, 6.2831855f), turn(-0.3f, 0.3f);
    std::vector<Layer> layers{first_layer()};
    for (std::size_t l = 1; l < layer_count; ++l) layers.push_back({l, "Layer " + std::to_string(l + 1), true, {}});
    std::vector<std::vector<Stroke>> dealt(layer_count);
    for (int i = 0; i < strokes; ++i) {
        Stroke s(color(i), 2 + static_cast<float>(i % 20), static_cast<BrushType>(i % 3));
        tessellation::Point p{x(rng), y(rng)};
        float h = heading(rng);
        for (int k = 0; k < 50; ++k) {
            s.points.push_back(p);
            h += turn(rng);
            p = {p.x + 3 * std::cos(h), p.y + 3 * std::sin(h)};
        }
        s.rebuild_path();
        dealt[static_cast<std::size_t>(i) % layer_count].push_back(std::move(s));
    }
    into_layers(layers, dealt);
    return layers;
}
