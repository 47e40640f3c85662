/*
 * Turns each SDL window event into a Routing that says whether the GUI sees it, whether the GUI
 * keeps it, and which AppAction the application should run. route_window_event checks in a fixed
 * order. First, a key-down goes through keys_before_gui, which can take it away from the GUI
 * entirely. Next, claimed_by_gui tests the event against GuiClaims, which current_gui_claims reads
 * from ImGui's last pass. Otherwise application_action maps the event onto one of the route
 * structs. Mouse positions are scaled from points to physical pixels, while touches are placed
 * using the drawable size the caller passes in.
 */
#include "app/event_routing.h"

#include <cmath>

#include <imgui.h>
#include <imgui_internal.h>

// Each range maps by offset from its first key, so it relies on the matching KeyCode enumerators
// being consecutive and in SDL's order. For example, SDL_SCANCODE_C is SDL_SCANCODE_A + 2, which
// gives KeyA + 2.
std::optional<KeyCode> key_code_from_scancode(SDL_Scancode scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::KeyA) + (scancode - SDL_SCANCODE_A));
    }
    // SDL numbers the digit keys 1 to 9 and then 0, so Digit0 (and Numpad0 below) cannot sit in
    // these ranges and is mapped in the switch.
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Digit1) + (scancode - SDL_SCANCODE_1));
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F1) + (scancode - SDL_SCANCODE_F1));
    }
    // SDL does not number F13–F24 directly after F12, so they need a range of their own.
    if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::F13) + (scancode - SDL_SCANCODE_F13));
    }
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) {
        return static_cast<KeyCode>(static_cast<int>(KeyCode::Numpad1) + (scancode - SDL_SCANCODE_KP_1));
    }
    switch (scancode) {
        case SDL_SCANCODE_0: return KeyCode::Digit0;
        case SDL_SCANCODE_KP_0: return KeyCode::Numpad0;
        case SDL_SCANCODE_RETURN: return KeyCode::Enter;
        case SDL_SCANCODE_ESCAPE: return KeyCode::Escape;
        case SDL_SCANCODE_BACKSPACE: return KeyCode::Backspace;
        case SDL_SCANCODE_TAB: return KeyCode::Tab;
        case SDL_SCANCODE_SPACE: return KeyCode::Space;
        case SDL_SCANCODE_MINUS: return KeyCode::Minus;
        case SDL_SCANCODE_EQUALS: return KeyCode::Equal;
        case SDL_SCANCODE_LEFTBRACKET: return KeyCode::BracketLeft;
        case SDL_SCANCODE_RIGHTBRACKET: return KeyCode::BracketRight;
        // The key beside Enter is Backslash whether it says \| (ANSI) or #~ (ISO).
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSHASH: return KeyCode::Backslash;
        case SDL_SCANCODE_SEMICOLON: return KeyCode::Semicolon;
        case SDL_SCANCODE_APOSTROPHE: return KeyCode::Quote;
        case SDL_SCANCODE_GRAVE: return KeyCode::Backquote;
        case SDL_SCANCODE_COMMA: return KeyCode::Comma;
        case SDL_SCANCODE_PERIOD: return KeyCode::Period;
        case SDL_SCANCODE_SLASH: return KeyCode::Slash;
        case SDL_SCANCODE_CAPSLOCK: return KeyCode::CapsLock;
        case SDL_SCANCODE_PRINTSCREEN: return KeyCode::PrintScreen;
        case SDL_SCANCODE_SCROLLLOCK: return KeyCode::ScrollLock;
        case SDL_SCANCODE_PAUSE: return KeyCode::Pause;
        case SDL_SCANCODE_INSERT: return KeyCode::Insert;
        case SDL_SCANCODE_HOME: return KeyCode::Home;
        case SDL_SCANCODE_PAGEUP: return KeyCode::PageUp;
        case SDL_SCANCODE_DELETE: return KeyCode::Delete;
        case SDL_SCANCODE_END: return KeyCode::End;
        case SDL_SCANCODE_PAGEDOWN: return KeyCode::PageDown;
        case SDL_SCANCODE_RIGHT: return KeyCode::ArrowRight;
        case SDL_SCANCODE_LEFT: return KeyCode::ArrowLeft;
        case SDL_SCANCODE_DOWN: return KeyCode::ArrowDown;
        case SDL_SCANCODE_UP: return KeyCode::ArrowUp;
        case SDL_SCANCODE_NUMLOCKCLEAR: return KeyCode::NumLock;
        case SDL_SCANCODE_KP_DIVIDE: return KeyCode::NumpadDivide;
        case SDL_SCANCODE_KP_MULTIPLY: return KeyCode::NumpadMultiply;
        case SDL_SCANCODE_KP_MINUS: return KeyCode::NumpadSubtract;
        case SDL_SCANCODE_KP_PLUS: return KeyCode::NumpadAdd;
        case SDL_SCANCODE_KP_ENTER: return KeyCode::NumpadEnter;
        case SDL_SCANCODE_KP_PERIOD: return KeyCode::NumpadDecimal;
        case SDL_SCANCODE_KP_EQUALS: return KeyCode::NumpadEqual;
        case SDL_SCANCODE_KP_COMMA: return KeyCode::NumpadComma;
        case SDL_SCANCODE_KP_LEFTPAREN: return KeyCode::NumpadParenLeft;
        case SDL_SCANCODE_KP_RIGHTPAREN: return KeyCode::NumpadParenRight;
        case SDL_SCANCODE_KP_HASH: return KeyCode::NumpadHash;
        case SDL_SCANCODE_KP_BACKSPACE: return KeyCode::NumpadBackspace;
        case SDL_SCANCODE_KP_MEMSTORE: return KeyCode::NumpadMemoryStore;
        case SDL_SCANCODE_KP_MEMRECALL: return KeyCode::NumpadMemoryRecall;
        case SDL_SCANCODE_KP_MEMCLEAR: return KeyCode::NumpadMemoryClear;
        case SDL_SCANCODE_KP_MEMADD: return KeyCode::NumpadMemoryAdd;
        case SDL_SCANCODE_KP_MEMSUBTRACT: return KeyCode::NumpadMemorySubtract;
        case SDL_SCANCODE_KP_CLEAR: return KeyCode::NumpadClear;
        case SDL_SCANCODE_KP_CLEARENTRY: return KeyCode::NumpadClearEntry;
        case SDL_SCANCODE_NONUSBACKSLASH: return KeyCode::IntlBackslash;
        case SDL_SCANCODE_INTERNATIONAL1: return KeyCode::IntlRo;
        case SDL_SCANCODE_INTERNATIONAL2: return KeyCode::KanaMode;
        case SDL_SCANCODE_INTERNATIONAL3: return KeyCode::IntlYen;
        case SDL_SCANCODE_INTERNATIONAL4: return KeyCode::Convert;
        case SDL_SCANCODE_INTERNATIONAL5: return KeyCode::NonConvert;
        case SDL_SCANCODE_LANG1: return KeyCode::Lang1;
        case SDL_SCANCODE_LANG2: return KeyCode::Lang2;
        case SDL_SCANCODE_LANG3: return KeyCode::Lang3;
        case SDL_SCANCODE_LANG4: return KeyCode::Lang4;
        case SDL_SCANCODE_LANG5: return KeyCode::Lang5;
        case SDL_SCANCODE_APPLICATION: return KeyCode::ContextMenu;
        case SDL_SCANCODE_POWER: return KeyCode::Power;
        case SDL_SCANCODE_HELP: return KeyCode::Help;
        case SDL_SCANCODE_SELECT: return KeyCode::Select;
        case SDL_SCANCODE_CANCEL: return KeyCode::Abort;
        case SDL_SCANCODE_AGAIN: return KeyCode::Again;
        case SDL_SCANCODE_UNDO: return KeyCode::Undo;
        case SDL_SCANCODE_CUT: return KeyCode::Cut;
        case SDL_SCANCODE_COPY: return KeyCode::Copy;
        case SDL_SCANCODE_PASTE: return KeyCode::Paste;
        case SDL_SCANCODE_FIND: return KeyCode::Find;
        case SDL_SCANCODE_MUTE: return KeyCode::AudioVolumeMute;
        case SDL_SCANCODE_VOLUMEUP: return KeyCode::AudioVolumeUp;
        case SDL_SCANCODE_VOLUMEDOWN: return KeyCode::AudioVolumeDown;
        case SDL_SCANCODE_LCTRL: return KeyCode::ControlLeft;
        case SDL_SCANCODE_LSHIFT: return KeyCode::ShiftLeft;
        case SDL_SCANCODE_LALT: return KeyCode::AltLeft;
        case SDL_SCANCODE_LGUI: return KeyCode::MetaLeft;
        case SDL_SCANCODE_RCTRL: return KeyCode::ControlRight;
        case SDL_SCANCODE_RSHIFT: return KeyCode::ShiftRight;
        case SDL_SCANCODE_RALT: return KeyCode::AltRight;
        case SDL_SCANCODE_RGUI: return KeyCode::MetaRight;
        case SDL_SCANCODE_AUDIONEXT: return KeyCode::MediaTrackNext;
        case SDL_SCANCODE_AUDIOPREV: return KeyCode::MediaTrackPrevious;
        case SDL_SCANCODE_AUDIOSTOP: return KeyCode::MediaStop;
        case SDL_SCANCODE_AUDIOPLAY: return KeyCode::MediaPlayPause;
        case SDL_SCANCODE_MEDIASELECT: return KeyCode::MediaSelect;
        case SDL_SCANCODE_MAIL: return KeyCode::LaunchMail;
        case SDL_SCANCODE_COMPUTER: return KeyCode::LaunchApp1;
        case SDL_SCANCODE_CALCULATOR: return KeyCode::LaunchApp2;
        case SDL_SCANCODE_AC_SEARCH: return KeyCode::BrowserSearch;
        case SDL_SCANCODE_AC_HOME: return KeyCode::BrowserHome;
        case SDL_SCANCODE_AC_BACK: return KeyCode::BrowserBack;
        case SDL_SCANCODE_AC_FORWARD: return KeyCode::BrowserForward;
        case SDL_SCANCODE_AC_STOP: return KeyCode::BrowserStop;
        case SDL_SCANCODE_AC_REFRESH: return KeyCode::BrowserRefresh;
        case SDL_SCANCODE_AC_BOOKMARKS: return KeyCode::BrowserFavorites;
        case SDL_SCANCODE_EJECT: return KeyCode::Eject;
        case SDL_SCANCODE_SLEEP: return KeyCode::Sleep;
        // Keys without a KeyCode give nothing, so route_window_event skips keys_before_gui for
        // them and application_action turns them into Nothing.
        default: return std::nullopt;
    }
}

