#include "document.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>
#include <simdjson.h>

#include "json_writer.h"
#include "platform/atomic_file.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "piece_text.h"
#include "platform/whole_file.h"

namespace {

spdlog::logger& doc_log() { return logging::logger("tamsk::document"); }

// ---- Writing ----

// The document text is written straight into buffers sized for the longest text their strokes can
// give. Layers, strokes and points sit at fixed depths, so each piece of layout between two values
// is one constant, indentation and keys included.
namespace layout {
using namespace std::string_view_literals;
constexpr auto document_head = "{\n  \"version\": "sv;
constexpr auto layers_head = ",\n  \"layers\": ["sv;
constexpr auto document_tail = "\n  ]\n}"sv;
constexpr auto first_layer_head = "\n    {\n      \"id\": "sv;
constexpr auto next_layer_head = ",\n    {\n      \"id\": "sv;
constexpr auto name = ",\n      \"name\": "sv;
constexpr auto visible = ",\n      \"visible\": "sv;
constexpr auto strokes = ",\n      \"strokes\": ["sv;
constexpr auto strokes_tail = "\n      ]"sv;
constexpr auto layer_tail = "\n    }"sv;
constexpr auto first_stroke_head = "\n        {\n          \"color\": [\n            "sv;
constexpr auto next_stroke_head = ",\n        {\n          \"color\": [\n            "sv;
constexpr auto next_color = ",\n            "sv;
constexpr auto width = "\n          ],\n          \"width\": "sv;
constexpr auto points = ",\n          \"points\": ["sv;
constexpr auto first_point_head = "\n            {\n              \"x\": "sv;
constexpr auto next_point_head = ",\n            {\n              \"x\": "sv;
constexpr auto y = ",\n              \"y\": "sv;
constexpr auto point_tail = "\n            }"sv;
constexpr auto points_tail = "\n          ]"sv;
constexpr auto brush_type = ",\n          \"brush_type\": "sv;
constexpr auto stroke_tail = "\n        }"sv;
constexpr auto empty_list = "]"sv;

constexpr std::size_t max_bool_text = 5;
constexpr std::size_t max_id_text = 20;
constexpr std::size_t max_brush_text = MAX_BRUSH_TIP_NAME + 2;  // in quotes
constexpr std::size_t max_float = json_writer::MAX_FLOAT_TEXT;

constexpr std::size_t max_point =
    next_point_head.size() + max_float + y.size() + max_float + point_tail.size();
constexpr std::size_t max_stroke_without_points = next_stroke_head.size() + 4 * max_float + 3 * next_color.size() +
                                                  width.size() + max_float + points.size() + points_tail.size() +
                                                  brush_type.size() + max_brush_text + stroke_tail.size();
constexpr std::size_t max_layer_without_strokes = next_layer_head.size() + max_id_text + name.size() +
                                                  visible.size() + max_bool_text + strokes.size() +
                                                  strokes_tail.size() + layer_tail.size();
}  // namespace layout

std::size_t max_layer_head(const Layer& layer) {
    return layout::max_layer_without_strokes + json_writer::max_string_text(layer.name.size());
}

std::size_t max_stroke(const Stroke& stroke) {
    return layout::max_stroke_without_points + layout::max_point * stroke.points.size();
}

char* write_stroke(char* out, const Stroke& stroke, bool first) {
    out = put_text(out, first ? layout::first_stroke_head : layout::next_stroke_head);
    out = json_writer::write_float(out, stroke.color[0]);
    for (std::size_t i = 1; i < stroke.color.size(); ++i) {
        out = put_text(out, layout::next_color);
        out = json_writer::write_float(out, stroke.color[i]);
    }
    out = put_text(out, layout::width);
    out = json_writer::write_float(out, stroke.width);
    out = put_text(out, layout::points);
    if (stroke.points.empty()) {
        out = put_text(out, layout::empty_list);
    } else {
        bool first_point = true;
        for (const tessellation::Point& p : stroke.points) {
            out = put_text(out, first_point ? layout::first_point_head : layout::next_point_head);
            first_point = false;
            out = json_writer::write_float(out, p.x);
            out = put_text(out, layout::y);
            out = json_writer::write_float(out, p.y);
            out = put_text(out, layout::point_tail);
        }
        out = put_text(out, layout::points_tail);
    }
    out = put_text(out, layout::brush_type);
    out = json_writer::write_string(out, brush_type_name(stroke.brush_type));
    return put_text(out, layout::stroke_tail);
}

char* write_piece(char* out, std::span<const Layer> layers, const LayerPiece& piece) {
    const Layer& layer = layers[piece.layer];
    if (piece.first == 0) {
        out = put_text(out, piece.layer == 0 ? layout::first_layer_head : layout::next_layer_head);
        out = std::to_chars(out, out + layout::max_id_text, layer.id).ptr;
        out = put_text(out, layout::name);
        out = json_writer::write_string(out, layer.name);
        out = put_text(out, layout::visible);
        out = put_text(out, layer.visible ? "true" : "false");
        out = put_text(out, layout::strokes);
    }
    for (std::size_t k = piece.first; k < piece.last; ++k) out = write_stroke(out, layer.strokes[k], k == 0);
    if (piece.last == layer.strokes.size()) {
        out = put_text(out, layer.strokes.empty() ? layout::empty_list : layout::strokes_tail);
        out = put_text(out, layout::layer_tail);
    }
    return out;
}

// The pretty-printed text of the layers, handed on in order piece by piece.
Result<> write_document(std::span<const Layer> layers, const platform::PieceWriter& hand_on) {
    std::string head(layout::document_head);
    json_writer::append_string(head, DOCUMENT_VERSION);
    head += layout::layers_head;
    if (layers.empty()) return hand_on(head + "]\n}");
    if (auto ok = hand_on(head); !ok) return ok;

    const std::vector<LayerPiece> pieces =
        layer_pieces(layers, false, {max_layer_head, layout::strokes_tail.size() + layout::layer_tail.size(), max_stroke});
    const PieceText text{pieces.size(), [&](std::size_t i) { return pieces[i].max_size; },
                         [&](std::size_t i, char* out) { return write_piece(out, layers, pieces[i]); }};
    if (auto ok = hand_on_in_order(text, hand_on); !ok) return ok;
    return hand_on(layout::document_tail);
}

// ---- Reading ----

// ---- Numbers ----

// How a JSON number's text begins and where it ends: the longest prefix of `text` that the JSON
// grammar reads as a number, or 0 when it is none (a lone '-', "1.", "1e").
std::size_t number_length(std::string_view text) {
    std::size_t i = 0;
    auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') ++i;
    else if (!digits()) return 0;
    std::size_t end = i;
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return end;
        end = i;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits()) end = i;
    }
    return end;
}

