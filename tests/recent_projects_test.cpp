// Recent projects: the list update, the existence filter and recent_projects.toml.
#include "recent_projects.h"

#include <gtest/gtest.h>
#include <toml++/toml.h>

#include "platform/paths.h"
#include "test_support.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;
using List = std::vector<std::string>;

// Each test points the executable directory at a fresh temporary directory, so
// recent_projects.toml is read and written there and the tests never touch each other's files.
class RecentProjects : public testing::Test {
protected:
    void SetUp() override { platform::override_executable_dir_for_tests(dir.path()); }
    // Passing std::nullopt drops the override, so later test suites resolve paths the normal way
    // again.
    void TearDown() override { platform::override_executable_dir_for_tests(std::nullopt); }

    std::filesystem::path file() const { return dir / "recent_projects.toml"; }

    // The file as a real TOML reader sees it.
    List read_back() const {
        // Parses the file with toml++ rather than with the code under test; a non-string element
        // becomes "<not a string>" so a type mismatch shows up as a list difference instead of
        // vanishing, and a missing or non-array "projects" fails the test and returns an empty
        // list.
        List out;
        auto table = toml::parse_file(file().string());
        const toml::array* projects = table["projects"].as_array();
        EXPECT_TRUE(projects);
        if (projects)
            for (const auto& p : *projects) out.push_back(p.value_or(std::string("<not a string>")));
        return out;
    }

    List load(const std::string& contents, std::string& err) {
        test::write_file(file(), contents);
        // Standard error is captured around the load only, so the caller sees exactly what the
        // load printed.
        CaptureStderr();
        List projects = RecentProjectsConfig::load().projects;
        err = GetCapturedStderr();
        return projects;
    }

    test::TempDir dir;
};

// Worked case: adding /c to a,b,c,d moves it to the front without a duplicate, giving c,a,b,d;
// adding e then f gives f,e,c,a,b,d, cut to five by dropping /d. Each add also writes the file,
// and read_back confirms it.
TEST_F(RecentProjects, AddingPutsThePathFirstAndKeepsFive) {
    EXPECT_EQ(recent_projects_config_path(), file());
    List list = {"/a.tamsk", "/b.tamsk", "/c.tamsk", "/d.tamsk"};
    add_recent_project(list, "/c.tamsk");
    EXPECT_EQ(list, (List{"/c.tamsk", "/a.tamsk", "/b.tamsk", "/d.tamsk"}));
    EXPECT_EQ(read_back(), list);

    add_recent_project(list, "/e.tamsk");
    add_recent_project(list, "/f.tamsk");
    EXPECT_EQ(list, (List{"/f.tamsk", "/e.tamsk", "/c.tamsk", "/a.tamsk", "/b.tamsk"}));
    EXPECT_EQ(read_back(), list);
}

