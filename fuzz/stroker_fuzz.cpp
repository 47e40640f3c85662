// The stroker, on paths and widths from anywhere (NaN, infinities, huge, zero, negative), both
// alone with every option and through a stroke as a document gives it: every mesh holds whole
// triangles over vertices it has, finite positions, never more vertices than the output allows,
// and nothing at all after a refused vertex.
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/canvas_mesh.h"
#include "fuzz_targets.h"
#include "stroke.h"
#include "tessellation/stroker.h"

namespace fuzz {
namespace {

using tessellation::Point;

class Input {
public:
    explicit Input(std::string_view bytes) : bytes_(bytes) {}
    bool empty() const { return at_ >= bytes_.size(); }
    std::uint8_t byte() { return empty() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }

    // Mostly ordinary coordinates; one selector in eight picks a value that breaks arithmetic.
    float number() {
        constexpr float inf = std::numeric_limits<float>::infinity();
        static constexpr std::array<float, 15> awkward = {
            0.0f,   -0.0f,  1e-45f, 1e-30f, -1.0f, std::numeric_limits<float>::quiet_NaN(), inf, -inf,
            1e15f, 1.1e15f, 1e30f,  3.4e38f, -3.4e38f, 1e8f, 65536.0f};
        std::uint8_t selector = byte();
        if (selector < 224) return static_cast<float>(static_cast<std::int16_t>(bits(2))) / 16.0f;
        if (selector < 224 + awkward.size()) return awkward[selector - 224];
        std::uint32_t raw = bits(4);
        float v;
        std::memcpy(&v, &raw, sizeof v);
        return v;
    }
    Point point() {
        float x = number();
        float y = number();
        return {x, y};
    }

private:
    // The next n bytes, most significant first (one by one: the order of a | b is not fixed).
    std::uint32_t bits(int n) {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) v = v << 8 | byte();
        return v;
    }

    std::string_view bytes_;
    std::size_t at_ = 0;
};

void check_mesh(const std::vector<Point>& positions, const std::vector<std::uint32_t>& indices) {
    check(indices.size() % 3 == 0, "the mesh holds whole triangles");
    for (std::uint32_t i : indices) check(i < positions.size(), "every index names a vertex of the mesh");
    for (const Point& p : positions) check(std::isfinite(p.x) && std::isfinite(p.y), "every position is finite");
}

// The vertex limit the output is given: small ones make the refusal happen, 0 means none.
std::uint64_t vertex_limit(Input& in) {
    std::uint8_t b = in.byte();
    return b == 0 ? tessellation::BuffersBuilder::max_vertex_count : std::uint64_t{b} * 8;
}

void stroke_path_alone(Input& in) {
    tessellation::StrokeOptions options;
    options.line_width = in.number();
    options.tolerance = in.number();
    std::uint8_t kinds = in.byte();
    options.start_cap = static_cast<tessellation::LineCap>(kinds % 3);
    options.end_cap = static_cast<tessellation::LineCap>(kinds / 3 % 3);
    options.line_join = static_cast<tessellation::LineJoin>(kinds / 9 % 3);
    options.miter_limit = in.number();
    const std::uint64_t limit = vertex_limit(in);

    tessellation::Path path;
    while (!in.empty()) {
        switch (in.byte() % 4) {
            case 0: path.begin(in.point()); break;
            case 1: path.line_to(in.point()); break;
            case 2: {
                Point ctrl = in.point();
                path.quadratic_to(ctrl, in.point());
                break;
            }
            default: path.end(in.byte() & 1); break;
        }
    }
    std::vector<Point> positions;
    std::vector<std::uint32_t> indices;
    tessellation::BuffersBuilder output(positions, indices, tessellation::outline_point, limit);
    tessellation::StrokeTessellator tessellator;
    auto stroked = tessellator.tessellate_path(path, options, output);
    if (!stroked) check(positions.empty() && indices.empty(), "a refused stroke leaves nothing behind");
    check(positions.size() <= limit, "a stroke never has more vertices than its output allows");
    check_mesh(positions, indices);
}

// A stroke as a document file can hold it: any width, any points, any tip.
void stroke_as_drawn(Input& in) {
    const auto brush = static_cast<BrushType>(in.byte() % 3);
    Stroke stroke({0, 0, 0, 1}, in.number(), brush);
    const std::uint64_t limit = vertex_limit(in);
    std::vector<Point> points;
    while (!in.empty()) points.push_back(in.point());
    stroke.points = points;
    stroke.rebuild_path();
    tessellation::StrokeTessellator tessellator;
    StrokeMesh mesh;
    tessellate_stroke(stroke, tessellator, mesh, limit);
    check_mesh(mesh.positions, mesh.indices);
}

}  // namespace

void stroker(std::string_view bytes) {
    Input in(bytes);
    if (in.byte() % 2 == 0) {
        stroke_path_alone(in);
    } else {
        stroke_as_drawn(in);
    }
}

}  // namespace fuzz
