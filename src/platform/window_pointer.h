#pragma once
// The pointer's position over a window as the window system knows it now.
#include <array>
#include <optional>

#include <SDL.h>

namespace platform {

// The pointer relative to the window's top-left corner, in window units, asked of the window
// system itself; none where it cannot be asked (not X11) or the pointer is on another screen.
std::optional<std::array<int, 2>> pointer_in_window(SDL_Window* window);

}  // namespace platform