// Whether a number's text that no float holds is beyond the largest float rather than below the
// smallest: its first significant digit stands at a positive power of ten.
bool beyond_the_largest(std::string_view number) {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long place = 0;  // the power of ten just above the first significant digit
    bool significant = false;
    for (; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
        if (number[i] != '0') significant = true;
        if (significant) ++place;
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && number[i] >= '0' && number[i] <= '9'; ++i) {
            if (significant) continue;
            if (number[i] != '0') significant = true;
            else --place;
        }
    }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '+' || number[i] == '-')) ++i;
        for (; i < number.size(); ++i) exponent = std::min(exponent * 10 + (number[i] - '0'), 1'000'000'000'000LL);
        if (negative) exponent = -exponent;
    }
    return place + exponent > 0;
}

// The float nearest to a number's text: beyond the float range (the double range too) it is
// infinite, below the smallest float a zero of its sign. Integers have no negative zero.
float nearest_float(std::string_view number) {
    float f = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), f);
    if (ec == std::errc()) {
        if (f == 0 && number.find_first_of(".eE") == std::string_view::npos) return 0.0f;
        return f;
    }
    const bool negative = number.starts_with('-');
    if (beyond_the_largest(number)) return negative ? -INFINITY : INFINITY;
    return negative ? -0.0f : 0.0f;
}

// The JSON reader refuses a number beyond the double range, which the format reads as infinite.
// Such a number where a value is due is handed to it as one of the same length that it takes,
// still beyond the float range ("1e400" as "1e039"); the handler reads the original text.
struct NumberStandIn {
    std::size_t at;  // where the original text begins
    std::string text;
};

// The numbers beyond the double range that stand where a value is due, in order: after a colon,
// after the start of an array or a comma in one, or alone. Elsewhere the reader refuses them
// anyway, with their own text in its message.
std::vector<NumberStandIn> number_stand_ins(std::string_view text) {
    std::vector<NumberStandIn> found;
    std::vector<char> open;  // the containers around, innermost last
    char before = 0;         // the last character outside strings and white space; 0 at the start
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
            before = '"';
            continue;
        }
        if (c == '-' || (c >= '0' && c <= '9')) {
            const std::size_t length = number_length(text.substr(i));
            const bool value_due = before == 0 || before == ':' || (!open.empty() && open.back() == '[' &&
                                                                     (before == '[' || before == ','));
            if (length > 0 && value_due) {
                const std::string_view number = text.substr(i, length);
                double d = 0;
                const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), d);
                if (ec == std::errc::result_out_of_range && beyond_the_largest(number)) {
                    // Every such text has at least five characters beside its sign.
                    const std::size_t sign = number.starts_with('-') ? 1 : 0;
                    std::string stand_in = std::string(number.substr(0, sign)) + "1e";
                    stand_in.append(length - sign - 4, '0');
                    found.push_back({i, stand_in + "39"});
                }
            }
            i += std::max<std::size_t>(length, 1) - 1;
            before = '0';
            continue;
        }
        if (c == '{' || c == '[') open.push_back(c);
        if ((c == '}' || c == ']') && !open.empty()) open.pop_back();
        before = c;
    }
    return found;
}

