// The GPU layer and the stroke pipeline, off screen on the software adapter with validation on.
#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "app/stroke_renderer.h"
#include "gpu/core.h"
#include "gpu/gpu.h"
#include "gpu_test_support.h"
#include "log_capture.h"

namespace {

using test::Rgba;

// Each test gets a fresh software instance, device and queue from SetUp. TearDown then fails the
// test on any GPU message beyond `expected_errors`.
class GpuTest : public ::testing::Test {
protected:
    // The targets are BGRA. Read-back reorders the channels, so tests compare pixels as red,
    // green, blue, alpha.
    static constexpr gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;

    void SetUp() override {
        auto gpu = test::software_gpu();
        // A fatal failure here skips the test body.
        ASSERT_TRUE(gpu) << gpu.error();
        instance = gpu->instance;
        device = gpu->device;
        queue = gpu->queue;
    }

    // Waits for the GPU before counting messages, so errors from work still in flight are counted
    // too.
    void TearDown() override { test::expect_no_gpu_messages(instance, device, expected_errors); }

    // RenderAttachment lets the stroke pass draw into the texture; CopySrc lets the read-back copy
    // it into a buffer.
    gpu::Texture target(std::uint32_t width, std::uint32_t height) {
        return device.create_texture({"Test Target", {width, height}, format,
                                      gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    }

    // Takes the encoder by value because the read-back adds its copy to it, finishes it and
    // submits it.
    std::vector<Rgba> read_back(const gpu::Texture& texture, gpu::CommandEncoder encoder) {
        return test::pixels_of(test::read_back(device, queue, std::move(encoder), texture));
    }

    void upload_mesh(StrokeRenderer& r, const std::vector<CanvasVertex>& vertices, const std::vector<std::uint32_t>& indices) {
        test::upload_mesh(device, queue, r, vertices, indices);
    }

    // Raw byte views for `write_buffer`; they point into the caller's storage and are valid only
    // while it lives.
    template <typename T>
    static std::span<const std::uint8_t> bytes(const std::vector<T>& v) {
        return {reinterpret_cast<const std::uint8_t*>(v.data()), v.size() * sizeof(T)};
    }
    static std::span<const std::uint8_t> bytes(const Uniforms& u) {
        return {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)};
    }

    // One canvas pass of the stroke renderer into `texture`, cleared to `clear`.
    gpu::CommandEncoder draw(const StrokeRenderer& r, const gpu::Texture& texture, gpu::Color clear) {
        gpu::CommandEncoder encoder = device.create_command_encoder("Render Encoder");
        gpu::TextureView view = texture.create_view();
        // The depth target is made at the texture's size, since the pass needs both attachments to
        // match.
        const CanvasDepthTarget depth = make_canvas_depth_target(device, texture.size(), "Canvas Depth Texture");
        {
            // The pass lives only inside these braces, so it has ended before the encoder is
            // returned and the read-back copy is added.
            gpu::RenderPass pass = begin_canvas_pass(encoder, "Render Pass", view, clear, depth);
            r.draw_strokes(pass);
        }
        return encoder;
    }

    gpu::Instance instance;
    gpu::Device device;
    gpu::Queue queue;
    // The number of errors a test provokes on purpose; TearDown expects exactly this many.
    std::uint32_t expected_errors = 0;
};

// Maps 0–255 channels to the 0..1 floats the vertex colour uses, e.g. 255 → 1.0 and 128 → about
// 0.502.
CanvasVertex vertex(float x, float y, Rgba c) {
    return {{x, y}, {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f}};
}

TEST(GpuLog, TheLoadersAndDriversRecordsReachTheLogFilterAtEverySeverity) {
    auto gpu_lines = [](const test::LogCapture& log, std::string_view level) {
        return std::ranges::count_if(log.lines(), [&](const std::string& l) { return l.starts_with(level); });
    };
    {
        // The default filter drops INFO lines from the GPU targets. The trace filter below lets
        // the fallback adapter's INFO lines through.
        test::LogCapture log;  // the default filter: the GPU targets from WARN up
        ASSERT_TRUE(gpu::Instance::create());
        EXPECT_EQ(gpu_lines(log, "INFO gpu::hal: "), 0);
    }
    test::LogCapture log("trace");
    auto instance = gpu::Instance::create();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->request_adapter({.force_fallback_adapter = true}));
    EXPECT_GT(gpu_lines(log, "INFO gpu::hal: "), 0);
}

TEST(ReadBackLayout, RowsArePaddedToTheCopyAlignment) {
    struct Case {
        std::uint32_t width, bytes_per_pixel, pitch;
    } cases[] = {{1, 4, 256},     {3, 4, 256},     {33, 4, 256},    {64, 4, 256},
                 {65, 4, 512},    {1280, 4, 5120}, {1281, 4, 5376}, {1279, 8, 10240}};
    // Rows are rounded up to a multiple of 256 bytes. For example, 65·4 = 260 → 512, 1281·4 = 5124
    // → 5376 = 21·256, and 1279·8 = 10232 → 10240. Exact multiples such as 1280·4 = 5120 stay as
    // they are.
    for (auto c : cases) EXPECT_EQ(gpu::padded_bytes_per_row(c.width, c.bytes_per_pixel), c.pitch) << c.width;
}

TEST_F(GpuTest, OddWidthReadBackKeepsEveryRowInPlace) {
    // Two passes: clear the whole texture, then draw the top row red, so rows differ.
    StrokeRenderer r = StrokeRenderer::create(device, format);
    // 33 pixels take 132 bytes but are copied with a 256-byte pitch. A read-back that ignored the
    // padding would shift every row after the first.
    const std::uint32_t w = 33, h = 5;
    queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(w, h, 1, 0, 0)));
    Rgba red{255, 0, 0, 255};
    // The quad spans y 0 to 1, so it covers only the top row of pixels.
    upload_mesh(r, {vertex(0, 0, red), vertex(w, 0, red), vertex(w, 1, red), vertex(0, 1, red)}, {0, 1, 2, 0, 2, 3});
    gpu::Texture texture = target(w, h);
    auto pixels = read_back(texture, draw(r, texture, {0, 0, 1, 1}));
    ASSERT_EQ(pixels.size(), w * h);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            Rgba want = y == 0 ? red : Rgba{0, 0, 255, 255};
            ASSERT_EQ(pixels[y * w + x], want) << x << "," << y;
        }
    }
}

