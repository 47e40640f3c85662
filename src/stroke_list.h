#pragma once
// A layer's strokes in drawing order, held in shared chunks of a few hundred strokes. Copying the
// list (an undo snapshot) copies the chunk pointers only; a change first makes the chunk it
// touches its own, copying it while another list shares it, so each copy behaves as its own value
// at the cost of what changed. Reading never copies: every mutable access is one of the explicit
// changes below.
// Single-threaded use only, like the strokes' own lists; readers on other threads may read and
// fill the strokes' caches while nothing changes the list.
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "stroke.h"

class StrokeList {
    using Chunk = std::vector<Stroke>;

public:
    // Chunks are cut to this many strokes; one grows to twice as many before it splits, and one
    // that shrinks below half merges with a neighbour.
    static constexpr std::size_t CHUNK_STROKES = 256;

    class const_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = Stroke;
        using difference_type = std::ptrdiff_t;
        using pointer = const Stroke*;
        using reference = const Stroke&;

        const_iterator() = default;
        const Stroke& operator*() const { return (*(*chunks_)[chunk_])[offset_]; }
        const Stroke* operator->() const { return &**this; }
        const_iterator& operator++() {
            if (++offset_ == (*chunks_)[chunk_]->size()) {
                ++chunk_;
                offset_ = 0;
            }
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() {
            if (offset_ == 0) offset_ = (*chunks_)[--chunk_]->size();
            --offset_;
            return *this;
        }
        const_iterator operator--(int) {
            const_iterator before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.chunk_ == b.chunk_ && a.offset_ == b.offset_;
        }

    private:
        friend class StrokeList;
        const_iterator(const std::vector<std::shared_ptr<Chunk>>* chunks, std::size_t chunk)
            : chunks_(chunks), chunk_(chunk) {}
        const std::vector<std::shared_ptr<Chunk>>* chunks_ = nullptr;
        std::size_t chunk_ = 0;
        std::size_t offset_ = 0;
    };
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    StrokeList() = default;
    StrokeList(std::initializer_list<Stroke> strokes) : StrokeList(std::vector<Stroke>(strokes)) {}
    StrokeList(std::vector<Stroke> strokes);  // NOLINT(google-explicit-constructor): a value like the vector itself

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const Stroke& operator[](std::size_t i) const;
    // The same, throwing std::out_of_range past the end.
    const Stroke& at(std::size_t i) const;
    const Stroke& front() const { return chunks_.front()->front(); }
    const Stroke& back() const { return chunks_.back()->back(); }
    const_iterator begin() const { return {&chunks_, 0}; }
    const_iterator end() const { return {&chunks_, chunks_.size()}; }
    const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

    // The stroke at i for changing; its chunk is copied first when another list shares it.
    Stroke& edit(std::size_t i);
    // Calls f on every stroke for changing, each chunk made this list's own first.
    template <typename F>
    void edit_each(F&& f) {
        for (std::size_t c = 0; c < chunks_.size(); ++c) {
            for (Stroke& stroke : own(c)) f(stroke);
        }
    }

    // Puts the strokes in place of the `count` strokes from `first` on.
    void replace(std::size_t first, std::size_t count, std::vector<Stroke> strokes);
    void insert(std::size_t at, Stroke stroke);
    void erase(std::size_t first, std::size_t count) { replace(first, count, {}); }
    void push_back(Stroke stroke) { insert(size_, std::move(stroke)); }
    template <typename... Args>
    Stroke& emplace_back(Args&&... args) {
        push_back(Stroke(std::forward<Args>(args)...));
        return chunks_.back()->back();
    }
    void pop_back() { erase(size_ - 1, 1); }
    void clear();

    // The chunks in order, for readers that walk or compare whole chunks: two lists share a chunk
    // exactly when the spans have the same data.
    std::size_t chunk_count() const { return chunks_.size(); }
    std::span<const Stroke> chunk(std::size_t c) const { return *chunks_[c]; }

    friend bool operator==(const StrokeList& a, const StrokeList& b);

private:
    // The chunk holding position i (i < size).
    std::size_t chunk_at(std::size_t i) const;
    Chunk& own(std::size_t c);
    // Brings chunk c, this list's own, back between half and twice the chunk size.
    void rebalance(std::size_t c);
    void renumber_from(std::size_t c);

    std::vector<std::shared_ptr<Chunk>> chunks_;  // never an empty one
    std::vector<std::size_t> starts_;             // each chunk's first position
    std::size_t size_ = 0;
};

// Copies that behave as deep ones, caches and mesh_dirty included, so restored strokes need no
// re-tessellation; the chunks, point and mesh lists are shared until a copy changes them.
StrokeList clone_strokes(const StrokeList& strokes);
