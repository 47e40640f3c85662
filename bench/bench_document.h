#pragma once
// A generated drawing for the benchmarks: strokes of random-walk points spread over a large canvas.
#include <random>

#include "document_manager.h"

// The strokes start within `half_extent` of the origin each way.
inline std::vector<Layer> generated_layers(int strokes, int points_per_stroke, float half_extent = 20000) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> place(-half_extent, half_extent);
    std::uniform_real_distribution<float> step(-4, 4);
    std::vector<Layer> layers{first_layer(), {1, "Layer 2", true, {}}};
    for (int i = 0; i < strokes; ++i) {
        Stroke s({0.1f, 0.5f, 0.9f, 1}, 2 + static_cast<float>(i % 20), static_cast<BrushType>(i % 3));
        tessellation::Point p{place(rng), place(rng)};
        for (int k = 0; k < points_per_stroke; ++k) {
            s.points.push_back(p);
            p = {p.x + step(rng) + 1, p.y + step(rng)};
        }
        s.rebuild_path();
        layers[static_cast<std::size_t>(i % 2)].strokes.push_back(std::move(s));
    }
    return layers;
}