TEST_F(GpuTest, NoMeshShowsOnlyTheClearColour) {
    StrokeRenderer r = StrokeRenderer::create(device, format);
    gpu::Texture texture = target(8, 8);
    // The clear colour 0.96·255 = 244.8 rounds to 245.
    for (auto p : read_back(texture, draw(r, texture, {0.96, 0.96, 0.96, 1}))) ASSERT_EQ(p, (Rgba{245, 245, 245, 255}));

    // Buffers present, but the mesh became empty again.
    queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(8, 8, 1, 0, 0)));
    Rgba ink{0, 0, 0, 255};
    upload_mesh(r, {vertex(0, 0, ink), vertex(8, 0, ink), vertex(8, 8, ink)}, {0, 1, 2});
    // The second upload has no indices. The index write is skipped, index_count becomes 0, and the
    // larger buffers from the first upload stay, so drawing must rely on the count. The clear 0.15
    // → 38, 0.16 → 41.
    upload_mesh(r, {vertex(0, 0, ink)}, {});
    ASSERT_TRUE(r.vertex_buffer && r.index_buffer && r.stroke_depth_buffer);
    for (auto p : read_back(texture, draw(r, texture, {0.15, 0.15, 0.16, 1}))) ASSERT_EQ(p, (Rgba{38, 38, 41, 255}));
}

