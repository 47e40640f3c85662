// One frame: view transform, canvas mesh, GUI pass, requests, the two render passes, present,
// and last the pending file action.
#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include "app/tamsk_app.h"
#include "ui/gui_pass.h"

void TamskApp::update_viewport_uniform() {
    Uniforms u = view_transform(static_cast<float>(surface_config.width), static_cast<float>(surface_config.height),
                                zoom, pan[0], pan[1]);
    queue.write_buffer(stroke_renderer.uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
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
    {
        const CanvasDepthTarget& depth = stroke_renderer.window_depth_for(device, frame.texture.size());
        gpu::RenderPass pass =
            begin_canvas_pass(encoder, "Render Pass", view, canvas_background(settings.theme), depth);
        stroke_renderer.draw_strokes(pass);
    }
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
