// Image encoders, read-back unpadding and the icon decoders.
#include <cstring>

#include <png.h>
#include <tiffio.h>

#include <gtest/gtest.h>

#include "platform/image_codec.h"
#include "test_support.h"

namespace {

using platform::ImageFormat;
using platform::RgbaImage;

RgbaImage sample_image(std::uint32_t w, std::uint32_t h) {
    RgbaImage image{w, h, {}};
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            image.pixels.insert(image.pixels.end(),
                                {static_cast<std::uint8_t>(x * 40), static_cast<std::uint8_t>(y * 60),
                                 static_cast<std::uint8_t>(200 - x), static_cast<std::uint8_t>(255 - 50 * x)});
    return image;
}

RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> c) {
    RgbaImage image{w, h, {}};
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) image.pixels.insert(image.pixels.end(), c.begin(), c.end());
    return image;
}

std::array<int, 4> pixel(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
    const std::uint8_t* p = &image.pixels[(std::size_t{y} * image.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

// Writes a PNG of any colour type and depth with libpng, for decoder fixtures.
std::string png_fixture(std::uint32_t w, std::uint32_t h, int colour_type, int depth,
                        const std::vector<std::uint8_t>& packed_rows) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out, [](png_structp p, png_bytep d, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<char*>(d), n);
        },
        nullptr);
    png_set_IHDR(png, info, w, h, depth, colour_type, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::size_t stride = packed_rows.size() / h;
    for (std::uint32_t y = 0; y < h; ++y) png_write_row(png, packed_rows.data() + y * stride);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// PNG is lossless, so the decoded image must equal the original in every byte, alpha included;
// sample_image gives neighbouring pixels distinct values in all four channels.
TEST(ImageCodec, PngRoundTripKeepsEveryByte) {
    RgbaImage image = sample_image(5, 3);
    auto bytes = platform::encode_image(image, ImageFormat::Png);
    ASSERT_TRUE(bytes) << bytes.error().message();
    EXPECT_EQ(bytes->substr(0, 8), "\x89PNG\r\n\x1a\n");
    auto back = platform::decode_png(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(*back, image);
}

TEST(ImageCodec, JpegIsRgbWithTheImageSizeAndColours) {
    // JPEG has no alpha channel: with alpha 0 the colours must still come back as given, not
    // blended toward a background, and the decoded alpha reads 255.
    RgbaImage image = solid(33, 17, {230, 20, 10, 0});  // alpha is dropped, not applied
    auto bytes = platform::encode_image(image, ImageFormat::Jpeg);
    ASSERT_TRUE(bytes) << bytes.error().message();
    // The frame header names three components.
    auto sof = bytes->find("\xff\xc0");
    ASSERT_NE(sof, std::string::npos);
    EXPECT_EQ(static_cast<int>((*bytes)[sof + 9]), 3);
    auto back = platform::decode_jpeg(*bytes);
    ASSERT_TRUE(back) << back.error().message();
    EXPECT_EQ(back->width, 33u);
    EXPECT_EQ(back->height, 17u);
    // The centre pixel is checked with a tolerance of 4 because JPEG is lossy.
    auto p = pixel(*back, 16, 8);
    EXPECT_NEAR(p[0], 230, 4);
    EXPECT_NEAR(p[1], 20, 4);
    EXPECT_NEAR(p[2], 10, 4);
    EXPECT_EQ(p[3], 255);
}

// The extension is matched without regard to case, and only the last one counts, so b.tar.jpeg is
// JPEG. A missing or unknown extension, a name that is only an extension, a dot in a directory
// name, a trailing dot and raw high bytes all fall back to PNG.
TEST(ImageCodec, ExportFormatComesFromTheExtensionWhateverItsCase) {
    struct Case {
        const char* path;
        ImageFormat format;
    } cases[] = {
        {"/a/b.png", ImageFormat::Png},   {"/a/b.JPEG", ImageFormat::Jpeg}, {"b.jpg", ImageFormat::Jpeg},
        {"b.Jpeg", ImageFormat::Jpeg},    {"b.webp", ImageFormat::WebP},    {"b.AVIF", ImageFormat::Avif},
        {"/a/b", ImageFormat::Png},       {"/a/b.tiff", ImageFormat::Png},  {"/a/.jpg", ImageFormat::Png},
        {"/a.jpg/b", ImageFormat::Png},   {"b.tar.jpeg", ImageFormat::Jpeg}, {"b.jpg.", ImageFormat::Png},
        {"b.\xff\xfe", ImageFormat::Png},
    };
    for (const auto& c : cases) EXPECT_EQ(platform::export_format_for_path(c.path), c.format) << c.path;
}

// Covers unsupported formats, a missing parent directory, a good write and a malformed image. The
// directory must stay empty after every failure.
TEST(ImageCodec, WriteImageEncodesOrFailsWithoutLeavingAFile) {
    test::TempDir dir;
    RgbaImage image = sample_image(4, 4);

    // WebP and AVIF are known formats but writing them fails. The path has no extension because
    // the format is passed explicitly.
    for (auto format : {ImageFormat::WebP, ImageFormat::Avif}) {
        auto r = platform::write_image(dir / "x", image, format);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().message().find("not supported"), std::string::npos) << r.error().message();
    }
    // A missing parent directory gives the operating system's error text as the message.
    auto missing = platform::write_image(dir / "no" / "x.png", image, ImageFormat::Png);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "No such file or directory");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

    ASSERT_TRUE(platform::write_image(dir / "x.png", image, ImageFormat::Png));
    auto back = platform::decode_png(test::read_file(dir / "x.png"));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, image);

    // One byte short of width * height * 4, so the encoder must reject it rather than read past
    // the vector.
    RgbaImage broken = image;
    broken.pixels.pop_back();
    EXPECT_FALSE(platform::encode_image(broken, ImageFormat::Png));
}

