#pragma once
// The canvas mesh: which strokes a frame draws, their cached triangle meshes, the one mesh of the
// frame built from them and its upload into the stroke renderer's buffers.
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "app/stroke_renderer.h"
#include "worker_pool.h"
#include "gpu/gpu.h"
#include "platform/freed_memory.h"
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

// A stroke whose cache the last refresh extended in place, as the stroke in progress's is, and how
// many of its leading positions and indices that left as they were.
struct GrownMesh {
    const Stroke* stroke = nullptr;
    std::size_t unchanged_vertices = 0;
    std::size_t unchanged_indices = 0;
};

// The box of the stroke in progress's points and what it was made of, so that a frame widens it by
// the points appended since instead of going over all of them.
struct GrowingBox {
    const void* points = nullptr;  // the list
    std::size_t count = 0;         // its points in the box
    tessellation::Point first{};
    tessellation::Point last{};    // the last of them
    Rect box;
};

// Leaves the elements that resize adds uninitialised: the frame lists are sized once per frame
// and then written whole, so zeroing them first would write every byte twice. Large lists live
// in pages of their own, in large pages where the system gives them: the first frame that sees a
// big drawing writes hundreds of megabytes into memory never touched before.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    static constexpr std::size_t paged_bytes = std::size_t{1} << 20;

    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
    T* allocate(std::size_t n) {
        if (n > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_array_new_length();
        if (n * sizeof(T) < paged_bytes) return std::allocator<T>::allocate(n);
        void* pages = platform::allocate_pages(n * sizeof(T));
        if (!pages) throw std::bad_alloc();
        return static_cast<T*>(pages);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < paged_bytes) std::allocator<T>::deallocate(p, n);
        else platform::release_pages(p, n * sizeof(T));
    }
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

// One stroke of the mesh the buffers hold: its cache and colour as they were written (holding
// the cache keeps it from changing or being freed, so sharing it means the bytes are the same)
// and where its part of the frame lists begins.
struct WrittenStroke {
    CowVector<tessellation::Point> vertices;
    MeshIndices indices;
    std::array<float, 4> color;
    std::size_t first_vertex;
    std::size_t first_index;
    // Where the two caches lie, read when the record is made: laying out thousands of strokes then
    // reads their meshes and not the lists' headers, each a cache miss of its own.
    const tessellation::Point* positions = nullptr;
    std::size_t vertex_count = 0;
    MeshIndices::Span index_span;
};

// A run of the draw list that one vertex and index buffer pair holds: from its first stroke to
// the next set's. Its indices count from its first vertex.
struct MeshSet {
    std::size_t first_stroke;
    std::size_t first_vertex;
    std::size_t first_index;
};

// A stroke's box of points, kept with the points it was made from.
// Everything the culling of the committed strokes reads. The strokes' boxes are not here: every
// change of a committed stroke goes through the index, which the revision names.
struct CullingInputs {
    Rect visible;
    float zoom;
    QuadTree::Revision index;
    // Per layer its visible flag and chunk count, then each chunk's address and length: the
    // numbering, and where the strokes the draw list points at live.
    std::vector<std::uintptr_t> layers;
    friend bool operator==(const CullingInputs&, const CullingInputs&) = default;  // NaN: never the same
};

// Makes a GPU buffer; tests put one in place that refuses some sizes, as a driver out of memory.
using BufferMaker = std::function<gpu::Buffer(const gpu::Device&, const gpu::BufferDescriptor&)>;

// What the mesh step keeps between frames: the mesh the buffers hold and what it was made of, so
// a frame assembles and uploads only from the first stroke that changed; the lists' memory, the
// stroker's scratch and the workers of a large first tessellation.
struct CanvasMeshWork {
    std::vector<std::uint8_t> in_view;  // by stroke number: returned by the last culling's index query
    std::vector<const Stroke*> draw_list;  // drawing order, the stroke in progress last
    // What the draw list's committed strokes were culled from (none before the first frame; tests
    // clear it to cull from nothing), this frame's inputs beside it, and how many there are.
    std::optional<CullingInputs> culled_from;
    CullingInputs frame_inputs;
    std::size_t committed_drawn = 0;
    // Every set's vertices and indices, one after the other, from the first held on: large lists
    // give their room back once a frame has nothing new to upload, and a later frame lays out
    // again only what it writes.
    FrameMesh frame;
    std::size_t kept_list_bytes = std::size_t{256} << 20;  // lists up to this size stay
    std::size_t vertex_count = 0;  // of the whole mesh
    std::size_t index_count = 0;
    std::size_t held_vertex = 0;  // the lists hold the mesh from these on
    std::size_t held_index = 0;
    // Leading places of the draw list whose bytes no frame changed since the canvas picture last
    // took them.
    std::size_t unchanged_places = 0;
    FrameMesh progress;  // the stroke in progress, as its buffers hold it
    std::size_t progress_place = 0;
    const Stroke* progress_written = nullptr;  // the stroke the progress lists were last written from
    std::size_t progress_changed_vertex = 0;   // where the last frame began to write them
    std::vector<WrittenStroke> written;  // by place in the draw list
    std::vector<WrittenStroke> renewed;  // the records from the first changed place on, while they are made
    std::vector<MeshSet> sets;
    // Where this frame's assembly began to write; the buffers hold the lists before it.
    std::size_t changed_vertex = 0;
    std::size_t changed_index = 0;
    // The largest buffer the mesh is split for; 0 until the device tells. A failed allocation
    // lowers it.
    std::uint64_t buffer_limit = 0;
    BufferMaker make_buffer = [](const gpu::Device& device, const gpu::BufferDescriptor& desc) {
        return device.create_buffer(desc);
    };
    StrokeMesh stroke;  // one stroke's tessellation, before it goes into the stroke's cache
    GrownMesh grown;    // set by the last refresh that extended a cache in place
    const Stroke* in_progress = nullptr;  // the stroke in progress, while its mesh is refreshed
    GrowingBox progress_box;
    tessellation::StrokeTessellator tessellator;
    std::vector<const Stroke*> to_tessellate;
    WorkerPool workers;
    // Per worker but the caller, which uses the two above; a cache line each, since every
    // vertex a worker adds moves the end of its lists.
    struct alignas(64) WorkerScratch {
        tessellation::StrokeTessellator tessellator;
        StrokeMesh stroke;
    };
    std::vector<WorkerScratch> worker_scratch;
};

