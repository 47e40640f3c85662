#pragma once
// The GPU side of the canvas strokes: one pipeline, one view-transform uniform and the mesh
// buffers, drawn with one indexed draw per vertex and index buffer pair (a single pair unless the
// mesh outgrows the largest buffer the device makes).
#include <cstdint>
#include <optional>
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

// A further vertex and index buffer pair, for a mesh larger than one buffer may be; its indices
// count from its own first vertex.
struct MeshBuffers {
    std::optional<gpu::Buffer> vertex_buffer;
    std::optional<gpu::Buffer> index_buffer;
    std::uint64_t vertex_buffer_size = 0;
    std::uint64_t index_buffer_size = 0;
    std::uint32_t index_count = 0;
};

struct StrokeRenderer {
    gpu::RenderPipeline pipeline;
    gpu::Buffer uniform_buffer;
    gpu::BindGroup bind_group;
    // The mesh, or its first part when it does not fit into one buffer.
    std::optional<gpu::Buffer> vertex_buffer;
    std::optional<gpu::Buffer> index_buffer;
    std::uint64_t vertex_buffer_size = 0;
    std::uint64_t index_buffer_size = 0;
    std::uint32_t index_count = 0;
    // The rest of such a mesh, in drawing order; sets past the mesh's end draw nothing.
    std::vector<MeshBuffers> more_buffers;

    // For targets of `format`; creation errors go to the GPU layer's own error reporting.
    static StrokeRenderer create(const gpu::Device& device, gpu::TextureFormat format);

    // Records the mesh into a pass the caller has begun, one indexed draw per buffer pair;
    // nothing before the buffers exist.
    void draw_strokes(gpu::RenderPass& pass) const;
};

// The view as a matrix: canvas point q lands on window pixel q × zoom + pan (y downward) on a
// target of width × height pixels.
Uniforms view_transform(float width, float height, float zoom, float pan_x, float pan_y);
