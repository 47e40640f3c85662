#pragma once
// Layers, the document file record, and the document file: writing it and reading it.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"
#include "stroke_list.h"

// The version every saved document carries.
inline constexpr std::string_view DOCUMENT_VERSION = "2.0";

// A stored point; in memory a stroke's points are the same pair of floats.
using SerializablePoint = tessellation::Point;

struct Layer {
    std::uint64_t id = 0;
    std::string name;
    bool visible = true;
    StrokeList strokes;  // drawing order: the first is drawn first

    friend bool operator==(const Layer&, const Layer&) = default;
};

// Deep copies of every layer and its strokes, caches included.
std::vector<Layer> clone_layers(const std::vector<Layer>& layers);

// The layer a new document and a document without layers start with.
Layer first_layer();

struct Document {
    std::string version;
    std::vector<Layer> layers;
    StrokeList strokes;  // the older single-layer form; read, never written

    // Writes version "2.0" and the layers (never `strokes`) safely over path.
    Result<> save_to_file(const std::filesystem::path& path) const;
};

// The pretty-printed file text of a document with these layers.
std::string document_text(std::span<const Layer> layers);
// What Document::save_to_file does, without first copying the layers into a Document.
Result<> save_layers_to_file(std::span<const Layer> layers, const std::filesystem::path& path);

// Reads document text: the fast reader when it takes the text, else the reporting one.
Result<Document> parse_document(const std::string& text);
// The fast reader, for valid documents in their ordinary forms. It declines (no result) whenever
// it cannot read the text exactly as parse_document_reporting would, rejected texts included.
// Text whose capacity leaves 64 bytes beyond its end is read in place; other text is copied first.
std::optional<Document> parse_document_fast(const std::string& text);
// The reader that takes every form the format allows and reports what is wrong with the rest.
// Errors name the problem and end with " at line L column C".
Result<Document> parse_document_reporting(std::string_view text);

// Reads a document file into its layers: the older form becomes one layer, paths are rebuilt and
// mesh caches start empty. An empty result means the file held no layers.
Result<std::vector<Layer>> load_document_layers(const std::filesystem::path& path);
