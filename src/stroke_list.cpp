/*
 * Keeps the strokes in a vector of shared chunks plus starts_, the position of each chunk's first
 * stroke, so a position is found by binary search over starts_. Changes never write into a chunk
 * another list shares: own copies it first, or replace builds a new chunk. After a chunk's size
 * changes, renumber_from must run before chunk_at is used again, and rebalance then brings that
 * chunk back within its size limits. Copying a list copies only the chunk pointers.
 */
#include "stroke_list.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

using Chunk = std::vector<Stroke>;

constexpr std::size_t MIN_CHUNK_STROKES = StrokeList::CHUNK_STROKES / 2;
constexpr std::size_t MAX_CHUNK_STROKES = StrokeList::CHUNK_STROKES * 2;

// The strokes cut into chunks of at least the chunk size each (fewer only when they are all).
std::vector<std::shared_ptr<Chunk>> chunks_of(std::vector<Stroke>&& strokes) {
    std::vector<std::shared_ptr<Chunk>> chunks;
    const std::size_t n = strokes.size();
    if (n == 0) return chunks;
    // Strokes are spread evenly over n / 256 chunks, rounded down and at least one: n = 600 gives
    // two chunks of 300, n = 1000 gives 333, 333 and 334, and n = 100 gives one of 100. For n of
    // 256 or more, every chunk holds 256 to 511 strokes, which stays below MAX_CHUNK_STROKES.
    const std::size_t count = std::max<std::size_t>(1, n / StrokeList::CHUNK_STROKES);
    chunks.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
        const auto begin = strokes.begin() + static_cast<std::ptrdiff_t>(n * k / count);
        const auto end = strokes.begin() + static_cast<std::ptrdiff_t>(n * (k + 1) / count);
        chunks.push_back(std::make_shared<Chunk>(std::make_move_iterator(begin), std::make_move_iterator(end)));
    }
    return chunks;
}

// Appends strokes [from, to) of the chunk: moved out when no other list holds it, else copied.
void append_from(Chunk& into, const std::shared_ptr<Chunk>& chunk, std::size_t from, std::size_t to) {
    const auto begin = chunk->begin() + static_cast<std::ptrdiff_t>(from);
    const auto end = chunk->begin() + static_cast<std::ptrdiff_t>(to);
    // A use count of one means only this list holds the chunk, so moving strokes out changes
    // nothing another list can see; both callers drop or overwrite that chunk afterwards.
    if (chunk.use_count() == 1) {
        into.insert(into.end(), std::make_move_iterator(begin), std::make_move_iterator(end));
    } else {
        into.insert(into.end(), begin, end);
    }
}

}  // namespace

StrokeList::StrokeList(std::vector<Stroke> strokes) : size_(strokes.size()) {
    chunks_ = chunks_of(std::move(strokes));
    renumber_from(0);
}

std::size_t StrokeList::chunk_at(std::size_t i) const {
    // upper_bound finds the first chunk that starts after i, and the one before it holds i: with
    // starts {0, 300}, i = 299 gives 0 and i = 300 gives 1.
    return static_cast<std::size_t>(std::upper_bound(starts_.begin(), starts_.end(), i) - starts_.begin()) - 1;
}

const Stroke& StrokeList::operator[](std::size_t i) const {
    const std::size_t c = chunk_at(i);
    return (*chunks_[c])[i - starts_[c]];
}

const Stroke& StrokeList::at(std::size_t i) const {
    if (i >= size_) throw std::out_of_range("StrokeList::at");
    return (*this)[i];
}

Stroke& StrokeList::edit(std::size_t i) {
    const std::size_t c = chunk_at(i);
    return own(c)[i - starts_[c]];
}

Chunk& StrokeList::own(std::size_t c) {
    // While other lists share the chunk, this list switches to a private copy and the others keep
    // the old chunk unchanged.
    if (chunks_[c].use_count() != 1) chunks_[c] = std::make_shared<Chunk>(*chunks_[c]);
    return *chunks_[c];
}

void StrokeList::renumber_from(std::size_t c) {
    starts_.resize(chunks_.size());
    // Entries before c are kept as they are, so c must be no later than the first chunk whose size
    // or place changed.
    for (std::size_t k = c; k < chunks_.size(); ++k) starts_[k] = k == 0 ? 0 : starts_[k - 1] + chunks_[k - 1]->size();
}

void StrokeList::insert(std::size_t at, Stroke stroke) {
    if (chunks_.empty()) {
        chunks_.push_back(std::make_shared<Chunk>());
        starts_.push_back(0);
    }
    // chunk_at needs a position inside the list, so an append goes to the last chunk explicitly.
    const std::size_t c = at == size_ ? chunks_.size() - 1 : chunk_at(at);
    Chunk& chunk = own(c);
    chunk.insert(chunk.begin() + static_cast<std::ptrdiff_t>(at - starts_[c]), std::move(stroke));
    ++size_;
    // Chunk c still starts where it did; only the starts after it move by one.
    renumber_from(c + 1);
    rebalance(c);
}

