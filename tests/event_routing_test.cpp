// Window events on their way: before the GUI, the GUI's claim, and the application's handler.
#include <set>

#include <gtest/gtest.h>

#include "app/app_handler.h"
#include "app/event_routing.h"

namespace {

// Builds a zeroed key-down event with only the scancode and keycode set; `sym` stays unknown
// unless given. Test B below still yields KeyB, so routing takes the key from the scancode.
SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode sym = SDLK_UNKNOWN) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = sym;
    return e;
}

// Sets the button and also the position 10, 20. Each caller picks the event type, and the position
// feeds the pixel-scaling checks below.
SDL_Event mouse(Uint32 type) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.motion.x = 10;
    e.motion.y = 20;
    return e;
}

struct Routed : ::testing::Test {
    // Bindings start at the defaults. `state` points at this member, so a test that rebinds it
    // with `set_key_binding` changes what `route` sees.
    KeyBindings bindings{default_key_bindings(), build_key_bindings(default_key_bindings())};
    // No modifiers held, not capturing a key, no action to capture, and one pixel per point:
    // positions pass through unscaled.
    RoutingState state{&bindings, {}, false, std::nullopt, 1.0};
    GuiClaims claims;

    // A window of 1280 by 720 pixels; touch positions are fractions of this size.
    Routing route(const SDL_Event& e) { return route_window_event(e, state, claims, 1280, 720); }
};

template <typename T>
const T* as(const Routing& r) {
    // Null when the routing holds another alternative, so `ASSERT_TRUE` on it checks the kind of
    // action.
    return std::get_if<T>(&r.action);
}

// With no application state behind it, the handler drops key and mouse events and asks for neither
// a redraw nor an exit.
TEST(AppHandlerWithoutState, EventsAreDroppedWithoutARedraw) {
    AppHandler handler;
    for (SDL_Event e : {key_down(SDL_SCANCODE_ESCAPE), mouse(SDL_MOUSEBUTTONDOWN), mouse(SDL_MOUSEMOTION)}) {
        handler.handle_event(e);
    }
    EXPECT_FALSE(handler.redraw_requested());
    EXPECT_FALSE(handler.exit_requested());
}

TEST_F(Routed, BrushSizeKeysGoFirstEvenWhileATextFieldHasFocus) {
    claims.wants_keyboard = true;
    // Up and Down are taken before the GUI is asked, so a focused text field does not swallow
    // them.
    for (auto [scancode, key] : {std::pair{SDL_SCANCODE_UP, KeyCode::ArrowUp}, {SDL_SCANCODE_DOWN, KeyCode::ArrowDown}}) {
        Routing r = route(key_down(scancode));
        EXPECT_FALSE(r.to_gui);  // the text field never sees it
        ASSERT_TRUE(as<route::Shortcut>(r));
        EXPECT_EQ(as<route::Shortcut>(r)->key, key);
    }
    // Any other binding waits while the field has focus.
    state.modifiers.ctrl = true;
    // Ctrl+Z is bound, but with keyboard focus wanted it goes to the GUI, which claims it.
    Routing undo = route(key_down(SDL_SCANCODE_Z));
    EXPECT_TRUE(undo.to_gui);
    EXPECT_TRUE(undo.gui_claimed);
}

TEST_F(Routed, BrushSizeKeysNeedTheirExactModifiers) {
    state.modifiers.shift = true;
    // Shift+Up is not the exact brush-size combination. It goes to the GUI first and still becomes
    // a shortcut, because the GUI has not claimed the keyboard.
    Routing r = route(key_down(SDL_SCANCODE_UP));
    EXPECT_TRUE(r.to_gui);
    ASSERT_TRUE(as<route::Shortcut>(r));  // reaches the shortcuts through the normal path
}

TEST_F(Routed, TabNeverReachesTheShortcuts) {
    // Tab is bound here on purpose: even bound, it only goes to the GUI.
    set_key_binding(bindings, Action::SelectBrushTool, {false, false, false, KeyCode::Tab});
    Routing r = route(key_down(SDL_SCANCODE_TAB, SDLK_TAB));
    EXPECT_TRUE(r.to_gui);
    EXPECT_TRUE(r.gui_claimed);
    EXPECT_TRUE(as<route::Nothing>(r));
}

