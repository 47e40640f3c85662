#pragma once
// The software Vulkan adapter with validation on, for tests that render off screen.
#include <expected>
#include <optional>
#include <span>
#include <ostream>
#include <string>
#include <vector>

#include <dlfcn.h>

#include <gtest/gtest.h>

#include "app/canvas_mesh.h"
#include "app/image_export.h"
#include "app/stroke_renderer.h"
#include "app/tamsk_app.h"
#include "gpu/gpu.h"
#include "platform/image_codec.h"

namespace test {

struct SoftwareGpu {
    gpu::Instance instance;
    gpu::Device device;
    gpu::Queue queue;
};

// The Vulkan loader unloads the validation layer with each instance, and a leak check at exit
// then cannot name the layer's own allocations to suppress them. Opened once here it stays mapped;
// opened local, its exported entry points do not stand in for the loader's (a preload would).
inline void keep_validation_layer_loaded() {
#if defined(__SANITIZE_ADDRESS__)
    static void* const layer = dlopen("libVkLayer_khronos_validation.so", RTLD_LAZY | RTLD_LOCAL | RTLD_NODELETE);
    (void)layer;
#endif
}

// Instance with the validation layer and its synchronization checks, the fallback (software)
// adapter, its device and queue.
inline std::expected<SoftwareGpu, std::string> software_gpu() {
    keep_validation_layer_loaded();
    auto instance = gpu::Instance::create({.validation = true});
    if (!instance) return std::unexpected(instance.error().message());
    auto adapter = instance->request_adapter({.force_fallback_adapter = true});
    if (!adapter) return std::unexpected("no software Vulkan adapter");
    auto dq = adapter->request_device({});
    if (!dq) return std::unexpected(dq.error().message());
    return SoftwareGpu{*instance, dq->first, dq->second};
}

// The GPU objects that start-up gives the application, on the software adapter: instance, device
// and queue, a surface configuration of `format` at `width` x `height`, and the stroke renderer.
inline ::testing::AssertionResult install_software_gpu(TamskApp& app, gpu::TextureFormat format, std::uint32_t width,
                                                       std::uint32_t height) {
    auto gpu = software_gpu();
    if (!gpu) return ::testing::AssertionFailure() << gpu.error();
    app.instance = gpu->instance;
    app.device = gpu->device;
    app.queue = gpu->queue;
    app.surface_config.format = format;
    app.surface_config.width = width;
    app.surface_config.height = height;
    app.stroke_renderer = StrokeRenderer::create(app.device, format);
    return ::testing::AssertionSuccess();
}

// Waits for the GPU, then fails on any error or warning of the GPU layer, the driver, the loader
// or the validation layer beyond the errors a test provokes on purpose.
inline void expect_no_gpu_messages(const gpu::Instance& instance, const gpu::Device& device,
                                   std::uint32_t expected_errors = 0) {
    device.poll(gpu::Maintain::Wait);
    EXPECT_EQ(instance.error_count(), expected_errors) << "the GPU layer or the validation layer reported errors";
    EXPECT_EQ(instance.warning_count(), 0u) << "the validation layer, the loader or the driver warned";
}

// A hand-made mesh put into the renderer's first buffers as one stroke, the first of the draw list.
inline void upload_mesh(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                        const std::vector<CanvasVertex>& vertices, const std::vector<std::uint32_t>& indices) {
    const std::vector<float> depths(vertices.size(), stroke_depth(0));
    auto put = [&](std::optional<gpu::Buffer>& buffer, std::uint64_t& size, const char* label, std::uint32_t usage,
                   const void* data, std::size_t bytes) {
        if (bytes == 0) return;
        if (size < bytes) {
            buffer = device.create_buffer({label, bytes, usage | gpu::BufferUsage::CopyDst});
            size = bytes;
        }
        queue.write_buffer(*buffer, 0, {static_cast<const std::uint8_t*>(data), bytes});
    };
    put(renderer.vertex_buffer, renderer.vertex_buffer_size, "Vertex Buffer", gpu::BufferUsage::Vertex, vertices.data(),
        vertices.size() * sizeof(CanvasVertex));
    put(renderer.stroke_depth_buffer, renderer.stroke_depth_buffer_size, "Stroke Depth Buffer", gpu::BufferUsage::Vertex,
        depths.data(), depths.size() * sizeof(float));
    put(renderer.index_buffer, renderer.index_buffer_size, "Index Buffer", gpu::BufferUsage::Index, indices.data(),
        indices.size() * sizeof(std::uint32_t));
    renderer.index_count = static_cast<std::uint32_t>(indices.size());
}

// A texture's pixels on their way back from the GPU. The copy goes into the caller's encoder, so a
// test can submit several frames before it waits for any of them.
class ReadBack {
public:
    ReadBack(const gpu::Device& device, gpu::CommandEncoder& encoder, const gpu::Texture& texture)
        : device_(device),
          size_(texture.size()),
          order_(channel_order(texture.format())),
          pitch_(gpu::padded_bytes_per_row(size_.width, 4)),
          buffer_(device.create_buffer({"Test Read-back", std::uint64_t{pitch_} * size_.height,
                                        gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst})) {
        encoder.copy_texture_to_buffer(texture, buffer_, {0, pitch_, size_.height}, size_);
    }

    // Once the encoder's work is submitted: waits for it and gives the pixels in RGBA order, row
    // after row without the padding. Empty, with a failure, when the copy could not be read.
    platform::RgbaImage image() {
        if (!order_) {
            ADD_FAILURE() << "the texture's format has no 8-bit RGBA or BGRA order";
            return {};
        }
        bool mapped = false;
        buffer_.map_async(gpu::MapMode::Read, 0, buffer_.size(), [&](Result<> r) { mapped = r.has_value(); });
        device_.poll(gpu::Maintain::Wait);
        if (!mapped) {
            ADD_FAILURE() << "the read-back buffer was not mapped";
            return {};
        }
        const std::span<const std::uint8_t> bytes = buffer_.mapped_range();
        auto image = platform::image_from_read_back({reinterpret_cast<const char*>(bytes.data()), bytes.size()},
                                                    size_.width, size_.height, pitch_, *order_);
        buffer_.unmap();
        if (!image) {
            ADD_FAILURE() << image.error().message();
            return {};
        }
        return std::move(*image);
    }

private:
    gpu::Device device_;
    gpu::Extent size_;
    std::optional<platform::ChannelOrder> order_;
    std::uint32_t pitch_;
    gpu::Buffer buffer_;
};

// Finishes `encoder` with a copy of the texture, submits it and reads the pixels back.
inline platform::RgbaImage read_back(const gpu::Device& device, const gpu::Queue& queue, gpu::CommandEncoder encoder,
                                     const gpu::Texture& texture) {
    ReadBack copy(device, encoder, texture);
    queue.submit({encoder.finish()});
    return copy.image();
}

// One pixel as read back, for readable assertions.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
inline std::ostream& operator<<(std::ostream& os, const Rgba& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

inline Rgba pixel_at(const platform::RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = image.pixels.data() + (std::size_t{y} * image.width + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// Every pixel, row after row.
inline std::vector<Rgba> pixels_of(const platform::RgbaImage& image) {
    std::vector<Rgba> out;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4)
        out.push_back({image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.pixels[i + 3]});
    return out;
}

}  // namespace test
