#pragma once
// A private folder for the files the targets read back the way the program does: configuration
// beside the executable, documents opened from disk. Made once per process, removed at exit.
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

const std::filesystem::path& scratch_folder();

// Replaces the file `name` in the folder with the bytes and returns its path. Points the
// executable's folder at the scratch folder, so the configuration loads read from it.
std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes);

// The file's bytes, or nothing when it cannot be read.
std::string read_scratch_file(std::string_view name);

}  // namespace fuzz
