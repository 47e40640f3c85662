// Translucent strokes blend once: the frame's mesh exported off screen on the software adapter,
// where a stroke's own triangles overlap (tight turns, crossings, joins, caps, arrowheads) every
// pixel it covers holds the one blend of its colour over what lies under it.
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app_flow.h"
#include "gpu_test_support.h"
#include "log_capture.h"
#include "stroke_support.h"
#include "platform/image_codec.h"

namespace {

using test::Rgba;
using tessellation::Point;

constexpr std::uint32_t width = 200, height = 140;
const Rgba background{245, 245, 245, 255};  // 0.96 grey, as stored

// Source over destination as the pipeline's blending does it, on 8-bit stored values.
Rgba blend(std::array<float, 4> c, Rgba under) {
    auto channel = [&](float src, int dst) {
        return static_cast<int>(std::lround((src * c[3] + dst / 255.0f * (1 - c[3])) * 255));
    };
    return {channel(c[0], under.r), channel(c[1], under.g), channel(c[2], under.b), 255};
}

bool near(Rgba a, Rgba b) {
    return std::abs(a.r - b.r) <= 1 && std::abs(a.g - b.g) <= 1 && std::abs(a.b - b.b) <= 1 && a.a == b.a;
}

using test::make_stroke;

class StrokeBlending : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(test::install_software_gpu(app, gpu::TextureFormat::Bgra8Unorm, width, height)); }

    void TearDown() override { test::expect_no_gpu_messages(app.instance, app.device); }

    // The strokes on the first layer, through the frame's mesh step and the PNG export.
    platform::RgbaImage render(std::vector<Stroke> strokes) {
        app.document_state.drop_drawing({{0, "Layer 1", true, std::move(strokes)}});
        app.update_viewport_uniform();
        app.update_canvas_mesh();
        const auto path = flow.dir / "canvas.png";
        flow.dialog->answer(path);
        app.pending_file_action = FileAction::ExportImage;
        ::testing::internal::CaptureStdout();
        app.run_pending_file_action();
        ::testing::internal::GetCapturedStdout();
        auto image = platform::decode_png(test::read_file(path));
        EXPECT_TRUE(image) << image.error().message();
        return image ? std::move(*image) : platform::RgbaImage{};
    }

    static Rgba pixel(const platform::RgbaImage& image, Point at) {
        const auto x = static_cast<std::uint32_t>(at.x), y = static_cast<std::uint32_t>(at.y);
        const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
        return {p[0], p[1], p[2], p[3]};
    }

    test::LogCapture logs;
    test::AppFlow flow;
    TamskApp& app = flow.app;
};

TEST_F(StrokeBlending, EveryPixelOfATranslucentStrokeIsItsColourOverTheBackgroundOnce) {
    const std::array<float, 4> red{1, 0, 0, 0.4f};
    const Rgba once = blend(red, background);
    // The meshes of all but the dots overlap themselves.
    struct Case {
        const char* name;
        Stroke stroke;
    } cases[] = {
        {"hairpin, turn tighter than half the width", make_stroke({{30, 60}, {150, 60}, {30, 66}}, 20, BrushType::Circle, red)},
        {"self-crossing loop",
         make_stroke({{40, 40}, {140, 100}, {160, 70}, {140, 40}, {40, 100}}, 12, BrushType::Circle, red)},
        {"circle dot", make_stroke({{100, 70}}, 30, BrushType::Circle, red)},
        {"square dot", make_stroke({{100, 70}}, 30, BrushType::Square, red)},
        {"triangle dot", make_stroke({{100, 70}}, 30, BrushType::Triangle, red)},
        {"circle tip: round joins and caps", make_stroke({{30, 30}, {90, 110}, {150, 30}, {170, 100}}, 16, BrushType::Circle, red)},
        {"square tip: square caps, round joins",
         make_stroke({{30, 30}, {90, 110}, {150, 30}, {170, 100}}, 16, BrushType::Square, red)},
        {"triangle tip: bevel joins and the arrowhead over the body",
         make_stroke({{30, 30}, {90, 110}, {150, 30}, {160, 70}}, 12, BrushType::Triangle, red)},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::RgbaImage image = render({c.stroke});
        ASSERT_EQ(image.width, width);
        std::size_t inside = 0, wrong = 0;
        std::string first_wrong;
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const Rgba p = pixel(image, {static_cast<float>(x), static_cast<float>(y)});
                if (p == background) continue;
                ++inside;
                if (near(p, once) || wrong++) continue;
                first_wrong = fmt::format("{},{} is ({}, {}, {})", x, y, p.r, p.g, p.b);
            }
        }
        EXPECT_GT(inside, 100u);
        EXPECT_EQ(wrong, 0u) << "of " << inside << " pixels inside, first " << first_wrong << "; one blend is " << once;
    }
}

TEST_F(StrokeBlending, OverlappingStrokesEachBlendOnceAndTheLaterOneLiesOnTop) {
    const std::array<float, 4> red{1, 0, 0, 0.4f}, blue{0, 0, 1, 0.5f};
    const Point red_alone{40, 70}, blue_alone{100, 20}, crossing{100, 70};
    // Each stroke turns back on itself at the crossing too, so the overlaps of both kinds meet there.
    const Stroke across = make_stroke({{20, 70}, {180, 70}, {100, 72}}, 14, BrushType::Circle, red);
    const Stroke down = make_stroke({{100, 10}, {100, 130}, {102, 70}}, 14, BrushType::Circle, blue);

    platform::RgbaImage image = render({across, down});
    EXPECT_TRUE(near(pixel(image, red_alone), blend(red, background))) << pixel(image, red_alone);
    EXPECT_TRUE(near(pixel(image, blue_alone), blend(blue, background))) << pixel(image, blue_alone);
    const Rgba both = blend(blue, blend(red, background));
    EXPECT_TRUE(near(pixel(image, crossing), both)) << pixel(image, crossing) << " want " << both;

    // Drawn the other way round, red lies on top.
    image = render({down, across});
    const Rgba reversed = blend(red, blend(blue, background));
    EXPECT_TRUE(near(pixel(image, crossing), reversed)) << pixel(image, crossing) << " want " << reversed;
    EXPECT_FALSE(near(reversed, both));
}

}  // namespace
