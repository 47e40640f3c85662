/*
 * Makes one private temporary folder per process on first use and removes it, with everything in
 * it, when the process exits. write_scratch_file replaces a named file there and points the
 * executable's folder at it. read_scratch_file reads a file back whole.
 */
#include "scratch_folder.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/paths.h"

namespace fuzz {
namespace {

struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tamsk-fuzz-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer itself, so pattern then holds the folder it
        // made.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make the scratch folder");
        path = pattern;
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

const std::filesystem::path& scratch_folder() {
    // A function-local static is made on the first call and destroyed at exit, which removes the
    // folder.
    static Folder folder;
    return folder.path;
}

std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes) {
    // Set at every write: the replay test shares the process with tests that point it elsewhere.
    platform::override_executable_dir_for_tests(scratch_folder());
    std::filesystem::path path = scratch_folder() / name;
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::string read_scratch_file(std::string_view name) {
    std::ifstream in(scratch_folder() / name, std::ios::binary);
    // A file that cannot be opened yields an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace fuzz
