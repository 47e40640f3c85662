/*
 * Turns RGBA pixel buffers into PNG or JPEG bytes for export, and decodes icon images (PNG, JPEG,
 * TIFF, ICO) back into RgbaImage within max_icon_side. libpng and libjpeg report errors by calling
 * a handler that copies the message and longjmps back to the setjmp in the function that started
 * the work, which cleans up and returns a failure; libtiff instead calls handlers that keep the
 * first message. decode_icon_image picks a decoder from the file name's extension and recognises
 * ICO by content. image_from_read_back copies padded GPU read-back rows into a tight RGBA buffer.
 */
#include "platform/image_codec.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include "platform/atomic_file.h"

namespace platform {
namespace {

// Far beyond any window the canvas is exported from.
constexpr std::uint32_t max_export_side = 16384;

// Zero sides are rejected here, so no caller has to handle an empty image.
Result<> check_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_side) {
    if (width == 0 || height == 0) return fail("The image is empty ({}x{})", width, height);
    if (width > max_side || height > max_side)
        return fail("The image is too large ({}x{}, at most {} on a side)", width, height, max_side);
    return {};
}

// Exact byte count required: a 3x2 image needs 24 bytes. The product is taken in size_t, so even
// 16384x16384x4 (1 GiB) does not overflow.
Result<> check_pixels(const RgbaImage& image) {
    if (auto ok = check_size(image.width, image.height, max_export_side); !ok) return ok;
    if (image.pixels.size() != std::size_t{image.width} * image.height * 4)
        return fail("The pixel data hold {} bytes, not {}x{}x4", image.pixels.size(), image.width, image.height);
    return {};
}

// A name's extension without its dot, in ASCII lower case: the only letters that the extensions we
// compare against can match, since no other character lower-cases to one of them.
std::string lower_extension(const std::filesystem::path& path) {
    // filename().extension() takes only the last suffix: "shot.tar.PNG" gives "png", while a bare
    // ".png" is a name with no extension and gives "".
    std::string ext = path.filename().extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    for (char& c : ext)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ext;
}

// Little-endian; each byte passes through uint8_t so a char above 127 does not sign-extend. Bytes
// 0x01 0x02 give 0x0201. The caller must ensure at + 1 is inside b.
std::uint16_t u16le(std::string_view b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8);
}

std::uint32_t u32le(std::string_view b, std::size_t at) { return u16le(b, at) | std::uint32_t{u16le(b, at + 2)} << 16; }

// ---- PNG ----

struct PngState {
    // input and read_at serve decoding, output serves encoding; error carries the message out
    // across the longjmp.
    std::string_view input;
    std::size_t read_at = 0;
    std::string output;
    char error[256] = {};
};

// Copies the message (cut to 255 characters) before png_longjmp returns to the setjmp on
// png_jmpbuf.
[[noreturn]] void on_png_error(png_structp png, png_const_charp message) {
    auto* state = static_cast<PngState*>(png_get_error_ptr(png));
    std::snprintf(state->error, sizeof state->error, "%s", message);
    png_longjmp(png, 1);
}

void on_png_warning(png_structp, png_const_charp) {}  // warnings change nothing we show

// Encoded bytes accumulate in memory; nothing touches a file here.
void on_png_write(png_structp png, png_bytep data, png_size_t length) {
    static_cast<PngState*>(png_get_io_ptr(png))->output.append(reinterpret_cast<const char*>(data), length);
}

void on_png_flush(png_structp) {}

// read_at never passes input.size(), so the subtraction cannot wrap; a short input fails through
// png_error and thus through the caller's setjmp.
void on_png_read(png_structp png, png_bytep data, png_size_t length) {
    auto* state = static_cast<PngState*>(png_get_io_ptr(png));
    if (state->input.size() - state->read_at < length) png_error(png, "the PNG data end too early");
    std::memcpy(data, state->input.data() + state->read_at, length);
    state->read_at += length;
}

Result<std::string> encode_png(const RgbaImage& image) {
    PngState state;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (!png) return fail("Failed to start the PNG encoder");
    png_infop info = png_create_info_struct(png);
    // Built before setjmp: a longjmp must not skip the destruction of C++ objects created after
    // the jump target.
    std::vector<png_bytep> rows(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y)
        rows[y] = const_cast<png_bytep>(image.pixels.data() + std::size_t{y} * image.width * 4);
    // Reached again only via on_png_error; destroying the structs with info possibly null is
    // allowed by libpng.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return fail("Failed to encode PNG: {}", state.error);
    }
    // Checked after setjmp so this failure shares the same cleanup path.
    if (!info) png_error(png, "out of memory");
    png_set_write_fn(png, &state, on_png_write, on_png_flush);
    // 8 bits per channel, RGBA, not interlaced: the layout of the rows built above.
    png_set_IHDR(png, info, image.width, image.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    // No info here: nothing is written after the image data.
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(state.output);
}

