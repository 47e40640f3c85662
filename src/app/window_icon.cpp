#include "app/window_icon.h"

#include <cstring>
#include <system_error>

#include <SDL.h>

#include "platform/paths.h"
#include "platform/whole_file.h"

namespace {

// Present means its metadata can be read, whatever kind of file it is.
bool present(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

}  // namespace

std::optional<platform::RgbaImage> load_window_icon() {
    std::filesystem::path path = window_icon_file_name;
    if (!present(path)) {
        path = platform::executable_dir() / window_icon_file_name;
        if (!present(path)) return std::nullopt;
    }
    // A pipe or a device there must not hold up the window: only a regular file is read.
    auto bytes = platform::read_whole_file(path);
    if (!bytes) return std::nullopt;
    auto icon = platform::decode_icon_image(path, *bytes);
    if (!icon) return std::nullopt;
    return std::move(*icon);
}

void SdlSurfaceDeleter::operator()(SDL_Surface* surface) const { SDL_FreeSurface(surface); }

SdlSurfacePtr make_window_icon_surface(const platform::RgbaImage& icon) {
    std::size_t row = std::size_t{icon.width} * 4;
    if (icon.width == 0 || icon.height == 0 || icon.pixels.size() != row * icon.height) return nullptr;
    SdlSurfacePtr surface(SDL_CreateRGBSurfaceWithFormat(0, static_cast<int>(icon.width),
                                                         static_cast<int>(icon.height), 32, SDL_PIXELFORMAT_RGBA32));
    if (!surface) return nullptr;
    auto* dst = static_cast<std::uint8_t*>(surface->pixels);
    for (std::uint32_t y = 0; y < icon.height; ++y)
        std::memcpy(dst + std::size_t{y} * static_cast<std::size_t>(surface->pitch), icon.pixels.data() + row * y, row);
    return surface;
}
