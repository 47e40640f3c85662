#pragma once
// The canvas mesh: which strokes a frame draws, their cached triangle meshes, the one mesh of the
// frame built from them and its upload into the stroke renderer's buffers.
#include <array>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <utility>
#include <vector>

#include "app/stroke_renderer.h"
#include "gpu/gpu.h"
#include "quadtree.h"
#include "stroke.h"
#include "tessellation/stroker.h"

// Room a frame's lists start with, and what they reserve per stroke drawn.
inline constexpr std::size_t FRAME_MIN_VERTICES = 512;
inline constexpr std::size_t FRAME_MIN_INDICES = 1024;
inline constexpr std::size_t FRAME_VERTICES_PER_STROKE = 64;
inline constexpr std::size_t FRAME_INDICES_PER_STROKE = 96;
// Room a stroke's tessellation starts with.
inline constexpr std::size_t STROKE_MESH_MIN_POSITIONS = 512;
inline constexpr std::size_t STROKE_MESH_MIN_INDICES = 1024;

// One stroke's triangles: positions in canvas units, indices into them.
struct StrokeMesh {
    std::vector<tessellation::Point> positions;
    std::vector<std::uint32_t> indices;
};

// Leaves the elements that resize adds uninitialised: the frame lists are sized once per frame
// and then written whole, so zeroing them first would write every byte twice.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The frame's mesh as the stroke pipeline draws it.
struct FrameMesh {
    std::vector<CanvasVertex, UninitialisedAllocator<CanvasVertex>> vertices;
    std::vector<float, UninitialisedAllocator<float>> depths;  // per vertex: its stroke's depth
    std::vector<std::uint32_t, UninitialisedAllocator<std::uint32_t>> indices;
};

// What the mesh step keeps between frames so that a steady view allocates nothing: the lists'
// memory and the stroker's scratch. None of it carries meaning from one frame to the next.
struct CanvasMeshWork {
    std::vector<std::uint8_t> in_view;  // by stroke number: returned by this frame's index query
    std::vector<Stroke*> draw_list;     // drawing order, the stroke in progress last
    FrameMesh frame;
    StrokeMesh stroke;  // one stroke's tessellation, before it goes into the stroke's cache
    tessellation::StrokeTessellator tessellator;
};

// The canvas rectangle a surface of width × height pixels shows.
Rect visible_rect(float width, float height, std::array<float, 2> pan, float zoom);

// Whether the stroke's box, widened by half its width, spans at least half a pixel in some
// direction on screen. Fails for a stroke without points and for NaN.
bool spans_half_pixel(const Stroke& stroke, float zoom);

// The stroke in progress is drawn when its widened box meets the visible rectangle, edges
// included, and it spans half a pixel.
bool in_progress_stroke_visible(const Stroke& stroke, const Rect& visible, float zoom);

// How a stroke of two or more points is stroked: width, a tolerance following the width, and
// the caps and joins of its tip.
tessellation::StrokeOptions stroke_options(const Stroke& stroke);

// The triangles of a stroke with at least one point: a dot for one point, else its path stroked,
// and for Triangle tips an arrowhead along the last segment. A failed stroking leaves nothing but
// the arrowhead. `max_vertices` is the output's vertex limit.
void tessellate_stroke(const Stroke& stroke, tessellation::StrokeTessellator& tessellator, StrokeMesh& result,
                       std::uint64_t max_vertices = tessellation::BuffersBuilder::max_vertex_count);

// Rebuilds the stroke's cache when it is dirty or empty; says whether it did.
bool refresh_stroke_mesh(Stroke& stroke, CanvasMeshWork& work);

// The frame's mesh from the draw list in order: each stroke's cache (rebuilt where needed) in its
// colour and at the depth of its place in the list, its indices offset by the vertices before it.
void assemble_frame_mesh(std::span<Stroke* const> draw_list, CanvasMeshWork& work);

// Writes the mesh (one depth per vertex) into the renderer's buffers, replacing a buffer by one of twice the need when
// it is too small; an empty mesh only sets index_count to 0.
void upload_canvas_mesh(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                        std::span<const CanvasVertex> vertices, std::span<const float> depths,
                        std::span<const std::uint32_t> indices);