// ---- JPEG ----

struct JpegError {
    // manager must stay the first member: cinfo->err points at it, and on_jpeg_error casts that
    // pointer back to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX] = {};
};

// libjpeg requires error_exit not to return, so it jumps to the setjmp of the running encode or
// decode.
[[noreturn]] void on_jpeg_error(j_common_ptr cinfo) {
    auto* error = reinterpret_cast<JpegError*>(cinfo->err);
    cinfo->err->format_message(cinfo, error->message);
    std::longjmp(error->jump, 1);
}

void on_jpeg_message(j_common_ptr) {}  // warnings change nothing we show

// Sets the standard handlers, then swaps in the exit and message ones; returns the struct so the
// caller can take its manager.
JpegError* install_jpeg_errors(JpegError& error) {
    jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_error;
    error.manager.output_message = on_jpeg_message;
    return &error;
}

// jpeg_mem_dest makes libjpeg allocate and grow buffer and update size; the buffer is freed with
// free on both the success and error paths.
Result<std::string> encode_jpeg(const RgbaImage& image) {
    jpeg_compress_struct cinfo{};
    JpegError error;
    cinfo.err = &install_jpeg_errors(error)->manager;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // Reached via on_jpeg_error; buffer is null if the failure came before any output.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return fail("Failed to encode JPEG: {}", error.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    // Four bytes per pixel in, the fourth one skipped: the file is RGB.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_RGBX;
    // jpeg_set_defaults reads in_color_space, so that must be set first; quality stays at the
    // library default.
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    // One scanline per call; libjpeg advances next_scanline.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t{cinfo.next_scanline} * image.width * 4);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Copied out before the buffer is freed.
    std::string out(reinterpret_cast<const char*>(buffer), size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

// ---- TIFF ----

struct TiffInput {
    // Read-only view; at may be moved past the end by a seek, and reads there return nothing.
    std::string_view bytes;
    toff_t at = 0;
};

// Clamps to what is left: with 100 bytes, at 90 and size 20, it returns 10.
tmsize_t on_tiff_read(thandle_t h, void* data, tmsize_t size) {
    auto* in = static_cast<TiffInput*>(h);
    if (size < 0 || in->at >= in->bytes.size()) return 0;
    tmsize_t n = std::min<tmsize_t>(size, static_cast<tmsize_t>(in->bytes.size() - in->at));
    std::memcpy(data, in->bytes.data() + in->at, static_cast<std::size_t>(n));
    in->at += static_cast<toff_t>(n);
    return n;
}

// The file is opened for reading only; -1 tells libtiff that any write fails.
tmsize_t on_tiff_write(thandle_t, void*, tmsize_t) { return -1; }

// Positions past the end are accepted; the next read returns 0 bytes.
toff_t on_tiff_seek(thandle_t h, toff_t offset, int whence) {
    auto* in = static_cast<TiffInput*>(h);
    toff_t base = whence == SEEK_CUR ? in->at : whence == SEEK_END ? in->bytes.size() : 0;
    in->at = base + offset;
    return in->at;
}

// Nothing to close: the bytes belong to the caller.
int on_tiff_close(thandle_t) { return 0; }

toff_t on_tiff_size(thandle_t h) { return static_cast<TiffInput*>(h)->bytes.size(); }

// Keeps only the first message, cut to 511 characters; later errors usually follow from it.
int on_tiff_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* message = static_cast<std::string*>(user);
    if (message->empty()) {
        char text[512];
        std::vsnprintf(text, sizeof text, format, args);
        *message = module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;  // handled: nothing reaches standard error
}

int on_tiff_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// ---- ICO ----

struct IcoEntry {
    // One entry of the icon directory, with a stored side of 0 already turned into 256.
    std::uint32_t width, height, bit_count, size, offset;
};

// Reads a headerless bitmap (BITMAPINFOHEADER, then palette, colour rows, then 1-bit mask). For a
// 16x16 image at 4 bits with header 40 and no colour count: 16 palette entries take 64 bytes,
// colour starts at 104, rows are 8 bytes, the mask starts at 232 with 4-byte rows and ends at 296.
Result<RgbaImage> decode_ico_bitmap(std::string_view dib) {
    if (dib.size() < 40) return fail("The icon's bitmap header is cut short");
    std::uint32_t header = u32le(dib, 0);
    auto width = static_cast<std::int32_t>(u32le(dib, 4));
    auto height_field = static_cast<std::int32_t>(u32le(dib, 8));
    std::uint32_t bpp = u16le(dib, 14);
    std::uint32_t compression = u32le(dib, 16);
    std::uint32_t colours_used = u32le(dib, 32);
    // A header longer than the data would put the palette outside it.
    if (header < 40 || header > dib.size()) return fail("The icon's bitmap header has a bad size ({})", header);
    // The stored height covers the colour rows and the transparency mask below them.
    if (width <= 0 || height_field <= 0 || height_field % 2 != 0)
        return fail("The icon's bitmap has a bad size ({}x{})", width, height_field);
    auto w = static_cast<std::uint32_t>(width);
    auto h = static_cast<std::uint32_t>(height_field / 2);
    if (auto ok = check_size(w, h, max_icon_side); !ok) return std::unexpected(ok.error());
    if (compression != 0) return fail("The icon's bitmap uses an unsupported compression ({})", compression);
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        return fail("The icon's bitmap has an unsupported depth ({} bits)", bpp);

    // A colour count of 0 means the full 2^bpp palette; 24- and 32-bit images have none.
    std::size_t palette_size = bpp <= 8 ? (colours_used ? colours_used : 1u << bpp) : 0;
    std::size_t palette_at = header;
    std::size_t colour_at = palette_at + palette_size * 4;
    // Rows are padded to whole 4-byte words: 10 pixels at 24 bits take 30 bytes, stored in 32.
    std::size_t colour_stride = (std::size_t{w} * bpp + 31) / 32 * 4;
    std::size_t mask_at = colour_at + colour_stride * h;
    std::size_t mask_stride = (std::size_t{w} + 31) / 32 * 4;
    // mask_at lies past the palette and colour rows, so this check also keeps both inside dib.
    if (mask_at > dib.size()) return fail("The icon's bitmap data are cut short");
    // Some writers leave the mask out of 32-bit images, whose alpha channel makes it redundant.
    bool has_mask = mask_at + mask_stride * h <= dib.size();
    if (!has_mask && bpp != 32) return fail("The icon's transparency mask is cut short");

    RgbaImage image{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < h; ++row) {
        // Bitmap rows run from the bottom up.
        std::size_t src = colour_at + colour_stride * (h - 1 - row);
        std::uint8_t* out = image.pixels.data() + std::size_t{row} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, out += 4) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(dib.data());
            // Stored as BGR or BGRA, so red and blue swap on the way out.
            if (bpp >= 24) {
                const std::uint8_t* px = p + src + std::size_t{x} * (bpp / 8);
                out[0] = px[2], out[1] = px[1], out[2] = px[0];
                out[3] = bpp == 32 ? px[3] : 255;
                // An alpha channel that is zero everywhere counts as absent, and the mask decides
                // transparency instead.
                any_alpha = any_alpha || (bpp == 32 && px[3] != 0);
            } else {
                // Indices are packed from the high bits down: at 4 bits, x = 3 is bit 12, so byte
                // 1 shifted by 8 − 4 − 4 = 0, its low nibble.
                std::size_t bit = std::size_t{x} * bpp;
                std::uint32_t index = (p[src + bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // A stated colour count can be smaller than 2^bpp, so an index can point past the
                // palette.
                if (index >= palette_size) return fail("The icon's bitmap uses a colour outside its palette");
                const std::uint8_t* c = p + palette_at + std::size_t{index} * 4;
                out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = 255;
            }
        }
    }
    // The mask makes pixels transparent, unless a real alpha channel says more.
    if (has_mask && !(bpp == 32 && any_alpha)) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(dib.data());
        for (std::uint32_t row = 0; row < h; ++row) {
            std::size_t src = mask_at + mask_stride * (h - 1 - row);
            for (std::uint32_t x = 0; x < w; ++x) {
                // Mask bit 1 means transparent, most significant bit first.
                bool transparent = (p[src + x / 8] >> (7 - x % 8)) & 1;
                image.pixels[(std::size_t{row} * w + x) * 4 + 3] = transparent ? 0 : 255;
            }
        }
    }
    return image;
}

// Reserved word 0, type 1 and at least one entry.
bool is_ico(std::string_view bytes) {
    return bytes.size() >= 6 && u16le(bytes, 0) == 0 && u16le(bytes, 2) == 1 && u16le(bytes, 4) > 0;
}

}  // namespace