TEST(ReadBack, DropsPaddingAndReordersBlueFirstPixels) {
    // Three pixels a row (12 bytes), padded to 256; the last row may stop at its pixels.
    const std::uint32_t w = 3, h = 2, pitch = 256;
    // Every row but the last takes a full pitch, and the last ends at its final pixel: 256 + 12 =
    // 268 bytes. The filler 0x77 would show up if padding leaked into the image.
    std::string data(std::size_t{pitch} * (h - 1) + w * 4, '\x77');
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            char* p = &data[y * pitch + x * 4];
            p[0] = static_cast<char>(10 * x + y);  // blue
            p[1] = static_cast<char>(100);         // green
            p[2] = static_cast<char>(200 + x);     // red
            p[3] = static_cast<char>(255 - y);     // alpha
        }

    // With Bgra the decoder swaps bytes 0 and 2. Pixel (0, 0) was stored with blue 0 and red 200,
    // so it reads (200, 100, 0, 255).
    auto bgra = platform::image_from_read_back(data, w, h, pitch, platform::ChannelOrder::Bgra);
    ASSERT_TRUE(bgra) << bgra.error().message();
    EXPECT_EQ(bgra->pixels.size(), w * h * 4u);
    EXPECT_EQ(pixel(*bgra, 0, 0), (std::array<int, 4>{200, 100, 0, 255}));
    // Pixel (2, 1) was stored with blue 10 * 2 + 1 = 21, red 202 and alpha 255 - 1 = 254.
    EXPECT_EQ(pixel(*bgra, 2, 1), (std::array<int, 4>{202, 100, 21, 254}));

    // With Rgba the bytes are copied in stored order, so the first channel holds the value written
    // as blue.
    auto rgba = platform::image_from_read_back(data, w, h, pitch, platform::ChannelOrder::Rgba);
    ASSERT_TRUE(rgba);
    EXPECT_EQ(pixel(*rgba, 2, 1), (std::array<int, 4>{21, 100, 202, 254}));

    // The buffer is now one byte smaller than pitch * (h - 1) + w * 4, so the decoder must fail.
    data.pop_back();
    EXPECT_FALSE(platform::image_from_read_back(data, w, h, pitch, platform::ChannelOrder::Rgba));
    // A pitch of 8 is smaller than the 12 bytes of pixels in a row, so it is rejected.
    EXPECT_FALSE(platform::image_from_read_back(data, w, h, 8, platform::ChannelOrder::Rgba));
}