// Load keeps all seven entries, the duplicate /2 and the unknown key "other" without a message.
// The add then puts /2 first, removes both old copies and keeps five: /2,/1,/3,/5,/6.
TEST_F(RecentProjects, LoadTakesTheFileAsItIsAndTheNextAddTidiesIt) {
    std::string err;
    List seven = load("projects = ['/1', '/2', '/3', '/2', '/5', '/6', '/7']\nother = 1\n", err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(seven, (List{"/1", "/2", "/3", "/2", "/5", "/6", "/7"}));

    add_recent_project(seven, "/2");
    EXPECT_EQ(seven, (List{"/2", "/1", "/3", "/5", "/6"}));
    EXPECT_EQ(read_back(), seven);
    EXPECT_EQ(RecentProjectsConfig::load().projects, seven);

    // An empty array is valid and prints nothing.
    EXPECT_EQ(load("projects = []\n", err), List{});
    EXPECT_EQ(err, "");
}

TEST_F(RecentProjects, MissingFileIsAnEmptyListAndIsNotCreated) {
    CaptureStderr();
    EXPECT_TRUE(RecentProjectsConfig::load().projects.empty());
    EXPECT_EQ(GetCapturedStderr(), "");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// The cases cover a wrong key, a string instead of an array, a non-string element, a repeated key
// and a syntax error. Each must give an empty list, a one-line message and a file left byte for
// byte as it was.
TEST_F(RecentProjects, InvalidFilesGiveAnEmptyListAndStay) {
    struct Case {
        std::string contents;
        std::string_view mentions;
    };
    const Case cases[] = {
        {"recent = ['/a']\n", "projects"},
        {"projects = '/a'\n", "projects"},
        {"projects = ['/a', 3]\n", "projects"},
        {"projects = ['/a']\nprojects = ['/b']\n", "projects"},
        {"projects = ['/a'\n", "line"},
    };
    const std::string prefix = "Failed to parse recent projects config: ";
    for (const Case& c : cases) {
        std::string err;
        EXPECT_TRUE(load(c.contents, err).empty()) << c.contents;
        EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
        // The search starts after the prefix because the prefix itself contains "projects" and
        // would otherwise always match.
        EXPECT_NE(err.find(c.mentions, prefix.size()), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(test::read_file(file()), c.contents);
    }

    std::string err;
    // A byte that is not valid UTF-8 fails at reading, with its own "Failed to read" message
    // instead of the parse prefix.
    EXPECT_TRUE(load("projects = ['/caf\xe9']\n", err).empty());
    EXPECT_EQ(err, "Failed to read recent projects config: stream did not contain valid UTF-8\n");
}

TEST_F(RecentProjects, OddPathsAreStoredAsReadableText) {
    // Bytes that are not UTF-8 become U+FFFD; quotes, backslashes and controls survive the file.
    std::string odd = (dir / "say \"hi\"\\\tnow.tamsk").string();
    List list;
    add_recent_project(list, std::filesystem::path(std::string("/tmp/caf\xe9.tamsk")));
    add_recent_project(list, odd);
    // Newest first; the lone 0xE9 byte of the first path is stored as EF BF BD, the UTF-8 form of
    // U+FFFD.
    EXPECT_EQ(list, (List{odd, "/tmp/caf\xEF\xBF\xBD.tamsk"}));
    EXPECT_EQ(read_back(), list);

    // The converted text is what later additions compare against.
    add_recent_project(list, std::filesystem::path(std::string("/tmp/caf\xe9.tamsk")));
    // The raw path matches the converted entry, so it moves to the front and the list stays at
    // two.
    EXPECT_EQ(list, (List{"/tmp/caf\xEF\xBF\xBD.tamsk", odd}));
}

TEST_F(RecentProjects, FailedWriteKeepsTheNewOrderInMemory) {
    test::write_file(file(), "projects = ['/old']\n");
    // Saving now targets a directory that does not exist, so the write fails with ENOENT while the
    // original file stays as it was.
    platform::override_executable_dir_for_tests(dir / "missing");
    List list = {"/old"};
    CaptureStderr();
    add_recent_project(list, "/new");
    EXPECT_EQ(GetCapturedStderr(), "Failed to save recent projects: No such file or directory\n");
    EXPECT_EQ(list, (List{"/new", "/old"}));
    EXPECT_EQ(test::read_file(file()), "projects = ['/old']\n");
}

TEST_F(RecentProjects, OnlyPathsThatExistNowAreOffered) {
    std::string kept = (dir / "kept.tamsk").string(), gone = (dir / "gone.tamsk").string();
    std::string link = (dir / "link.tamsk").string(), dangling = (dir / "dangling.tamsk").string();
    test::write_file(kept, "{}");
    std::filesystem::create_symlink(kept, link);
    std::filesystem::create_symlink(gone, dangling);
    const List list = {gone, kept, "", link, dangling, dir.path().string()};

    // Kept: the real file, the symlink to it and the directory itself; dropped: the missing file,
    // the empty string and the dangling symlink. Order is preserved.
    EXPECT_EQ(existing_recent_projects(list), (List{kept, link, dir.path().string()}));
    test::write_file(gone, "{}");
    // Existence is checked at each call, so creating gone also makes the dangling link resolve.
    EXPECT_EQ(existing_recent_projects(list), (List{gone, kept, link, dangling, dir.path().string()}));
    std::filesystem::remove(kept);
    // Removing kept drops both it and the link that points to it.
    EXPECT_EQ(existing_recent_projects(list), (List{gone, dangling, dir.path().string()}));
    EXPECT_TRUE(existing_recent_projects({}).empty());
}

}  // namespace
