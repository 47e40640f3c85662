#pragma once
// Text too large to make whole in new memory (a saved document, an SVG export): made piece by
// piece side by side on threads of its own and handed on in order, through a few buffers used
// again and again. Touching fresh memory costs this machine more than formatting the text.
#include <cstddef>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "document.h"
#include "error.h"
#include "platform/atomic_file.h"

// Copies the text to `out` and returns its end: the step of every piece writer.
inline char* put_text(char* out, std::string_view text) {
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// About this much text a piece.
inline constexpr std::size_t PIECE_TEXT = std::size_t{64} << 10;

// A run of one layer's strokes, the layer's own text before the first and after the last.
struct LayerPiece {
    std::size_t layer;
    std::size_t first, last;  // strokes [first, last)
    std::size_t max_size;     // the longest text it can give
};

// The longest texts the parts of a layer's text can give.
struct LayerTextSizes {
    std::function<std::size_t(const Layer&)> first_piece;  // the layer's own, in its first piece
    std::size_t later_piece;                               // the layer's own, in each later one
    std::function<std::size_t(const Stroke&)> stroke;
    // How many times the usual text the longest is: pieces are cut at this many PIECE_TEXT of the
    // longest, so that they hold about PIECE_TEXT of the usual. A buffer's pages beyond the text
    // it holds are never touched, so a loose longest costs nothing.
    std::size_t longest_per_usual = 1;
};

// Cuts the strokes of the layers (of the visible ones only, if asked) into runs of about
// PIECE_TEXT of usual text, each layer's in one run at least.
std::vector<LayerPiece> layer_pieces(std::span<const Layer> layers, bool visible_only, const LayerTextSizes& sizes);

struct PieceText {
    std::size_t count = 0;
    // The longest text piece i can give.
    std::function<std::size_t(std::size_t piece)> max_size;
    // Writes piece i from `out` on (room for max_size(i) bytes) and returns its end. Pieces are
    // written on several threads at once.
    std::function<char*(std::size_t piece, char* out)> write;
};

// The pieces of a batch are written side by side while the batch before is handed on, so the
// writes to the file and the formatting overlap; two sets of buffers take turns. The first failed
// hand-on ends the writing with its error. The threads are the text's own, so none outlives it: a
// process forked later (as the crash tests do) would wait for ever for threads it does not have.
Result<> hand_on_in_order(const PieceText& text, const platform::PieceWriter& hand_on);
