#pragma once
// The canvas rendered off screen exactly as the frame drew it, and read back as RGBA pixels.
#include <memory>
#include <optional>
#include <string>

#include "app/stroke_renderer.h"
#include "error.h"
#include "gpu/gpu.h"
#include "platform/image_codec.h"

// A one-shot channel for a buffer mapping's result: the mapping callback sends it once, and the
// read-back takes it after the device has been polled.
class MapResultChannel {
public:
    void send(Result<> result) {
        if (!slot_) slot_ = std::move(result);
    }
    // Nothing when no result was ever sent.
    std::optional<Result<>> receive() { return std::exchange(slot_, std::nullopt); }

private:
    std::optional<Result<>> slot_;
};

// The mapping callback of the image export's read-back buffer (and the screenshot's): it runs
// inside Device::poll and only sends the result, which the capture takes once the poll returns.
void on_export_buffer_mapped(MapResultChannel& channel, Result<> result);

// The byte order in which a texture format stores a pixel; none for formats that are not four
// 8-bit channels.
std::optional<platform::ChannelOrder> channel_order(gpu::TextureFormat format);

// Labels of the GPU objects that one off-screen capture makes.
struct OffScreenLabels {
    std::string texture;
    std::string depth;
    std::string buffer;
    std::string encoder;
    std::string pass;
};

struct OffScreenCanvas {
    const gpu::Device& device;
    const gpu::Queue& queue;
    const StrokeRenderer& renderer;
    gpu::TextureFormat format;
    std::uint32_t width;
    std::uint32_t height;
    gpu::Color background;
};

enum class ReadBackFailure { Mapping, ShortImage };

// Draws the renderer's current mesh and view transform into a texture of the canvas's size and
// format cleared to its background, copies it out through a mapped buffer and gives the pixels
// in RGBA order. Every GPU object it makes is released when it returns.
std::expected<platform::RgbaImage, ReadBackFailure> capture_canvas(const OffScreenCanvas& canvas,
                                                                   const OffScreenLabels& labels,
                                                                   void (*on_mapped)(MapResultChannel&, Result<>));
