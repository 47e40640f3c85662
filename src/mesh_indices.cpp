/*
 * Keeps a mesh's indices in one of two copy-on-write lists: 16-bit when the vertex count allows,
 * 32-bit otherwise. Callers always get the indices as 32-bit values. Span reads which list is in
 * use once, and offset_copy widens and offsets the indices. mutate_wide and narrow_to_fit move the
 * indices between the two lists while a mesh grows and after it is done.
 */
#include "mesh_indices.h"

#include <algorithm>

namespace {

// The frame's index copy is its largest part: blocks of eight with no aliasing let the compiler
// use vector additions.
template <typename T>
void offset_copy(const T* __restrict in, std::size_t n, std::uint32_t base, std::uint32_t* __restrict out) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        for (std::size_t k = 0; k < 8; ++k) out[i + k] = std::uint32_t{in[i + k]} + base;
    }
    for (; i < n; ++i) out[i] = std::uint32_t{in[i]} + base;
}

std::vector<std::uint16_t> narrowed(std::span<const std::uint32_t> indices) {
    std::vector<std::uint16_t> out(indices.size());
    std::transform(indices.begin(), indices.end(), out.begin(),
                   [](std::uint32_t i) { return static_cast<std::uint16_t>(i); });
    return out;
}

}  // namespace

MeshIndices::MeshIndices(std::span<const std::uint32_t> indices, std::size_t vertex_count) {
    // Empty input leaves both lists empty, which reads as narrow with size 0.
    if (indices.empty()) return;
    if (vertex_count <= NARROW_VERTICES) narrow_ = narrowed(indices);
    else wide_ = std::vector<std::uint32_t>(indices.begin(), indices.end());
}

MeshIndices::MeshIndices(std::vector<std::uint32_t>&& indices, std::size_t vertex_count) {
    if (indices.empty()) return;
    if (vertex_count <= NARROW_VERTICES) narrow_ = narrowed(indices);
    else wide_ = std::move(indices);
}

void MeshIndices::Span::write_offset(std::size_t from, std::size_t count, std::uint32_t base,
                                     std::uint32_t* out) const {
    // An empty range returns before either pointer is used. Otherwise from + count must stay
    // within the list.
    if (count == 0) return;
    if (wide) offset_copy(wide + from, count, base, out);
    else offset_copy(narrow + from, count, base, out);
}

std::vector<std::uint32_t> MeshIndices::to_vector() const {
    std::vector<std::uint32_t> out(size());
    write_offset(0, out.size(), 0, out.data());
    return out;
}

std::vector<std::uint32_t>& MeshIndices::mutate_wide() {
    if (!narrow_.empty()) {
        // Widening and then clearing keep at most one list filled. size() and operator[] depend on
        // that when they pick a list by whether wide_ is empty.
        wide_ = to_vector();
        narrow_.clear();
    }
    return wide_.mutate();
}

void MeshIndices::narrow_to_fit(std::size_t vertex_count) {
    // Does nothing when the list is already narrow or when there are more than 65,536 vertices.
    if (wide_.empty() || vertex_count > NARROW_VERTICES) return;
    narrow_ = narrowed(wide_.vector());
    wide_.clear();
}

bool operator==(const MeshIndices& a, const MeshIndices& b) {
    // Compares values, not widths, so a narrow list and a wide list with the same indices are
    // equal.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}
