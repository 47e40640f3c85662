/*
 * Supplies the application's start-up and window upkeep: it creates the GPU instance, surface,
 * adapter, device and queue in turn, configures the surface with a chosen format and alpha mode,
 * and builds the stroke renderer and GUI on top of that format. Pure helpers pick the format and
 * alpha mode, size the surface and the minimum window, derive the display density factor, compose
 * the window title and canvas background, and turn surface errors into a skip, a reconfigure or a
 * failure. `resize` reconfigures the surface with the stored configuration and refreshes the
 * density scale.
 */
#include "app/tamsk_app.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include <SDL_vulkan.h>
#include <imgui.h>

#include "platform/logging.h"
#include "platform/path_text.h"

namespace {
spdlog::logger& log() { return logging::logger("tamsk::app"); }

// The GUI text size before any scaling.
constexpr float GUI_FONT_SIZE = 14.0f;
}  // namespace

std::pair<std::uint32_t, std::uint32_t> usable_surface_size(std::uint32_t width, std::uint32_t height) {
    // Either side below the minimum swaps in the whole fallback pair, never one side alone; a 0×0
    // drawable from a hidden or minimised window lands here.
    if (width < MIN_USABLE_WINDOW_SIDE || height < MIN_USABLE_WINDOW_SIDE) {
        return {FALLBACK_WINDOW_WIDTH, FALLBACK_WINDOW_HEIGHT};
    }
    return {width, height};
}

std::optional<gpu::TextureFormat> choose_surface_format(std::span<const gpu::TextureFormat> formats) {
    if (formats.empty()) return std::nullopt;
    // The first format in the surface's own order that is not sRGB wins; only when every format is
    // sRGB does the first one serve.
    auto linear = std::ranges::find_if(formats, [](gpu::TextureFormat f) { return !gpu::is_srgb(f); });
    return linear != formats.end() ? *linear : formats.front();
}

std::optional<gpu::CompositeAlphaMode> choose_alpha_mode(std::span<const gpu::CompositeAlphaMode> modes) {
    if (modes.empty()) return std::nullopt;
    // Opaque is taken whenever offered, wherever it stands in the list; otherwise the surface's
    // first mode.
    if (std::ranges::find(modes, gpu::CompositeAlphaMode::Opaque) != modes.end()) return gpu::CompositeAlphaMode::Opaque;
    return modes.front();
}

DensityFactor density_factor(std::optional<double> monitor_width_points, double monitor_scale, double window_scale) {
    double logical = DENSITY_REFERENCE_WIDTH;
    if (monitor_width_points) {
        // The monitor width in physical pixels, rounded and held within the uint32 range so a huge
        // or negative input stays finite; with no width the logical width stays at the reference
        // and the factor is the reference ratio, clamped.
        double physical = std::clamp(std::round(*monitor_width_points * monitor_scale), 0.0, 4294967295.0);
        logical = physical / window_scale;
    }
    // The ratio to the reference width, clamped to the allowed range, so an extremely wide or
    // narrow monitor cannot blow the GUI up or shrink it away.
    float factor = std::clamp(static_cast<float>(logical / DENSITY_REFERENCE_WIDTH), MIN_DENSITY_FACTOR, MAX_DENSITY_FACTOR);
    return {factor, logical};
}

std::pair<float, float> minimum_window_size(float density_factor) {
    return {std::max(GUI_BASE_MIN_WIDTH * density_factor, GUI_MIN_WIDTH_FLOOR),
            std::max(GUI_BASE_MIN_HEIGHT * density_factor, GUI_MIN_HEIGHT_FLOOR)};
}

// Physical pixels per window point.
static double window_scale_factor(SDL_Window* window) {
    int points_w = 0, points_h = 0, pixels_w = 0, pixels_h = 0;
    SDL_GetWindowSize(window, &points_w, &points_h);
    SDL_Vulkan_GetDrawableSize(window, &pixels_w, &pixels_h);
    // For example, 1600 drawable pixels over an 800-point window give 2.0; a zero-sized window or
    // drawable gives 1.0 rather than a division by zero.
    return points_w > 0 && pixels_w > 0 ? static_cast<double>(pixels_w) / points_w : 1.0;
}