TEST(IconDecoders, PngOfAnyColourTypeBecomesRgba8) {
    // 16-bit grey: channels scaled to 8 bits, alpha 255.
    auto grey16 = png_fixture(2, 1, PNG_COLOR_TYPE_GRAY, 16, {0x12, 0x34, 0xff, 0xff});
    auto g = platform::decode_png(grey16);
    ASSERT_TRUE(g) << g.error().message();
    EXPECT_EQ(pixel(*g, 0, 0), (std::array<int, 4>{0x12, 0x12, 0x12, 255}));
    EXPECT_EQ(pixel(*g, 1, 0), (std::array<int, 4>{255, 255, 255, 255}));
    // 8-bit grey with alpha, RGB without alpha.
    auto ga = platform::decode_png(png_fixture(1, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, {90, 30}));
    ASSERT_TRUE(ga);
    EXPECT_EQ(pixel(*ga, 0, 0), (std::array<int, 4>{90, 90, 90, 30}));
    // A 1 × 2 RGB image has 3-byte rows; the second row's (4, 5, 6) gains alpha 255.
    auto rgb = platform::decode_png(png_fixture(1, 2, PNG_COLOR_TYPE_RGB, 8, {1, 2, 3, 4, 5, 6}));
    ASSERT_TRUE(rgb);
    EXPECT_EQ(pixel(*rgb, 0, 1), (std::array<int, 4>{4, 5, 6, 255}));
}

TEST(IconDecoders, TiffGivesStraightRgba) {
    test::TempDir dir;
    auto path = dir / "icon.tiff";
    // libtiff writes the fixture to a real file, and decode_tiff is then given its bytes.
    TIFF* tif = TIFFOpen(path.c_str(), "w");
    ASSERT_NE(tif, nullptr);
    // This marks the fourth sample as unassociated alpha, so the colours are stored straight
    // rather than premultiplied.
    const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 2);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 2);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 2);
    // Each row is two RGBA pixels of 8 bytes, written into the single two-row strip.
    std::uint8_t rows[2][8] = {{200, 100, 50, 128, 0, 0, 255, 255}, {10, 20, 30, 255, 9, 9, 9, 0}};
    for (std::uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(tif, rows[y], y, 0);
    TIFFClose(tif);

    auto image = platform::decode_tiff(test::read_file(path));
    ASSERT_TRUE(image) << image.error().message();
    ASSERT_EQ(image->width, 2u);
    // The half-transparent pixel must keep its colour within 2 and not be darkened by its alpha of
    // 128.
    auto half = pixel(*image, 0, 0);
    EXPECT_NEAR(half[0], 200, 2);
    EXPECT_NEAR(half[1], 100, 2);
    EXPECT_NEAR(half[2], 50, 2);
    EXPECT_EQ(half[3], 128);
    EXPECT_EQ(pixel(*image, 1, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*image, 0, 1), (std::array<int, 4>{10, 20, 30, 255}));
    // Only alpha is checked for the fully transparent pixel; its colour is not pinned.
    EXPECT_EQ(pixel(*image, 1, 1)[3], 0);
}