// A character iterator that records how far the JSON reader has read, so errors found by the
// handler can name a position without the reader tracking lines for every character. It shows the
// reader the stand-ins in place of their numbers.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** reached = nullptr;
    const char* stand_in_at = nullptr;  // where the next stand-in begins, or null
    const NumberStandIn* stand_in = nullptr;
    const NumberStandIn* stand_ins_end = nullptr;

    reference operator*() const {
        if (p >= stand_in_at && stand_in_at) return stand_in->text[static_cast<std::size_t>(p - stand_in_at)];
        return *p;
    }
    TrackingIterator& operator++() {
        *reached = ++p;
        if (stand_in_at && p == stand_in_at + stand_in->text.size()) {
            ++stand_in;
            stand_in_at = stand_in == stand_ins_end ? nullptr : stand_in_at + (stand_in->at - stand_in[-1].at);
        }
        return *this;
    }
    TrackingIterator operator++(int) {
        TrackingIterator old = *this;
        ++*this;
        return old;
    }
    friend bool operator==(const TrackingIterator& a, const TrackingIterator& b) { return a.p == b.p; }
};

std::string position_text(std::string_view text, std::size_t index) {
    auto line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(index), '\n');
    std::size_t line_start = text.rfind('\n', index == 0 ? 0 : index - 1);
    std::size_t column = line_start == std::string_view::npos || index == 0 ? index + 1 : index - line_start;
    return fmt::format(" at line {} column {}", line, column);
}

// The reader's own message as "what at line L column C".
std::string reader_message(const std::string& what, std::string_view text, std::size_t fallback_index) {
    std::string_view msg = what;
    if (msg.starts_with("[json.exception.")) {
        std::size_t close = msg.find("] ");
        if (close != std::string_view::npos) msg.remove_prefix(close + 2);
    }
    unsigned long line = 0, column = 0;
    if (msg.starts_with("parse error at line ") &&
        std::sscanf(std::string(msg).c_str(), "parse error at line %lu, column %lu", &line, &column) == 2) {
        std::size_t colon = msg.find(": ");
        std::string_view rest = colon == std::string_view::npos ? msg : msg.substr(colon + 2);
        return fmt::format("{} at line {} column {}", rest, line, column);
    }
    return std::string(msg) + position_text(text, fallback_index);
}

// What the handler expects as the next value.
enum class Want : std::uint8_t {
    Document,
    Version,
    Layers,
    Layer,
    Id,
    Name,
    Visible,
    Strokes,
    Stroke,
    Color,
    Float,
    Points,
    Point,
    Brush,
    BrushUnit,
    Skip,
};

const char* expectation(Want w) {
    switch (w) {
        case Want::Document: return "struct Document";
        case Want::Layer: return "struct Layer";
        case Want::Stroke: return "struct Stroke";
        case Want::Point: return "struct SerializablePoint";
        case Want::Version:
        case Want::Name: return "a string";
        case Want::Layers:
        case Want::Strokes:
        case Want::Points: return "a sequence";
        case Want::Id: return "u64";
        case Want::Float: return "f32";
        case Want::Visible: return "a boolean";
        case Want::Color: return "an array of length 4";
        case Want::Brush: return "enum BrushType";
        case Want::BrushUnit: return "unit variant";
        case Want::Skip: break;
    }
    return "";
}

enum class Kind : std::uint8_t { Document, Layer, Stroke, Point, Layers, Strokes, Points, Color, Brush, Skip };

// The fields of one record, in declared order (also the order of its array form).
struct Field {
    std::string_view name;
    Want want;
    bool required;
};
struct RecordShape {
    std::span<const Field> fields;
    std::string_view array_expectation;
};

constexpr Field document_fields[] = {
    {"version", Want::Version, true}, {"layers", Want::Layers, false}, {"strokes", Want::Strokes, false}};
constexpr Field layer_fields[] = {
    {"id", Want::Id, true}, {"name", Want::Name, true}, {"visible", Want::Visible, false}, {"strokes", Want::Strokes, true}};
constexpr Field stroke_fields[] = {{"color", Want::Color, true},
                                   {"width", Want::Float, true},
                                   {"points", Want::Points, true},
                                   {"brush_type", Want::Brush, false}};
constexpr Field point_fields[] = {{"x", Want::Float, true}, {"y", Want::Float, true}};

// How many leading elements the array form of a record must have: up to its last required field.
std::size_t required_prefix(std::span<const Field> fields) {
    std::size_t needed = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required) needed = i + 1;
    }
    return needed;
}

RecordShape shape(Kind kind) {
    switch (kind) {
        case Kind::Document: return {document_fields, "struct Document with 3 elements"};
        case Kind::Layer: return {layer_fields, "struct Layer with 4 elements"};
        case Kind::Stroke: return {stroke_fields, "struct Stroke with 4 elements"};
        default: return {point_fields, "struct SerializablePoint with 2 elements"};
    }
}

struct Frame {
    Kind kind;
    bool array = false;
    std::size_t count = 0;  // elements so far (arrays), keys so far (brush object), nesting (skip)
    int field = -1;         // object form: the field whose value comes next; -1 for an unknown key
    unsigned seen = 0;      // object form: fields given so far, one bit each
    StrokeList* strokes = nullptr;  // Strokes: where the list goes once read
};

