#include "app/svg_export.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "document_manager.h"
#include "float_text.h"
#include "piece_text.h"
#include "platform/atomic_file.h"
#include "platform/logging.h"
#include "platform/path_text.h"

namespace {

using tessellation::Point;

// The number form of the SVG text, written at `out`, which has room for MAX_NUMBER bytes; bytes
// past the returned end may be overwritten. The shortest digits that read back, laid out without
// an exponent, so 1e20 reads "100000000000000000000", not the float's exact value.
constexpr std::size_t MAX_NUMBER = float_text::MAX_FIXED_FLOAT + 1;  // and the sign
char* put_number(char* out, float value) {
    if (!std::isfinite(value)) return std::to_chars(out, out + 8, value).ptr;
    if (std::signbit(value)) *out++ = '-';
    if (value == 0) {
        *out++ = '0';
        return out;
    }
    return float_text::write_fixed(out, std::fabs(value));
}

// A number for the format strings of the less frequent lines.
class Number {
public:
    explicit Number(float value) : size_(static_cast<std::size_t>(put_number(text_, value) - text_)) {}
    std::string_view view() const { return {text_, size_}; }

private:
    char text_[MAX_NUMBER];
    std::size_t size_;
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

// The canvas draws nothing for a width that is not a positive number, nor for an infinite one.
bool drawable(const Stroke& stroke) { return stroke.width > 0 && std::isfinite(stroke.width); }

// The canvas leaves out a point beyond the float range (a hand-edited document reads one as
// infinite) and draws the stroke through the others.
bool finite(Point p) { return std::isfinite(p.x) && std::isfinite(p.y); }

Bounds bounds_of(std::span<const Layer> layers) {
    Bounds b;
    // A comparison with a coordinate that is no number is false, so it passes over it, as fmin
    // does, without fmin's call for each of millions of points.
    const auto lower = [](float& bound, float v) {
        if (v < bound) bound = v;
    };
    const auto raise = [](float& bound, float v) {
        if (v > bound) bound = v;
    };
    for (const auto& layer : layers) {
        if (!layer.visible) continue;
        for (const auto& stroke : layer.strokes) {
            if (!drawable(stroke)) continue;
            float half = stroke.width / 2;
            for (const auto& p : stroke.points) {
                // A point the canvas leaves out leaves the bounds alone; a coordinate that is no
                // number is ignored by itself.
                if (std::isinf(p.x) || std::isinf(p.y)) continue;
                lower(b.left, p.x - half);
                lower(b.top, p.y - half);
                raise(b.right, p.x + half);
                raise(b.bottom, p.y + half);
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

// "rgb(r, g, b)", kept on the stack: every stroke has one.
class ColourText {
public:
    explicit ColourText(const Stroke& s)
        : size_(static_cast<std::size_t>(fmt::format_to(text_, "rgb({}, {}, {})", channel(s.color[0]),
                                                        channel(s.color[1]), channel(s.color[2])) -
                                          text_)) {}
    std::string_view view() const { return {text_, size_}; }

private:
    char text_[24];
    std::size_t size_;
};

// Whether XML 1.0 can hold the character at all: no other control character than tab, line feed
// and carriage return, no surrogate, neither U+FFFE nor U+FFFF.
bool xml_char(char32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// A comment may not hold "--": a space goes between neighbouring hyphens. A character XML cannot
// hold, or a byte that is not UTF-8, becomes U+FFFD, so the file stays readable.
std::string comment_safe(const std::string& name) {
    const std::string text = platform::lossy_utf8(name);
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto [c, length, valid] = platform::decode_utf8(text, i);
        if (!xml_char(c)) {
            out += "\uFFFD";
        } else {
            if (c == '-' && !out.empty() && out.back() == '-') out += ' ';
            out.append(text, i, length);
        }
        i += length;
    }
    return out;
}

// The longest text of one stroke: a number takes at most its MAX_NUMBER bytes of room, the colour
// 18 bytes; the fixed parts of a path with its arrow head, or of a dot of a few corners, stay below
// the first term, each point's curve segment below the second.
std::size_t max_stroke_text(const Stroke& s) { return 2048 + 300 * s.points.size(); }
// A byte of the name takes at most three: a control character as U+FFFD.
std::size_t max_layer_head(const Layer& layer) { return 32 + 3 * layer.name.size(); }

char* write_polygon(char* out, std::span<const Point> corners, std::string_view colour, float alpha) {
    out = put_text(out, "  <polygon points=\"");
    for (std::size_t i = 0; i < corners.size(); ++i)
        out = fmt::format_to(out, "{}{},{}", i ? " " : "", Number(corners[i].x), Number(corners[i].y));
    return fmt::format_to(out, "\" fill=\"{}\" opacity=\"{}\"/>\n", colour, Number(alpha));
}

// The dot's shape as the element that draws it exactly: a disc as a circle, not as the canvas's
// many-sided rim.
char* write_dot(char* out, const Stroke& s, Point p, std::string_view colour) {
    const float r = s.width * 0.5f;
    const float alpha = s.color[3];
    const DotShape shape = brush_tip(s.brush_type).dot;
    if (shape == DotShape::Disc)
        return fmt::format_to(out, "  <circle cx=\"{}\" cy=\"{}\" r=\"{}\" fill=\"{}\" opacity=\"{}\"/>\n",
                              Number(p.x), Number(p.y), Number(r), colour, Number(alpha));
    const DotOutline outline = dot_outline(shape, p, r);
    if (shape == DotShape::Square)
        return fmt::format_to(out, "  <rect x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\" fill=\"{}\" opacity=\"{}\"/>\n",
                              Number(outline.corners[0].x), Number(outline.corners[0].y), Number(s.width),
                              Number(s.width), colour, Number(alpha));
    return write_polygon(out, {outline.begin(), outline.end()}, colour, alpha);
}

// " x y" after the command letter; written without a format string, as a large drawing has
// millions of them.
char* put_pair(char* out, Point p) {
    *out++ = ' ';
    out = put_number(out, p.x);
    *out++ = ' ';
    return put_number(out, p.y);
}

// The curve of the stroke's smoothed path: quadratic segments through the midpoints of the inner points.
char* write_path_data(char* out, std::span<const Point> pts) {
    *out++ = 'M';
    out = put_pair(out, pts[0]);
    for (std::size_t i = 1; i + 1 < pts.size(); ++i) {
        Point mid{(pts[i].x + pts[i + 1].x) * 0.5f, (pts[i].y + pts[i + 1].y) * 0.5f};
        out = put_text(out, " Q");
        out = put_pair(out, pts[i]);
        out = put_pair(out, mid);
    }
    out = put_text(out, " L");
    return put_pair(out, pts.back());
}

const char* svg_cap(tessellation::LineCap cap) {
    switch (cap) {
        case tessellation::LineCap::Round: return "round";
        case tessellation::LineCap::Square: return "square";
        case tessellation::LineCap::Butt: break;
    }
    return "butt";
}

const char* svg_join(tessellation::LineJoin join) {
    switch (join) {
        case tessellation::LineJoin::Round: return "round";
        case tessellation::LineJoin::Bevel: return "bevel";
        case tessellation::LineJoin::Miter: break;
    }
    return "miter";
}

char* write_path(char* out, const Stroke& s, std::span<const Point> pts, std::string_view colour) {
    const BrushTip& tip = brush_tip(s.brush_type);
    out = put_text(out, "  <path d=\"");
    out = write_path_data(out, pts);
    // Pasted together rather than formatted: this line comes once for each of many strokes.
    out = put_text(out, "\" stroke=\"");
    out = put_text(out, colour);
    out = put_text(out, "\" stroke-width=\"");
    out = put_number(out, s.width);
    out = put_text(out, "\" fill=\"none\" stroke-linecap=\"");
    out = put_text(out, svg_cap(tip.cap));
    out = put_text(out, "\" stroke-linejoin=\"");
    out = put_text(out, svg_join(tip.join));
    out = put_text(out, "\" opacity=\"");
    out = put_number(out, s.color[3]);
    out = put_text(out, "\"/>\n");
    if (!tip.arrow_head) return out;
    // A head too short to point anywhere still takes its line, an empty one.
    const auto head = arrow_head(pts[pts.size() - 2], pts.back(), s.width);
    if (!head) {
        *out++ = '\n';
        return out;
    }
    return write_polygon(out, *head, colour, s.color[3]);
}

char* write_stroke(char* out, const Stroke& stroke) {
    if (stroke.points.empty() || !drawable(stroke)) return out;
    std::span<const Point> pts(stroke.points.data(), stroke.points.size());
    std::vector<Point> kept;
    if (!std::all_of(pts.begin(), pts.end(), finite)) {
        std::copy_if(pts.begin(), pts.end(), std::back_inserter(kept), finite);
        if (kept.empty()) return out;
        // Still a line, down to its one point: the canvas gives it the caps of its tip.
        if (pts.size() > 1 && kept.size() == 1) kept.push_back(kept.front());
        pts = kept;
    }
    const ColourText colour(stroke);
    return pts.size() == 1 ? write_dot(out, stroke, pts[0], colour.view())
                           : write_path(out, stroke, pts, colour.view());
}

char* write_svg_piece(char* out, std::span<const Layer> layers, const LayerPiece& piece) {
    const Layer& layer = layers[piece.layer];
    if (piece.first == 0) out = fmt::format_to(out, "  <!-- Layer: {} -->\n", comment_safe(layer.name));
    for (std::size_t k = piece.first; k < piece.last; ++k) out = write_stroke(out, layer.strokes[k]);
    return out;
}

// The whole SVG text, handed on in order piece by piece.
Result<> write_svg(std::span<const Layer> layers, const platform::PieceWriter& hand_on) {
    Bounds b = bounds_of(layers);
    float x0 = b.left - 10, y0 = b.top - 10;
    float w = (b.right + 10) - (b.left - 10), h = (b.bottom + 10) - (b.top - 10);
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    fmt::format_to(std::back_inserter(head),
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{}\" height=\"{}\" viewBox=\"{} {} {} {}\">\n",
                   Number(w), Number(h), Number(x0), Number(y0), Number(w), Number(h));
    if (auto ok = hand_on(head); !ok) return ok;
    // A point's curve segment usually takes about 40 of the 300 bytes it may take.
    const std::vector<LayerPiece> pieces = layer_pieces(layers, true, {max_layer_head, 0, max_stroke_text, 7});
    const PieceText text{pieces.size(), [&](std::size_t i) { return pieces[i].max_size; },
                         [&](std::size_t i, char* out) { return write_svg_piece(out, layers, pieces[i]); }};
    if (auto ok = hand_on_in_order(text, hand_on); !ok) return ok;
    return hand_on("</svg>\n");
}

}  // namespace

std::string svg_number(float value) { return std::string(Number(value).view()); }

std::string svg_from_layers(std::span<const Layer> layers) {
    std::string out;
    (void)write_svg(layers, [&](std::string_view piece) -> Result<> {
        out += piece;
        return {};
    });
    return out;
}

Result<> export_svg_to(const std::filesystem::path& path, std::span<const Layer> layers) {
    auto& log = logging::logger("tamsk::app");
    log.info("Exporting SVG to: {}", platform::display_path(path));
    auto text = [&](const platform::PieceWriter& write) { return write_svg(layers, write); };
    if (auto ok = platform::write_file_atomically(path, text); !ok) {
        log.error("Failed to save SVG to {}: {}", platform::display_path(path), ok.error().message());
        return ok;
    }
    log.info("Successfully exported SVG to: {}", platform::display_path(path));
    return {};
}