TEST_F(Routed, QuitKeyIsACloseRequestOtherKeysAreShortcuts) {
    EXPECT_TRUE(as<route::CloseRequested>(route(key_down(SDL_SCANCODE_ESCAPE))));
    Routing b = route(key_down(SDL_SCANCODE_B));
    ASSERT_TRUE(as<route::Shortcut>(b));
    EXPECT_EQ(as<route::Shortcut>(b)->key, KeyCode::KeyB);
    SDL_Event up = key_down(SDL_SCANCODE_B);
    up.type = SDL_KEYUP;
    // Key releases route to nothing.
    EXPECT_TRUE(as<route::Nothing>(route(up)));
}

TEST_F(Routed, ArrowCaptureBindsWithControlAndWithoutCommand) {
    state.capturing_key = true;
    state.capture_action = Action::Undo;
    // Modifier order is Control, Shift, Alt, Command, as in `modifiers_from_sdl`. The captured
    // combination keeps the first three and drops Command.
    state.modifiers = {true, false, false, true};  // Control and Command held
    Routing r = route(key_down(SDL_SCANCODE_UP));
    EXPECT_FALSE(r.to_gui);
    ASSERT_TRUE(as<route::CaptureBinding>(r));
    EXPECT_EQ(as<route::CaptureBinding>(r)->combo, (KeyCombo{true, false, false, KeyCode::ArrowUp}));

    // With no action to bind, the capture still ends, but with no combination.
    state.capture_action.reset();
    Routing none = route(key_down(SDL_SCANCODE_LEFT));
    ASSERT_TRUE(as<route::CaptureBinding>(none));
    EXPECT_FALSE(as<route::CaptureBinding>(none)->combo);
}

TEST_F(Routed, QuitKeyIsNotRunWhileTheEditorWaitsForAKey) {
    state.capturing_key = true;
    state.capture_action = Action::Undo;
    Routing r = route(key_down(SDL_SCANCODE_ESCAPE));
    EXPECT_TRUE(r.to_gui);  // the editor binds it
    EXPECT_FALSE(as<route::CloseRequested>(r));
}

TEST(WheelDelta, PixelsCountAHundredthOfALine) {
    // 120 pixels equal 1.2 lines, so a pixel delta counts one hundredth of a line.
    EXPECT_FLOAT_EQ(wheel_zoom_delta({WheelDelta::Unit::Pixel, 120}), wheel_zoom_delta({WheelDelta::Unit::Line, 1.2}));
    EXPECT_FLOAT_EQ(wheel_zoom_delta({WheelDelta::Unit::Line, -2}), -2.0f);
}

TEST_F(Routed, WheelStepsZoomUnchanged) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.preciseY = 1.5f;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    ASSERT_TRUE(as<route::Zoom>(route(e)));
    EXPECT_FLOAT_EQ(as<route::Zoom>(route(e))->delta, 1.5f);
    // A flipped wheel negates the delta: 1.5 becomes -1.5.
    e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
    EXPECT_FLOAT_EQ(as<route::Zoom>(route(e))->delta, -1.5f);
}

TEST_F(Routed, PointerClaims) {
    // A stroke begun on the canvas and dragged over a window keeps its motion and its release.
    claims = {false, false, false};
    ASSERT_TRUE(as<route::PointerMove>(route(mouse(SDL_MOUSEMOTION))));
    EXPECT_EQ(as<route::PointerMove>(route(mouse(SDL_MOUSEMOTION)))->x, 10.0);
    // The release is routed as a button event, not a move.
    EXPECT_TRUE(as<route::Mouse>(route(mouse(SDL_MOUSEBUTTONUP))));

    // Over a GUI window with no button held, presses go to the GUI but motion still reaches the canvas.
    claims = {false, true, false};
    EXPECT_TRUE(route(mouse(SDL_MOUSEBUTTONDOWN)).gui_claimed);
    EXPECT_TRUE(as<route::PointerMove>(route(mouse(SDL_MOUSEMOTION))));

    // A widget being dragged keeps the motion too.
    claims = {false, true, true};
    EXPECT_TRUE(route(mouse(SDL_MOUSEMOTION)).gui_claimed);
}

