#pragma once
// The GPU side of the canvas strokes: one pipeline, one view-transform uniform and the mesh
// buffers, drawn with a single indexed draw per pass.
#include <cstdint>
#include <optional>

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

struct StrokeRenderer {
    gpu::RenderPipeline pipeline;
    gpu::Buffer uniform_buffer;
    gpu::BindGroup bind_group;
    std::optional<gpu::Buffer> vertex_buffer;
    std::optional<gpu::Buffer> index_buffer;
    std::uint64_t vertex_buffer_size = 0;
    std::uint64_t index_buffer_size = 0;
    std::uint32_t index_count = 0;

    // For targets of `format`; creation errors go to the GPU layer's own error reporting.
    static StrokeRenderer create(const gpu::Device& device, gpu::TextureFormat format);

    // Records the mesh into a pass the caller has begun; nothing before the buffers exist.
    void draw_strokes(gpu::RenderPass& pass) const;
};

// The view as a matrix: canvas point q lands on window pixel q × zoom + pan (y downward) on a
// target of width × height pixels.
Uniforms view_transform(float width, float height, float zoom, float pan_x, float pan_y);
