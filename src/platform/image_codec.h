#pragma once
// Image encoders for the exports and screenshots, and the decoders that read the window icon.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

namespace platform {

// 8-bit RGBA, rows top to bottom, packed: pixels.size() == width * height * 4.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    friend bool operator==(const RgbaImage&, const RgbaImage&) = default;
};

enum class ImageFormat { Png, Jpeg, WebP, Avif };

// The export format named by a path's extension, compared without regard to case: "jpg" and "jpeg"
// give JPEG, "webp" and "avif" their formats, anything else (none included) PNG.
ImageFormat export_format_for_path(const std::filesystem::path& path);

// With the encoders' default settings. JPEG drops the alpha channel; WebP and AVIF have no encoder.
Result<std::string> encode_image(const RgbaImage& image, ImageFormat format);
// Encodes, then replaces the file in one step so a failed export never leaves half a file behind.
Result<> write_image(const std::filesystem::path& path, const RgbaImage& image, ImageFormat format);

// The byte order of a read-back pixel, as the texture format stores it.
enum class ChannelOrder { Rgba, Bgra };

// Drops each row's padding (the GPU's pitch, gpu::padded_bytes_per_row) and puts the channels in
// RGBA order.
Result<RgbaImage> image_from_read_back(std::string_view data, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t row_pitch, ChannelOrder order);

// The largest side an icon decoder takes: the window has no use for a larger icon, and the size is
// checked from the header, before any pixel memory is reserved.
inline constexpr std::uint32_t max_icon_side = 1024;

// Decoders; every one converts to 8-bit RGBA (grey to equal channels, missing alpha to 255,
// deeper channels scaled down).
Result<RgbaImage> decode_png(std::string_view bytes);
Result<RgbaImage> decode_jpeg(std::string_view bytes);
Result<RgbaImage> decode_tiff(std::string_view bytes);
// Icon files with PNG or BMP entries; the largest entry is decoded.
Result<RgbaImage> decode_ico(std::string_view bytes);

// PNG, JPEG or TIFF by the file name's extension; a file with any other name is decoded as an
// icon file when its contents are one, else it is an unsupported format.
Result<RgbaImage> decode_icon_image(const std::filesystem::path& name, std::string_view bytes);

}  // namespace platform
