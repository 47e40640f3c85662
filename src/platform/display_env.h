#pragma once
// Which window systems the environment names a display for. Nothing else is tried: a Wayland
// connection nobody named makes libwayland complain on standard error.

namespace platform {

bool wayland_display_named();  // WAYLAND_DISPLAY or WAYLAND_SOCKET, non-empty
bool x11_display_named();      // DISPLAY, non-empty

}  // namespace platform