// "`Circle`, `Square`, `Triangle`": the tips an unknown name could have meant.
std::string brush_tip_names() {
    std::string names;
    for (const BrushTip& tip : BRUSH_TIPS) names += fmt::format("{}`{}`", names.empty() ? "" : ", ", tip.name);
    return names;
}

// Builds a Document from the JSON reader's events, checking the shape of every record on the way.
class DocumentHandler {
public:
    using json = nlohmann::json;

    DocumentHandler(std::string_view text, const char* const* reached) : text_(text), reached_(reached) {}

    Document document;
    std::string error;

    bool null() {
        Want w = begin_value();
        if (w == Want::Skip || w == Want::BrushUnit) return true;
        return type_error(w, "null");
    }

    bool boolean(bool b) {
        Want w = begin_value();
        if (w == Want::Skip) return true;
        if (w == Want::Visible) {
            layer_.visible = b;
            return true;
        }
        return type_error(w, fmt::format("boolean `{}`", b));
    }

    bool number_integer(json::number_integer_t n) { return integer(n); }
    bool number_unsigned(json::number_unsigned_t n) { return integer(n); }

    template <typename Integer>
    bool integer(Integer n) {
        Want w = begin_value();
        if (w == Want::Skip) return true;
        if (w == Want::Float) {
            *float_target_ = static_cast<float>(n);
            return true;
        }
        if (w == Want::Id) {
            if (n < 0) return fail(fmt::format("invalid value: integer `{}`, expected u64", n), true);
            layer_.id = static_cast<std::uint64_t>(n);  // "-0"
            return true;
        }
        return type_error(w, fmt::format("integer `{}`", n), true);
    }

    bool number_float(json::number_float_t, const std::string& token) {
        Want w = begin_value();
        if (w == Want::Skip) return true;
        if (w == Want::Float) {
            *float_target_ = nearest_float(token);
            return true;
        }
        return type_error(w, fmt::format("floating point `{}`", original_number(token)), true);
    }

    bool string(std::string& s) {
        Want w = begin_value();
        switch (w) {
            case Want::Skip: return true;
            case Want::Version: document.version = std::move(s); return true;
            case Want::Name: layer_.name = std::move(s); return true;
            case Want::Brush: return set_brush(s);
            default: {
                std::string shown = "string ";
                json_writer::append_string(shown, s);
                return type_error(w, shown);
            }
        }
    }

    bool binary(json::binary_t&) { return fail("unexpected binary value"); }

    bool start_object(std::size_t) {
        Want w = begin_value();
        switch (w) {
            case Want::Skip: return skip_nested();
            case Want::Document:
            case Want::Layer:
            case Want::Stroke:
            case Want::Point: return start_record(w, false);
            case Want::Brush: stack_.push_back({Kind::Brush}); return true;
            default: return type_error(w, "map");
        }
    }

    bool key(std::string& k) {
        Frame& f = stack_.back();
        switch (f.kind) {
            case Kind::Skip: return true;
            case Kind::Brush:
                // {"Square": null}: the only key names the variant.
                f.field = f.count++ == 0 ? 0 : -1;
                return f.field != 0 || set_brush(k);
            default: break;
        }
        f.field = -1;
        std::span<const Field> fields = shape(f.kind).fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].name != k) continue;
            if (f.seen & (1u << i)) return fail(fmt::format("duplicate field `{}`", k));
            f.seen |= 1u << i;
            f.field = static_cast<int>(i);
            break;
        }
        return true;
    }

    bool end_object() {
        Frame& f = stack_.back();
        if (f.kind == Kind::Skip) return end_nested();
        if (f.kind == Kind::Brush) {
            if (f.count != 1) return fail(fmt::format("invalid length {}, expected map with a single key", f.count));
            stack_.pop_back();
            return true;
        }
        std::span<const Field> fields = shape(f.kind).fields;
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !(f.seen & (1u << i)))
                return fail(fmt::format("missing field `{}`", fields[i].name));
        }
        return finish_record();
    }

    bool start_array(std::size_t) {
        Want w = begin_value();
        switch (w) {
            case Want::Skip: return skip_nested();
            case Want::Document:
            case Want::Layer:
            case Want::Stroke:
            case Want::Point: return start_record(w, true);
            case Want::Layers: stack_.push_back({Kind::Layers, true}); return true;
            case Want::Strokes: {
                Frame f{Kind::Strokes, true};
                f.strokes = stack_.back().kind == Kind::Layer ? &layer_.strokes : &document.strokes;
                stack_.push_back(f);
                return true;
            }
            case Want::Points: stack_.push_back({Kind::Points, true}); return true;
            case Want::Color: stack_.push_back({Kind::Color, true}); return true;
            default: return type_error(w, "sequence");
        }
    }

    bool end_array() {
        Frame& f = stack_.back();
        switch (f.kind) {
            case Kind::Skip: return end_nested();
            case Kind::Strokes:
                // Given whole, so that the list's chunks lie side by side rather than among the points.
                *f.strokes = std::move(strokes_);
                strokes_.clear();
                stack_.pop_back();
                return true;
            case Kind::Layers:
            case Kind::Points: stack_.pop_back(); return true;
            case Kind::Color:
                if (f.count != 4) return fail(fmt::format("invalid length {}, expected an array of length 4", f.count));
                stack_.pop_back();
                return true;
            default: break;
        }
        RecordShape s = shape(f.kind);
        if (f.count < required_prefix(s.fields) || f.count > s.fields.size())
            return fail(fmt::format("invalid length {}, expected {}", f.count, s.array_expectation));
        return finish_record();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = reader_message(ex.what(), text_, last_read(true));  // only a number overflow lacks a position
        number_overflow = ex.id == 406;
        return false;
    }

    // Whether the reader stopped at a number beyond the double range.
    bool number_overflow = false;
    std::span<const NumberStandIn> stand_ins;