void StrokeList::replace(std::size_t first, std::size_t count, std::vector<Stroke> strokes) {
    if (count == 0 && strokes.empty()) return;
    if (chunks_.empty()) {
        *this = StrokeList(std::move(strokes));
        return;
    }
    const std::size_t added = strokes.size();
    const std::size_t c0 = first == size_ ? chunks_.size() - 1 : chunk_at(first);
    // c1 is the chunk holding the last replaced stroke; a pure insertion stays in c0.
    const std::size_t c1 = count == 0 ? c0 : chunk_at(first + count - 1);
    if (c0 == c1) {
        Chunk& chunk = own(c0);
        const auto at = chunk.begin() + static_cast<std::ptrdiff_t>(first - starts_[c0]);
        const std::size_t common = std::min(count, added);
        const auto rest = strokes.begin() + static_cast<std::ptrdiff_t>(common);
        // The first min(count, added) new strokes are move-assigned over old ones in place, then
        // the surplus old strokes are erased or the remaining new ones inserted: count 3 with one
        // new stroke overwrites one and erases two.
        std::move(strokes.begin(), rest, at);
        if (count > common) {
            chunk.erase(at + static_cast<std::ptrdiff_t>(common), at + static_cast<std::ptrdiff_t>(count));
        } else {
            chunk.insert(at + static_cast<std::ptrdiff_t>(common), std::make_move_iterator(rest),
                         std::make_move_iterator(strokes.end()));
        }
    } else {
        // The touched chunks become one: the first's strokes before the range, the new ones and
        // the last's after it; the chunks between go whole.
        const std::size_t head = first - starts_[c0];
        const std::size_t tail_from = first + count - starts_[c1];
        const std::size_t tail_to = chunks_[c1]->size();
        Chunk merged;
        merged.reserve(head + added + (tail_to - tail_from));
        append_from(merged, chunks_[c0], 0, head);
        merged.insert(merged.end(), std::make_move_iterator(strokes.begin()), std::make_move_iterator(strokes.end()));
        append_from(merged, chunks_[c1], tail_from, tail_to);
        // Erasing c0 + 1 through c1 leaves c0 as the only touched chunk; it takes the merged
        // strokes, which may be none or far too many, and rebalance handles both cases.
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c0) + 1,
                      chunks_.begin() + static_cast<std::ptrdiff_t>(c1) + 1);
        chunks_[c0] = std::make_shared<Chunk>(std::move(merged));
    }
    size_ = size_ - count + added;
    renumber_from(c0 + 1);
    rebalance(c0);
}

void StrokeList::rebalance(std::size_t c) {
    // chunks_ never holds an empty chunk, so an emptied one is removed; its neighbours are left as
    // they are.
    if (chunks_[c]->empty()) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        renumber_from(c);
        return;
    }
    if (chunks_[c]->size() < MIN_CHUNK_STROKES && chunks_.size() > 1) {
        // Into the smaller neighbour; the later chunk's strokes join the earlier one.
        const bool with_next = c + 1 < chunks_.size() && (c == 0 || chunks_[c + 1]->size() <= chunks_[c - 1]->size());
        const std::size_t lower = with_next ? c : c - 1;
        Chunk& into = own(lower);
        // A chunk under 128 strokes joined to one of up to 511 can pass 512, so the split below
        // may follow at once.
        append_from(into, chunks_[lower + 1], 0, chunks_[lower + 1]->size());
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(lower) + 1);
        c = lower;
        renumber_from(c + 1);
    }
    if (chunks_[c]->size() > MAX_CHUNK_STROKES) {
        // The chunk is this list's own, so its strokes are moved into chunks_of, which returns
        // pieces of 256 to 511 strokes.
        std::vector<std::shared_ptr<Chunk>> pieces = chunks_of(std::move(*chunks_[c]));
        const auto at = chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        chunks_.insert(at, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
        renumber_from(c + 1);
    }
}

void StrokeList::clear() {
    chunks_.clear();
    starts_.clear();
    size_ = 0;
}

bool operator==(const StrokeList& a, const StrokeList& b) {
    // Comparing vectors of shared pointers compares addresses, so lists that share every chunk are
    // equal without looking at any stroke; otherwise the strokes are compared in order.
    return a.size_ == b.size_ && (a.chunks_ == b.chunks_ || std::equal(a.begin(), a.end(), b.begin()));
}

// An ordinary copy: only chunk pointers are copied, and own separates the two lists when either
// first changes a chunk.
StrokeList clone_strokes(const StrokeList& strokes) { return strokes; }
