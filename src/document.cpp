#include "document.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "json_writer.h"
#include "platform/atomic_file.h"
#include "platform/logging.h"
#include "platform/path_text.h"
#include "platform/whole_file.h"

namespace {

spdlog::logger& doc_log() { return logging::logger("tamsk::document"); }

// ---- Writing ----

void write_stroke(json_writer::Writer& w, const Stroke& stroke) {
    w.begin_object();
    w.key("color");
    w.begin_array();
    for (float c : stroke.color) w.value(c);
    w.end_array();
    w.key("width");
    w.value(stroke.width);
    w.key("points");
    w.begin_array();
    for (const tessellation::Point& p : stroke.points) {
        w.begin_object();
        w.key("x");
        w.value(p.x);
        w.key("y");
        w.value(p.y);
        w.end_object();
    }
    w.end_array();
    w.key("brush_type");
    w.value(brush_type_name(stroke.brush_type));
    w.end_object();
}

// ---- Reading ----

bool is_valid_utf8(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        // Runs of ASCII, eight bytes at a time.
        while (end - p >= 8) {
            std::uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int n;
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // beyond U+10FFFF
        } else {
            return false;
        }
        if (end - p <= n) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int k = 2; k <= n; ++k) {
            if ((p[k] & 0xC0) != 0x80) return false;
        }
        p += n + 1;
    }
    return true;
}

// A character iterator that records how far the JSON reader has read, so errors found by the
// handler can name a position without the reader tracking lines for every character.
struct TrackingIterator {
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    const char* p = nullptr;
    const char** reached = nullptr;

    reference operator*() const { return *p; }
    TrackingIterator& operator++() {
        *reached = ++p;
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
    std::vector<Stroke>* strokes = nullptr;  // Strokes: where finished strokes go
};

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

    bool number_integer(json::number_integer_t n) {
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

    bool number_unsigned(json::number_unsigned_t n) {
        Want w = begin_value();
        if (w == Want::Skip) return true;
        if (w == Want::Float) {
            *float_target_ = static_cast<float>(n);
            return true;
        }
        if (w == Want::Id) {
            layer_.id = n;
            return true;
        }
        return type_error(w, fmt::format("integer `{}`", n), true);
    }

    bool number_float(json::number_float_t value, const std::string& token) {
        Want w = begin_value();
        if (w == Want::Skip) return true;
        if (w == Want::Float) {
            *float_target_ = nearest_float(value, token);
            return true;
        }
        return type_error(w, fmt::format("floating point `{}`", token), true);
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
            case Kind::Layers:
            case Kind::Strokes:
            case Kind::Points: stack_.pop_back(); return true;
            case Kind::Color:
                if (f.count != 4) return fail(fmt::format("invalid length {}, expected an array of length 4", f.count));
                stack_.pop_back();
                return true;
            default: break;
        }
        RecordShape s = shape(f.kind);
        std::size_t needed = 0;
        for (std::size_t i = 0; i < s.fields.size(); ++i) {
            if (s.fields[i].required) needed = i + 1;
        }
        if (f.count < needed || f.count > s.fields.size())
            return fail(fmt::format("invalid length {}, expected {}", f.count, s.array_expectation));
        return finish_record();
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        error = reader_message(ex.what(), text_, last_read(true));  // only a number overflow lacks a position
        return false;
    }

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
            case Kind::Stroke: stack_.back().strokes->push_back(std::move(stroke_)); break;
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
        return fail(fmt::format("unknown variant `{}`, expected one of `Circle`, `Square`, `Triangle`", name));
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

    static float nearest_float(double value, const std::string& token) {
        float f = 0;
        auto [ptr, ec] = std::from_chars(token.data(), token.data() + token.size(), f);
        if (ec == std::errc()) return f;
        // Beyond the float range: the nearest float is infinite, or zero below the smallest one.
        if (std::fabs(value) > std::numeric_limits<float>::max()) return value > 0 ? INFINITY : -INFINITY;
        return static_cast<float>(value);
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
    Stroke stroke_{{0, 0, 0, 0}, 0, BrushType::Circle};
    tessellation::Point point_;
    float* float_target_ = nullptr;
};

Result<std::string> read_text_file(const std::filesystem::path& path) {
    // Non-blocking, so that opening a pipe does not wait for a writer; the read then refuses it.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        std::string cause = std::strerror(errno);
        doc_log().error("Failed to open file {}: {}", platform::display_path(path), cause);
        return fail("Failed to open file: {}", cause);
    }
    auto text = platform::read_whole_file(fd);
    ::close(fd);
    std::string cause = text ? std::string() : text.error().message();
    if (text && !is_valid_utf8(*text)) cause = "stream did not contain valid UTF-8";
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
    // Room for the whole text up front: a large drawing is hundreds of megabytes, and growing the
    // buffer step by step would copy it over and over.
    std::size_t points = 0, strokes = 0;
    for (const Layer& layer : layers) {
        strokes += layer.strokes.size();
        for (const Stroke& stroke : layer.strokes) points += stroke.points.size();
    }
    std::string out;
    out.reserve(128 + 200 * layers.size() + 320 * strokes + 96 * points);
    json_writer::Writer w(out);
    w.begin_object();
    w.key("version");
    w.value(DOCUMENT_VERSION);
    w.key("layers");
    w.begin_array();
    for (const Layer& layer : layers) {
        w.begin_object();
        w.key("id");
        w.value(layer.id);
        w.key("name");
        w.value(std::string_view(layer.name));
        w.key("visible");
        w.value(layer.visible);
        w.key("strokes");
        w.begin_array();
        for (const Stroke& stroke : layer.strokes) write_stroke(w, stroke);
        w.end_array();
        w.end_object();
    }
    w.end_array();
    w.end_object();
    return out;
}

Result<> save_layers_to_file(std::span<const Layer> layers, const std::filesystem::path& path) {
    std::string shown = platform::display_path(path);
    doc_log().info("Saving document to: {}", shown);
    std::string text = document_text(layers);
    platform::WriteStage stage = platform::WriteStage::Create;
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

Result<Document> parse_document(std::string_view text) {
    const char* reached = text.data();
    DocumentHandler handler(text, &reached);
    TrackingIterator first{text.data(), &reached};
    TrackingIterator last{text.data() + text.size(), &reached};
    if (!nlohmann::json::sax_parse(first, last, &handler)) return fail(handler.error);
    return std::move(handler.document);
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
    for (Layer& layer : layers) {
        for (Stroke& stroke : layer.strokes) stroke.rebuild_path();
    }
    doc_log().info("Document loaded successfully from: {}", shown);
    return layers;
}