private:
    // Works out what the value now starting is for, and counts it in its container.
    Want begin_value() {
        if (stack_.empty()) return Want::Document;
        Frame& f = stack_.back();
        switch (f.kind) {
            case Kind::Skip: return Want::Skip;
            case Kind::Layers: return Want::Layer;
            case Kind::Strokes: return Want::Stroke;
            case Kind::Points: return Want::Point;
            case Kind::Color: {
                std::size_t i = f.count++;
                if (i >= stroke_.color.size()) return Want::Skip;  // reported at the end of the array
                float_target_ = &stroke_.color[i];
                return Want::Float;
            }
            case Kind::Brush: return f.field == 0 ? Want::BrushUnit : Want::Skip;
            default: break;
        }
        std::span<const Field> fields = shape(f.kind).fields;
        int index = f.field;
        if (f.array) {
            std::size_t i = f.count++;
            index = i < fields.size() ? static_cast<int>(i) : -1;  // surplus: reported at the end
        }
        if (index < 0) return Want::Skip;
        if (fields[static_cast<std::size_t>(index)].want == Want::Float) {
            if (f.kind == Kind::Stroke) float_target_ = &stroke_.width;
            else float_target_ = index == 0 ? &point_.x : &point_.y;
        }
        return fields[static_cast<std::size_t>(index)].want;
    }

    bool start_record(Want w, bool array) {
        Kind kind = w == Want::Document ? Kind::Document
                    : w == Want::Layer  ? Kind::Layer
                    : w == Want::Stroke ? Kind::Stroke
                                        : Kind::Point;
        switch (kind) {
            case Kind::Layer: layer_ = Layer{}; break;
            case Kind::Stroke:
                stroke_.color = {0, 0, 0, 0};
                stroke_.width = 0;
                stroke_.points = {};
                stroke_.brush_type = BrushType::Circle;
                stroke_.mesh_dirty = true;
                break;
            case Kind::Point: point_ = {}; break;
            default: break;
        }
        stack_.push_back({kind, array});
        return true;
    }

    bool finish_record() {
        Kind kind = stack_.back().kind;
        stack_.pop_back();
        switch (kind) {
            case Kind::Layer: document.layers.push_back(std::move(layer_)); break;
            case Kind::Stroke: strokes_.push_back(std::move(stroke_)); break;
            case Kind::Point: stroke_.points.push_back(point_); break;
            default: break;
        }
        return true;
    }

    bool set_brush(const std::string& name) {
        if (auto type = brush_type_from_name(name)) {
            stroke_.brush_type = *type;
            return true;
        }
        return fail(fmt::format("unknown variant `{}`, expected one of {}", name, brush_tip_names()));
    }

    bool skip_nested() {
        if (stack_.back().kind == Kind::Skip) ++stack_.back().count;
        else stack_.push_back({Kind::Skip, false, 1});
        return true;
    }

    bool end_nested() {
        if (--stack_.back().count == 0) stack_.pop_back();
        return true;
    }

    // The text of the number just read as the file has it, where the reader was shown a stand-in.
    std::string_view original_number(std::string_view token) const {
        const auto read = static_cast<std::size_t>(*reached_ - text_.data());
        auto after = std::upper_bound(stand_ins.begin(), stand_ins.end(), read,
                                      [](std::size_t at, const NumberStandIn& s) { return at < s.at; });
        if (after == stand_ins.begin()) return token;
        const NumberStandIn& last = after[-1];
        if (last.text != token || last.at + token.size() > read) return token;
        return text_.substr(last.at, token.size());
    }

    bool type_error(Want w, std::string_view got, bool number = false) {
        return fail(fmt::format("invalid type: {}, expected {}", got, expectation(w)), number);
    }

    // Index of the last character the reader has taken. A number is only complete once the reader
    // has seen the character after it, so that one is not counted.
    std::size_t last_read(bool number = false) const {
        auto taken = static_cast<std::size_t>(*reached_ - text_.data());
        if (taken == 0) return 0;
        if (number && taken >= 2 && !(text_[taken - 1] >= '0' && text_[taken - 1] <= '9')) --taken;
        return taken - 1;
    }

    bool fail(std::string message, bool number = false) {
        error = message + position_text(text_, last_read(number));
        return false;
    }

    std::string_view text_;
    const char* const* reached_;
    std::vector<Frame> stack_;
    Layer layer_;
    std::vector<Stroke> strokes_;  // of the strokes list being read
    Stroke stroke_{{0, 0, 0, 0}, 0, BrushType::Circle};
    tessellation::Point point_;
    float* float_target_ = nullptr;
};