TEST(IconDecoders, BrokenDataFailWithAMessageAndPrintNothing) {
    // Standard error is captured so that any warning a codec library printed would fail the
    // empty-output check.
    testing::internal::CaptureStderr();
    auto png = platform::decode_png("\x89PNG\r\n\x1a\nbroken");
    auto jpeg = platform::decode_jpeg("\xff\xd8\xff\xe0 not really");
    // The length is given explicitly because the data contains a NUL byte after the TIFF header.
    auto tiff = platform::decode_tiff(std::string("II*\0garbage", 11));
    // An ICO header that claims one entry but has no directory bytes after it.
    auto ico = platform::decode_ico(std::string("\0\0\1\0\1\0", 6));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(png);
    EXPECT_TRUE(png.error().message().starts_with("Failed to decode PNG: ")) << png.error().message();
    ASSERT_FALSE(jpeg);
    EXPECT_TRUE(jpeg.error().message().starts_with("Failed to decode JPEG: ")) << jpeg.error().message();
    ASSERT_FALSE(tiff);
    EXPECT_TRUE(tiff.error().message().starts_with("Failed to decode TIFF")) << tiff.error().message();
    EXPECT_FALSE(ico);
}

// ---- ICO fixtures, packed by hand ----

void put16(std::string& s, std::uint16_t v) { s += static_cast<char>(v & 0xff), s += static_cast<char>(v >> 8); }
// Both helpers write little-endian, with the low half first.
void put32(std::string& s, std::uint32_t v) { put16(s, v & 0xffff), put16(s, v >> 16); }

// One directory entry and its payload for ico_file.
struct IcoPart {
    std::uint8_t width, height;  // 0 means 256
    std::uint16_t bit_count;
    std::string data;
};

// Writes a 6-byte header (reserved 0, type 1, count), then one 16-byte entry per part, then the
// payloads in the same order.
std::string ico_file(const std::vector<IcoPart>& parts) {
    std::string s;
    put16(s, 0), put16(s, 1), put16(s, static_cast<std::uint16_t>(parts.size()));
    // The first payload starts after the header and all entries: with 3 parts, 6 + 48 = 54.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(parts.size());
    for (const auto& p : parts) {
        // Width and height, then zero colour count and zero reserved byte.
        s += static_cast<char>(p.width), s += static_cast<char>(p.height), s += '\0', s += '\0';
        // Planes are 1, followed by the bit count, the payload size and its offset, which is
        // advanced for each following part.
        put16(s, 1), put16(s, p.bit_count), put32(s, static_cast<std::uint32_t>(p.data.size())), put32(s, offset);
        offset += static_cast<std::uint32_t>(p.data.size());
    }
    for (const auto& p : parts) s += p.data;
    return s;
}

// A BMP entry: the header, the palette, the colour rows and the mask rows, both bottom row first.
std::string dib(std::int32_t w, std::int32_t h, std::uint16_t bpp, const std::vector<std::uint32_t>& palette,
                const std::vector<std::string>& colour_rows_top_down,
                const std::vector<std::string>& mask_rows_top_down) {
    std::string s;
    // The 40-byte info header. Its height is doubled because an icon bitmap stacks the colour rows
    // and the mask rows.
    put32(s, 40), put32(s, static_cast<std::uint32_t>(w)), put32(s, static_cast<std::uint32_t>(h * 2));
    // Planes are 1, then bits per pixel, no compression, image size 0 and both resolutions 0.
    put16(s, 1), put16(s, bpp), put32(s, 0), put32(s, 0), put32(s, 0), put32(s, 0);
    // Colours used is the palette length, and important colours is 0.
    put32(s, static_cast<std::uint32_t>(palette.size())), put32(s, 0);
    for (auto c : palette) put32(s, c);  // 0x00RRGGBB stored as B, G, R, 0
    // Rows are written bottom first; callers must pad each row to a multiple of 4 bytes
    // themselves.
    for (auto it = colour_rows_top_down.rbegin(); it != colour_rows_top_down.rend(); ++it) s += *it;
    for (auto it = mask_rows_top_down.rbegin(); it != mask_rows_top_down.rend(); ++it) s += *it;
    return s;
}

