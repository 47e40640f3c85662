// The start-up and frame rules that need no window: sizes, density, surface choices, title text
// and what each failed acquisition does.

#include <gtest/gtest.h>

#include "app/tamsk_app.h"
#include "platform/logging.h"
#include "platform/paths.h"
#include "log_capture.h"
#include "test_support.h"

namespace {

TEST(DensityFactor, MonitorWidthOver2560ClampedWithMinimumWindowSize) {
    struct Case {
        std::optional<double> width;
        double scale;
        float factor;
        double logical;
        float min_w, min_h;
    } cases[] = {
        {1440, 1.0, 0.5625f, 1440, 450.0f, 337.5f},
        {1280, 1.0, 0.55f, 1280, 440.0f, 330.0f},
        {3840, 1.0, 1.3f, 3840, 1040.0f, 780.0f},
        {1920, 1.0, 0.75f, 1920, 600.0f, 450.0f},
        {1440, 2.0, 0.5625f, 1440, 450.0f, 337.5f},  // a HiDPI monitor of 1440 points
        {std::nullopt, 1.0, 1.0f, 2560, 800.0f, 600.0f},
    };
    for (const auto& c : cases) {
        DensityFactor d = density_factor(c.width, c.scale, c.scale);
        EXPECT_FLOAT_EQ(d.factor, c.factor) << c.width.value_or(-1);
        EXPECT_DOUBLE_EQ(d.logical_width, c.logical);
        // The minimum size is 800 by 600 times the factor: 0.5625 gives 450 by 337.5.
        auto [w, h] = minimum_window_size(d.factor);
        EXPECT_FLOAT_EQ(w, c.min_w);
        EXPECT_FLOAT_EQ(h, c.min_h);
    }
    // The floors hold for a factor below the clamp's.
    EXPECT_EQ(minimum_window_size(0.1f), (std::pair{400.0f, 300.0f}));
}

// If either side is below 100, both are replaced by 1280 by 720; exactly 100 is kept.
TEST(SurfaceSize, SidesBelow100FallBackTo1280By720) {
    using Size = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(usable_surface_size(0, 0), (Size{1280, 720}));
    EXPECT_EQ(usable_surface_size(99, 720), (Size{1280, 720}));
    EXPECT_EQ(usable_surface_size(1280, 99), (Size{1280, 720}));
    EXPECT_EQ(usable_surface_size(100, 100), (Size{100, 100}));
    EXPECT_EQ(usable_surface_size(1920, 1080), (Size{1920, 1080}));
}

// Opaque is chosen wherever it appears; otherwise the first listed mode wins, and an empty list
// gives nullopt.
TEST(SurfaceChoice, AlphaModeIsOpaqueWhenListedElseTheFirst) {
    using A = gpu::CompositeAlphaMode;
    EXPECT_EQ(choose_alpha_mode(std::vector{A::PreMultiplied, A::Opaque}), A::Opaque);
    EXPECT_EQ(choose_alpha_mode(std::vector{A::PostMultiplied, A::PreMultiplied}), A::PostMultiplied);
    EXPECT_EQ(choose_alpha_mode(std::vector{A::Opaque, A::Inherit}), A::Opaque);
    EXPECT_EQ(choose_alpha_mode(std::vector<A>{}), std::nullopt);
}

TEST(SurfaceChoice, FormatIsTheFirstNonSrgbElseTheFirst) {
    using F = gpu::TextureFormat;
    // What lavapipe lists: taking the sRGB one would lighten every colour.
    EXPECT_EQ(choose_surface_format(std::vector{F::Bgra8UnormSrgb, F::Bgra8Unorm}), F::Bgra8Unorm);
    // The first non-sRGB format in list order is chosen, even a 16-bit float one. If every format
    // is sRGB, the first is chosen; an empty list gives nullopt.
    EXPECT_EQ(choose_surface_format(std::vector{F::Rgba8Unorm, F::Bgra8UnormSrgb, F::Bgra8Unorm}), F::Rgba8Unorm);
    EXPECT_EQ(choose_surface_format(std::vector{F::Rgba16Float, F::Bgra8Unorm}), F::Rgba16Float);
    EXPECT_EQ(choose_surface_format(std::vector{F::Bgra8UnormSrgb, F::Rgba8UnormSrgb}), F::Bgra8UnormSrgb);
    EXPECT_EQ(choose_surface_format(std::vector<F>{}), std::nullopt);
}

// The title is the path's last component. Paths with no usable name, such as "/", ".." and ".",
// and names that are not valid UTF-8 fall back to untitled.tamsk. The asterisk for unsaved changes
// is added either way.
TEST(TitleText, FileNameOrUntitledWithAnAsteriskForUnsavedChanges) {
    namespace fs = std::filesystem;
    struct Case {
        std::optional<fs::path> path;
        bool unsaved;
        std::string title;
    } cases[] = {
        {std::nullopt, false, "untitled.tamsk"},
        {std::nullopt, true, "untitled.tamsk*"},
        {fs::path("/home/a/drawing.tamsk"), false, "drawing.tamsk"},
        {fs::path("/home/a/drawing.tamsk"), true, "drawing.tamsk*"},
        {fs::path("sketch"), false, "sketch"},
        {fs::path("/"), false, "untitled.tamsk"},
        {fs::path("/home/a/.."), false, "untitled.tamsk"},
        {fs::path("/home/a/."), true, "untitled.tamsk*"},
        {fs::path("/home/a/dr\xff" "aw.tamsk"), false, "untitled.tamsk"},
        {fs::path("/home/a/\xc3\xa9t\xc3\xa9.tamsk"), false, "\xc3\xa9t\xc3\xa9.tamsk"},
    };
    for (const auto& c : cases) EXPECT_EQ(title_text(c.path, c.unsaved), c.title) << c.path.value_or("(none)");
}

// The channels are compared as exact doubles, so they must equal these literals exactly.
TEST(CanvasBackground, DarkModeIsDarkEveryOtherThemeLight) {
    for (Theme t : ALL_THEMES) {
        gpu::Color c = canvas_background(t);
        if (t == Theme::DarkMode) {
            EXPECT_EQ((std::array{c.r, c.g, c.b, c.a}), (std::array{0.15, 0.15, 0.16, 1.0}));
        } else {
            EXPECT_EQ((std::array{c.r, c.g, c.b, c.a}), (std::array{0.96, 0.96, 0.96, 1.0}));
        }
    }
}

// Only Lost calls the reconfigure callback. Timeout and Lost both return success, OutOfMemory has
// its own message, and Outdated takes the general "Surface error:" form.
TEST(SurfaceError, EachFailureLogsAndReturnsAsItShould) {
    struct Case {
        gpu::SurfaceError error;
        std::string line;
        bool reconfigured;
        std::optional<std::string> returned;  // none: success
    } cases[] = {
        {gpu::SurfaceError::Timeout, "WARN tamsk::app: Surface timeout, skipping frame.", false, std::nullopt},
        {gpu::SurfaceError::Lost, "WARN tamsk::app: Surface lost, reconfiguring...", true, std::nullopt},
        {gpu::SurfaceError::OutOfMemory, "ERROR tamsk::app: Out of memory error", false, "Out of memory"},
        {gpu::SurfaceError::Outdated, "ERROR tamsk::app: Surface error: Outdated", false, "Surface error: Outdated"},
    };
    for (const auto& c : cases) {
        // A fresh capture for each case, so has() only sees that case's lines.
        test::LogCapture log;
        bool reconfigured = false;
        Result<> r = surface_error_outcome(c.error, [&] { reconfigured = true; });
        EXPECT_TRUE(log.has(c.line)) << c.line;
        EXPECT_EQ(reconfigured, c.reconfigured) << c.line;
        if (c.returned) {
            ASSERT_FALSE(r) << c.line;
            EXPECT_EQ(r.error().message(), *c.returned);
        } else {
            EXPECT_TRUE(r) << c.line;
        }
    }
}

TEST(Resize, ZeroSideIsRefusedAndChangesNothing) {
    test::LogCapture log;
    TamskApp app;
    app.surface_config.width = 1280;
    app.surface_config.height = 720;
    app.display_scale = 0.75f;
    // Each refused call logs its own warning with the requested sides, in call order.
    app.resize(0, 600);
    app.resize(1024, 0);
    EXPECT_EQ(app.surface_config.width, 1280u);
    EXPECT_EQ(app.surface_config.height, 720u);
    EXPECT_EQ(app.display_scale, 0.75f);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"WARN tamsk::app: Attempted to resize to invalid dimensions: 0x600",
                                                     "WARN tamsk::app: Attempted to resize to invalid dimensions: 1024x0"}));
}