// ---- The fast reader ----

// Reads a document with simdjson's On-Demand reader, which keeps no tree of the whole text, so an
// open needs little beyond the text itself. Any form, value or number it cannot take exactly as
// DocumentHandler would makes it give up, and the full reader runs instead; so it needs no
// messages of its own. Values under unknown keys are read through all the same, as the full
// reader checks them too.
namespace fast {

using simdjson::ondemand::json_type;
using simdjson::ondemand::value;

// The text of the scalar value now due, without the white space that follows it.
std::string_view scalar_text(value& v) {
    std::string_view token = v.raw_json_token();
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' || token.back() == '\t'))
        token.remove_suffix(1);
    return token;
}

// A number's whole text, checked against the grammar: the reader finds no other characters.
bool number_text(value& v, std::string_view& text) {
    json_type type;
    if (v.type().get(type) != simdjson::SUCCESS || type != json_type::number) return false;
    text = scalar_text(v);
    return number_length(text) == text.size();
}

// The float nearest to the number's text, as the full reader takes it.
bool read_float(value v, float& out) {
    std::string_view text;
    if (!number_text(v, text)) return false;
    out = nearest_float(text);
    return true;
}

bool read_id(value v, std::uint64_t& id) {
    std::string_view text;
    if (!number_text(v, text) || text.find_first_of(".eE") != std::string_view::npos) return false;
    if (text == "-0") {
        id = 0;
        return true;
    }
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    return ec == std::errc() && end == text.data() + text.size();
}

bool read_string(value v, std::string& out) {
    std::string_view s;
    if (v.get_string().get(s) != simdjson::SUCCESS) return false;
    out = s;
    return true;
}

// A value that no field takes, read through so that it is checked as the full reader checks it.
bool skip(value v) {
    json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return false;
    switch (type) {
        case json_type::array: {
            simdjson::ondemand::array a;
            if (v.get_array().get(a) != simdjson::SUCCESS) return false;
            for (auto item : a) {
                value element;
                if (item.get(element) != simdjson::SUCCESS || !skip(element)) return false;
            }
            return true;
        }
        case json_type::object: {
            simdjson::ondemand::object o;
            if (v.get_object().get(o) != simdjson::SUCCESS) return false;
            for (auto member : o) {
                simdjson::ondemand::field field;
                std::string_view key;
                if (std::move(member).get(field) != simdjson::SUCCESS || field.unescaped_key().get(key) != simdjson::SUCCESS ||
                    !skip(field.value()))
                    return false;
            }
            return true;
        }
        case json_type::number: {
            std::string_view text;
            return number_text(v, text);
        }
        case json_type::string: {
            std::string_view s;
            return v.get_string().get(s) == simdjson::SUCCESS;
        }
        case json_type::boolean: {
            bool b;
            return v.get_bool().get(b) == simdjson::SUCCESS;
        }
        case json_type::null: {
            bool null = false;
            return v.is_null().get(null) == simdjson::SUCCESS && null;
        }
    }
    return false;
}

// A key's text: as written when it has no escapes, which is every key the program writes.
bool key_of(simdjson::ondemand::field& field, std::string_view& key) {
    const char* raw = field.key().raw();
    const char* end = raw;
    while (*end != '"' && *end != '\\') ++end;
    if (*end == '"') {
        key = {raw, static_cast<std::size_t>(end - raw)};
        return true;
    }
    return field.unescaped_key().get(key) == simdjson::SUCCESS;
}

// A record in its object form or its array form, read field by field in declared order. Surplus
// array elements, duplicate keys and missing required fields are left to the full reader.
template <typename ReadField>
bool read_record(value v, std::span<const Field> fields, ReadField read_field) {
    json_type type;
    if (v.type().get(type) != simdjson::SUCCESS) return false;
    if (type == json_type::array) {
        simdjson::ondemand::array a;
        if (v.get_array().get(a) != simdjson::SUCCESS) return false;
        std::size_t i = 0;
        for (auto item : a) {
            value element;
            if (i == fields.size() || item.get(element) != simdjson::SUCCESS || !read_field(i++, element)) return false;
        }
        return i >= required_prefix(fields);
    }
    if (type != json_type::object) return false;
    simdjson::ondemand::object o;
    if (v.get_object().get(o) != simdjson::SUCCESS) return false;
    unsigned seen = 0;
    for (auto member : o) {
        simdjson::ondemand::field field;
        std::string_view key;
        if (std::move(member).get(field) != simdjson::SUCCESS || !key_of(field, key)) return false;
        std::size_t i = 0;
        while (i < fields.size() && fields[i].name != key) ++i;
        if (i == fields.size()) {  // unknown keys are ignored
            if (!skip(field.value())) return false;
            continue;
        }
        if (seen & (1u << i) || !read_field(i, field.value())) return false;
        seen |= 1u << i;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !(seen & (1u << i))) return false;
    }
    return true;
}

