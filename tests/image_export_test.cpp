// Image export off screen on the software adapter with validation on: the frame's mesh at the
// surface's size, in the right colours whatever the surface's channel order, in the format the
// chosen name asks for.
#include <gtest/gtest.h>

#include "app/image_export.h"
#include "app_flow.h"
#include "gpu_test_support.h"
#include "log_capture.h"
#include "platform/image_codec.h"

namespace {

using test::Rgba;

// Reads four bytes at (y * width + x) * 4; x and y must lie inside the image.
Rgba pixel(const platform::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

class ImageExport : public ::testing::Test {
protected:
    // Not a multiple of 64 pixels wide, so every read-back row carries padding.
    static constexpr std::uint32_t width = 100, height = 60;

    void SetUp() override {
        // ASSERT in SetUp stops the test if no software adapter can be set up at width × height.
        ASSERT_TRUE(test::install_software_gpu(app, gpu::TextureFormat::Bgra8Unorm, width, height));
        use_surface(gpu::TextureFormat::Bgra8Unorm);
    }

    // Every test must finish without any validation message from the instance or device.
    void TearDown() override { test::expect_no_gpu_messages(app.instance, app.device); }

    // The surface as start-up configures it, and what a frame leaves in the renderer's buffers
    // at zoom 2 and pan (10, 5): a red square covering pixels (10, 5) to (30, 25), and a green one
    // beyond the window's edge.
    void use_surface(gpu::TextureFormat format) {
        app.surface_config.format = format;
        app.surface_config.width = width;
        app.surface_config.height = height;
        // The renderer is rebuilt for each surface format it is given.
        app.stroke_renderer = StrokeRenderer::create(app.device, format);
        app.zoom = 2;
        app.pan = {10, 5};
        // The viewport uniform must be recomputed after zoom and pan change, before any drawing
        // uses them.
        app.update_viewport_uniform();
        std::vector<CanvasVertex> vertices;
        std::vector<std::uint32_t> indices;
        // Each square adds four corners and two triangles, (0, 1, 2) and (0, 2, 3), offset by the
        // current vertex count.
        auto square = [&](float x, float y, float side, std::array<float, 4> c) {
            auto base = static_cast<std::uint32_t>(vertices.size());
            for (auto [dx, dy] : {std::pair{0.f, 0.f}, {side, 0.f}, {side, side}, {0.f, side}})
                vertices.push_back({{x + dx, y + dy}, {c[0], c[1], c[2], c[3]}});
            for (std::uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) indices.push_back(base + i);
        };
        // Canvas 0 to 10 at zoom 2 plus pan (10, 5) lands on pixels 10 to 30 and 5 to 25, which
        // expect_canvas checks.
        square(0, 0, 10, {1, 0, 0, 1});
        // Canvas 100 maps to pixel 210, past the 100-pixel width, so no green pixel may appear.
        square(100, 100, 10, {0, 1, 0, 1});
        test::upload_mesh(app.device, app.queue, app.stroke_renderer, vertices, indices);
    }

    struct Output {
        std::string out, err;
    };
    // One Export action at the end of a frame, the dialog answering `chosen`.
    Output export_to(std::optional<std::filesystem::path> chosen) {
        // nullopt stands for a cancelled dialog.
        flow.dialog->answer(std::move(chosen));
        app.pending_file_action = FileAction::ExportImage;
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        app.run_pending_file_action();
        // Flushing before reading the capture makes sure buffered standard output is included.
        std::fflush(stdout);
        Output o;
        o.out = ::testing::internal::GetCapturedStdout();
        o.err = ::testing::internal::GetCapturedStderr();
        return o;
    }

    // Exact comparison; the ASSERT inside the loop stops at the first wrong pixel and reports its
    // coordinates.
    static void expect_canvas(const platform::RgbaImage& image, Rgba background) {
        ASSERT_EQ(image.width, width);
        ASSERT_EQ(image.height, height);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const bool red = x >= 10 && x < 30 && y >= 5 && y < 25;
                const Rgba want = red ? Rgba{255, 0, 0, 255} : background;
                ASSERT_EQ(pixel(image, x, y), want) << x << "," << y;
            }
        }
    }

    test::LogCapture logs;  // keeps log lines off the standard output checked here
    test::AppFlow flow;
    TamskApp& app = flow.app;
};

