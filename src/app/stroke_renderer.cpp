/*
 * Builds the stroke pipeline and records stroke meshes into render passes. Vertex slot 0 holds
 * interleaved CanvasVertex positions and colours, and slot 1 holds one depth float per vertex. The
 * pipeline depth-tests with Less, writes depth and alpha-blends colour. stroke_depth gives each
 * later stroke position a smaller depth, so it wins wherever it overlaps an earlier stroke drawn
 * in the same pass. view_transform builds the matrix the uniform buffer holds, and frame code
 * rewrites that buffer every frame through its CopyDst usage.
 */
#include "app/stroke_renderer.h"

#include <algorithm>
#include <cstddef>

#include "stroke_frag.h"
#include "stroke_vert.h"

StrokeRenderer StrokeRenderer::create(const gpu::Device& device, gpu::TextureFormat format) {
    // GLSL keeps the two stages in two modules; both carry the shader's label.
    gpu::ShaderModule vertex_module = device.create_shader_module({"Stroke Shader", stroke_vert, "vs_main"});
    gpu::ShaderModule fragment_module = device.create_shader_module({"Stroke Shader", stroke_frag, "fs_main"});

    gpu::Buffer uniform_buffer = device.create_buffer(
        {"Viewport Uniform Buffer", sizeof(Uniforms), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});

    gpu::BindGroupLayout bind_group_layout = device.create_bind_group_layout(
        {"Viewport Bind Group Layout", {{.binding = 0, .visibility = gpu::ShaderStage::Vertex}}});

    gpu::BindGroup bind_group = device.create_bind_group(
        {"Viewport Bind Group", &bind_group_layout, {{.binding = 0, .buffer = &uniform_buffer}}});

    gpu::PipelineLayout layout = device.create_pipeline_layout({"Render Pipeline Layout", {&bind_group_layout}});

    gpu::RenderPipelineDescriptor desc;
    desc.label = "Render Pipeline";
    desc.layout = &layout;
    desc.vertex = {&vertex_module,
                   "vs_main",
                   {{sizeof(CanvasVertex),
                     gpu::VertexStepMode::Vertex,
                     {{gpu::VertexFormat::Float32x2, offsetof(CanvasVertex, position), 0},
                      {gpu::VertexFormat::Float32x4, offsetof(CanvasVertex, color), 1}}},
                    {sizeof(float), gpu::VertexStepMode::Vertex, {{gpu::VertexFormat::Float32, 0, 2}}}}};
    desc.primitive = {gpu::PrimitiveTopology::TriangleList, gpu::FrontFace::Ccw, std::nullopt};
    desc.depth_stencil = gpu::DepthStencilState{canvas_depth_format, true, gpu::CompareFunction::Less};
    desc.multisample = {1, ~0ull, false};
    desc.fragment =
        gpu::FragmentState{&fragment_module, "fs_main", {{format, gpu::BlendState::alpha_blending(), gpu::ColorWrites::All}}};

    StrokeRenderer renderer;
    renderer.pipeline = device.create_render_pipeline(desc);
    renderer.uniform_buffer = std::move(uniform_buffer);
    renderer.bind_group = std::move(bind_group);
    return renderer;
}

namespace {

// A buffer set is drawable only when all three of its buffers exist.
bool drawable(const std::optional<gpu::Buffer>& vertices, const std::optional<gpu::Buffer>& depths,
              const std::optional<gpu::Buffer>& indices) {
    return vertices && depths && indices;
}

void bind_pipeline(gpu::RenderPass& pass, const StrokeRenderer& renderer) {
    pass.set_pipeline(renderer.pipeline);
    pass.set_bind_group(0, renderer.bind_group);
}

void draw_buffers(gpu::RenderPass& pass, const gpu::Buffer& vertices, const gpu::Buffer& depths,
                  const gpu::Buffer& indices, std::uint32_t first, std::uint32_t count) {
    pass.set_vertex_buffer(0, vertices);
    pass.set_vertex_buffer(1, depths);
    pass.set_index_buffer(indices, gpu::IndexFormat::Uint32);
    pass.draw_indexed(count, 1, first);
}

}  // namespace

void StrokeRenderer::draw_strokes(gpu::RenderPass& pass) const {
    auto more_drawable = [](const MeshBuffers& more) {
        return drawable(more.vertex_buffer, more.stroke_depth_buffer, more.index_buffer) && more.index_count > 0;
    };
    const bool first = drawable(vertex_buffer, stroke_depth_buffer, index_buffer);
    // When nothing at all is drawable, even the pipeline bind is skipped, so an empty canvas
    // records nothing.
    if (!first && !more_drawable(progress) && std::none_of(more_buffers.begin(), more_buffers.end(), more_drawable)) {
        return;
    }
    // Draw order is the renderer's own set, then each extra set in order, then the stroke in
    // progress.
    bind_pipeline(pass, *this);
    if (first) draw_buffers(pass, *vertex_buffer, *stroke_depth_buffer, *index_buffer, 0, index_count);
    for (const MeshBuffers& more : more_buffers) {
        if (!more_drawable(more)) continue;
        draw_buffers(pass, *more.vertex_buffer, *more.stroke_depth_buffer, *more.index_buffer, 0, more.index_count);
    }
    if (more_drawable(progress)) {
        draw_buffers(pass, *progress.vertex_buffer, *progress.stroke_depth_buffer, *progress.index_buffer, 0,
                     progress.index_count);
    }
}

