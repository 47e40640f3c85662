/*
 * Reports whether the environment names a Wayland or an X11 display.
 */
#include "platform/display_env.h"

#include <cstdlib>

namespace platform {
namespace {

bool named(const char* variable) {
    const char* v = std::getenv(variable);
    // Set but empty counts as not named.
    return v && *v;
}

}  // namespace

bool wayland_display_named() { return named("WAYLAND_DISPLAY") || named("WAYLAND_SOCKET"); }

bool x11_display_named() { return named("DISPLAY"); }

}  // namespace platform
