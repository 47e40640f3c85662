// Draws Tamsk's window icon (a brush stroke and a paint dot on a teal tile) and writes it as an
// icon file with PNG entries of several sizes. Run by the build: make_icon OUTPUT.ico
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/image_codec.h"

namespace {

// Straight (non-premultiplied) colour, with each channel and alpha in 0..1.
struct Colour {
    float r, g, b, a;
};

// Source-over compositing on straight alpha, where `a` is the combined coverage. When both colours
// are fully transparent, `a` is 0 and transparent black is returned rather than dividing by zero.
// Example: a top alpha of 0.35 over an opaque colour gives a = 1 and r = 0.35·top + 0.65·below.
Colour over(Colour top, Colour below) {
    float a = top.a + below.a * (1 - top.a);
    if (a <= 0) return {0, 0, 0, 0};
    auto mix = [&](float t, float b) { return (t * top.a + b * below.a * (1 - top.a)) / a; };
    return {mix(top.r, below.r), mix(top.g, below.g), mix(top.b, below.b), a};
}

// Signed distance to a square centred at the origin with half-side `half` and corners rounded by
// `radius`; it is negative inside. Example: at the centre, with half 0.47 and radius 0.18, qx = qy
// = -0.29, so the result is -0.29 - 0.18 = -0.47.
float rounded_box_distance(float x, float y, float half, float radius) {
    float qx = std::abs(x) - half + radius, qy = std::abs(y) - half + radius;
    return std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f)) + std::min(std::max(qx, qy), 0.0f) - radius;
}

struct StrokeSample {
    float x, y, half_width;
};

// The brush stroke: a quadratic curve that thins towards its end, sampled finely.
std::vector<StrokeSample> brush_stroke() {
    // Samples the quadratic curve from p0 through control c to p1 at 257 points, t = 0..1. The
    // half width falls from 0.075 at the start to 0.0225 at the end.
    std::vector<StrokeSample> samples;
    const float p0[2] = {0.20f, 0.74f}, c[2] = {0.40f, 0.18f}, p1[2] = {0.82f, 0.30f};
    for (int i = 0; i <= 256; ++i) {
        float t = i / 256.0f, u = 1 - t;
        samples.push_back({u * u * p0[0] + 2 * u * t * c[0] + t * t * p1[0],
                           u * u * p0[1] + 2 * u * t * c[1] + t * t * p1[1], 0.075f * (1 - 0.7f * t)});
    }
    return samples;
}

