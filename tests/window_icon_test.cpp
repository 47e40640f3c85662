// Window icon: where it is looked up, what it decodes to, the SDL surface, and the icon we ship.
#include <SDL.h>
#include <sys/stat.h>

#include <functional>

#include <gtest/gtest.h>

#include "app/window_icon.h"
#include "peak_memory.h"
#include "platform/paths.h"
#include "test_support.h"

namespace {

// An icon file with one PNG entry of the given size.
std::string icon_of_size(std::uint32_t side) {
    platform::RgbaImage image{side, side, std::vector<std::uint8_t>(std::size_t{side} * side * 4, 0x80)};
    std::string png = *platform::encode_image(image, platform::ImageFormat::Png);
    std::string ico("\0\0\1\0\1\0", 6);
    ico += static_cast<char>(side), ico += static_cast<char>(side), ico += std::string("\0\0\1\0\x20\0", 6);
    for (std::uint32_t v : {static_cast<std::uint32_t>(png.size()), 22u})
        for (int i = 0; i < 4; ++i) ico += static_cast<char>((v >> (8 * i)) & 0xff);
    return ico + png;
}

class WindowIconLookup : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(cwd / "work");
        std::filesystem::create_directories(cwd / "exe");
        saved_ = std::filesystem::current_path();
        std::filesystem::current_path(cwd / "work");
        platform::override_executable_dir_for_tests(cwd / "exe");
    }
    void TearDown() override {
        platform::override_executable_dir_for_tests(std::nullopt);
        std::filesystem::current_path(saved_);
    }
    std::optional<std::uint32_t> loaded_width() {
        auto icon = load_window_icon();
        return icon ? std::optional(icon->width) : std::nullopt;
    }

    test::TempDir cwd;

private:
    std::filesystem::path saved_;
};

TEST_F(WindowIconLookup, TheCurrentFolderComesBeforeTheExecutablesFolder) {
    EXPECT_EQ(loaded_width(), std::nullopt);
    test::write_file(cwd / "exe" / "tamskicon.ico", icon_of_size(24));
    EXPECT_EQ(loaded_width(), 24u);
    test::write_file(cwd / "work" / "tamskicon.ico", icon_of_size(8));
    EXPECT_EQ(loaded_width(), 8u);
    auto icon = load_window_icon();
    EXPECT_EQ(icon->pixels.size(), 8u * 8 * 4);
}

// Each of these is present, so the executable's folder is not tried, and none gives an icon. A pipe
// once held the start in its open, waiting for a writer, and a link to /dev/zero read until memory
// ran out: neither is read now.
TEST_F(WindowIconLookup, AnUnusableFileInTheCurrentFolderGivesNoIconQuietly) {
    test::write_file(cwd / "exe" / "tamskicon.ico", icon_of_size(24));
    const std::filesystem::path here = cwd / "work" / "tamskicon.ico";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"folder", [&] { std::filesystem::create_directory(here); }},
        {"broken", [&] { test::write_file(here, "\0\0\1\0\1\0 broken"); }},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(here.c_str(), 0600), 0); }},
        {"link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", here); }},
    };
    for (const auto& [what, make] : cases) {
        SCOPED_TRACE(what);
        make();
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        test::PeakMemory memory;
        EXPECT_EQ(loaded_width(), std::nullopt);
        if (memory.reset()) {
            EXPECT_LT(memory.growth_kib(), 16 * 1024);
        }
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        std::filesystem::remove(here);
    }
}

TEST(WindowIcon, SurfaceHoldsTheRgbaPixelsRowByRow) {
    platform::RgbaImage icon{3, 2, {}};
    for (int i = 0; i < 24; ++i) icon.pixels.push_back(static_cast<std::uint8_t>(i * 10));
    auto surface = make_window_icon_surface(icon);
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->w, 3);
    ASSERT_EQ(surface->h, 2);
    auto* row1 = static_cast<std::uint8_t*>(surface->pixels) + surface->pitch;
    std::uint32_t value;
    std::memcpy(&value, row1 + 4, 4);
    std::uint8_t r, g, b, a;
    SDL_GetRGBA(value, surface->format, &r, &g, &b, &a);
    EXPECT_EQ((std::array<int, 4>{r, g, b, a}), (std::array<int, 4>{160, 170, 180, 190}));

    icon.pixels.pop_back();
    EXPECT_FALSE(make_window_icon_surface(icon));
}

TEST(WindowIcon, TheBuildPlacesOurIconBesideTheProgram) {
    auto path = test::tamsk_binary().parent_path() / "tamskicon.ico";
    auto icon = platform::decode_icon_image(path, test::read_file(path));
    ASSERT_TRUE(icon) << icon.error().message();
    EXPECT_EQ(icon->width, 256u);
    EXPECT_EQ(icon->height, 256u);
    EXPECT_EQ(icon->pixels[3], 0);                         // rounded corner: see-through
    EXPECT_EQ(icon->pixels[(128 * 256 + 128) * 4 + 3], 255);  // the tile itself is opaque
}

}  // namespace
