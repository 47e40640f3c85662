/*
 * Drives the application from SDL. create_event_loop picks the video drivers and starts SDL.
 * run_event_loop calls resumed once to build the window and the TamskApp, then feeds every polled
 * event to handle_event and renders through redraw. handle_event routes each event to ImGui, to
 * apply, or to both, and apply dispatches the routed action to TamskApp. A failure before the app
 * exists goes to fatal_stop, which ends the loop; once set, redraw_requested_ never goes back to
 * false, so frames render continuously.
 */
#include "app/app_handler.h"

#include <cstdlib>
#include <string_view>
#include <thread>
#include <type_traits>

#include <SDL_vulkan.h>
#include <imgui_impl_sdl2.h>

#include "app/window_icon.h"
#include "auto_update.h"
#include "platform/display_env.h"
#include "crash_hook.h"
#include "platform/logging.h"
#include "ui/keybindings_editor.h"

namespace {

spdlog::logger& log() { return logging::logger("tamsk"); }

// Points from the window's edge within which a press resizes the borderless window.
constexpr int RESIZE_BORDER = 6;

// Corners are tested first, so a point inside both a top or bottom band and a side band resizes
// diagonally. In a 1280x720 window, (3, 3) is top-left, and (640, 716) is bottom because 716 >=
// 714.
SDL_HitTestResult hit_test(SDL_Window* window, const SDL_Point* p, void*) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    const bool left = p->x < RESIZE_BORDER, right = p->x >= w - RESIZE_BORDER;
    const bool top = p->y < RESIZE_BORDER, bottom = p->y >= h - RESIZE_BORDER;
    if (top && left) return SDL_HITTEST_RESIZE_TOPLEFT;
    if (top && right) return SDL_HITTEST_RESIZE_TOPRIGHT;
    if (bottom && left) return SDL_HITTEST_RESIZE_BOTTOMLEFT;
    if (bottom && right) return SDL_HITTEST_RESIZE_BOTTOMRIGHT;
    if (top) return SDL_HITTEST_RESIZE_TOP;
    if (bottom) return SDL_HITTEST_RESIZE_BOTTOM;
    if (left) return SDL_HITTEST_RESIZE_LEFT;
    if (right) return SDL_HITTEST_RESIZE_RIGHT;
    return SDL_HITTEST_NORMAL;
}

// A negative size is clamped to 0 before the unsigned cast, which would otherwise wrap to a huge
// value.
std::pair<std::uint32_t, std::uint32_t> drawable_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(window, &w, &h);
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

// This is drawable pixels over window points: 2560 pixels over 1280 points gives 2.0. It falls
// back to 1.0 when either width is zero.
double pixels_per_point(SDL_Window* window) {
    int points = 0, unused = 0;
    SDL_GetWindowSize(window, &points, &unused);
    auto [pixels, _] = drawable_size(window);
    return points > 0 && pixels > 0 ? static_cast<double>(pixels) / points : 1.0;
}

// The window systems the environment names a display for, in SDL's order of preference. SDL
// would otherwise go on to its off-screen driver, where no window can be shown, and probe a
// Wayland socket nobody named. Without any display X11 is asked, so the failure is the windowing
// library's own.
std::string video_drivers_with_a_display() {
    const bool wayland = platform::wayland_display_named();
    const bool x11 = platform::x11_display_named();
    std::string drivers;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string_view name = SDL_GetVideoDriver(i);
        // Only the wayland and x11 drivers are kept, in SDL's order, and each only when its
        // display is named. With both named and wayland listed first, the result is "wayland,x11".
        if ((name == "wayland" && wayland) || (name == "x11" && x11))
            drivers += (drivers.empty() ? "" : ",") + std::string(name);
    }
    return drivers.empty() ? "x11" : drivers;
}

}  // namespace

Result<> create_event_loop() {
    // A driver the user names is theirs to choose, the off-screen one included.
    const char* chosen = std::getenv("SDL_VIDEODRIVER");
    // The hint is set only when SDL_VIDEODRIVER is unset or empty.
    if (!chosen || !*chosen) SDL_SetHint(SDL_HINT_VIDEODRIVER, video_drivers_with_a_display().c_str());
    // SDL_Init returns nonzero on failure, and SDL_GetError then holds the windowing library's
    // text.
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("Failed to create event loop: {}", SDL_GetError());
    return {};
}

// Only the message and the exit flag are set; run_event_loop sees the flag and stops before any
// further event or frame.
void AppHandler::fatal_stop(std::string message) {
    fatal_ = std::move(message);
    exit_requested_ = true;
}

