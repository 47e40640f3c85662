// Image export: the canvas as the window shows it, without the GUI, as a PNG or JPEG file.
#include "app/image_export.h"

#include <fmt/core.h>

#include "app/tamsk_app.h"
#include "platform/console.h"
#include "platform/path_text.h"

void on_export_buffer_mapped(MapResultChannel& channel, Result<> result) { channel.send(std::move(result)); }

// Maps the four-channel 8-bit formats to their byte order, for example Bgra8UnormSrgb to Bgra.
// Every other format gives nullopt, and capture_canvas then refuses it as ShortImage.
std::optional<platform::ChannelOrder> channel_order(gpu::TextureFormat format) {
    switch (format) {
        case gpu::TextureFormat::Bgra8Unorm:
        case gpu::TextureFormat::Bgra8UnormSrgb: return platform::ChannelOrder::Bgra;
        case gpu::TextureFormat::Rgba8Unorm:
        case gpu::TextureFormat::Rgba8UnormSrgb: return platform::ChannelOrder::Rgba;
        case gpu::TextureFormat::Rgb10a2Unorm:
        case gpu::TextureFormat::Rgba16Float:
        case gpu::TextureFormat::Depth32Float: break;
    }
    return std::nullopt;
}

std::expected<platform::RgbaImage, ReadBackFailure> capture_canvas(const OffScreenCanvas& canvas,
                                                                   const OffScreenLabels& labels,
                                                                   void (*on_mapped)(MapResultChannel&, Result<>)) {
    // The read-back takes four 8-bit channels per pixel; deeper formats cannot become the image.
    const auto order = channel_order(canvas.format);
    if (!order) return std::unexpected(ReadBackFailure::ShortImage);
    const std::uint32_t width = canvas.width, height = canvas.height;
    // Each row of a texture-to-buffer copy is padded to the alignment that padded_bytes_per_row
    // applies. The buffer holds `height` such rows, and image_from_read_back gets the same pitch
    // so it can step over the padding.
    const std::uint32_t row_pitch = gpu::padded_bytes_per_row(width, 4);

    const std::uint32_t usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc;
    // A texture of its own, separate from the window's, so the GUI pass never reaches it. It is
    // drawn with the same renderer, view transform and background as the frame.
    gpu::Texture texture = canvas.device.create_texture({labels.texture, {width, height}, canvas.format, usage});
    gpu::TextureView view = texture.create_view();
    gpu::Buffer buffer = canvas.device.create_buffer(
        {labels.buffer, std::uint64_t{row_pitch} * height, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});

    const CanvasDepthTarget depth = make_canvas_depth_target(canvas.device, {width, height}, labels.depth);

    gpu::CommandEncoder encoder = canvas.device.create_command_encoder(labels.encoder);
    {
        gpu::RenderPass pass = begin_canvas_pass(encoder, labels.pass, view, canvas.background, depth);
        canvas.renderer.draw_strokes(pass);
    }
    // Copies from buffer offset 0 with `row_pitch` bytes per row and `height` rows per image, the
    // layout the image conversion reads back.
    encoder.copy_texture_to_buffer(texture, buffer, {0, row_pitch, height}, {width, height});
    canvas.queue.submit({encoder.finish()});

    auto channel = std::make_shared<MapResultChannel>();
    // The callback holds its own reference to the channel, so it never depends on this function's
    // stack frame.
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(),
                     [channel, on_mapped](Result<> result) { on_mapped(*channel, std::move(result)); });
    // Blocks until the submitted work and the mapping have completed; the callback runs inside the
    // poll. Getting nothing back and getting an error result both count as a Mapping failure.
    canvas.device.poll(gpu::Maintain::Wait);
    std::optional<Result<>> mapped = channel->receive();
    if (!mapped || !*mapped) return std::unexpected(ReadBackFailure::Mapping);

    std::span<const std::uint8_t> bytes = buffer.mapped_range();
    // The surface's own channel order would swap red and blue in the file on blue-first formats.
    auto image = platform::image_from_read_back({reinterpret_cast<const char*>(bytes.data()), bytes.size()}, width,
                                                height, row_pitch, *order);
    // Unmapped before the conversion result is checked, so the buffer is left unmapped on both
    // paths out.
    buffer.unmap();
    if (!image) return std::unexpected(ReadBackFailure::ShortImage);
    return std::move(*image);
}

// A cancelled dialog does nothing. The format is chosen from the path, and the capture uses the
// window's own size and format. Every failure is printed to stderr, and the document state is
// never changed.
void TamskApp::export_image() {
    auto path = file_dialog->save(platform::image_export_dialog());
    if (!path) return;
    const platform::ImageFormat format = platform::export_format_for_path(*path);

    auto image = capture_canvas({device, queue, stroke_renderer, surface_config.format, surface_config.width,
                                 surface_config.height, canvas_background(settings.theme)},
                                {"Export Texture", "Export Depth Texture", "Export Buffer", "Export Encoder", "Export Render Pass"},
                                on_export_buffer_mapped);
    if (!image) {
        const bool mapping = image.error() == ReadBackFailure::Mapping;
        platform::print_line(stderr, "{}", mapping ? "Failed to map buffer" : "Failed to create image buffer");
        return;
    }
    if (auto written = platform::write_image(*path, *image, format); !written) {
        platform::print_line(stderr, "Failed to save image: {}", written.error().message());
        return;
    }
    platform::print_line(stdout, "Exported to: {}", platform::quoted_path(*path));
    // Flushed so the confirmation shows up at once, even when stdout is buffered, for example when
    // it is piped.
    std::fflush(stdout);
}