// Set 0 means the renderer's own buffers, and set n means more_buffers[n-1]; sets past the end are
// skipped. The pipeline is bound once, before the first draw, and not at all if nothing is drawn.
void StrokeRenderer::draw_ranges(gpu::RenderPass& pass, std::span<const IndexRange> ranges) const {
    bool bound = false;
    for (const IndexRange& range : ranges) {
        const bool own = range.set == 0;
        if (!own && range.set > more_buffers.size()) continue;
        const MeshBuffers* more = own ? nullptr : &more_buffers[range.set - 1];
        const auto& vertices = own ? vertex_buffer : more->vertex_buffer;
        const auto& depths = own ? stroke_depth_buffer : more->stroke_depth_buffer;
        const auto& indices = own ? index_buffer : more->index_buffer;
        // A set whose stroke no buffer could hold draws nothing.
        const std::uint32_t held = own ? index_count : more->index_count;
        if (!drawable(vertices, depths, indices) || range.first >= held) continue;
        if (!bound) bind_pipeline(pass, *this);
        bound = true;
        // The count is clipped to what the set holds: for example, with held 90, first 60 and
        // count 50, indices 60 to 89 are drawn.
        draw_buffers(pass, *vertices, *depths, *indices, range.first, std::min(range.count, held - range.first));
    }
}

void StrokeRenderer::draw_stroke_in_progress(gpu::RenderPass& pass) const {
    if (!drawable(progress.vertex_buffer, progress.stroke_depth_buffer, progress.index_buffer) ||
        progress.index_count == 0) {
        return;
    }
    bind_pipeline(pass, *this);
    draw_buffers(pass, *progress.vertex_buffer, *progress.stroke_depth_buffer, *progress.index_buffer, 0,
                 progress.index_count);
}

// Recreated only when the window size changes. The returned reference stays valid until a later
// call with a different size replaces the target.
const CanvasDepthTarget& StrokeRenderer::window_depth_for(const gpu::Device& device, gpu::Extent size) {
    if (!window_depth || window_depth->texture.size() != size) {
        window_depth = make_canvas_depth_target(device, size, "Canvas Depth Texture");
    }
    return *window_depth;
}

// Position 0 gives 1 - 2^-24 and position 1 gives 1 - 2·2^-24, so every stroke sits below the
// cleared depth of 1.0 and passes Less. Position 2^24 - 2 reaches 2^-24. From 2^24 - 1 on, every
// position gets 0 and so no longer orders against the others.
float stroke_depth(std::size_t position) {
    constexpr std::size_t steps = std::size_t{1} << 24;
    if (position >= steps - 1) return 0.0f;
    return 1.0f - static_cast<float>(position + 1) * 0x1p-24f;
}

// The texture is made only as a render attachment; it is never sampled or copied.
CanvasDepthTarget make_canvas_depth_target(const gpu::Device& device, gpu::Extent size, const std::string& label) {
    gpu::Texture texture =
        device.create_texture({label, size, canvas_depth_format, gpu::TextureUsage::RenderAttachment});
    gpu::TextureView view = texture.create_view();
    return {std::move(texture), std::move(view)};
}

gpu::RenderPass begin_canvas_pass(gpu::CommandEncoder& encoder, const std::string& label,
                                  const gpu::TextureView& color, gpu::Color background,
                                  const CanvasDepthTarget& depth) {
    // Colour is cleared to the background and kept; depth is cleared to 1.0 and discarded, because
    // it only orders strokes within this pass.
    return encoder.begin_render_pass(
        {label, {{&color, background, gpu::StoreOp::Store}}, gpu::RenderPassDepthStencilAttachment{&depth.view, 1.0f, gpu::StoreOp::Discard}});
}

// Column-major, mapping pixel coordinates to clip space with y flipped. With width 800, zoom 1 and
// pan 0, x 0 maps to -1 and x 800 to +1, while y 0 maps to +1 at the top. With pan_x 100, canvas x
// 0 lands at -0.75, which is pixel 100.
Uniforms view_transform(float width, float height, float zoom, float pan_x, float pan_y) {
    return Uniforms{{
        2 * zoom / width, 0, 0, 0,                            // column 0
        0, -2 * zoom / height, 0, 0,                          // column 1
        0, 0, 1, 0,                                           // column 2
        2 * pan_x / width - 1, 1 - 2 * pan_y / height, 0, 1,  // column 3
    }};
}
