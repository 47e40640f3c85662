#include "app/svg_export.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>

#include <fmt/format.h>

#include "platform/atomic_file.h"
#include "platform/logging.h"
#include "platform/path_text.h"

namespace {

using tessellation::Point;

// Single-precision sine and cosine of 30 degrees, as the canvas uses for its triangle dot.
constexpr float sin30 = 0.49999997f;
constexpr float cos30 = 0.86602545f;

// The number form of the SVG text, built on the stack: a large drawing writes millions of them.
class Number {
public:
    explicit Number(float value) {
        // The shortest digits that read back come from the scientific form; they are then written
        // out in full, so 1e20 reads "100000000000000000000", not the float's exact value.
        char sci[32];
        auto [end, ec] = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
        std::string_view text(sci, ec == std::errc() ? static_cast<std::size_t>(end - sci) : 0);
        auto e_at = text.find('e');
        if (e_at == std::string_view::npos) {  // nan, inf
            put(text);
            return;
        }
        std::string_view mantissa = text.substr(0, e_at);
        if (mantissa.front() == '-') {
            put("-");
            mantissa.remove_prefix(1);
        }
        char digits[16];
        std::size_t count = 0;
        for (char c : mantissa)
            if (c != '.') digits[count++] = c;
        int exponent = 0;
        std::from_chars(text.data() + e_at + (text[e_at + 1] == '+' ? 2 : 1), text.data() + text.size(), exponent);
        std::string_view all(digits, count);
        int whole = exponent + 1;  // digits before the decimal point
        if (whole <= 0) {
            put("0.");
            zeros(static_cast<std::size_t>(-whole));
            put(all);
        } else if (static_cast<std::size_t>(whole) >= count) {
            put(all);
            zeros(static_cast<std::size_t>(whole) - count);
        } else {
            put(all.substr(0, static_cast<std::size_t>(whole)));
            put(".");
            put(all.substr(static_cast<std::size_t>(whole)));
        }
    }
    std::string_view view() const { return {text_, size_}; }

private:
    // At most 39 integer digits or 45 leading zeros and 9 digits, plus sign and point.
    void put(std::string_view s) {
        std::memcpy(text_ + size_, s.data(), s.size());
        size_ += s.size();
    }
    void zeros(std::size_t n) {
        std::memset(text_ + size_, '0', n);
        size_ += n;
    }

    char text_[64];
    std::size_t size_ = 0;
};

}  // namespace

template <>
struct fmt::formatter<Number> : fmt::formatter<std::string_view> {
    auto format(const Number& n, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(n.view(), ctx);
    }
};

namespace {

struct Bounds {
    float left = std::numeric_limits<float>::infinity();
    float top = std::numeric_limits<float>::infinity();
    float right = -std::numeric_limits<float>::infinity();
    float bottom = -std::numeric_limits<float>::infinity();
};

Bounds bounds_of(std::span<const Layer> layers) {
    Bounds b;
    // fmin and fmax pass over coordinates that are not numbers.
    for (const auto& layer : layers) {
        if (!layer.visible) continue;
        for (const auto& stroke : layer.strokes) {
            float half = stroke.width / 2;
            for (const auto& p : stroke.points) {
                b.left = std::fmin(b.left, p.x - half);
                b.top = std::fmin(b.top, p.y - half);
                b.right = std::fmax(b.right, p.x + half);
                b.bottom = std::fmax(b.bottom, p.y + half);
            }
        }
    }
    if (std::isinf(b.left)) b = {0, 0, 800, 600};
    return b;
}

int channel(float c) {
    float v = c * 255;
    if (!(v > 0)) return 0;  // NaN too
    return v >= 255 ? 255 : static_cast<int>(v);
}

std::string colour_text(const Stroke& s) {
    return fmt::format("rgb({}, {}, {})", channel(s.color[0]), channel(s.color[1]), channel(s.color[2]));
}

// A comment may not hold "--": a space goes between neighbouring hyphens.
std::string comment_safe(const std::string& name) {
    std::string out;
    for (char c : name) {
        if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
        out += c;
    }
    return out;
}

void append_polygon(std::string& out, Point a, Point b, Point c, const std::string& colour, float alpha) {
    out += fmt::format("  <polygon points=\"{},{} {},{} {},{}\" fill=\"{}\" opacity=\"{}\"/>\n", Number(a.x),
                       Number(a.y), Number(b.x), Number(b.y), Number(c.x), Number(c.y), colour,
                       Number(alpha));
}

void append_dot(std::string& out, const Stroke& s, const std::string& colour) {
    float r = s.width * 0.5f;
    Point p = s.points[0];
    float alpha = s.color[3];
    switch (s.brush_type) {
        case BrushType::Circle:
            out += fmt::format("  <circle cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\" opacity=\"{}\"/>\n", Number(p.x),
                               Number(p.y), Number(r), colour, Number(alpha));
            break;
        case BrushType::Square:
            out += fmt::format("  <rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\" opacity=\"{}\"/>\n",
                               Number(p.x - r), Number(p.y - r), Number(s.width), Number(s.width),
                               colour, Number(alpha));
            break;
        case BrushType::Triangle:
            append_polygon(out, {p.x, p.y - r}, {p.x - r * sin30, p.y + r * cos30}, {p.x + r * sin30, p.y + r * cos30},
                           colour, alpha);
            break;
    }
}

// The curve of the stroke's smoothed path: quadratic segments through the midpoints of the inner points.
void append_path_data(std::string& out, const std::vector<Point>& pts) {
    auto to = std::back_inserter(out);
    fmt::format_to(to, "M {} {}", Number(pts[0].x), Number(pts[0].y));
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        Point mid{(pts[i].x + pts[i + 1].x) * 0.5f, (pts[i].y + pts[i + 1].y) * 0.5f};
        fmt::format_to(to, " Q {} {} {} {}", Number(pts[i].x), Number(pts[i].y), Number(mid.x),
                       Number(mid.y));
    }
    fmt::format_to(to, " L {} {}", Number(pts.back().x), Number(pts.back().y));
}

