// The kept canvas picture: every frame the window gets from it, with the stroke in progress drawn
// over it, must hold the pixels of the same view drawn anew from nothing. Random user actions on
// the software adapter, each frame compared pixel for pixel.
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/image_export.h"
#include "app_flow.h"
#include "gpu_test_support.h"
#include "log_capture.h"

namespace {

// Both the window target and the fresh capture use this format, four bytes per pixel, so their
// read-back buffers line up byte for byte and the comparison can step four bytes per pixel.
constexpr auto format = gpu::TextureFormat::Bgra8Unorm;

// Each test drives the app through user actions on the software adapter. After each action it
// compares the canvas the app records for its window with one rendered by a separate renderer from
// the same draw list. frames counts the comparisons that passed.
class CanvasPicture : public ::testing::Test {
protected:
    void SetUp() override {
        // The random pointer coordinates below are drawn around this 120 by 80 window.
        ASSERT_TRUE(test::install_software_gpu(app, format, 120, 80));
        // The window's surface takes copies, as the program asks for it where it can.
        app.surface_config.usage = gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopyDst;
        // A known cursor position at the window origin gives presses and wheel zooms made before
        // any pointer move a point to act on.
        app.cursor_position = std::array<double, 2>{0, 0};
    }
    // Every test ends by checking that the adapter reported no messages for this instance and
    // device, so such a message fails the test even when all pixels match.
    void TearDown() override { test::expect_no_gpu_messages(app.instance, app.device); }

    // The frame's canvas as the window gets it, read back.
    std::vector<std::uint8_t> window_pixels() {
        // The size is read from surface_config on each call, as redrawn_pixels also does, so a
        // resize step changes both images alike and their sizes stay equal.
        const std::uint32_t w = app.surface_config.width, h = app.surface_config.height;
        // CopySrc lets read_back copy the pixels out; the other usages are the ones SetUp gives
        // the window's surface.
        gpu::Texture target = app.device.create_texture(
            {"Test Window", {w, h}, format,
             gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::CopyDst});
        gpu::TextureView view = target.create_view();
        gpu::CommandEncoder encoder = app.device.create_command_encoder("Test Encoder");
        // record_canvas records the frame into this encoder, and the same encoder is then handed
        // to read_back.
        app.record_canvas(encoder, target, view);
        return test::read_back(app.device, app.queue, encoder, target).pixels;
    }

