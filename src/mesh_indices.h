#pragma once
// A stroke mesh's triangle indices. Nearly every stroke has fewer than 65,536 vertices, and its
// indices then keep 16 bits each: the meshes of a big drawing are its largest part in memory, and
// their indices the larger half of that. A bigger mesh keeps 32. Copies share one list until one
// of them is changed, as CowVector's do.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "cow_vector.h"

class MeshIndices {
public:
    // Meshes of at most this many vertices keep 16-bit indices.
    static constexpr std::size_t NARROW_VERTICES = std::size_t{1} << 16;

    MeshIndices() = default;
    // The indices of a mesh of `vertex_count` vertices, copied; narrowed where they fit.
    MeshIndices(std::span<const std::uint32_t> indices, std::size_t vertex_count);
    // The same, taking the list itself where it stays 32-bit.
    MeshIndices(std::vector<std::uint32_t>&& indices, std::size_t vertex_count);

    std::size_t size() const { return wide_.empty() ? narrow_.size() : wide_.size(); }
    bool empty() const { return size() == 0; }
    bool narrow() const { return wide_.empty(); }
    std::uint32_t operator[](std::size_t i) const { return wide_.empty() ? narrow_[i] : wide_[i]; }

    // Where the list lies, read once: a frame that copies many meshes then reads their indices
    // and nothing else.
    struct Span {
        const std::uint16_t* narrow = nullptr;  // one of the two, by width
        const std::uint32_t* wide = nullptr;
        std::size_t size = 0;
        // out[k] = the index at from + k, plus base, for the `count` indices from `from` on.
        void write_offset(std::size_t from, std::size_t count, std::uint32_t base, std::uint32_t* out) const;
    };
    Span span() const {
        if (wide_.empty()) return {narrow_.data(), nullptr, narrow_.size()};
        return {nullptr, wide_.data(), wide_.size()};
    }

    void write_offset(std::size_t from, std::size_t count, std::uint32_t base, std::uint32_t* out) const {
        span().write_offset(from, count, base, out);
    }
    std::vector<std::uint32_t> to_vector() const;

    // The list in 32 bits, for changing in place as the mesh of a stroke in progress grows.
    std::vector<std::uint32_t>& mutate_wide();
    // Back to 16 bits once the mesh is done growing, when its `vertex_count` vertices allow it.
    void narrow_to_fit(std::size_t vertex_count);

    // Whether two values share one list (the mesh step's test of unchanged bytes).
    bool shares_with(const MeshIndices& other) const {
        return narrow_.shares_with(other.narrow_) || wide_.shares_with(other.wide_);
    }
    friend bool operator==(const MeshIndices& a, const MeshIndices& b);

private:
    // At most one of them holds indices.
    CowVector<std::uint16_t> narrow_;
    CowVector<std::uint32_t> wide_;
};
