#pragma once
// SVG export: every visible layer's strokes, in canvas units, as one SVG text.
#include <filesystem>
#include <span>
#include <string>

#include "document.h"
#include "error.h"

// The shortest decimal form that reads back as the same float, never with an exponent:
// "820", "-10", "12.5", "0.25".
std::string svg_number(float value);

// The whole SVG text, every line ending in a line feed.
std::string svg_from_layers(std::span<const Layer> layers);

// Builds the text and writes it safely over path, logging the outcome under tamsk::app. The result
// repeats the outcome for callers that need it; the failure is already logged.
Result<> export_svg_to(const std::filesystem::path& path, std::span<const Layer> layers);
