// Submitting the Report a Bug dialog: the record, the log tail and the off-screen screenshot.
#include <cstdio>

#include <fmt/format.h>

#include "app/tamsk_app.h"
#include "bug_report.h"
#include "platform/image_codec.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "platform/paths.h"

namespace {

spdlog::logger& log() { return logging::logger("tamsk::app"); }

// The byte order of a read-back pixel; none for formats that are not 8-bit RGBA in some order.
std::optional<platform::ChannelOrder> read_back_order(gpu::TextureFormat format) {
    switch (format) {
        case gpu::TextureFormat::Bgra8Unorm:
        case gpu::TextureFormat::Bgra8UnormSrgb: return platform::ChannelOrder::Bgra;
        case gpu::TextureFormat::Rgba8Unorm:
        case gpu::TextureFormat::Rgba8UnormSrgb: return platform::ChannelOrder::Rgba;
        default: return std::nullopt;
    }
}

// Runs inside Device::poll; the capture reads the result once the poll returns.
void on_screenshot_buffer_mapped(std::optional<Result<>>& channel, Result<> result) { channel = std::move(result); }

AppState app_state_of(const DocumentState& doc) {
    AppState state;
    for (const Layer& layer : doc.layers) state.num_strokes += layer.strokes.size();
    state.num_layers = doc.layers.size();
    if (doc.current_file_path) state.current_file_path = platform::display_path(*doc.current_file_path);
    state.has_unsaved_changes = doc.has_unsaved_changes;
    return state;
}

void report_save_failure(const std::string& message) {
    log().error("Failed to save bug report: {}", message);
    fmt::print(stderr, "Failed to save bug report: {}\n", message);
}

}  // namespace

void TamskApp::submit_bug_report() {
    if (is_blank(bug_report_title)) {
        log().error("Bug report title cannot be empty");
        return;
    }
    // The GPU layer has the one back end.
    std::string gpu_info = gpu_info_text("Vulkan", gpu::format_name(surface_config.format), queue.get_timestamp_period());
    auto id = random_id_bytes();
    if (!id) {
        report_save_failure(id.error().message());
        return;
    }
    BugReport report{uuid_v4(*id),
                     current_timestamp(),
                     bug_report_title,
                     bug_report_description,
                     SystemInfo::collect(std::move(gpu_info)),
                     app_state_of(document_state),
                     collect_recent_logs(platform::data_dir() / "logs"),
                     std::nullopt};
    std::string stamp = file_stamp(report.timestamp);

    if (include_screenshot) {
        if (auto png = capture_screenshot()) {
            if (auto name = save_screenshot(*png, stamp)) {
                report.screenshot_filename = std::move(*name);
            } else {
                log().error("Failed to save screenshot: {}", name.error().message());
            }
        } else {
            log().error("Failed to capture screenshot");
        }
    }

    if (auto saved = report.save(stamp)) {
        std::string path = platform::display_path(*saved);
        log().info("Bug report saved successfully to: {}", path);
        fmt::print("Bug report saved to: {}\n", path);
        std::fflush(stdout);
    } else {
        report_save_failure(saved.error().message());
    }
}

std::optional<std::string> TamskApp::capture_screenshot() {
    const std::uint32_t width = surface_config.width, height = surface_config.height;
    auto order = read_back_order(surface_config.format);
    if (!order || width == 0 || height == 0) return std::nullopt;
    const std::uint32_t row_pitch = platform::read_back_row_pitch(width);

    gpu::Texture texture = device.create_texture({"Bug Report Texture", {width, height}, surface_config.format,
                                                  gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::TextureView view = texture.create_view();
    gpu::Buffer buffer = device.create_buffer({"Bug Report Buffer", std::uint64_t{row_pitch} * height,
                                               gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    gpu::CommandEncoder encoder = device.create_command_encoder("Bug Report Encoder");
    {
        gpu::RenderPass pass = encoder.begin_render_pass(
            {"Bug Report Render Pass", {{&view, canvas_background(settings.theme), gpu::StoreOp::Store}}});
        stroke_renderer.draw_strokes(pass);
    }
    encoder.copy_texture_to_buffer(texture, buffer, {0, row_pitch, height}, {width, height});
    queue.submit({encoder.finish()});

    std::optional<Result<>> channel;
    buffer.map_async(gpu::MapMode::Read, 0, buffer.size(),
                     [&channel](Result<> result) { on_screenshot_buffer_mapped(channel, std::move(result)); });
    device.poll(gpu::Maintain::Wait);
    if (!channel || !*channel) return std::nullopt;

    // Put in RGBA order, so a surface that stores blue first still gives true colours.
    std::span<const std::uint8_t> mapped = buffer.mapped_range();
    auto image = platform::image_from_read_back({reinterpret_cast<const char*>(mapped.data()), mapped.size()}, width,
                                                height, row_pitch, *order);
    buffer.unmap();
    if (!image) return std::nullopt;
    auto png = platform::encode_image(*image, platform::ImageFormat::Png);
    if (!png) return std::nullopt;
    return std::move(*png);
}
