#include "platform/window_manager_drag.h"

#include <string_view>

// Before the X11 headers, whose macros (None, Status, Bool) clash with the logging library.
#include "platform/logging.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

constexpr std::string_view log_target = "tamsk::window_manager_drag";
constexpr long MOVE_RESIZE_MOVE = 8;
constexpr long SOURCE_APPLICATION = 1;

// Whether the window manager lists the atom in the root window's _NET_SUPPORTED.
bool window_manager_supports(Display* display, Window root, Atom wanted) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", True);
    if (supported == None) return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format, &count, &remaining,
                           &data) != Success)
        return false;
    bool found = false;
    if (data && type == XA_ATOM && format == 32) {
        const auto* atoms = reinterpret_cast<const Atom*>(data);
        for (unsigned long i = 0; i < count && !found; ++i) found = atoms[i] == wanted;
    }
    if (data) XFree(data);
    return found;
}

}  // namespace

bool hand_drag_to_window_manager(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return false;
    Display* display = info.info.x11.display;
    const Window handle = info.info.x11.window;
    const Window root = DefaultRootWindow(display);
    const Atom move_resize = XInternAtom(display, "_NET_WM_MOVERESIZE", True);
    if (move_resize == None || !window_manager_supports(display, root, move_resize)) return false;

    Window root_back = None, child = None;
    int root_x = 0, root_y = 0, x = 0, y = 0;
    unsigned int mask = 0;
    if (!XQueryPointer(display, handle, &root_back, &child, &root_x, &root_y, &x, &y, &mask)) return false;

    // Some window managers keep a maximised window where it is through a move; restored first,
    // with the spot under the pointer kept there, it follows the pointer on every desktop.
    if (SDL_GetWindowFlags(window) & SDL_WINDOW_MAXIMIZED) {
        SDL_RestoreWindow(window);
        SDL_SetWindowPosition(window, root_x - x, root_y - y);
    }

    // SDL holds the pointer while a button is down; the window manager cannot grab it before then.
    XUngrabPointer(display, CurrentTime);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = handle;
    request.xclient.message_type = move_resize;
    request.xclient.format = 32;
    request.xclient.data.l[0] = root_x;
    request.xclient.data.l[1] = root_y;
    request.xclient.data.l[2] = MOVE_RESIZE_MOVE;
    request.xclient.data.l[3] = Button1;
    request.xclient.data.l[4] = SOURCE_APPLICATION;
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);

    // The window manager gets the button's real release; this one tells SDL (and through it the
    // GUI) that the press is over, or SDL would drop the next press as a repeat.
    XEvent release{};
    release.xbutton.type = ButtonRelease;
    release.xbutton.window = handle;
    release.xbutton.root = root;
    release.xbutton.time = CurrentTime;
    release.xbutton.x = x;
    release.xbutton.y = y;
    release.xbutton.x_root = root_x;
    release.xbutton.y_root = root_y;
    release.xbutton.state = Button1Mask;
    release.xbutton.button = Button1;
    release.xbutton.same_screen = True;
    XSendEvent(display, handle, False, ButtonReleaseMask, &release);
    XFlush(display);
    logging::logger(log_target).debug("Window drag handed to the window manager");
    return true;
}
