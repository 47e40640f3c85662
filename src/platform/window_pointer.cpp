/*
 * Asks X11 directly where the pointer is, relative to the SDL window's own X window.
 */
#include "platform/window_pointer.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

namespace platform {

std::optional<std::array<int, 2>> pointer_in_window(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    Window root = 0, child = 0;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    // XQueryPointer returns false when the pointer is on a different screen from the window.
    if (!XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &root_x, &root_y, &x, &y, &mask))
        return std::nullopt;
    return std::array<int, 2>{x, y};
}

}  // namespace platform