    // The same view drawn from nothing: the whole draw list assembled into fresh buffers.
    std::vector<std::uint8_t> redrawn_pixels() {
        // A renderer of its own, so nothing the app's renderer kept between frames can reach this
        // image.
        StrokeRenderer fresh = StrokeRenderer::create(app.device, format);
        // The app's current view transform is written into the fresh uniform buffer, so both
        // images use the same pan and zoom.
        const Uniforms u = app.stroke_renderer.transform;
        app.queue.write_buffer(fresh.uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
        // An empty CanvasMeshWork carries nothing from an earlier frame, so assemble_frame_mesh
        // builds the mesh for the whole draw list before it is uploaded.
        CanvasMeshWork from_nothing;
        assemble_frame_mesh(app.canvas_mesh.draw_list, from_nothing);
        upload_canvas_mesh(app.device, app.queue, fresh, from_nothing);
        // The capture is drawn onto the theme's canvas background at the window's current size.
        auto image = capture_canvas({app.device, app.queue, fresh, format, app.surface_config.width,
                                     app.surface_config.height, canvas_background(app.settings.theme)},
                                    {"Test Texture", "Test Depth", "Test Buffer", "Test Encoder", "Test Pass"},
                                    on_export_buffer_mapped);
        // A failed capture returns an empty vector, which makes the caller's size assertion fail
        // with the step's name.
        EXPECT_TRUE(image.has_value());
        if (!image) return {};
        return image->pixels;
    }

    void frame_matches_a_full_redraw(const std::string& step) {
        // Both updates run before either image is made, so the window frame and the redraw read
        // the same transform and draw list.
        app.update_viewport_uniform();
        app.update_canvas_mesh();
        const std::vector<std::uint8_t> window = window_pixels();
        const std::vector<std::uint8_t> redrawn = redrawn_pixels();
        ASSERT_EQ(window.size(), redrawn.size()) << step;
        // differing counts the unequal pixels and first keeps the index of the earliest one. With
        // width 120, pixel 245 is reported as 5,2.
        std::size_t differing = 0, first = 0;
        for (std::size_t i = 0; i < window.size(); i += 4) {
            if (std::equal(window.begin() + i, window.begin() + i + 4, redrawn.begin() + i)) continue;
            if (differing++ == 0) first = i / 4;
        }
        ASSERT_EQ(differing, 0u) << step << ": first at pixel " << first % app.surface_config.width << ","
                                 << first / app.surface_config.width;
        ++frames;
    }

    void move(double x, double y) { app.handle_pointer_move(x, y); }

    // A drag with the left button, a frame after each move.
    void drag(const std::vector<std::array<double, 2>>& path, const std::string& step) {
        // The pointer moves to the first point before the press, so the stroke starts there and
        // not at the previous cursor position.
        move(path[0][0], path[0][1]);
        app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        // The frame just after the press shows the stroke in progress with its first point.
        frame_matches_a_full_redraw(step + ", pressed");
        for (std::size_t i = 1; i < path.size(); ++i) {
            move(path[i][0], path[i][1]);
            frame_matches_a_full_redraw(fmt::format("{}, moved {}", step, i));
        }
        // The release is not framed here; any frame after it is left to the caller.
        app.handle_mouse_button(ElementState::Released, MouseButton::Left);
    }

    test::LogCapture logs;
    test::AppFlow flow;
    TamskApp& app = flow.app;
    int frames = 0;
};

TEST_F(CanvasPicture, EveryFrameOfRandomUserActionsEqualsAFullRedraw) {
    std::mt19937 random(20261217);
    auto uniform = [&](double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random); };
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); };
    const std::filesystem::path saved = flow.dir / "saved.tamsk";
    bool have_saved = false;

    for (int action = 0; action < 160; ++action) {
        // Of each 100 picks, 40 are strokes, 8 eraser drags, 8 undos, 6 redos, 14 layer edits, 6
        // pans, 6 zooms, 3 resizes, 3 theme switches, 3 saves or opens and 3 new documents.
        const int kind = pick(100);
        std::string step = fmt::format("action {}", action);
        if (kind < 40) {
            // A stroke: any tip, opaque or translucent, a dot or a line.
            app.tool = Tool::Brush;
            app.brush_type = static_cast<BrushType>(pick(3));
            // pick(2) makes about half the strokes opaque; the rest get an alpha between 0.2 and
            // 0.8.
            app.brush_color = {static_cast<float>(uniform(0, 1)), static_cast<float>(uniform(0, 1)),
                               static_cast<float>(uniform(0, 1)), pick(2) ? 1.0f : static_cast<float>(uniform(0.2, 0.8))};
            app.brush_size = static_cast<float>(uniform(2, 24));
            std::vector<std::array<double, 2>> path;
            const int points = 1 + pick(5);
            // Points range up to 10 units past each window edge, so strokes can also start, pass
            // or end off the canvas.
            for (int i = 0; i < points; ++i) path.push_back({uniform(-10, 130), uniform(-10, 90)});
            drag(path, step + " stroke");
        } else if (kind < 48) {
            app.tool = Tool::Erase;
            drag({{uniform(0, 120), uniform(0, 80)}, {uniform(0, 120), uniform(0, 80)}, {uniform(0, 120), uniform(0, 80)}},
                 step + " eraser");
        } else if (kind < 56) {
            app.undo();
            step += " undo";
        } else if (kind < 62) {
            app.redo();
            step += " redo";
        } else if (kind < 76) {
            // A layer edit, as the Layers window asks for it.
            LayerPanelActions edit;
            const std::size_t layers = app.document_state.layers().size();
            // The seven edits are equally likely; the visibility and selection indices are drawn
            // below the current layer count.
            switch (pick(7)) {
                case 0: edit.add_layer = true; break;
                case 1: edit.delete_layer = true; break;
                case 2: edit.toggle_visibility = static_cast<std::size_t>(pick(static_cast<int>(layers))); break;
                case 3: edit.move_up = true; break;
                case 4: edit.move_down = true; break;
                case 5: edit.clear_layer = true; break;
                case 6: edit.select_layer = static_cast<std::size_t>(pick(static_cast<int>(layers))); break;
            }
            app.apply_layer_actions(edit);
            step += " layer edit";
        } else if (kind < 82) {
            // Pan with Ctrl and the middle button.
            app.modifiers.ctrl = true;
            // The pan starts at a random point and moves up to 30 across and 20 up or down before
            // the middle button is released.
            const double x = uniform(0, 120), y = uniform(0, 80);
            move(x, y);
            app.handle_mouse_button(ElementState::Pressed, MouseButton::Middle);
            move(x + uniform(-30, 30), y + uniform(-20, 20));
            app.handle_mouse_button(ElementState::Released, MouseButton::Middle);
            app.modifiers.ctrl = false;
            step += " pan";
        } else if (kind < 88) {
            move(uniform(0, 120), uniform(0, 80));
            app.zoom_at_cursor(static_cast<float>(uniform(-3, 3)));
            step += " zoom";
        } else if (kind < 91) {
            // The new size is 80 to 139 by 60 to 99. Both images read it at the next comparison.
            app.surface_config.width = 80 + static_cast<std::uint32_t>(pick(60));
            app.surface_config.height = 60 + static_cast<std::uint32_t>(pick(40));
            step += " resize";
        } else if (kind < 94) {
            app.settings.theme = app.settings.theme == Theme::DarkMode ? Theme::RetroTeal : Theme::DarkMode;
            step += " theme";
        } else if (kind < 97) {
            // The first file action saves the document. Later ones open that file: the flow's
            // dialog is answered with its path before the frame runs the pending open.
            if (have_saved) {
                flow.dialog->answer(saved);
                app.pending_file_action = FileAction::Open;
                flow.frame();
                step += " open";
            } else {
                ASSERT_TRUE(save_document(app.document_state, saved));
                have_saved = true;
                step += " saved";
            }
        } else {
            app.pending_file_action = FileAction::New;
            flow.frame();
            // If the new document raises the unsaved-changes prompt, it is answered through the
            // flow before the frame is compared.
            if (app.show_unsaved_prompt) flow.answer(false, true, false);
            step += " new";
        }
        frame_matches_a_full_redraw(step);
        // HasFatalFailure ends the test at the first mismatching step, so the failure names that
        // step alone.
        if (HasFatalFailure()) return;
    }
    // The picture was kept and drawn onto, not drawn anew every frame.
    ASSERT_TRUE(app.stroke_renderer.picture);
    // Three times the whole redraws must stay below the number of compared frames. For example, 40
    // redraws over 150 frames passes, since 120 is less than 150.
    EXPECT_LT(app.stroke_renderer.picture->whole_redraws * 3, static_cast<std::uint64_t>(frames));
}