// Both squares must fill their halves, which holds only if the pipeline culls neither winding.
TEST_F(GpuTest, TrianglesOfBothWindingsAreDrawn) {
    StrokeRenderer r = StrokeRenderer::create(device, format);
    queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(16, 8, 1, 0, 0)));
    Rgba green{0, 255, 0, 255};
    // Left square counter-clockwise on screen, right square clockwise.
    upload_mesh(r,
                {vertex(0, 0, green), vertex(0, 8, green), vertex(8, 8, green), vertex(8, 0, green), vertex(8, 0, green),
                 vertex(16, 0, green), vertex(16, 8, green), vertex(8, 8, green)},
                {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7});
    gpu::Texture texture = target(16, 8);
    for (auto p : read_back(texture, draw(r, texture, {0, 0, 0, 1}))) ASSERT_EQ(p, green);
}

TEST_F(GpuTest, HalfAlphaBlendsHalfAndHalf) {
    StrokeRenderer r = StrokeRenderer::create(device, format);
    queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(4, 4, 1, 0, 0)));
    upload_mesh(r,
                {{{0, 0}, {1, 0, 0, 0.5f}}, {{4, 0}, {1, 0, 0, 0.5f}}, {{4, 4}, {1, 0, 0, 0.5f}}, {{0, 4}, {1, 0, 0, 0.5f}}},
                {0, 1, 2, 0, 2, 3});
    gpu::Texture texture = target(4, 4);
    for (auto p : read_back(texture, draw(r, texture, {0, 0, 1, 1}))) {
        // Half-alpha red over blue gives 0.5·255 = 127.5 in red and blue; ±1 allows either
        // rounding.
        EXPECT_NEAR(p.r, 128, 1);
        EXPECT_EQ(p.g, 0);
        EXPECT_NEAR(p.b, 128, 1);
        EXPECT_EQ(p.a, 255);
    }
}

TEST_F(GpuTest, ViewTransformPlacesCanvasPointsOnWindowPixels) {
    StrokeRenderer r = StrokeRenderer::create(device, format);
    const std::uint32_t w = 200, h = 100;
    // Zoom 2, pan (100, 50): the canvas square (10, 10)..(10.5, 10.5) covers exactly pixel (120, 70).
    queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(w, h, 2, 100, 50)));
    Rgba ink{0, 0, 0, 255};
    upload_mesh(r, {vertex(10, 10, ink), vertex(10.5f, 10, ink), vertex(10.5f, 10.5f, ink), vertex(10, 10.5f, ink)},
                {0, 1, 2, 0, 2, 3});
    gpu::Texture texture = target(w, h);
    auto pixels = read_back(texture, draw(r, texture, {1, 1, 1, 1}));
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            Rgba want = x == 120 && y == 70 ? ink : Rgba{255, 255, 255, 255};
            ASSERT_EQ(pixels[y * w + x], want) << x << "," << y;
        }
    }
}

TEST_F(GpuTest, QueueWritesTakeEffectInSubmissionOrder) {
    // Each submission must see the uniform written just before it, even while the GPU still
    // works on the one before.
    StrokeRenderer r = StrokeRenderer::create(device, format);
    Rgba ink{255, 0, 255, 255};
    upload_mesh(r, {vertex(0, 0, ink), vertex(1, 0, ink), vertex(1, 1, ink), vertex(0, 1, ink)}, {0, 1, 2, 0, 2, 3});
    std::vector<gpu::Texture> textures;
    std::vector<test::ReadBack> frames;
    const std::uint32_t n = 6, w = 8;
    for (std::uint32_t i = 0; i < n; ++i) {
        // Frame i draws the unit square at pixel (i, 0).
        queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(w, 1, 1, static_cast<float>(i), 0)));
        textures.push_back(target(w, 1));
        gpu::CommandEncoder encoder = draw(r, textures.back(), {0, 0, 0, 1});
        // The copy is added before `finish`, so it runs in the same submission as the frame. Its
        // results are only read after every frame is submitted.
        frames.emplace_back(device, encoder, textures.back());
        queue.submit({encoder.finish()});
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        // `image()` waits for the work and maps that frame's own buffer. Frame i must show red
        // only at x = i, even though the uniform was rewritten for later frames.
        const platform::RgbaImage px = frames[i].image();
        ASSERT_EQ(px.width, w);
        for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(test::pixel_at(px, x, 0).r, x == i ? 255 : 0) << "frame " << i << " x " << x;
    }
}