// The canvas rectangle a surface of width × height pixels shows.
Rect visible_rect(float width, float height, std::array<float, 2> pan, float zoom);

// Whether the stroke's box, widened by half its width, spans at least half a pixel in some
// direction on screen. Fails for a stroke without points and for NaN.
bool spans_half_pixel(const Stroke& stroke, float zoom);

// The stroke in progress is drawn when its widened box meets the visible rectangle, edges
// included, and it spans half a pixel.
bool in_progress_stroke_visible(const Stroke& stroke, const Rect& visible, float zoom);
// The same with the box of its points.
bool in_progress_stroke_visible(const Stroke& stroke, const Rect& box, const Rect& visible, float zoom);

// How a stroke of two or more points is stroked: width, a tolerance following the width, and
// the caps and joins of its tip.
tessellation::StrokeOptions stroke_options(const Stroke& stroke);

// The triangles of a stroke with at least one point: a dot for one point, else its path stroked,
// and for Triangle tips an arrowhead along the last segment. A failed stroking leaves nothing but
// the arrowhead. `max_vertices` is the output's vertex limit. `resume_point`, when given, is set to
// where the tessellation of the stroke with more points appended can go on from.
void tessellate_stroke(const Stroke& stroke, tessellation::StrokeTessellator& tessellator, StrokeMesh& result,
                       std::uint64_t max_vertices = tessellation::BuffersBuilder::max_vertex_count,
                       tessellation::ResumePoint* resume_point = nullptr);

// Brings the cache of a stroke whose points were appended to since its last tessellation up to
// date in place: the part of its mesh that the new points cannot change is kept and only the
// rest is made again, which gives the mesh tessellate_stroke makes. None when the cache is not
// one to go on from (the stroke is clean, or changed otherwise).
std::optional<GrownMesh> grow_stroke_mesh(const Stroke& stroke, tessellation::StrokeTessellator& tessellator,
                                          std::uint64_t max_vertices = tessellation::BuffersBuilder::max_vertex_count);

// Rebuilds the stroke's cache when it is dirty or empty, extending it where it grew; says whether
// it did.
bool refresh_stroke_mesh(const Stroke& stroke, CanvasMeshWork& work);
// A stroke that stops growing gives up what its growth kept: the point its tessellation could go
// on from, and its indices in 32 bits. Its cache is brought up to date first while it can still go on.
void settle_stroke_mesh(const Stroke& stroke, CanvasMeshWork& work);
// The same for every stroke of the list, spread over the workers when there are many; each worker
// fills the caches of strokes of its own.
void refresh_stroke_meshes(std::span<const Stroke* const> strokes, CanvasMeshWork& work);

// Brings the frame's mesh up to the draw list, from the first stroke whose cache or colour
// differs from what the lists hold: each stroke's cache (rebuilt where needed) in its colour and
// at the depth of its place in the list, its indices offset by the vertices before it in its set. A set is closed when the next stroke
// would take one of its buffers past `buffer_limit` (none while it is 0).
void assemble_frame_mesh(std::span<const Stroke* const> draw_list, CanvasMeshWork& work);

// The indices of the draw list's places from `first_place` on, per buffer pair.
std::vector<IndexRange> committed_index_ranges(const CanvasMeshWork& work, std::size_t first_place);

// The stroke in progress (none: nothing) into the renderer's buffers of its own, at the depth of
// `place` in the draw list. The buffers are written from the given vertex and index on, since
// they hold the rest from the last frame; whole when one is made anew or the place moved.
void upload_stroke_in_progress(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                               CanvasMeshWork& work, const Stroke* stroke, std::size_t place,
                               std::size_t first_vertex = 0, std::size_t first_index = 0);

// Writes what the assembly changed into the renderer's buffers, one pair per set, replacing a
// buffer by one of twice the need (within the limit) when it is too small; an empty mesh only
// sets the counts to 0. When a buffer cannot be made, the limit is lowered and the mesh split
// again until it fits; a single stroke too large for any buffer the device makes is left out.
void upload_canvas_mesh(const gpu::Device& device, const gpu::Queue& queue, StrokeRenderer& renderer,
                        CanvasMeshWork& work);