TEST_F(CanvasPicture, AStrokeFinishedUnderOthersRedrawsThePictureAndOneOnTopIsDrawnOntoIt) {
    // A half-transparent colour makes overlapping strokes blend, so a difference in drawing order
    // between the kept picture and the redraw shows in the pixels.
    app.brush_color = {0.2f, 0.4f, 0.9f, 0.5f};
    app.brush_size = 12;
    drag({{10, 10}, {100, 60}}, "on the only layer");
    frame_matches_a_full_redraw("finished");
    // The count of whole redraws after the first finished stroke. A second stroke finished on top
    // of it must leave this count unchanged.
    const std::uint64_t redraws = app.stroke_renderer.picture->whole_redraws;

    drag({{10, 60}, {100, 10}}, "crossing it");
    frame_matches_a_full_redraw("finished on top");
    EXPECT_EQ(app.stroke_renderer.picture->whole_redraws, redraws) << "drawn onto the kept picture";

    // A layer above with a stroke, then one drawn on the layer below, under it.
    LayerPanelActions add;
    add.add_layer = true;
    app.apply_layer_actions(add);
    drag({{60, 0}, {60, 80}}, "on the new layer above");
    LayerPanelActions select;
    // Index 0 is the first layer, below the one just added, so the next stroke is drawn under the
    // stroke on the new layer.
    select.select_layer = 0;
    app.apply_layer_actions(select);
    drag({{0, 40}, {120, 40}}, "on the layer below");
    frame_matches_a_full_redraw("finished below");
    // Finishing a stroke under another layer's stroke required the picture to be drawn anew, so
    // the count rose.
    EXPECT_GT(app.stroke_renderer.picture->whole_redraws, redraws);
}

}  // namespace