TEST(ViewTransform, WindowCornersAtPanZeroZoomOne) {
    // At pan 0 and zoom 1, the matrix is read column-major.
    Uniforms u = view_transform(1280, 720, 1, 0, 0);
    auto clip = [&](float x, float y) {
        return std::pair{u.transform[0] * x + u.transform[4] * y + u.transform[12],
                         u.transform[1] * x + u.transform[5] * y + u.transform[13]};
    };
    // Window pixel (0,0) maps to clip (-1,1) and (1280,720) to (1,-1), so y is flipped.
    EXPECT_EQ(clip(0, 0), (std::pair{-1.0f, 1.0f}));
    EXPECT_EQ(clip(1280, 720), (std::pair{1.0f, -1.0f}));
}

}  // namespace

namespace {

// The state without window or GPU: what the document operations need.
TEST(NewDocumentOrPromptResult, EachIntentCarriesOnItsWay) {
    test::TempDir dir;
    // The executable directory is pointed at the temp dir for this test and reset to none at the
    // end.
    platform::override_executable_dir_for_tests(dir.path());
    TamskApp app;
    app.document_state.drop_drawing({{0, "Sketch", true, {}}});
    app.document_state.has_unsaved_changes = true;
    // New replaces the "Sketch" drawing with a fresh one whose first layer is "Layer 1", and
    // clears the unsaved flag.
    app.new_document_or_prompt_result(PromptIntent::New);
    EXPECT_EQ(app.document_state.layers()[0].name, "Layer 1");
    EXPECT_FALSE(app.document_state.has_unsaved_changes);

    // With no pending path, Open only records that a file must be chosen.
    app.new_document_or_prompt_result(PromptIntent::Open);
    EXPECT_EQ(app.pending_file_action, FileAction::Open);

    app.pending_file_action = FileAction::None;
    app.pending_open_path = dir / "missing.tamsk";
    // With a pending path, Open takes it and tries to load it.
    app.new_document_or_prompt_result(PromptIntent::Open);
    EXPECT_FALSE(app.pending_open_path);  // taken, and its failed load leaves the document as it was
    EXPECT_EQ(app.pending_file_action, FileAction::None);
    EXPECT_EQ(app.document_state.layers()[0].name, "Layer 1");

    // Quit is recorded in prompt_intent, not acted on here.
    app.new_document_or_prompt_result(PromptIntent::Quit);
    EXPECT_EQ(app.prompt_intent, PromptIntent::Quit);
    platform::override_executable_dir_for_tests(std::nullopt);
}

}  // namespace