void append_path(std::string& out, const Stroke& s, const std::string& colour) {
    const char* cap = s.brush_type == BrushType::Circle   ? "round"
                      : s.brush_type == BrushType::Square ? "square"
                                                          : "butt";
    const char* join = s.brush_type == BrushType::Triangle ? "bevel" : "round";
    out += "  <path d=\"";
    append_path_data(out, s.points);
    fmt::format_to(std::back_inserter(out),
                   "\" stroke=\"{}\" stroke-width=\"{}\" fill=\"none\" stroke-linecap=\"{}\" stroke-linejoin=\"{}\" "
                   "opacity=\"{}\"/>\n",
                   colour, Number(s.width), cap, join, Number(s.color[3]));
    if (s.brush_type != BrushType::Triangle) return;

    // The arrow head the canvas draws: along the last segment, 2 widths long, 1.6 widths wide.
    Point last = s.points.back();
    Point before = s.points[s.points.size() - 2];
    float dx = last.x - before.x, dy = last.y - before.y;
    float len = std::sqrt(dx * dx + dy * dy);
    if (!(len >= 0.0001f)) {
        out += '\n';
        return;
    }
    float ux = dx / len, uy = dy / len;
    float reach = 2 * s.width, spread = 0.8f * s.width;
    append_polygon(out, {last.x + ux * reach, last.y + uy * reach}, {last.x - spread * uy, last.y + spread * ux},
                   {last.x + spread * uy, last.y - spread * ux}, colour, s.color[3]);
}

}  // namespace

std::string svg_number(float value) { return std::string(Number(value).view()); }

std::string svg_from_layers(std::span<const Layer> layers) {
    Bounds b = bounds_of(layers);
    float x0 = b.left - 10, y0 = b.top - 10;
    float w = (b.right + 10) - (b.left - 10), h = (b.bottom + 10) - (b.top - 10);
    // Room for the usual text, so a large drawing's text is not copied over and over as it grows.
    std::size_t estimate = 256;
    for (const auto& layer : layers)
        if (layer.visible)
            for (const auto& stroke : layer.strokes) estimate += 200 + 40 * stroke.points.size();
    std::string out;
    out.reserve(estimate);
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += fmt::format(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"{} {} {} {}\">\n",
        Number(w), Number(h), Number(x0), Number(y0), Number(w), Number(h));
    for (const auto& layer : layers) {
        if (!layer.visible) continue;
        out += fmt::format("  <!-- Layer: {} -->\n", comment_safe(layer.name));
        for (const auto& stroke : layer.strokes) {
            if (stroke.points.empty()) continue;
            std::string colour = colour_text(stroke);
            if (stroke.points.size() == 1)
                append_dot(out, stroke, colour);
            else
                append_path(out, stroke, colour);
        }
    }
    out += "</svg>\n";
    return out;
}

Result<> export_svg_to(const std::filesystem::path& path, std::span<const Layer> layers) {
    auto& log = logging::logger("tamsk::app");
    std::string text = svg_from_layers(layers);
    log.info("Exporting SVG to: {}", platform::display_path(path));
    if (auto ok = platform::write_file_atomically(path, text); !ok) {
        log.error("Failed to save SVG to {}: {}", platform::display_path(path), ok.error().message());
        return ok;
    }
    log.info("Successfully exported SVG to: {}", platform::display_path(path));
    return {};
}
