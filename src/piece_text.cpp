/*
 * Cuts layers' strokes into pieces of bounded text, and hands pieces on in order: each batch is
 * formatted in parallel on a worker pool into one of two buffer sets, while a separate thread
 * hands on the batch before from the other set.
 */
#include "piece_text.h"

#include <algorithm>
#include <array>
#include <future>
#include <memory>
#include <string_view>
#include <vector>

#include "worker_pool.h"

std::vector<LayerPiece> layer_pieces(std::span<const Layer> layers, bool visible_only, const LayerTextSizes& sizes) {
    std::vector<LayerPiece> pieces;
    for (std::size_t l = 0; l < layers.size(); ++l) {
        if (visible_only && !layers[l].visible) continue;
        const StrokeList& strokes = layers[l].strokes;
        LayerPiece piece{l, 0, 0, sizes.first_piece(layers[l])};
        for (std::size_t k = 0; k < strokes.size(); ++k) {
            // A cut needs the threshold reached and at least one stroke, so a piece may pass it by
            // one stroke: with a 65536 threshold and 40000-byte strokes, the cut falls before
            // stroke 2.
            if (piece.max_size >= sizes.longest_per_usual * PIECE_TEXT && piece.last > piece.first) {
                pieces.push_back(piece);
                piece = {l, k, k, sizes.later_piece};
            }
            piece.max_size += sizes.stroke(strokes[k]);
            piece.last = k + 1;
        }
        // A layer with no strokes still gives one piece, with first and last both 0.
        pieces.push_back(piece);
    }
    return pieces;
}

Result<> hand_on_in_order(const PieceText& text, const platform::PieceWriter& hand_on) {
    WorkerPool pool;
    const std::size_t batch = WorkerPool::ITEMS_PER_TAKE * pool.worker_count();
    // Only grows, and is never cleared: its pages are touched once, and only as far as text reaches.
    struct Buffer {
        std::unique_ptr<char[]> bytes;
        std::size_t capacity = 0;
        std::size_t size = 0;
    };
    std::array<std::vector<Buffer>, 2> sets;
    for (std::vector<Buffer>& buffers : sets) buffers.resize(std::min(batch, text.count));
    std::future<Result<>> handing_on;  // the batch before, on its way; waited for before it goes
    for (std::size_t at = 0, turn = 0; at < text.count; at += batch, turn ^= 1) {
        const std::size_t count = std::min(batch, text.count - at);
        std::vector<Buffer>& buffers = sets[turn];
        pool.for_each(count, [&](std::size_t item, std::size_t) {
            Buffer& buffer = buffers[item];
            const std::size_t need = text.max_size(at + item);
            if (buffer.capacity < need) {
                buffer.capacity = std::max(need, 2 * PIECE_TEXT);
                // Left uninitialised, so only the text written touches its pages; the floor of
                // twice PIECE_TEXT lets most later pieces fit without growing.
                buffer.bytes = std::make_unique_for_overwrite<char[]>(buffer.capacity);
            }
            buffer.size = static_cast<std::size_t>(text.write(at + item, buffer.bytes.get()) - buffer.bytes.get());
        });
        // The previous hand-on reads the set the next batch overwrites, so it finishes first; if
        // it failed, this batch is dropped and that error returned.
        if (handing_on.valid()) {
            if (auto ok = handing_on.get(); !ok) return ok;
        }
        handing_on = std::async(std::launch::async, [&buffers, count, &hand_on]() -> Result<> {
            for (std::size_t item = 0; item < count; ++item) {
                if (auto ok = hand_on(std::string_view(buffers[item].bytes.get(), buffers[item].size)); !ok) return ok;
            }
            return {};
        });
    }
    if (handing_on.valid()) return handing_on.get();
    return {};
}
