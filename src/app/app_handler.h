#pragma once
// The event-loop handler: builds the window and the application state on the first resume,
// routes every window event, renders a frame for every redraw request and ends the loop when
// the application quits.
#include <memory>
#include <optional>
#include <string>

#include <SDL.h>

#include "app/tamsk_app.h"
#include "error.h"

inline constexpr const char* WINDOW_TITLE = "Tamsk - Vector Brush App";
inline constexpr int WINDOW_WIDTH = 1280;
inline constexpr int WINDOW_HEIGHT = 720;
inline constexpr int WINDOW_MIN_WIDTH = 800;
inline constexpr int WINDOW_MIN_HEIGHT = 600;

class AppHandler {
public:
    // The first resume: the window, then the state. A failure is a fatal stop.
    void resumed();
    void handle_event(const SDL_Event& event);
    // The redraw request: one frame, then the quit check.
    void redraw();

    bool redraw_requested() const { return redraw_requested_; }
    bool exit_requested() const { return exit_requested_; }
    // The message of a fatal stop, for standard error.
    const std::optional<std::string>& fatal_message() const { return fatal_; }

    std::unique_ptr<TamskApp> app;

private:
    void fatal_stop(std::string message);
    void apply(const AppAction& action);

    bool redraw_requested_ = false;
    bool exit_requested_ = false;
    std::optional<std::string> fatal_;
};

// The window system's event loop, on a display the environment names; the error is the fatal
// message, "Failed to create event loop: " and the windowing library's text.
Result<> create_event_loop();
// Runs the loop with continuous polling until the handler asks it to exit.
void run_event_loop(AppHandler& handler);