// Tests the point against the whole stroke moved by (dx, dy). For each segment between
// neighbouring samples, the point is projected onto the segment with t clamped to the ends. The
// half width is interpolated at t, and the first segment the point lies within returns true.
bool in_stroke(const std::vector<StrokeSample>& stroke, float x, float y, float dx, float dy) {
    for (std::size_t i = 1; i < stroke.size(); ++i) {
        const auto& a = stroke[i - 1];
        const auto& b = stroke[i];
        float ex = b.x - a.x, ey = b.y - a.y;
        float t = std::clamp(((x - dx - a.x) * ex + (y - dy - a.y) * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        float half = a.half_width + (b.half_width - a.half_width) * t;
        if (std::hypot(x - dx - a.x - ex * t, y - dy - a.y - ey * t) < half) return true;
    }
    return false;
}

// Colour of one point of the unit square (y downward).
Colour shade(const std::vector<StrokeSample>& stroke, float x, float y) {
    Colour out{0, 0, 0, 0};
    // The tile is a rounded square centred at 0.5 with half-side 0.47 and corner radius 0.18. Its
    // colour brightens downward, from (0.12, 0.42, 0.45) at y = 0 to (0.18, 0.54, 0.55) at y = 1.
    if (rounded_box_distance(x - 0.5f, y - 0.5f, 0.47f, 0.18f) < 0) {
        float t = y;
        out = {0.12f + 0.06f * t, 0.42f + 0.12f * t, 0.45f + 0.10f * t, 1};
    }
    // Outside the tile the point stays transparent, so the shadow, the stroke and the dot never
    // spill into the corners.
    if (out.a == 0) return out;
    // The shadow is the stroke shifted right by 0.025 and down by 0.03 at 35% alpha. It is laid
    // first so the stroke covers it.
    if (in_stroke(stroke, x, y, 0.025f, 0.03f)) out = over({0.02f, 0.12f, 0.14f, 0.35f}, out);  // soft shadow
    if (in_stroke(stroke, x, y, 0, 0)) out = over({0.98f, 0.93f, 0.82f, 1}, out);
    // The paint dot, a circle of radius 0.085 at (0.72, 0.72), is laid last so it sits on top.
    if (std::hypot(x - 0.72f, y - 0.72f) < 0.085f) out = over({0.93f, 0.45f, 0.32f, 1}, out);
    return out;
}

// Takes 4×4 samples per pixel, each at the centre of its sub-cell. Colour is summed premultiplied
// and then divided by the summed alpha; alpha is the mean of the 16 samples. Example: 4 opaque
// samples out of 16 give alpha 0.25, which is stored as 64.
platform::RgbaImage draw(std::uint32_t size, const std::vector<StrokeSample>& stroke) {
    constexpr int grid = 4;  // samples per pixel along each axis
    platform::RgbaImage image{size, size, std::vector<std::uint8_t>(std::size_t{size} * size * 4)};
    for (std::uint32_t py = 0; py < size; ++py)
        for (std::uint32_t px = 0; px < size; ++px) {
            float r = 0, g = 0, b = 0, a = 0;
            for (int sy = 0; sy < grid; ++sy)
                for (int sx = 0; sx < grid; ++sx) {
                    Colour c = shade(stroke, (px + (sx + 0.5f) / grid) / size, (py + (sy + 0.5f) / grid) / size);
                    r += c.r * c.a, g += c.g * c.a, b += c.b * c.a, a += c.a;
                }
            std::uint8_t* out = &image.pixels[(std::size_t{py} * size + px) * 4];
            // Clamps to 0..1 and rounds to the nearest of 0..255.
            auto byte = [](float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
            // A pixel with no coverage keeps the zero-initialised colour bytes.
            if (a > 0) out[0] = byte(r / a), out[1] = byte(g / a), out[2] = byte(b / a);
            out[3] = byte(a / (grid * grid));
        }
    return image;
}

// Little-endian writers for the icon header and directory.
void put16(std::string& s, unsigned v) { s += static_cast<char>(v & 0xff), s += static_cast<char>((v >> 8) & 0xff); }
void put32(std::string& s, unsigned v) { put16(s, v & 0xffff), put16(s, v >> 16); }

}  // namespace

int main(int argc, char** argv) {
    // Exactly one argument is required: the exit code is 2 for wrong usage and 1 when encoding or
    // writing fails.
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n");
        return 2;
    }
    const std::array<std::uint32_t, 4> sizes = {16, 32, 48, 256};
    auto stroke = brush_stroke();
    std::vector<std::string> entries;
    for (auto size : sizes) {
        auto png = platform::encode_image(draw(size, stroke), platform::ImageFormat::Png);
        if (!png) {
            std::fprintf(stderr, "make_icon: %s\n", png.error().message().c_str());
            return 1;
        }
        entries.push_back(std::move(*png));
    }
    std::string ico;
    // The header holds a reserved 0, type 1 and the entry count.
    put16(ico, 0), put16(ico, 1), put16(ico, sizes.size());
    // The first image starts after the 6-byte header and one 16-byte directory entry per size: 6 +
    // 16·4 = 70.
    unsigned offset = 6 + 16 * sizes.size();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        ico += static_cast<char>(sizes[i] & 0xff), ico += static_cast<char>(sizes[i] & 0xff);  // 256 is written as 0
        // The palette count and the reserved byte are zero, followed by 1 plane, 32 bits per
        // pixel, the PNG's byte length and its offset.
        ico += '\0', ico += '\0';
        put16(ico, 1), put16(ico, 32), put32(ico, entries[i].size()), put32(ico, offset);
        // Each image follows the one before it, so its offset is the previous offset plus the
        // previous length.
        offset += entries[i].size();
    }
    // The images are appended in directory order, which matches the offsets just written.
    for (const auto& e : entries) ico += e;
    // On failure the path and the error message go to stderr.
    if (auto ok = platform::write_file_atomically(argv[1], ico); !ok) {
        std::fprintf(stderr, "make_icon: cannot write %s: %s\n", argv[1], ok.error().message().c_str());
        return 1;
    }
    return 0;
}