std::string bytes(std::initializer_list<int> v) {
    std::string s;
    for (int b : v) s += static_cast<char>(b);
    return s;
}

// The largest entry wins whatever its place in the directory. The 8 × 8 entry reuses the 16 × 16
// PNG, so the directory sizes are only labels here.
TEST(IcoDecoder, TakesTheLargestPngEntry) {
    auto small = platform::encode_image(solid(16, 16, {255, 0, 0, 255}), ImageFormat::Png);
    auto large = platform::encode_image(solid(32, 32, {0, 0, 255, 128}), ImageFormat::Png);
    auto file = ico_file({{16, 16, 32, *small}, {32, 32, 32, *large}, {8, 8, 32, *small}});
    auto image = platform::decode_ico(file);
    ASSERT_TRUE(image) << image.error().message();
    EXPECT_EQ(image->width, 32u);
    // The far corner of the 32 × 32 entry holds its blue colour with alpha 128.
    EXPECT_EQ(pixel(*image, 31, 31), (std::array<int, 4>{0, 0, 255, 128}));
    // 0 in the directory means 256 and outranks everything else.
    auto big = platform::encode_image(solid(256, 256, {1, 2, 3, 4}), ImageFormat::Png);
    // A directory width of 0 is read as 256, so this entry beats the 32 × 32 one.
    auto with_256 = platform::decode_ico(ico_file({{32, 32, 32, *large}, {0, 0, 32, *big}}));
    ASSERT_TRUE(with_256);
    EXPECT_EQ(with_256->width, 256u);
}

TEST(IcoDecoder, BitmapEntriesUseThePaletteTheMaskAndTheAlphaChannel) {
    // 24 bits, width 3 (rows padded to 12 bytes), the mask hiding the middle pixel of the top row.
    auto rgb = dib(3, 2, 24, {},
                   {bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0, 0, 0}), bytes({9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0, 0})},
                   {bytes({0x40, 0, 0, 0}), bytes({0, 0, 0, 0})});
    // The top row's BGR bytes give red at x = 0 and blue at x = 2. Mask byte 0x40 sets the second
    // bit from the top, which hides x = 1. The bottom row's 9, 8, 7 reads as (7, 8, 9).
    auto a = platform::decode_ico(ico_file({{3, 2, 24, rgb}}));
    ASSERT_TRUE(a) << a.error().message();
    EXPECT_EQ(pixel(*a, 0, 0), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(*a, 1, 0)[3], 0);
    EXPECT_EQ(pixel(*a, 2, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixel(*a, 0, 1), (std::array<int, 4>{7, 8, 9, 255}));

    // 4-bit palette: pixels 1, 0 on both rows.
    auto pal = dib(2, 2, 4, {0x00ff8000, 0x00102030}, {bytes({0x10, 0, 0, 0}), bytes({0x01, 0, 0, 0})},
                   {bytes({0, 0, 0, 0}), bytes({0x80, 0, 0, 0})});
    auto b = platform::decode_ico(ico_file({{2, 2, 4, pal}}));
    ASSERT_TRUE(b) << b.error().message();
    EXPECT_EQ(pixel(*b, 0, 0), (std::array<int, 4>{0x10, 0x20, 0x30, 255}));
    EXPECT_EQ(pixel(*b, 1, 0), (std::array<int, 4>{0xff, 0x80, 0x00, 255}));
    EXPECT_EQ(pixel(*b, 0, 1)[3], 0);

    // 1 bit.
    auto mono = dib(9, 1, 1, {0x000000, 0xffffff}, {bytes({0xaa, 0x80, 0, 0})}, {bytes({0, 0, 0, 0})});
    auto c = platform::decode_ico(ico_file({{9, 1, 1, mono}}));
    ASSERT_TRUE(c) << c.error().message();
    EXPECT_EQ(pixel(*c, 0, 0)[0], 255);
    EXPECT_EQ(pixel(*c, 1, 0)[0], 0);
    EXPECT_EQ(pixel(*c, 8, 0)[0], 255);

    // 32 bits: the alpha channel wins over the mask; an all-zero alpha channel defers to it.
    auto alpha = dib(2, 1, 32, {}, {bytes({1, 2, 3, 128, 4, 5, 6, 255})}, {bytes({0xc0, 0, 0, 0})});
    auto d = platform::decode_ico(ico_file({{2, 1, 32, alpha}}));
    ASSERT_TRUE(d) << d.error().message();
    EXPECT_EQ(pixel(*d, 0, 0), (std::array<int, 4>{3, 2, 1, 128}));
    EXPECT_EQ(pixel(*d, 1, 0)[3], 255);
    // Every alpha byte is zero, so the mask decides, and 0x40 hides x = 1.
    auto no_alpha = dib(2, 1, 32, {}, {bytes({1, 2, 3, 0, 4, 5, 6, 0})}, {bytes({0x40, 0, 0, 0})});
    auto e = platform::decode_ico(ico_file({{2, 1, 32, no_alpha}}));
    ASSERT_TRUE(e) << e.error().message();
    EXPECT_EQ(pixel(*e, 0, 0)[3], 255);
    EXPECT_EQ(pixel(*e, 1, 0)[3], 0);
}