// A list whose every element is read into one more item at the end of items.
template <typename T, typename ReadItem>
bool read_list(value v, std::vector<T>& items, const T& blank, ReadItem read_item) {
    simdjson::ondemand::array a;
    if (v.get_array().get(a) != simdjson::SUCCESS) return false;
    for (auto item : a) {
        value element;
        if (item.get(element) != simdjson::SUCCESS || !read_item(element, items.emplace_back(blank))) return false;
    }
    return true;
}

// What one read keeps from list to list: the points of the stroke being read gather here and then
// go to a list of their exact size.
struct Scratch {
    std::vector<tessellation::Point> points;
};

bool read_point(value v, tessellation::Point& p) {
    return read_record(v, point_fields, [&](std::size_t i, value field) { return read_float(field, i == 0 ? p.x : p.y); });
}

bool read_color(value v, std::array<float, 4>& color) {
    simdjson::ondemand::array a;
    if (v.get_array().get(a) != simdjson::SUCCESS) return false;
    std::size_t i = 0;
    for (auto item : a) {
        value c;
        if (i == color.size() || item.get(c) != simdjson::SUCCESS || !read_float(c, color[i++])) return false;
    }
    return i == color.size();
}

bool read_points(value v, CowVector<tessellation::Point>& points, Scratch& scratch) {
    scratch.points.clear();
    if (!read_list(v, scratch.points, tessellation::Point{}, read_point)) return false;
    points = std::vector<tessellation::Point>(scratch.points.begin(), scratch.points.end());
    return true;
}

bool read_brush(value v, BrushType& type) {
    json_type kind;
    if (v.type().get(kind) != simdjson::SUCCESS) return false;
    std::string_view name;
    if (kind == json_type::string) {
        if (v.get_string().get(name) != simdjson::SUCCESS) return false;
    } else if (kind == json_type::object) {
        simdjson::ondemand::object o;
        if (v.get_object().get(o) != simdjson::SUCCESS) return false;
        std::size_t keys = 0;
        for (auto member : o) {
            simdjson::ondemand::field field;
            bool null = false;
            if (++keys > 1 || std::move(member).get(field) != simdjson::SUCCESS || !key_of(field, name) ||
                field.value().is_null().get(null) != simdjson::SUCCESS || !null)
                return false;
        }
        if (keys != 1) return false;
    } else {
        return false;
    }
    auto known = brush_type_from_name(name);
    if (!known) return false;
    type = *known;
    return true;
}

bool read_stroke(value v, Stroke& stroke, Scratch& scratch) {
    return read_record(v, stroke_fields, [&](std::size_t i, value field) {
        switch (i) {
            case 0: return read_color(field, stroke.color);
            case 1: return read_float(field, stroke.width);
            case 2: return read_points(field, stroke.points, scratch);
            default: return read_brush(field, stroke.brush_type);
        }
    });
}

bool read_strokes(value v, StrokeList& strokes, Scratch& scratch) {
    std::vector<Stroke> read;
    if (!read_list(v, read, Stroke({0, 0, 0, 0}, 0, BrushType::Circle),
                   [&](value item, Stroke& stroke) { return read_stroke(item, stroke, scratch); }))
        return false;
    strokes = std::move(read);
    return true;
}

bool read_layer(value v, Layer& layer, Scratch& scratch) {
    return read_record(v, layer_fields, [&](std::size_t i, value field) {
        switch (i) {
            case 0: return read_id(field, layer.id);
            case 1: return read_string(field, layer.name);
            case 2: return field.get_bool().get(layer.visible) == simdjson::SUCCESS;
            default: return read_strokes(field, layer.strokes, scratch);
        }
    });
}

bool read_document(value v, Document& document) {
    Scratch scratch;
    return read_record(v, document_fields, [&](std::size_t i, value field) {
        switch (i) {
            case 0: return read_string(field, document.version);
            case 1:
                return read_list(field, document.layers, Layer{},
                                 [&](value item, Layer& layer) { return read_layer(item, layer, scratch); });
            default: return read_strokes(field, document.strokes, scratch);
        }
    });
}

}  // namespace fast


Result<std::string> read_text_file(const std::filesystem::path& path) {
    platform::ReadStage stage{};
    auto text = platform::read_whole_file(path, &stage);
    if (!text && stage == platform::ReadStage::Open) {
        doc_log().error("Failed to open file {}: {}", platform::display_path(path), text.error().message());
        return fail("Failed to open file: {}", text.error().message());
    }
    std::string cause = text ? std::string() : text.error().message();
    if (text && !simdjson::validate_utf8(*text)) cause = "stream did not contain valid UTF-8";
    if (!cause.empty()) {
        doc_log().error("Failed to read file {}: {}", platform::display_path(path), cause);
        return fail("Failed to read file: {}", cause);
    }
    return text;
}

}  // namespace

