#pragma once
// The GPU side of the canvas strokes: one pipeline, one view-transform uniform and the mesh
// buffers, drawn with one indexed draw per vertex and index buffer pair (a single pair unless the
// mesh outgrows the largest buffer the device makes).
//
// Each stroke blends every pixel it covers once, however its own triangles overlap: its vertices
// carry one depth for the whole stroke, later strokes nearer, and the canvas pass tests depth
// "less" with writes on. The first of a stroke's triangles to reach a pixel claims it; the
// stroke's other triangles fail there, while a later stroke passes and blends over it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gpu/gpu.h"

// One vertex of the canvas mesh, as laid out in the vertex buffer.
struct CanvasVertex {
    float position[2];  // canvas units
    float color[4];     // RGBA 0..1, not premultiplied
};
static_assert(sizeof(CanvasVertex) == 24);

// The stroke shader's uniform block: canvas units to clip space, column-major.
struct Uniforms {
    float transform[16];
};
static_assert(sizeof(Uniforms) == 64);

inline constexpr gpu::TextureFormat canvas_depth_format = gpu::TextureFormat::Depth32Float;

// The depth of the stroke at `position` in the frame's draw list: a function of that position
// alone, so a stroke keeps its depth whichever frame wrote its part of the buffers. Steps of
// 2^-24 below the cleared 1 are exact in 32-bit floats; strokes past 2^24 - 1 share depth 0.
float stroke_depth(std::size_t position);

// A depth target for canvas passes.
struct CanvasDepthTarget {
    gpu::Texture texture;
    gpu::TextureView view;
};
CanvasDepthTarget make_canvas_depth_target(const gpu::Device& device, gpu::Extent size, const std::string& label);

// Begins a canvas pass: the colour target cleared to the background and stored, the depth target
// cleared to the far plane and not kept after the pass.
gpu::RenderPass begin_canvas_pass(gpu::CommandEncoder& encoder, const std::string& label,
                                  const gpu::TextureView& color, gpu::Color background,
                                  const CanvasDepthTarget& depth);

// A further vertex and index buffer pair, for a mesh larger than one buffer may be; its indices
// count from its own first vertex. The stroke depths go beside the vertices, one float each.
struct MeshBuffers {
    std::optional<gpu::Buffer> vertex_buffer;
    std::optional<gpu::Buffer> index_buffer;
    std::optional<gpu::Buffer> stroke_depth_buffer;
    std::uint64_t vertex_buffer_size = 0;
    std::uint64_t index_buffer_size = 0;
    std::uint64_t stroke_depth_buffer_size = 0;
    std::uint32_t index_count = 0;
};

// Part of the indices of one buffer pair: 0 is the renderer's own, n the n-th of more_buffers.
struct IndexRange {
    std::size_t set = 0;
    std::uint32_t first = 0;
    std::uint32_t count = 0;
};

// The finished strokes in view, drawn off screen and kept while nothing they show changes: a
// frame copies it into the window and draws only the stroke in progress over it. Its depth is
// kept too, so a stroke finished on top is drawn onto it at its place, as a full redraw would.
struct CanvasPicture {
    CanvasDepthTarget depth;
    gpu::Texture color;
    gpu::TextureView color_view;
    Uniforms transform{};   // the view it shows
    gpu::Color background;  // what it was cleared to
    std::size_t strokes = 0;  // the leading places of the draw list it holds
    std::uint64_t whole_redraws = 0;  // times it was drawn from nothing
};

struct StrokeRenderer {
    gpu::RenderPipeline pipeline;
    gpu::Buffer uniform_buffer;
    gpu::BindGroup bind_group;
    // The mesh, or its first part when it does not fit into one buffer.
    std::optional<gpu::Buffer> vertex_buffer;
    std::optional<gpu::Buffer> index_buffer;
    std::optional<gpu::Buffer> stroke_depth_buffer;  // one float per vertex, beside vertex_buffer
    std::uint64_t vertex_buffer_size = 0;
    std::uint64_t index_buffer_size = 0;
    std::uint64_t stroke_depth_buffer_size = 0;
    std::uint32_t index_count = 0;
    // The rest of such a mesh, in drawing order; sets past the mesh's end draw nothing.
    std::vector<MeshBuffers> more_buffers;
    // The stroke in progress, apart from the finished strokes so that drawing it changes
    // nothing of theirs; drawn after them.
    MeshBuffers progress;
    Uniforms transform{};  // as last written into uniform_buffer
    std::optional<CanvasDepthTarget> window_depth;  // for the window's canvas pass
    std::optional<CanvasPicture> picture;

    // For targets of `format`; creation errors go to the GPU layer's own error reporting.
    static StrokeRenderer create(const gpu::Device& device, gpu::TextureFormat format);

    // Records the mesh into a canvas pass the caller has begun, one indexed draw per buffer pair;
    // nothing before the buffers exist.
    void draw_strokes(gpu::RenderPass& pass) const;
    // The finished strokes' indices in these ranges, or the stroke in progress alone.
    void draw_ranges(gpu::RenderPass& pass, std::span<const IndexRange> ranges) const;
    void draw_stroke_in_progress(gpu::RenderPass& pass) const;

    // The window pass's depth target, made anew whenever the surface texture's size changes.
    const CanvasDepthTarget& window_depth_for(const gpu::Device& device, gpu::Extent size);
};

// The view as a matrix: canvas point q lands on window pixel q × zoom + pan (y downward) on a
// target of width × height pixels; z passes through unchanged.
Uniforms view_transform(float width, float height, float zoom, float pan_x, float pan_y);