// Any other extension, or none, exports as PNG: "shot.JPEG" gives Jpeg, "shot.bmp" gives Png.
ImageFormat export_format_for_path(const std::filesystem::path& path) {
    std::string ext = lower_extension(path);
    if (ext == "jpg" || ext == "jpeg") return ImageFormat::Jpeg;
    if (ext == "webp") return ImageFormat::WebP;
    if (ext == "avif") return ImageFormat::Avif;
    return ImageFormat::Png;
}

// The unsupported formats fail before the pixels are checked.
Result<std::string> encode_image(const RgbaImage& image, ImageFormat format) {
    switch (format) {
        case ImageFormat::WebP: return fail("Writing WebP images is not supported");
        case ImageFormat::Avif: return fail("Writing AVIF images is not supported");
        case ImageFormat::Png:
        case ImageFormat::Jpeg: break;
    }
    if (auto ok = check_pixels(image); !ok) return std::unexpected(ok.error());
    return format == ImageFormat::Jpeg ? encode_jpeg(image) : encode_png(image);
}

// Encodes fully in memory first, so nothing is written when encoding fails.
Result<> write_image(const std::filesystem::path& path, const RgbaImage& image, ImageFormat format) {
    auto bytes = encode_image(image, format);
    if (!bytes) return std::unexpected(bytes.error());
    return write_file_atomically(path, *bytes);
}