TEST(IcoDecoder, RejectsDamagedFiles) {
    // A 2 × 1 24-bit entry: 6 colour bytes plus 2 of padding, then a 4-byte mask row.
    auto good = dib(2, 1, 24, {}, {bytes({1, 2, 3, 4, 5, 6, 0, 0})}, {bytes({0, 0, 0, 0})});
    // Drops two of the mask's four bytes.
    std::string cut_mask = good.substr(0, good.size() - 2);
    // The directory then claims one byte more than the file holds.
    auto outside = ico_file({{2, 1, 24, good}});
    outside.resize(outside.size() - 1);
    // Palette index 5 with only one palette entry.
    auto palette_miss = dib(1, 1, 8, {0x000000}, {bytes({5, 0, 0, 0})}, {bytes({0, 0, 0, 0})});
    auto compressed = good;
    // Offset 16 is the low byte of the compression field (after size, width, height, planes and
    // bit count), so the bitmap now claims to be compressed.
    compressed[16] = 1;
    // Also rejected: a payload too short for any header, and a header claiming two entries with no
    // directory.
    for (const auto& file : {ico_file({{2, 1, 24, cut_mask}}), outside, ico_file({{1, 1, 8, palette_miss}}),
                             ico_file({{2, 1, 24, compressed}}), ico_file({{2, 1, 24, "tiny"}}),
                             std::string("\0\0\1\0\2\0", 6)}) {
        EXPECT_FALSE(platform::decode_ico(file));
    }
}

TEST(IconDecoders, FormatIsChosenByExtensionAndIconFilesByContent) {
    auto png = *platform::encode_image(solid(2, 2, {9, 9, 9, 9}), ImageFormat::Png);
    auto ico = ico_file({{2, 2, 32, png}});
    // Extensions match without regard to case, and .apng is taken as PNG.
    EXPECT_TRUE(platform::decode_icon_image("icon.PNG", png));
    EXPECT_TRUE(platform::decode_icon_image("icon.apng", png));
    // Named .ico or with no extension, the file is recognised by its content.
    EXPECT_TRUE(platform::decode_icon_image("tamskicon.ico", ico));
    EXPECT_TRUE(platform::decode_icon_image("tamskicon", ico));
    // The extension decides for the three named formats: an icon file named .png is no PNG.
    EXPECT_FALSE(platform::decode_icon_image("icon.png", ico));
    EXPECT_FALSE(platform::decode_icon_image("icon.jfif", png));
    // A .ico name on bytes that are no icon fails, and the message names the extension.
    auto other = platform::decode_icon_image("tamskicon.ico", png);
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error().message(), "Unsupported image format \"ico\"");
}

}  // namespace
