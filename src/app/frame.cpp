// One frame: view transform, canvas mesh, GUI pass, requests, the two render passes, present,
// and last the pending file action.
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <cstring>
#include <limits>

#include "app/tamsk_app.h"
#include "ui/gui_pass.h"

void TamskApp::update_viewport_uniform() {
    Uniforms u = view_transform(static_cast<float>(surface_config.width), static_cast<float>(surface_config.height),
                                zoom, pan[0], pan[1]);
    queue.write_buffer(stroke_renderer.uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
    stroke_renderer.transform = u;
}

namespace {

bool same_view(const CanvasPicture& picture, const Uniforms& transform, gpu::Color background, gpu::Extent size) {
    // Bytes, not values: a NaN view is never the same as the last one.
    return std::memcmp(&picture.transform, &transform, sizeof transform) == 0 && picture.background == background &&
           picture.color.size() == size;
}

}  // namespace

void TamskApp::record_canvas(gpu::CommandEncoder& encoder, const gpu::Texture& target, const gpu::TextureView& view) {
    StrokeRenderer& renderer = stroke_renderer;
    const gpu::Color background = canvas_background(settings.theme);
    const gpu::Extent size = target.size();
    const CanvasDepthTarget& depth = renderer.window_depth_for(device, size);
    if (!(surface_config.usage & gpu::TextureUsage::CopyDst)) {
        // A window that takes no copies is drawn whole every frame.
        gpu::RenderPass pass = begin_canvas_pass(encoder, "Render Pass", view, background, depth);
        renderer.draw_strokes(pass);
        return;
    }

    CanvasMeshWork& work = canvas_mesh;
    const std::size_t committed = work.written.size();
    std::optional<CanvasPicture>& picture = renderer.picture;
    if (!picture || picture->color.size() != size || picture->color.format() != target.format()) {
        gpu::Texture color = device.create_texture({"Canvas Picture Texture", size, target.format(),
                                                    gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        gpu::TextureView color_view = color.create_view();
        picture = CanvasPicture{make_canvas_depth_target(device, size, "Canvas Picture Depth Texture"), std::move(color),
                                std::move(color_view), {}, {}, 0, 0};
        picture->strokes = std::numeric_limits<std::size_t>::max();  // holds nothing yet
    }
    // A stroke drawn onto the picture lies over everything in it: exact only for strokes added
    // after all it holds, in a view and background it was drawn with. Anything else redraws it.
    const bool whole = !same_view(*picture, renderer.transform, background, size) ||
                       work.unchanged_places < picture->strokes || committed < picture->strokes;
    if (whole || committed > picture->strokes) {
        const std::size_t from = whole ? 0 : picture->strokes;
        const std::vector<IndexRange> ranges = committed_index_ranges(work, from);
        gpu::RenderPass pass = encoder.begin_render_pass(
            {"Canvas Picture Pass",
             {{&picture->color_view, whole ? std::optional(background) : std::nullopt, gpu::StoreOp::Store}},
             gpu::RenderPassDepthStencilAttachment{&picture->depth.view, whole ? std::optional(1.0f) : std::nullopt,
                                                   gpu::StoreOp::Store}});
        renderer.draw_ranges(pass, ranges);
        if (whole) ++picture->whole_redraws;
    }
    picture->transform = renderer.transform;
    picture->background = background;
    picture->strokes = committed;
    work.unchanged_places = committed;

    encoder.copy_texture_to_texture(picture->color, target, size);
    gpu::RenderPass pass = encoder.begin_render_pass(
        {"Render Pass", {{&view, std::nullopt, gpu::StoreOp::Store}},
         gpu::RenderPassDepthStencilAttachment{&depth.view, 1.0f, gpu::StoreOp::Discard}});
    renderer.draw_stroke_in_progress(pass);
}

Result<> TamskApp::handle_surface_error(gpu::SurfaceError error) {
    return surface_error_outcome(error, [this] { surface.configure(device, surface_config); });
}

Result<> TamskApp::render() {
    update_viewport_uniform();
    update_canvas_mesh();

    // GUI input gathered since the last frame; the font texture is made here on the first frame
    // and kept, so a frame that ends early loses no GUI texture. Fonts are rasterised anew when
    // the GUI scale changes (waits for the GPU to finish with the old texture).
    if (update_gui_font_atlas(gui_fonts, *ImGui::GetIO().Fonts, ui_frame_for(*this).scale))
        ImGui_ImplVulkan_CreateFontsTexture();
    ImGui_ImplVulkan_NewFrame();
    run_gui_pass();

    auto acquired = surface.get_current_texture();
    if (!acquired) return handle_surface_error(acquired.error());
    gpu::SurfaceTexture& frame = *acquired;
    gpu::TextureView view = frame.texture.create_view();
    gpu::CommandEncoder encoder = device.create_command_encoder("Render Encoder");
    record_canvas(encoder, frame.texture, view);
    {
        gpu::RenderPass pass =
            encoder.begin_render_pass({"UI Render Pass", {{&view, std::nullopt, gpu::StoreOp::Store}}, std::nullopt});
        gui_renderer->render(ImGui::GetDrawData(), pass);
    }
    queue.submit({encoder.finish()});
    frame.present();

    run_pending_file_action();
    return {};
}