TEST_F(ImageExport, PngHasTheSurfaceSizeTheFrameMeshAndTheRightColoursInEitherChannelOrder) {
    // Both channel orders must give the same RGBA file, so the read-back swap works for either.
    for (gpu::TextureFormat format : {gpu::TextureFormat::Bgra8Unorm, gpu::TextureFormat::Rgba8Unorm}) {
        SCOPED_TRACE(std::string(gpu::format_name(format)));
        use_surface(format);
        const auto path = flow.dir / "shot.png";
        Output o = export_to(path);
        // Success prints exactly one line on standard output, with the path in quotes.
        EXPECT_EQ(o.out, "Exported to: \"" + path.string() + "\"\n");
        EXPECT_EQ(o.err, "");
        auto image = platform::decode_png(test::read_file(path));
        ASSERT_TRUE(image) << image.error().message();
        // The light theme clears to 245 grey.
        expect_canvas(*image, {245, 245, 245, 255});
    }
    // The last dialog request must be the export dialog, which proposes export.png.
    EXPECT_EQ(flow.dialog->asked().back().request, platform::image_export_dialog());
    EXPECT_EQ(platform::image_export_dialog().proposed_name, "export.png");
}

TEST_F(ImageExport, DarkModeClearsToTheDarkBackground) {
    // Changing only the theme changes the clear colour of the exported frame.
    app.settings.theme = Theme::DarkMode;
    const auto path = flow.dir / "dark.png";
    export_to(path);
    auto image = platform::decode_png(test::read_file(path));
    ASSERT_TRUE(image) << image.error().message();
    expect_canvas(*image, {38, 38, 41, 255});
}

TEST_F(ImageExport, JpegForJpgAndJpegInAnyCaseWithTheRightColours) {
    for (const char* name : {"shot.JPEG", "shot.jpg"}) {
        SCOPED_TRACE(name);
        const auto path = flow.dir / name;
        Output o = export_to(path);
        EXPECT_EQ(o.out, "Exported to: \"" + path.string() + "\"\n");
        const std::string bytes = test::read_file(path);
        // The JPEG extensions must not produce PNG bytes.
        EXPECT_FALSE(platform::decode_png(bytes));
        auto image = platform::decode_jpeg(bytes);
        ASSERT_TRUE(image) << image.error().message();
        ASSERT_EQ(image->width, width);
        ASSERT_EQ(image->height, height);
        // (20, 15) lies inside the red square and (60, 40) lies outside it; the tolerances allow
        // for JPEG loss.
        Rgba inside = pixel(*image, 20, 15), outside = pixel(*image, 60, 40);
        EXPECT_GT(inside.r, 230) << inside;
        EXPECT_LT(inside.g, 30) << inside;
        EXPECT_LT(inside.b, 30) << inside;
        EXPECT_NEAR(outside.r, 245, 3) << outside;
        EXPECT_NEAR(outside.b, 245, 3) << outside;
    }
}

TEST_F(ImageExport, AnyOtherNameIsWrittenAsPngUnderExactlyThatName) {
    // No extension is added: each name is written as given, as PNG.
    for (const char* name : {"plain", "shot.tiff", ".png", "shot."}) {
        SCOPED_TRACE(name);
        const auto path = flow.dir / name;
        Output o = export_to(path);
        EXPECT_EQ(o.out, "Exported to: \"" + path.string() + "\"\n");
        auto image = platform::decode_png(test::read_file(path));
        ASSERT_TRUE(image) << image.error().message();
        EXPECT_EQ(image->width, width);
    }
}

// The encoder's refusal reaches standard error behind the "Failed to save image: " prefix, and no
// file is created.
TEST_F(ImageExport, WebPAndAvifFailWithTheEncodersMessageAndWriteNothing) {
    struct Case {
        const char* name;
        const char* err;
    } cases[] = {
        {"shot.webp", "Failed to save image: Writing WebP images is not supported\n"},
        {"shot.AVIF", "Failed to save image: Writing AVIF images is not supported\n"},
    };
    for (const Case& c : cases) {
        const auto path = flow.dir / c.name;
        Output o = export_to(path);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, c.err);
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(ImageExport, CancelWritesAndReportsNothingAndTheDocumentIsUntouched) {
    // Drawing leaves unsaved changes, which cancelling the export must not touch.
    flow.draw();
    Output o = export_to(std::nullopt);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(std::filesystem::is_empty(flow.dir.path()));
    EXPECT_TRUE(app.document_state.has_unsaved_changes);

    // A failed write is the encoder's error, and the document stays as it was too.
    Output failed = export_to(flow.dir / "missing" / "shot.png");
    EXPECT_TRUE(failed.err.starts_with("Failed to save image: ")) << failed.err;
    EXPECT_TRUE(app.document_state.has_unsaved_changes);
    // Export never takes over the document's file path.
    EXPECT_EQ(app.document_state.current_file_path, std::nullopt);
}

TEST_F(ImageExport, SurfaceFormatsDeeperThanEightBitsPerChannelWriteNothing) {
    // A 16-bit float surface cannot be read back as 8-bit pixels, so the export stops before
    // writing anything.
    use_surface(gpu::TextureFormat::Rgba16Float);
    const auto path = flow.dir / "deep.png";
    Output o = export_to(path);
    EXPECT_EQ(o.err, "Failed to create image buffer\n");
    EXPECT_EQ(o.out, "");
    EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