KeyModifiers modifiers_from_sdl(std::uint16_t mod) {
    // SDL's KMOD_CTRL, KMOD_SHIFT, KMOD_ALT and KMOD_GUI each cover both the left and right keys,
    // so either side sets the flag.
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

float wheel_zoom_delta(WheelDelta delta) {
    // Pixel deltas are scaled so that 120 pixels gives a step of 1.2, while 2 lines give 2.0.
    // application_action passes only Line.
    return delta.unit == WheelDelta::Unit::Pixel ? static_cast<float>(delta.y) * 0.01f : static_cast<float>(delta.y);
}

GuiClaims current_gui_claims() {
    const ImGuiIO& io = ImGui::GetIO();
    bool held_from_gui = false;
    // Sets the flag when any held button was pressed while ImGui owned the mouse, so a drag that
    // starts on a widget and then leaves it still counts as the GUI's.
    for (int i = 0; i < IM_ARRAYSIZE(io.MouseDown); ++i) held_from_gui |= io.MouseDown[i] && io.MouseDownOwned[i];
    // An open pop-up (the colour picker, a drop-down list, a menu) has the keyboard: its Escape
    // closes it and must not also quit.
    const bool popup_open = GImGui->OpenPopupStack.Size > 0;
    // pointer_in_use is the held flag alone, so motion is kept for the GUI only during such a
    // drag, not on mere hover.
    return {io.WantCaptureKeyboard || popup_open, io.WantCaptureMouse, held_from_gui};
}

namespace {

bool is_arrow(KeyCode key) {
    return key == KeyCode::ArrowUp || key == KeyCode::ArrowDown || key == KeyCode::ArrowLeft || key == KeyCode::ArrowRight;
}

// The GUI (Command) modifier is left out of the combo, so binding lookups match whether or not it
// is held.
KeyCombo combo_of(KeyCode key, KeyModifiers m) { return {m.ctrl, m.shift, m.alt, key}; }

// Brush-size keys and the editor's arrow capture, before the GUI sees the key.
std::optional<AppAction> keys_before_gui(KeyCode key, const RoutingState& state) {
    // This runs before claimed_by_gui, so arrows reach the capture even while a widget has
    // keyboard focus. With no action waiting, the arrow is still consumed, as a CaptureBinding
    // with an empty combo.
    if (state.capturing_key && is_arrow(key)) {
        if (!state.capture_action) return route::CaptureBinding{std::nullopt};
        return route::CaptureBinding{combo_of(key, state.modifiers)};
    }
    if (state.key_bindings) {
        // Only the two brush-size actions skip the GUI. Every other bound key goes through the
        // normal claim check below.
        auto found = state.key_bindings->combos.find(combo_of(key, state.modifiers));
        if (found != state.key_bindings->combos.end() &&
            (found->second == Action::IncreaseBrushSize || found->second == Action::DecreaseBrushSize)) {
            return route::Shortcut{key};
        }
    }
    return std::nullopt;
}

bool claimed_by_gui(const SDL_Event& e, const GuiClaims& claims) {
    switch (e.type) {
        case SDL_KEYDOWN:
        // Tab is always claimed, even when no widget has focus. It reaches the application only if
        // keys_before_gui catches it first as a brush-size binding.
        case SDL_KEYUP: return claims.wants_keyboard || e.key.keysym.sym == SDLK_TAB;
        case SDL_TEXTINPUT:
        case SDL_TEXTEDITING: return claims.wants_keyboard;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
        case SDL_MOUSEWHEEL:
        case SDL_FINGERDOWN:
        case SDL_FINGERUP:
        // Presses, wheel and finger events belong to the GUI whenever ImGui wants the mouse, which
        // also covers the pointer resting over a GUI area.
        case SDL_MULTIGESTURE: return claims.wants_pointer;
        case SDL_MOUSEMOTION:
        // Motion over a panel still reaches the application. It is held back only while a press
        // that began in the GUI continues.
        case SDL_FINGERMOTION: return claims.pointer_in_use;
        default: return false;
    }
}

// SDL reports a pressure of exactly 1 for touch screens that measure none (X11, Wayland,
// Windows): that is no force reading, not a full press, which palm rejection would refuse.
std::optional<double> touch_force(float pressure) {
    // For example, a reading of 0.4 is kept as 0.4, while exactly 1.0 becomes no force at all.
    if (pressure == 1.0f) return std::nullopt;
    return static_cast<double>(pressure);
}

MouseButton mouse_button(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButton::Left;
        case SDL_BUTTON_RIGHT: return MouseButton::Right;
        case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
        case SDL_BUTTON_X1: return MouseButton::Back;
        case SDL_BUTTON_X2: return MouseButton::Forward;
        // Buttons past X2 become Other rather than being dropped.
        default: return MouseButton::Other;
    }
}

AppAction application_action(const SDL_Event& e, const RoutingState& state, std::uint32_t width, std::uint32_t height) {
    // Mouse positions arrive in window points and are scaled here, so 100 points at 2.0 pixels per
    // point become 200 pixels. Touches do not use this scale.
    const double ppp = state.pixels_per_point;
    switch (e.type) {
        case SDL_QUIT: return route::CloseRequested{};
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                // The size comes from the drawable size the caller passes in, not from the event's
                // own fields, so it is in physical pixels.
                case SDL_WINDOWEVENT_SIZE_CHANGED: return route::Resize{width, height};
                case SDL_WINDOWEVENT_CLOSE: return route::CloseRequested{};
                case SDL_WINDOWEVENT_DISPLAY_CHANGED: return route::ScaleChanged{};
                case SDL_WINDOWEVENT_FOCUS_LOST: return route::FocusLost{};
                default: return route::Nothing{};
            }
        case SDL_KEYDOWN: {
            auto key = key_code_from_scancode(e.key.keysym.scancode);
            if (!key) return route::Nothing{};
            // While the editor waits for a key, the Quit key is being bound, not run.
            if (!state.capturing_key && state.key_bindings &&
                action_for_key(*state.key_bindings, *key, state.modifiers) == Action::Quit) {
                // The Quit binding acts like closing the window; every other key, bound or not,
                // goes out as a Shortcut.
                return route::CloseRequested{};
            }
            return route::Shortcut{*key};
        }
        // Touches reach the canvas as touches; SDL's mouse copies of them are for the GUI only.
        case SDL_MOUSEMOTION:
            if (e.motion.which == SDL_TOUCH_MOUSEID) return route::Nothing{};
            return route::PointerMove{e.motion.x * ppp, e.motion.y * ppp};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID) return route::Nothing{};
            return route::Mouse{e.type == SDL_MOUSEBUTTONDOWN ? ElementState::Pressed : ElementState::Released,
                                mouse_button(e.button.button)};
        case SDL_MOUSEWHEEL: {
            if (e.wheel.which == SDL_TOUCH_MOUSEID) return route::Nothing{};
            // SDL reports wheel steps, fractional on smooth devices.
            double y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -e.wheel.preciseY : e.wheel.preciseY;
            // A flipped wheel reports 1.0 as -1.0, so the zoom direction follows the user's scroll
            // setting. Passing Line makes wheel_zoom_delta return the value unchanged.
            return route::Zoom{wheel_zoom_delta({WheelDelta::Unit::Line, y})};
        }
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // FINGERUP maps to Ended; this routing never produces Cancelled.
            TouchPhase phase = e.type == SDL_FINGERDOWN     ? TouchPhase::Started
                               : e.type == SDL_FINGERMOTION ? TouchPhase::Moved
                                                            : TouchPhase::Ended;
            // SDL gives finger positions normalised to 0–1, so they are multiplied by the drawable
            // size: x 0.5 on a 1920-pixel-wide drawable becomes 960.
            return route::Touch{{phase, static_cast<std::uint64_t>(e.tfinger.fingerId), e.tfinger.x * double(width),
                                 e.tfinger.y * double(height), touch_force(e.tfinger.pressure)}};
        }
        default: return route::Nothing{};
    }
}

}  // namespace

// The result has three outcomes. An early key returns {false, false, action}, so the GUI never
// sees it. A claimed event returns {true, true, Nothing}, so only the GUI acts. Anything else
// returns {true, false, action}, so the GUI sees it and the application acts on it too.
Routing route_window_event(const SDL_Event& event, const RoutingState& state, const GuiClaims& claims,
                           std::uint32_t drawable_width, std::uint32_t drawable_height) {
    if (event.type == SDL_KEYDOWN) {
        if (auto key = key_code_from_scancode(event.key.keysym.scancode)) {
            if (auto early = keys_before_gui(*key, state)) return {false, false, *early};
        }
    }
    // The claims describe the GUI's previous pass, so they reflect where the GUI stood before this
    // event.
    if (claimed_by_gui(event, claims)) return {true, true, route::Nothing{}};
    return {true, false, application_action(event, state, drawable_width, drawable_height)};
}
