#pragma once
// Helpers shared by the tests: temporary folders and running the real program.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& contents);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

// Runs a program with exactly the given environment (values that are nullopt are left out),
// in the given working directory.
RunResult run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::map<std::string, std::optional<std::string>>& env,
                      const std::filesystem::path& cwd = std::filesystem::current_path());

// The built program.
std::filesystem::path tamsk_binary();

}  // namespace test