std::vector<Layer> clone_layers(const std::vector<Layer>& layers) { return layers; }

Layer first_layer() { return Layer{0, "Layer 1", true, {}}; }

std::string document_text(std::span<const Layer> layers) {
    std::string text;
    (void)write_document(layers, [&](std::string_view piece) -> Result<> {
        text.append(piece);
        return {};
    });
    return text;
}

Result<> save_layers_to_file(std::span<const Layer> layers, const std::filesystem::path& path) {
    std::string shown = platform::display_path(path);
    doc_log().info("Saving document to: {}", shown);
    platform::WriteStage stage = platform::WriteStage::Create;
    auto text = [&](const platform::PieceWriter& write) { return write_document(layers, write); };
    if (auto written = platform::write_file_atomically(path, text, &stage); !written) {
        const std::string& cause = written.error().message();
        if (stage == platform::WriteStage::Create) {
            doc_log().error("Failed to create file {}: {}", shown, cause);
            return fail("Failed to create file: {}", cause);
        }
        doc_log().error("Failed to write to file {}: {}", shown, cause);
        return fail("Failed to write to file: {}", cause);
    }
    doc_log().info("Document saved successfully to: {}", shown);
    return {};
}

Result<> Document::save_to_file(const std::filesystem::path& path) const { return save_layers_to_file(layers, path); }

std::optional<Document> parse_document_fast(const std::string& text) {
    simdjson::ondemand::parser parser;
    simdjson::padded_string copy;
    simdjson::padded_string_view input(text.data(), text.size(), text.capacity());
    if (text.capacity() < text.size() + simdjson::SIMDJSON_PADDING) {
        copy = simdjson::padded_string(text);
        input = copy;
    }
    simdjson::ondemand::document doc;
    if (parser.iterate(input).get(doc) != simdjson::SUCCESS) return std::nullopt;
    simdjson::ondemand::value root;
    if (doc.get_value().get(root) != simdjson::SUCCESS) return std::nullopt;
    Document document;
    if (!fast::read_document(root, document)) return std::nullopt;
    // Nothing may follow the document; the location is out of bounds exactly at its end.
    if (doc.current_location().error() != simdjson::OUT_OF_BOUNDS) return std::nullopt;
    return document;
}

Result<Document> parse_document_reporting(std::string_view text) {
    const char* reached = text.data();
    std::optional<DocumentHandler> handler(std::in_place, text, &reached);
    if (!nlohmann::json::sax_parse(TrackingIterator{text.data(), &reached},
                                   TrackingIterator{text.data() + text.size(), &reached}, &*handler)) {
        if (!handler->number_overflow) return fail(handler->error);
        // Once more, with every such number shown to the reader as one it takes.
        const std::vector<NumberStandIn> stand_ins = number_stand_ins(text);
        if (stand_ins.empty()) return fail(handler->error);
        reached = text.data();
        handler.emplace(text, &reached);
        handler->stand_ins = stand_ins;
        TrackingIterator first{text.data(), &reached, text.data() + stand_ins.front().at, stand_ins.data(),
                               stand_ins.data() + stand_ins.size()};
        if (!nlohmann::json::sax_parse(first, TrackingIterator{text.data() + text.size(), &reached}, &*handler))
            return fail(handler->error);
    }
    // The JSON reader takes a NUL byte for the end of the input and would drop what follows it.
    if (reached != text.data() && reached[-1] == '\0') {
        const auto at = static_cast<std::size_t>(reached - 1 - text.data());
        return fail("syntax error while parsing value - invalid literal; last read: '<U+0000>'; expected end of input{}",
                    position_text(text, at));
    }
    return std::move(handler->document);
}

Result<Document> parse_document(const std::string& text) {
    if (auto document = parse_document_fast(text)) return std::move(*document);
    return parse_document_reporting(text);
}

Result<std::vector<Layer>> load_document_layers(const std::filesystem::path& path) {
    std::string shown = platform::display_path(path);
    doc_log().info("Loading document from: {}", shown);
    auto text = read_text_file(path);
    if (!text) return std::unexpected(text.error());
    auto document = parse_document(*text);
    if (!document) {
        doc_log().error("Failed to parse document from {}: {}", shown, document.error().message());
        doc_log().error("Note: This may be due to an incompatible file format from an older or newer version of Tamsk");
        return fail("Failed to parse document: {}", document.error().message());
    }
    doc_log().info("Document parsed successfully");

    std::vector<Layer> layers = std::move(document->layers);
    if (layers.empty() && !document->strokes.empty()) {
        doc_log().info("Loading legacy document format (v1.0) from: {}", shown);
        layers.push_back(first_layer());
        layers.back().strokes = std::move(document->strokes);
    }
    for (Layer& layer : layers) layer.strokes.edit_each([](Stroke& stroke) { stroke.rebuild_path(); });
    doc_log().info("Document loaded successfully from: {}", shown);
    return layers;
}