void AppHandler::resumed() {
    // A later resume keeps the app already built.
    if (app) return;
    // Without an icon, the window is still made; only SDL_SetWindowIcon is skipped.
    std::optional<platform::RgbaImage> icon = load_window_icon();
    SDL_Window* raw = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, WINDOW_WIDTH,
                                       WINDOW_HEIGHT,
                                       SDL_WINDOW_VULKAN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_BORDERLESS |
                                           SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_SHOWN);
    if (!raw) {
        std::string why = SDL_GetError();
        log().error("Failed to create window: {}", why);
        fatal_stop(fmt::format("Failed to create window: {}", why));
        return;
    }
    // From here SDL_DestroyWindow runs when the last shared owner releases the window. One copy
    // goes to TamskApp::create, so a failed build can still free it.
    std::shared_ptr<SDL_Window> window(raw, SDL_DestroyWindow);
    if (icon) {
        if (SdlSurfacePtr surface = make_window_icon_surface(*icon)) SDL_SetWindowIcon(raw, surface.get());
    }
    SDL_SetWindowMinimumSize(raw, WINDOW_MIN_WIDTH, WINDOW_MIN_HEIGHT);
    // Without a system frame the window still resizes from its edges.
    SDL_SetWindowHitTest(raw, hit_test, nullptr);
    log().info("Window created successfully");

    // This is the size in pixels, which can exceed 1280x720 on a high-density display. It is the
    // same size that app->resize receives before the first frame.
    auto [width, height] = drawable_size(raw);
    log().info("Initial window size: {}x{}", width, height);

    auto built = TamskApp::create(window);
    if (!built) {
        log().error("Failed to initialize application state: {}", built.error().message());
        fatal_stop(fmt::format("Failed to initialize application: {}", built.error().message()));
        return;
    }
    log().info("Application state initialized successfully");
    app = std::move(*built);
    app->resize(width, height);
    redraw_requested_ = true;

    try {
        // The update check runs detached and guarded. std::thread throws system_error when no
        // thread can start, and the app then goes on without the check.
        std::thread([] { crash::run_guarded(startup_update_check); }).detach();
    } catch (const std::system_error& e) {
        log().warn("Failed to start the update check: {}", e.what());
    }
}

void AppHandler::handle_event(const SDL_Event& event) {
    if (!app) return;
    // Modifiers are updated from each key event before routing, so the route sees the state this
    // key makes.
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) app->modifiers = modifiers_from_sdl(event.key.keysym.mod);

    // The routing state is rebuilt for every event, so key capture and the pixel ratio are
    // current.
    RoutingState state{&app->key_bindings, app->modifiers, app->capturing_key, app->capture_action,
                       pixels_per_point(app->window.get())};
    auto [width, height] = drawable_size(app->window.get());
    Routing routing = route_window_event(event, state, current_gui_claims(), width, height);
    // to_gui and gui_claimed are separate, so one event can reach ImGui and the app both. It is
    // withheld from the app only when the GUI claims it.
    if (routing.to_gui) ImGui_ImplSDL2_ProcessEvent(&event);
    if (!routing.gui_claimed) apply(routing.action);
    redraw_requested_ = true;
}

void AppHandler::apply(const AppAction& action) {
    TamskApp& a = *app;
    std::visit(
        [&](const auto& act) {
            using T = std::decay_t<decltype(act)>;
            if constexpr (std::is_same_v<T, route::CaptureBinding>) {
                // With no combo, or with no action being captured, nothing happens and capture
                // stays on.
                if (!act.combo || !a.capture_action) return;
                set_key_binding(a.key_bindings, *a.capture_action, *act.combo);
                // A failed save keeps the binding in memory, without a message.
                (void)save_keybindings_config(a.key_bindings.config);
                // Capture ends only after the binding is set and its save attempted.
                end_key_capture(a.capturing_key, a.capture_action, a.capture_text);
            } else if constexpr (std::is_same_v<T, route::Shortcut>) {
                a.handle_shortcut(act.key);
            } else if constexpr (std::is_same_v<T, route::Resize>) {
                a.resize(act.width, act.height);
            } else if constexpr (std::is_same_v<T, route::CloseRequested>) {
                a.ask_before_losing_work(PromptIntent::Quit);
            } else if constexpr (std::is_same_v<T, route::PointerMove>) {
                a.handle_pointer_move(act.x, act.y);
            } else if constexpr (std::is_same_v<T, route::Mouse>) {
                a.handle_mouse_button(act.state, act.button);
            } else if constexpr (std::is_same_v<T, route::Zoom>) {
                a.zoom_at_cursor(act.delta);
            } else if constexpr (std::is_same_v<T, route::Touch>) {
                a.handle_touch(act.event);
            } else if constexpr (std::is_same_v<T, route::ScaleChanged>) {
                a.display_scale = display_density_scale(a.window.get());
            } else if constexpr (std::is_same_v<T, route::FocusLost>) {
                a.handle_focus_lost();
            }
        },
        action);
}

void AppHandler::redraw() {
    if (!app) return;
    // The minimised check comes before render, so no frame is attempted on a surface without area.
    if (SDL_GetWindowFlags(app->window.get()) & SDL_WINDOW_MINIMIZED) {
        // Nothing shows while minimised, and a surface without area would fail every frame and
        // fill the log; the loop idles instead of spinning.
        SDL_Delay(10);
    } else if (auto r = app->render(); !r) {
        log().error("Render error: {}", r.error().message());
    }
    // The quit check follows the frame, so the frame of this request is still drawn.
    if (app->quit_requested()) {
        log().info("Application quit requested");
        exit_requested_ = true;
    }
    redraw_requested_ = true;
}

void run_event_loop(AppHandler& handler) {
    handler.resumed();
    SDL_Event event;
    while (!handler.exit_requested()) {
        while (!handler.exit_requested() && SDL_PollEvent(&event)) handler.handle_event(event);
        if (!handler.exit_requested() && handler.redraw_requested()) handler.redraw();
    }
}