// Rows may be padded to row_pitch, but the last needs only its pixels: width 10 (40 bytes), pitch
// 256 and height 3 need 256·2 + 40 = 552 bytes.
Result<RgbaImage> image_from_read_back(std::string_view data, std::uint32_t width, std::uint32_t height,
                                       std::uint32_t row_pitch, ChannelOrder order) {
    std::size_t row_bytes = std::size_t{width} * 4;
    if (row_pitch < row_bytes) return fail("The row pitch {} is smaller than a row of {} bytes", row_pitch, row_bytes);
    std::size_t needed = height == 0 ? 0 : std::size_t{row_pitch} * (height - 1) + row_bytes;
    if (data.size() < needed) return fail("The read-back data hold {} bytes, fewer than {}", data.size(), needed);
    RgbaImage image{width, height, std::vector<std::uint8_t>(row_bytes * height)};
    for (std::uint32_t y = 0; y < height; ++y)
        std::memcpy(image.pixels.data() + row_bytes * y, data.data() + std::size_t{row_pitch} * y, row_bytes);
    if (order == ChannelOrder::Bgra)
        for (std::size_t i = 0; i < image.pixels.size(); i += 4) std::swap(image.pixels[i], image.pixels[i + 2]);
    return image;
}

// png_set_user_limits makes png_read_info fail on an image wider or taller than max_icon_side,
// before any pixel memory is allocated.
Result<RgbaImage> decode_png(std::string_view bytes) {
    PngState state;
    state.input = bytes;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, on_png_error, on_png_warning);
    if (!png) return fail("Failed to start the PNG decoder");
    png_infop info = png_create_info_struct(png);
    RgbaImage image;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return fail("Failed to decode PNG: {}", state.error);
    }
    if (!info) png_error(png, "out of memory");
    png_set_read_fn(png, &state, on_png_read);
    png_set_user_limits(png, max_icon_side, max_icon_side);
    png_read_info(png, info);
    image.width = png_get_image_width(png, info);
    image.height = png_get_image_height(png, info);
    // The following transforms together turn every PNG layout into 8-bit RGBA: 16-bit samples
    // scale to 8, grey becomes RGB, and an alpha of 255 is added only where none exists.
    png_set_expand(png);  // palette to RGB, low-bit grey to 8 bits, transparency chunk to alpha
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    // Lets png_read_image run every pass of an interlaced image itself.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Guards the pixel buffer: any layout other than 4 bytes per pixel fails rather than
    // overrunning rows.
    if (png_get_rowbytes(png, info) != std::size_t{image.width} * 4) png_error(png, "unexpected row layout");
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    rows.resize(image.height);
    for (std::uint32_t y = 0; y < image.height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * image.width * 4;
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// The size check follows the header read but precedes any pixel allocation, and reuses the error
// path through the same longjmp.
Result<RgbaImage> decode_jpeg(std::string_view bytes) {
    jpeg_decompress_struct cinfo{};
    JpegError error;
    cinfo.err = &install_jpeg_errors(error)->manager;
    RgbaImage image;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return fail("Failed to decode JPEG: {}", error.message);
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width > max_icon_side || cinfo.image_height > max_icon_side) {
        std::snprintf(error.message, sizeof error.message, "the image is too large (%ux%u)", cinfo.image_width,
                      cinfo.image_height);
        std::longjmp(error.jump, 1);
    }
    cinfo.out_color_space = JCS_EXT_RGBA;  // grey and colour alike, alpha 255
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.pixels.resize(std::size_t{image.width} * image.height * 4);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + std::size_t{cinfo.output_scanline} * image.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return image;
}

