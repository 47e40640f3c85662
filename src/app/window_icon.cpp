#include "app/window_icon.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include "platform/paths.h"

namespace {

// Present means its metadata can be read, whatever kind of file it is.
bool present(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::status(path, ec));
}

// Nothing when the file cannot be opened or read (a folder opens, then fails to read).
std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return n == 0 ? std::optional(std::move(bytes)) : std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

std::optional<platform::RgbaImage> load_window_icon() {
    std::filesystem::path path = window_icon_file_name;
    if (!present(path)) {
        path = platform::executable_dir() / window_icon_file_name;
        if (!present(path)) return std::nullopt;
    }
    auto bytes = read_whole_file(path);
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
