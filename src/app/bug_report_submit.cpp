// Submitting the Report a Bug dialog: the record, the log tail and the off-screen screenshot.
#include <cstdio>

#include <fmt/format.h>

#include "app/image_export.h"
#include "app/tamsk_app.h"
#include "bug_report.h"
#include "platform/console.h"
#include "platform/image_codec.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "platform/paths.h"

namespace {

spdlog::logger& log() { return logging::logger("tamsk::app"); }

// The screenshot is read back as the export is, with the same hand-over of the mapping result.
constexpr auto on_screenshot_buffer_mapped = on_export_buffer_mapped;

// Strokes are summed over all layers: layers of 3 and 4 strokes give 7 strokes and 2 layers. The
// path is converted for display only when the document has one.
AppState app_state_of(const DocumentState& doc) {
    AppState state;
    for (const Layer& layer : doc.layers()) state.num_strokes += layer.strokes.size();
    state.num_layers = doc.layers().size();
    if (doc.current_file_path) state.current_file_path = platform::display_path(*doc.current_file_path);
    state.has_unsaved_changes = doc.has_unsaved_changes;
    return state;
}

// A save failure goes to both the log and standard error.
void report_save_failure(const std::string& message) {
    log().error("Failed to save bug report: {}", message);
    platform::print_line(stderr, "Failed to save bug report: {}", message);
}

}  // namespace

void TamskApp::submit_bug_report() {
    // A blank title stops the submission before any id, screenshot or file is made.
    if (is_blank(bug_report_title)) {
        log().error("Bug report title cannot be empty");
        return;
    }
    // The GPU layer has the one back end.
    std::string gpu_info = gpu_info_text("Vulkan", gpu::format_name(surface_config.format), queue.get_timestamp_period());
    // A failure to get random bytes for the id ends the submission and is reported as a save
    // failure.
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
    // One stamp from the report's timestamp names both the screenshot and the report.
    std::string stamp = file_stamp(report.timestamp);

    // A screenshot that fails to capture or save is logged only. The report is still saved,
    // without a screenshot filename.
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
        platform::print_line(stdout, "Bug report saved to: {}", path);
    } else {
        report_save_failure(saved.error().message());
    }
}

std::optional<std::string> TamskApp::capture_screenshot() {
    // A surface with no width or height gives no screenshot rather than an empty image.
    if (surface_config.width == 0 || surface_config.height == 0) return std::nullopt;
    // The labels name the off-screen texture, depth texture, buffer, encoder and render pass made
    // for this capture.
    auto image = capture_canvas({device, queue, stroke_renderer, surface_config.format, surface_config.width,
                                 surface_config.height, canvas_background(settings.theme)},
                                {"Bug Report Texture", "Bug Report Depth Texture", "Bug Report Buffer", "Bug Report Encoder",
                                 "Bug Report Render Pass"},
                                on_screenshot_buffer_mapped);
    if (!image) return std::nullopt;
    auto png = platform::encode_image(*image, platform::ImageFormat::Png);
    if (!png) return std::nullopt;
    return std::move(*png);
}