Result<RgbaImage> decode_tiff(std::string_view bytes) {
    TiffInput input{bytes};
    std::string message;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_tiff_error, &message);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_tiff_warning, nullptr);
    // Mode "rm" reads and stops libtiff from memory-mapping, as no map procedures are given.
    TIFF* tif = TIFFClientOpenExt("icon", "rm", &input, on_tiff_read, on_tiff_write, on_tiff_seek, on_tiff_close,
                                  on_tiff_size, nullptr, nullptr, options);
    TIFFOpenOptionsFree(options);
    auto failure = [&] { return fail("Failed to decode TIFF: {}", message.empty() ? "unreadable data" : message); };
    if (!tif) return failure();
    std::uint32_t w = 0, h = 0;
    // Missing tags leave the sides at 0, which check_size rejects.
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    if (auto ok = check_size(w, h, max_icon_side); !ok) {
        TIFFClose(tif);
        return std::unexpected(ok.error().context("Failed to decode TIFF"));
    }
    std::vector<std::uint32_t> raster(std::size_t{w} * h);
    // Converts any layout libtiff supports into packed pixels with the first row at the top; 0
    // lets it carry on past errors in the data.
    int ok = TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0);
    TIFFClose(tif);
    if (!ok) return failure();
    RgbaImage image{w, h, std::vector<std::uint8_t>(raster.size() * 4)};
    for (std::size_t i = 0; i < raster.size(); ++i) {
        std::uint8_t* out = &image.pixels[i * 4];
        std::uint32_t a = TIFFGetA(raster[i]);
        std::uint32_t rgb[3] = {TIFFGetR(raster[i]), TIFFGetG(raster[i]), TIFFGetB(raster[i])};
        // libtiff hands out premultiplied colour; the window wants it straight.
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<std::uint8_t>(a == 0 ? 0 : std::min<std::uint32_t>(255, (rgb[c] * 255 + a / 2) / a));
        out[3] = static_cast<std::uint8_t>(a);
    }
    return image;
}

// Picks the entry with the largest area, and the higher bit count between equal areas: of 32x32 at
// 32 bits and 256x256 (stored as 0) it takes 256x256.
Result<RgbaImage> decode_ico(std::string_view bytes) {
    if (!is_ico(bytes)) return fail("Not an icon file");
    std::uint32_t count = u16le(bytes, 4);
    if (bytes.size() < 6 + std::size_t{count} * 16) return fail("The icon directory is cut short");
    std::optional<IcoEntry> best;
    for (std::uint32_t i = 0; i < count; ++i) {
        std::size_t at = 6 + std::size_t{i} * 16;
        auto side = [&](std::size_t k) { return bytes[at + k] == 0 ? 256u : static_cast<std::uint8_t>(bytes[at + k]); };
        IcoEntry e{side(0), side(1), u16le(bytes, at + 6), u32le(bytes, at + 8), u32le(bytes, at + 12)};
        auto area = [](const IcoEntry& x) { return std::uint64_t{x.width} * x.height; };
        if (!best || area(e) > area(*best) || (area(e) == area(*best) && e.bit_count > best->bit_count)) best = e;
    }
    // best is always set, since is_ico requires at least one entry; the bounds test subtracts
    // rather than adds so offset + size cannot overflow.
    if (best->offset > bytes.size() || best->size > bytes.size() - best->offset)
        return fail("An icon entry lies outside the file");
    std::string_view data = bytes.substr(best->offset, best->size);
    // Entries may hold a complete PNG file instead of a bitmap.
    if (data.size() >= 8 && data.substr(0, 8) == "\x89PNG\r\n\x1a\n") return decode_png(data);
    return decode_ico_bitmap(data);
}

// The extension picks the decoder for PNG, JPEG and TIFF; ICO is recognised by content whatever
// the name, so "favicon" without an extension still decodes if its header matches.
Result<RgbaImage> decode_icon_image(const std::filesystem::path& name, std::string_view bytes) {
    std::string ext = lower_extension(name);
    if (ext == "png" || ext == "apng") return decode_png(bytes);
    if (ext == "jpg" || ext == "jpeg" || ext == "jfif") return decode_jpeg(bytes);
    if (ext == "tif" || ext == "tiff") return decode_tiff(bytes);
    if (is_ico(bytes)) return decode_ico(bytes);
    return fail("Unsupported image format{}", ext.empty() ? std::string() : " \"" + ext + "\"");
}

}  // namespace platform