float display_density_scale(SDL_Window* window) {
    const double window_scale = window_scale_factor(window);
    int display = SDL_GetWindowDisplayIndex(window);
    // A failed lookup (negative index) falls back to the first display if any exists; with none,
    // no bounds are asked for and the reference width is used.
    if (display < 0 && SDL_GetNumVideoDisplays() > 0) display = 0;
    std::optional<double> width;
    SDL_Rect bounds;
    if (display >= 0 && SDL_GetDisplayBounds(display, &bounds) == 0) width = bounds.w;
    // SDL knows no scale per monitor; the window's is the monitor's it is on.
    DensityFactor d = density_factor(width, window_scale, window_scale);
    log().info("Display density factor: {:.2f} (logical width: {:.0f}, scale_factor: {:.1f})", d.factor, d.logical_width,
               window_scale);
    return d.factor;
}

std::string title_text(const std::optional<std::filesystem::path>& current_file_path, bool has_unsaved_changes) {
    std::string name = "untitled.tamsk";
    if (current_file_path) {
        std::filesystem::path file = current_file_path->filename();
        std::string bytes = file.string();
        // An empty name (a path ending in a separator), "." or "..", or bytes that are not valid
        // UTF-8 keep "untitled.tamsk", so the title always shows readable text.
        if (!file.empty() && file != "." && file != ".." && platform::is_valid_utf8(bytes)) name = bytes;
    }
    return has_unsaved_changes ? name + "*" : name;
}

gpu::Color canvas_background(Theme theme) {
    return theme == Theme::DarkMode ? gpu::Color{0.15, 0.15, 0.16, 1.0} : gpu::Color{0.96, 0.96, 0.96, 1.0};
}

Result<> surface_error_outcome(gpu::SurfaceError error, const std::function<void()>& reconfigure) {
    switch (error) {
        // A timeout or a lost surface is not a failure: the frame is skipped, or the surface is
        // reconfigured through the caller's callback, and the loop goes on.
        case gpu::SurfaceError::Timeout: log().warn("Surface timeout, skipping frame."); return {};
        case gpu::SurfaceError::Lost:
            log().warn("Surface lost, reconfiguring...");
            reconfigure();
            return {};
        case gpu::SurfaceError::OutOfMemory: log().error("Out of memory error"); return fail("Out of memory");
        // Outdated, like anything not handled above, falls through to the generic logged failure.
        case gpu::SurfaceError::Outdated: break;
    }
    log().error("Surface error: {}", gpu::surface_error_name(error));
    return fail("Surface error: {}", gpu::surface_error_name(error));
}

TamskApp::~TamskApp() = default;

