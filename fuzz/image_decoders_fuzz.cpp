// The window icon's decoders, each through the icon look-up by its file name: a decoded image is
// one the window can take, and it survives a PNG round trip unchanged.
#include "fuzz_targets.h"
#include "platform/image_codec.h"

namespace fuzz {
namespace {

void decode_icon(const char* name, std::string_view bytes) {
    auto image = platform::decode_icon_image(name, bytes);
    if (!image) {
        check(!image.error().message().empty(), "a refused image says why");
        return;
    }
    check(image->width >= 1 && image->height >= 1 && image->width <= platform::max_icon_side &&
              image->height <= platform::max_icon_side,
          "a decoded icon is within the size the program uses");
    check(image->pixels.size() == std::size_t{image->width} * image->height * 4, "four bytes per pixel, no gaps");
    auto png = platform::encode_image(*image, platform::ImageFormat::Png);
    check(png.has_value(), "a decoded icon can be encoded");
    check(platform::decode_png(*png) == *image, "a decoded icon comes back from PNG unchanged");
}

}  // namespace

void icon_png(std::string_view bytes) { decode_icon("tamskicon.png", bytes); }
void icon_jpeg(std::string_view bytes) { decode_icon("tamskicon.jpg", bytes); }
void icon_tiff(std::string_view bytes) { decode_icon("tamskicon.tiff", bytes); }
void icon_ico(std::string_view bytes) { decode_icon("tamskicon.ico", bytes); }

}  // namespace fuzz
