#pragma once
// Where a window event goes: the keys handled before the GUI, the GUI's claim, and the
// application handler of an unclaimed event. Pure rules, so they can be checked on synthetic
// events; AppHandler carries the outcome out.
#include <cstdint>
#include <optional>
#include <variant>

#include <SDL.h>

#include "keybindings.h"

// The physical key of a scancode, by its KeyboardEvent.code name; none for keys without one.
std::optional<KeyCode> key_code_from_scancode(SDL_Scancode scancode);
// Control, Shift, Alt and Command (the GUI key) as SDL reports them.
KeyModifiers modifiers_from_sdl(std::uint16_t mod);

enum class ElementState { Pressed, Released };
enum class MouseButton { Left, Right, Middle, Back, Forward, Other };
enum class TouchPhase { Started, Moved, Ended, Cancelled };

// A touch as the window reports it, in physical window pixels.
struct TouchEvent {
    TouchPhase phase = TouchPhase::Started;
    std::uint64_t id = 0;
    double x = 0, y = 0;
    std::optional<double> force;
};

// A wheel step count, or a distance in pixels from devices that scroll smoothly.
struct WheelDelta {
    enum class Unit { Line, Pixel } unit = Unit::Line;
    double y = 0;
};
// The zoom step of a wheel movement: lines as they are, pixels × 0.01.
float wheel_zoom_delta(WheelDelta delta);

// The GUI's wishes as its last pass left them.
struct GuiClaims {
    bool wants_keyboard = false;  // a widget has keyboard focus
    bool wants_pointer = false;   // a widget is pressed or dragged, or the pointer is over a GUI area
    bool pointer_in_use = false;  // a press that began on the GUI is still held
};
GuiClaims current_gui_claims();

// What the routing needs of the application state.
struct RoutingState {
    const KeyBindings* key_bindings = nullptr;
    KeyModifiers modifiers;
    bool capturing_key = false;
    std::optional<Action> capture_action;
    double pixels_per_point = 1.0;  // window points to physical pixels
};

namespace route {
struct Nothing {};
struct CaptureBinding {  // the Keybindings Editor takes an arrow key
    std::optional<KeyCombo> combo;  // none when no action waits for it
};
struct Shortcut {
    KeyCode key;
};
struct Resize {
    std::uint32_t width, height;
};
struct CloseRequested {};
struct PointerMove {
    double x, y;
};
struct Mouse {
    ElementState state;
    MouseButton button;
};
struct Zoom {
    float delta;
};
struct Touch {
    TouchEvent event;
};
struct ScaleChanged {};
struct FocusLost {};
}  // namespace route

using AppAction = std::variant<route::Nothing, route::CaptureBinding, route::Shortcut, route::Resize,
                               route::CloseRequested, route::PointerMove, route::Mouse, route::Zoom, route::Touch,
                               route::ScaleChanged, route::FocusLost>;

struct Routing {
    bool to_gui = false;       // the GUI's translation sees the event
    bool gui_claimed = false;  // and keeps it
    AppAction action;          // what the application does with it
};

// The drawable size (physical pixels) sizes resizes and places touches, which SDL reports normalised.
Routing route_window_event(const SDL_Event& event, const RoutingState& state, const GuiClaims& claims,
                           std::uint32_t drawable_width, std::uint32_t drawable_height);