Result<std::unique_ptr<TamskApp>> TamskApp::create(std::shared_ptr<SDL_Window> window) {
    auto app = std::make_unique<TamskApp>();
    app->window = window;
    log().info("Initializing TamskApp...");

    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window.get(), &w, &h);
    // A negative drawable size is treated as 0, which usable_surface_size then replaces with the
    // fallback.
    const auto width = static_cast<std::uint32_t>(std::max(w, 0)), height = static_cast<std::uint32_t>(std::max(h, 0));
    log().info("Window size: {}x{}", width, height);
    auto [surface_width, surface_height] = usable_surface_size(width, height);
    if (surface_width != width || surface_height != height) {
        log().warn("Window size is invalid ({}x{}), using fallback size", width, height);
    }

    log().info("Creating GPU instance");
    // A switch for developers and the end-to-end tests: the validation layer and its synchronization
    // checks, whose findings go to the log under gpu::hal.
    const char* validation = std::getenv("TAMSK_GPU_VALIDATION");
    // Only the exact value "1" turns validation on; any other value or an unset variable leaves it
    // off.
    auto instance = gpu::Instance::create({.validation = validation && std::string_view(validation) == "1"});
    if (!instance) {
        log().error("Failed to create GPU instance: {}", instance.error().message());
        return fail("Failed to create GPU instance: {}", instance.error().message());
    }
    app->instance = *instance;

    log().info("Creating surface");
    auto surface = app->instance.create_surface(window);
    if (!surface) {
        log().error("Failed to create surface: {}", surface.error().message());
        return fail("Failed to create surface: {}", surface.error().message());
    }
    app->surface = *surface;

    log().info("Requesting adapter");
    // The adapter is asked for with the surface so that the one found can present to this window.
    auto adapter = app->instance.request_adapter({gpu::PowerPreference::None, false, &app->surface});
    if (!adapter) {
        log().error("Failed to find an appropriate adapter");
        return fail("Failed to find an appropriate adapter");
    }
    log().info("Adapter found: {}", gpu::debug_string(adapter->get_info()));

    log().info("Requesting device and queue");
    auto device = adapter->request_device({});
    if (!device) {
        log().error("Failed to request device: {}", device.error().message());
        return fail("Failed to request device: {}", device.error().message());
    }
    app->device = device->first;
    app->queue = device->second;

    // The capabilities need both surface and adapter, and the chosen format is needed below by the
    // surface configuration, the stroke renderer and the GUI renderer alike.
    gpu::SurfaceCapabilities caps = app->surface.get_capabilities(*adapter);
    log().info("Surface capabilities - formats: {}, alpha_modes: {}", gpu::debug_list(caps.formats),
               gpu::debug_list(caps.alpha_modes));
    auto format = choose_surface_format(caps.formats);
    auto alpha_mode = choose_alpha_mode(caps.alpha_modes);
    if (!format || !alpha_mode) {
        log().error("The surface offers no format or alpha mode");
        return fail("The surface offers no format or alpha mode");
    }

    log().info("Configuring surface with size: {}x{}", surface_width, surface_height);
    // Copies into the window let each frame start from the kept canvas picture.
    const std::uint32_t usage = gpu::TextureUsage::RenderAttachment | (caps.usages & gpu::TextureUsage::CopyDst);
    app->surface_config = {usage, *format, surface_width, surface_height,
                           gpu::PresentMode::AutoVsync, 2, *alpha_mode, {}};
    app->surface.configure(app->device, app->surface_config);

    app->stroke_renderer = StrokeRenderer::create(app->device, *format);

    app->gui_context = std::make_unique<GuiContext>();
    // ImGui::GetIO needs a current ImGui context, so this comes after the GUI context is made.
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // the GUI's layout is not kept between runs
    io.LogFilename = nullptr;
    app->gui_fonts = add_gui_fonts(*io.Fonts, GUI_FONT_SIZE);
    // Hard edges: no feathering of shapes or lines.
    ImGuiStyle& style = ImGui::GetStyle();
    style.AntiAliasedLines = false;
    style.AntiAliasedLinesUseTex = false;
    style.AntiAliasedFill = false;

    app->gui_input_state = std::make_unique<GuiInputState>(window.get());
    // The GUI renderer gets the surface's frame latency (2 here) so its per-frame resources match
    // the number of frames in flight.
    auto renderer = GuiRenderer::create(app->device, app->queue, *format, app->surface_config.desired_maximum_frame_latency);
    if (!renderer) {
        log().error("{}", renderer.error().message());
        return std::unexpected(renderer.error());
    }
    app->gui_renderer = std::move(*renderer);

    app->display_scale = display_density_scale(window.get());
    auto [min_w, min_h] = minimum_window_size(app->display_scale);
    // The density-scaled minimum, rounded to whole window points for SDL.
    SDL_SetWindowMinimumSize(window.get(), static_cast<int>(std::lround(min_w)), static_cast<int>(std::lround(min_h)));

    // The first document is the one-layer document of DocumentState's defaults.
    app->recent_projects = RecentProjectsConfig::load();
    app->key_bindings = load_keybindings_config();
    app->settings = SettingsConfig::load();
    return app;
}

void TamskApp::resize(std::uint32_t width, std::uint32_t height) {
    // A zero side cannot be configured as a surface extent, so the request is refused and the
    // surface keeps its previous size.
    if (width == 0 || height == 0) {
        log().warn("Attempted to resize to invalid dimensions: {}x{}", width, height);
        return;
    }
    log().info("Resizing surface to: {}x{}", width, height);
    surface_config.width = width;
    surface_config.height = height;
    surface.configure(device, surface_config);
    // The density scale is read again after reconfiguring; the window's minimum size set at
    // creation is left as it was.
    display_scale = display_density_scale(window.get());
}