TEST_F(Routed, PositionsAreInPhysicalPixels) {
    state.pixels_per_point = 2.0;
    Routing moved = route(mouse(SDL_MOUSEMOTION));
    auto* move = as<route::PointerMove>(moved);
    ASSERT_TRUE(move);
    // Mouse positions are scaled by pixels per point: 10 × 2 = 20 and 20 × 2 = 40.
    EXPECT_EQ(move->x, 20.0);
    EXPECT_EQ(move->y, 40.0);

    SDL_Event touch{};
    touch.type = SDL_FINGERDOWN;
    touch.tfinger.fingerId = 7;
    touch.tfinger.x = 0.5f;
    touch.tfinger.y = 0.25f;
    Routing touched = route(touch);
    auto* t = as<route::Touch>(touched);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->event.phase, TouchPhase::Started);
    EXPECT_EQ(t->event.id, 7u);
    // Touch positions are fractions of the window, unaffected by the scale: 0.5 × 1280 = 640 and
    // 0.25 × 720 = 180.
    EXPECT_EQ(t->event.x, 640.0);
    EXPECT_EQ(t->event.y, 180.0);
}

TEST(KeyMapping, EveryScancodeWithACodeNameMapsToItsOwnKey) {
    std::set<KeyCode> seen;
    for (int s = 0; s < SDL_NUM_SCANCODES; ++s) {
        auto key = key_code_from_scancode(static_cast<SDL_Scancode>(s));
        // ISO keyboards send NONUSHASH for the key ANSI ones call backslash: the same position.
        if (!key || s == SDL_SCANCODE_NONUSHASH) continue;
        // Checks that no two scancodes share a key.
        EXPECT_TRUE(seen.insert(*key).second) << "scancode " << s << " repeats " << key_code_name(*key);
    }
    struct Case {
        SDL_Scancode scancode;
        const char* name;
    } cases[] = {{SDL_SCANCODE_A, "KeyA"},         {SDL_SCANCODE_Z, "KeyZ"},       {SDL_SCANCODE_0, "Digit0"},
                 {SDL_SCANCODE_9, "Digit9"},       {SDL_SCANCODE_F12, "F12"},      {SDL_SCANCODE_F24, "F24"},
                 {SDL_SCANCODE_KP_0, "Numpad0"},   {SDL_SCANCODE_KP_7, "Numpad7"}, {SDL_SCANCODE_RETURN, "Enter"},
                 {SDL_SCANCODE_GRAVE, "Backquote"}, {SDL_SCANCODE_LGUI, "MetaLeft"}, {SDL_SCANCODE_APOSTROPHE, "Quote"}};
    // Spot-checks the names of letters, digits, function keys, keypad keys and punctuation.
    for (auto c : cases) {
        auto key = key_code_from_scancode(c.scancode);
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key_code_name(*key), c.name);
    }
    // The unknown scancode maps to no key.
    EXPECT_FALSE(key_code_from_scancode(SDL_SCANCODE_UNKNOWN));
}

TEST(KeyMapping, ModifiersOneToOne) {
    // Left and right variants fold into one flag each.
    EXPECT_EQ(modifiers_from_sdl(KMOD_LCTRL | KMOD_RGUI), (KeyModifiers{true, false, false, true}));
    // Num Lock has no flag of its own and is dropped.
    EXPECT_EQ(modifiers_from_sdl(KMOD_RSHIFT | KMOD_LALT | KMOD_NUM), (KeyModifiers{false, true, true, false}));
    EXPECT_EQ(modifiers_from_sdl(KMOD_NONE), KeyModifiers{});
}

}  // namespace
