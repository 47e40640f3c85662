#pragma once
// The window icon: found beside the user's working folder or the program, decoded, handed to SDL.
#include <memory>
#include <optional>

#include "platform/image_codec.h"

struct SDL_Surface;

inline constexpr const char* window_icon_file_name = "tamskicon.ico";

// The icon from "tamskicon.ico" in the current folder, else beside the executable. The icon is
// optional: every failure gives none, and nothing is logged.
std::optional<platform::RgbaImage> load_window_icon();

struct SdlSurfaceDeleter {
    void operator()(SDL_Surface* surface) const;
};
using SdlSurfacePtr = std::unique_ptr<SDL_Surface, SdlSurfaceDeleter>;

// An RGBA surface for SDL_SetWindowIcon; none when the pixel data do not fit the size.
SdlSurfacePtr make_window_icon_surface(const platform::RgbaImage& icon);