TEST_F(GpuTest, WritesToTheSameBytesBeforeOneSubmissionLandInOrder) {
    // Frames that end before their submission leave several writes of the uniform queued, and a
    // new buffer's zero fill precedes its first write: the last write must be what is drawn.
    StrokeRenderer r = StrokeRenderer::create(device, format);
    Rgba ink{0, 0, 255, 255};
    upload_mesh(r, {vertex(0, 0, ink), vertex(1, 0, ink), vertex(1, 1, ink), vertex(0, 1, ink)}, {0, 1, 2, 0, 2, 3});
    const std::uint32_t w = 8;
    // Eight writes to the same bytes are queued before one submission; the last, with pan 7, must
    // win, so only x = 7 is blue.
    for (std::uint32_t i = 0; i < w; ++i) queue.write_buffer(r.uniform_buffer, 0, bytes(view_transform(w, 1, 1, i, 0)));
    gpu::Texture texture = target(w, 1);
    auto pixels = read_back(texture, draw(r, texture, {0, 0, 0, 1}));
    for (std::uint32_t x = 0; x < w; ++x) EXPECT_EQ(pixels[x].b, x == w - 1 ? 255 : 0) << x;
}

TEST_F(GpuTest, MisuseIsReportedNotCrashed) {
    gpu::Buffer vertices = device.create_buffer({"Vertex Buffer", 16, gpu::BufferUsage::Vertex});
    std::uint8_t data[4] = {};
    // The buffer lacks CopyDst, so the write is a validation error. It is reported through the
    // instance's error count rather than crashing.
    queue.write_buffer(vertices, 0, data);  // no copy-destination usage
    EXPECT_EQ(instance.error_count(), 1u);
    // Lets TearDown accept the one provoked error.
    expected_errors = 1;
}

TEST_F(GpuTest, StagingOfALargeUploadIsGivenBackOnceItsCopyIsDone) {
    // The bytes go through staging memory as large as the write; it must not stay for the run.
    gpu::Buffer buffer = device.create_buffer({"Large Buffer", 64u << 20, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
    const std::vector<std::uint8_t> bytes(48u << 20, 7);
    queue.write_buffer(buffer, 0, bytes);
    // The whole 48 MiB is staged at once.
    EXPECT_GE(device.core->staging_bytes(), bytes.size());
    queue.submit({device.create_command_encoder("Upload").finish()});
    device.poll(gpu::Maintain::Wait);
    // What stays is a small pool for the next frames' writes.
    for (int i = 0; i < 3; ++i) queue.write_buffer(buffer, 0, {bytes.data(), 1024});
    queue.submit({device.create_command_encoder("Upload").finish()});
    device.poll(gpu::Maintain::Wait);
    EXPECT_GT(device.core->staging_bytes(), 0u);
    EXPECT_LE(device.core->staging_bytes(), 32u << 20);
}

TEST_F(GpuTest, AWriteLargerThanTheStagingLandsWholeThroughLessStaging) {
    // Pieces of it are copied while the next ones are staged; an odd tail and an offset included.
    const std::size_t size = (136u << 20) + 12, offset = 8;
    gpu::Buffer buffer = device.create_buffer(
        {"Large Buffer", offset + size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    std::vector<std::uint8_t> bytes(size);
    // The bytes vary with their position, so a piece copied to the wrong place would not compare
    // equal.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 13);
    queue.write_buffer(buffer, offset, bytes);
    // Staging smaller than the write shows it went through in pieces.
    EXPECT_LT(device.core->staging_bytes(), size);
    queue.submit({device.create_command_encoder("Upload").finish()});
    bool mapped = false;
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(), [&](Result<> r) { mapped = r.has_value(); });
    device.poll(gpu::Maintain::Wait);
    ASSERT_TRUE(mapped);
    const std::span<const std::uint8_t> landed = buffer.mapped_range();
    // The 8 bytes before the offset are not written and keep the new buffer's zero fill.
    EXPECT_EQ(landed[0], 0);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), landed.begin() + offset));
    buffer.unmap();
}

}  // namespace
