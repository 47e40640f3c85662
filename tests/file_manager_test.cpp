// Document files on disk: saving safely, loading into the open document, and every failure.
#include <csignal>
#include <filesystem>
#include <random>
#include <tuple>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "file_manager.h"
#include "log_capture.h"
#include "platform/atomic_file.h"
#include "platform/path_text.h"
#include "platform/paths.h"
#include "stroke_support.h"
#include "test_support.h"
#include "unprivileged.h"

namespace {

namespace fs = std::filesystem;

// Not black, so that a colour lost on the way shows.
constexpr std::array<float, 4> INK = {0.2f, 0.4f, 0.6f, 1};

// A state with history, a path and changes, to show that a failed load leaves all of it alone.
DocumentState busy_state() {
    DocumentState state;
    // Two layers, ids 4 and 6, the first holding one stroke in INK and the second hidden.
    state.drop_drawing({{4, "Mine", true, {test::drawn_stroke({{1, 1}, {9, 9}}, 5, BrushType::Circle, INK)}}, {6, "Top", false, {}}});
    state.active_layer_id = 4;
    state.next_layer_id = 7;
    // Two snapshots then one undo leave one entry on each stack, so a load that clears the history
    // shows.
    state.save_undo_state();
    state.save_undo_state();
    state.undo();  // one step to undo and one to redo
    state.current_file_path = "/somewhere/before.tamsk";
    state.has_unsaved_changes = true;
    // Rebuilt here, so that a failed load can be checked to leave the index flag as this state had
    // it.
    state.rebuild_stroke_index();
    return state;
}

// The history is compared by the number of entries on each stack, not by their contents.
void expect_same_state(const DocumentState& a, const DocumentState& b) {
    EXPECT_EQ(a.layers(), b.layers());
    EXPECT_EQ(a.undo_stack().size(), b.undo_stack().size());
    EXPECT_EQ(a.redo_stack().size(), b.redo_stack().size());
    EXPECT_EQ(a.current_file_path, b.current_file_path);
    EXPECT_EQ(a.active_layer_id, b.active_layer_id);
    EXPECT_EQ(a.next_layer_id, b.next_layer_id);
    EXPECT_EQ(a.index_dirty(), b.index_dirty());
    EXPECT_EQ(a.has_unsaved_changes, b.has_unsaved_changes);
}

// The outcome of open_into: whether the load succeeded, and the recent list as open_document left
// it.
struct Opened {
    bool ok;
    std::vector<std::string> recent;
};

// Opens with a recent-projects list of one entry, writing its file into a folder of the test's own.
Opened open_into(DocumentState& state, const fs::path& path) {
    test::TempDir config;
    // The recent-projects file is kept beside the executable, so pointing that at a temporary
    // folder keeps the test away from real settings.
    platform::override_executable_dir_for_tests(config.path());
    Opened r{false, {"/earlier.tamsk"}};
    r.ok = open_document(r.recent, state, path);
    // Reset straight away, so no later test writes into a folder that is about to be removed.
    platform::override_executable_dir_for_tests(std::nullopt);
    return r;
}

TEST(OpenDocument, LoadsLayersAndResetsTheHistoryWithEveryLogLine) {
    test::TempDir dir;
    fs::path file = dir / "art.tamsk";
    // Points are given as arrays here; the stroke text in the next test uses x and y objects, and
    // both forms load.
    test::write_file(file, R"({"version": "2.0", "layers": [
        {"id": 3, "name": "Back", "strokes": [{"color": [1, 0, 0, 1], "width": 4, "points": [[0, 0], [4, 0], [4, 4]]}]},
        {"id": 7, "name": "Front", "visible": false, "strokes": []}]})");
    DocumentState state = busy_state();
    test::LogCapture log;
    Opened r = open_into(state, file);
    ASSERT_TRUE(r.ok);

    std::string shown = platform::display_path(file);
    // Exactly these four lines in this order: three from the document loader, then one from the
    // file manager.
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO tamsk::document: Loading document from: " + shown,
                               "INFO tamsk::document: Document parsed successfully",
                               "INFO tamsk::document: Document loaded successfully from: " + shown,
                               "INFO tamsk::file_manager: Loaded from: " + shown,
                           }));
    // The opened file goes to the front of the recent list, ahead of the earlier entry.
    EXPECT_EQ(r.recent, (std::vector<std::string>{file.string(), "/earlier.tamsk"}));
    ASSERT_EQ(state.layers().size(), 2u);
    EXPECT_EQ(state.layers()[1].name, "Front");
    EXPECT_FALSE(state.layers()[1].visible);
    const Stroke& s = state.layers()[0].strokes[0];
    EXPECT_EQ(s.path.events().size(), 4u);  // begin, curve, line, end: rebuilt
    // Caches are never read from the file; the mesh is marked dirty so that it is rebuilt when
    // next needed.
    EXPECT_TRUE(s.cached_vertices.empty());
    EXPECT_TRUE(s.mesh_dirty);
    // The active layer is the last one in the file (id 7), and the next id is the highest id plus
    // one, 8.
    EXPECT_EQ(state.active_layer_id, 7u);
    EXPECT_EQ(state.next_layer_id, 8u);
    EXPECT_EQ(state.current_file_path, file);
    EXPECT_FALSE(state.has_unsaved_changes);
    EXPECT_TRUE(state.index_dirty());
    EXPECT_TRUE(state.undo_stack().empty());
    EXPECT_TRUE(state.redo_stack().empty());
    // With the history cleared, undo changes nothing: layer 3 stays first and the document stays
    // unchanged.
    state.undo();
    EXPECT_EQ(state.layers()[0].id, 3u);
    EXPECT_FALSE(state.has_unsaved_changes);
}

TEST(OpenDocument, LayerIdsAndTheOlderSingleLayerForm) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::uint64_t> ids;
        std::uint64_t active, next;
        std::size_t first_layer_strokes;
        bool legacy_line;
    };
    const std::string stroke = R"({"color": [0, 0, 0, 1], "width": 2, "points": [{"x": 1, "y": 2}]})";
    // The active layer follows file order while the next id follows the highest id, so both orders
    // of 3 and 7 give 8. Without layers, one visible layer with id 0 named "Layer 1" is made,
    // holding any legacy strokes, and next is 1. When a file has both, its layers are used and its
    // top-level strokes are dropped.
    std::vector<Case> cases = {
        {"ids 3 then 7", R"({"version":"2.0","layers":[{"id":3,"name":"a","strokes":[]},{"id":7,"name":"b","strokes":[]}]})",
         {3, 7}, 7, 8, 0, false},
        {"ids 7 then 3", R"({"version":"2.0","layers":[{"id":7,"name":"a","strokes":[]},{"id":3,"name":"b","strokes":[]}]})",
         {7, 3}, 3, 8, 0, false},
        {"only a version", R"({"version": "2.0"})", {0}, 0, 1, 0, false},
        {"legacy strokes", R"({"version": "1.0", "strokes": [)" + stroke + "," + stroke + "]}", {0}, 0, 1, 2, true},
        {"layers win over strokes",
         R"({"version":"2.0","layers":[{"id":5,"name":"a","strokes":[]}],"strokes":[)" + stroke + "]}", {5}, 5, 6, 0,
         false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        fs::path file = dir / "doc.tamsk";
        test::write_file(file, c.text);
        // Each case starts from busy_state, so it shows that the load replaces every part of the
        // state.
        DocumentState state = busy_state();
        test::LogCapture log;
        ASSERT_TRUE(open_into(state, file).ok) << c.what;
        std::vector<std::uint64_t> ids;
        for (const Layer& l : state.layers()) ids.push_back(l.id);
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(state.active_layer_id, c.active) << c.what;
        EXPECT_EQ(state.next_layer_id, c.next) << c.what;
        EXPECT_EQ(state.layers()[0].strokes.size(), c.first_layer_strokes) << c.what;
        // The legacy log line appears only for the version 1.0 file that stores bare strokes.
        EXPECT_EQ(log.has("INFO tamsk::document: Loading legacy document format (v1.0) from: " +
                          platform::display_path(file)),
                  c.legacy_line)
            << c.what;
        if (c.ids == std::vector<std::uint64_t>{0}) {
            EXPECT_EQ(state.layers()[0].name, "Layer 1") << c.what;
            EXPECT_TRUE(state.layers()[0].visible) << c.what;
        }
    }
}

TEST(OpenDocument, LegacyFileSavesBackInTheLayeredForm) {
    test::TempDir dir;
    test::write_file(dir / "old.tamsk",
                     R"({"version": "1.0", "strokes": [{"color": [0, 0, 0, 1], "width": 2, "points": [[1, 2]]}]})");
    DocumentState state;
    ASSERT_TRUE(open_into(state, dir / "old.tamsk").ok);
    ASSERT_TRUE(save_document(state, dir / "new.tamsk"));
    std::string text = test::read_file(dir / "new.tamsk");
    // A legacy file is written back as version 2.0 with a single layers array, indented by two
    // spaces per level.
    EXPECT_TRUE(text.starts_with("{\n  \"version\": \"2.0\",\n  \"layers\": [\n    {\n      \"id\": 0,\n"
                                 "      \"name\": \"Layer 1\",\n      \"visible\": true,\n      \"strokes\": [\n"))
        << text;
    // Exactly two spaces before "strokes" would be a top-level key; the strokes inside a layer are
    // indented further.
    EXPECT_EQ(text.find("\n  \"strokes\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("}"));
}

TEST(OpenDocument, FailuresAreLoggedAndChangeNothing) {
    test::TempDir dir;
    test::write_file(dir / "no_version.tamsk", R"({"layers": []})");
    // \xE9 alone is a Latin-1 byte with no UTF-8 continuation, so the text is not valid UTF-8.
    test::write_file(dir / "latin1.tamsk", "{\"version\": \"2.0\", \"layers\": [{\"id\": 0, \"name\": \"caf\xE9\"}]}");
    fs::create_directory(dir / "folder.tamsk");
    ASSERT_EQ(::mkfifo((dir / "pipe.tamsk").c_str(), 0600), 0);
    // Larger than any memory: a sparse file of 1 TiB.
    {
        // ftruncate to 1 << 40 makes a file of 1099511627776 bytes without writing data, so its
        // size shows in the error without taking up disk space.
        int fd = ::open((dir / "huge.tamsk").c_str(), O_WRONLY | O_CREAT, 0600);
        ASSERT_EQ(::ftruncate(fd, off_t{1} << 40), 0);
        ::close(fd);
    }
    std::string missing_shown = platform::display_path(dir / "missing.tamsk");
    // The text {"layers": []} is 14 characters long, so a missing field is reported at its closing
    // brace, column 14.
    std::string parse_cause = "missing field `version` at line 1 column 14";
    struct Case {
        fs::path path;
        std::vector<std::string> lines;
    };
    auto shown = [](const fs::path& p) { return platform::display_path(p); };
    // In each case the document line names the path and the error, and the file manager line
    // repeats the cause without the path.
    std::vector<Case> cases = {
        {dir / "missing.tamsk",
         {"ERROR tamsk::document: Failed to open file " + missing_shown + ": No such file or directory",
          "ERROR tamsk::file_manager: Failed to load file: Failed to open file: No such file or directory"}},
        {dir / "folder.tamsk",
         {"ERROR tamsk::document: Failed to read file " + shown(dir / "folder.tamsk") + ": Is a directory",
          "ERROR tamsk::file_manager: Failed to load file: Failed to read file: Is a directory"}},
        // A device or a pipe never ends; neither is read, and the pipe is not waited on.
        {"/dev/zero",
         {"ERROR tamsk::document: Failed to read file /dev/zero: not a regular file",
          "ERROR tamsk::file_manager: Failed to load file: Failed to read file: not a regular file"}},
        {dir / "pipe.tamsk",
         {"ERROR tamsk::document: Failed to read file " + shown(dir / "pipe.tamsk") + ": not a regular file",
          "ERROR tamsk::file_manager: Failed to load file: Failed to read file: not a regular file"}},
        {dir / "huge.tamsk",
         {"ERROR tamsk::document: Failed to read file " + shown(dir / "huge.tamsk") +
              ": the file is too large to hold in memory (1099511627776 bytes)",
          "ERROR tamsk::file_manager: Failed to load file: Failed to read file: the file is too large to hold in "
          "memory (1099511627776 bytes)"}},
        // Not UTF-8 fails at the read step, before the parser sees it.
        {dir / "latin1.tamsk",
         {"ERROR tamsk::document: Failed to read file " + shown(dir / "latin1.tamsk") +
              ": stream did not contain valid UTF-8",
          "ERROR tamsk::file_manager: Failed to load file: Failed to read file: stream did not contain valid UTF-8"}},
        {dir / "no_version.tamsk",
         {"ERROR tamsk::document: Failed to parse document from " + shown(dir / "no_version.tamsk") + ": " + parse_cause,
          "ERROR tamsk::document: Note: This may be due to an incompatible file format from an older or newer version "
          "of Tamsk",
          "ERROR tamsk::file_manager: Failed to load file: Failed to parse document: " + parse_cause}},
    };
    // Two separate busy states are built so that `before` is left alone while `state` is loaded
    // into.
    for (const Case& c : cases) {
        DocumentState state = busy_state();
        DocumentState before = busy_state();
        test::LogCapture log;
        Opened r = open_into(state, c.path);
        EXPECT_FALSE(r.ok);
        // A failed load leaves the recent list as it was, holding only the earlier entry.
        EXPECT_EQ(r.recent, std::vector<std::string>{"/earlier.tamsk"});
        // The "Loading" line comes first in every case, before any error is found.
        std::vector<std::string> expected{"INFO tamsk::document: Loading document from: " + shown(c.path)};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        EXPECT_EQ(log.lines(), expected);
        expect_same_state(state, before);
    }
}

TEST(SaveDocument, WritesSafelyAndLogsTheQuotedPath) {
    test::TempDir dir;
    // The quotes in the name show the two forms: the document lines use display_path, and the file
    // manager line uses quoted_path.
    fs::path file = dir / "my \"art\".tamsk";
    DocumentState state = busy_state();
    test::LogCapture log;
    ASSERT_TRUE(save_document(state, file));
    std::string shown = platform::display_path(file);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "INFO tamsk::document: Saving document to: " + shown,
                               "INFO tamsk::document: Document saved successfully to: " + shown,
                               "INFO tamsk::file_manager: Saved to: " + platform::quoted_path(file),
                           }));
    EXPECT_EQ(test::read_file(file), document_text(state.layers()));
    EXPECT_TRUE(state.has_unsaved_changes);  // the caller's business
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // no temp left

    // The record form writes the same text; its legacy strokes are never written.
    Document record{"2.0", clone_layers(state.layers()), {test::drawn_stroke({{1, 1}}, 5, BrushType::Circle, INK)}};
    ASSERT_TRUE(record.save_to_file(dir / "record.tamsk"));
    EXPECT_EQ(test::read_file(dir / "record.tamsk"), test::read_file(file));

    // A new file gets 0666 less the creation mask; a replaced one keeps its mode.
    mode_t mask = ::umask(022);
    ASSERT_TRUE(save_document(state, dir / "new.tamsk"));
    EXPECT_EQ(fs::status(dir / "new.tamsk").permissions(), fs::perms(0644));
    fs::permissions(file, fs::perms(0600));
    ASSERT_TRUE(save_document(state, file));
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0600));
    ::umask(mask);
}

TEST(SaveDocument, FailuresKeepThePreviousFile) {
    test::TempDir dir;
    DocumentState state = busy_state();

    {
        // The parent folder does not exist, so creating the file fails and nothing is written.
        fs::path file = dir / "no_such_folder" / "a.tamsk";
        test::LogCapture log;
        EXPECT_FALSE(save_document(state, file));
        EXPECT_EQ(log.lines(), (std::vector<std::string>{
                                   "INFO tamsk::document: Saving document to: " + platform::display_path(file),
                                   "ERROR tamsk::document: Failed to create file " + platform::display_path(file) +
                                       ": No such file or directory",
                                   "ERROR tamsk::file_manager: Failed to save file: Failed to create file: No such "
                                   "file or directory",
                               }));
    }
    // The disk runs out mid-write, in the first piece of text or several batches of pieces on
    // (while the next batch is being formatted): the drawing saved before must survive.
    std::vector<tessellation::Point> long_stroke;
    for (int i = 0; i < 500; ++i) long_stroke.push_back({i * 0.5f, i * 0.25f});
    // In the first case 2000 two-point strokes meet a 4096-byte limit early; in the second, 1000
    // strokes of 500 points run up to 6 << 20, which is 6291456 bytes, later on.
    for (const auto& [strokes, points, limit] : {std::tuple{2000, std::vector<tessellation::Point>{{1, 2}, {3, 4}}, 4096},
                                                 std::tuple{1000, long_stroke, 6 << 20}}) {
        fs::path file = dir / "keep.tamsk";
        test::write_file(file, "the previous drawing");
        // The layers are taken from the state, so the strokes added in the first pass are still
        // there in the second.
        std::vector<Layer> layers = state.layers();
        for (int i = 0; i < strokes; ++i) layers[0].strokes.push_back(test::drawn_stroke(points, 5, BrushType::Circle, INK));
        state.put_layers(std::move(layers));
        // With SIGXFSZ ignored, a write past the size limit fails with "File too large" instead of
        // ending the process.
        auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit old_limit{};
        ::getrlimit(RLIMIT_FSIZE, &old_limit);
        rlimit small = old_limit;
        small.rlim_cur = static_cast<rlim_t>(limit);
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Called without the log: the limit would stop the captured log's own writes too.
        auto saved = save_layers_to_file(state.layers(), file);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_handler);
        // The limit and the handler are restored before this assertion, since a failed ASSERT
        // returns from the test at once.
        ASSERT_FALSE(saved);
        EXPECT_EQ(saved.error().message(), "Failed to write to file: File too large");
        EXPECT_EQ(test::read_file(file), "the previous drawing");
        // Only keep.tamsk is left in the folder: the partly written temporary file was removed.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
}

// Saving behaves as creating or truncating the file would, for a user without privileges.
TEST(SaveDocument, PermissionsAreThoseOfCreatingOrTruncatingTheFile) {
    test::TempDir dir;
    DocumentState state = busy_state();
    const std::string new_text = document_text(state.layers());
    // A folder everyone may write lets the unprivileged user create temporary files beside the
    // targets.
    fs::permissions(dir.path(), fs::perms(0777));
    const bool root = ::geteuid() == 0;
    // When run as root, the old files are handed to the unprivileged id so that user owns them
    // during the saves.
    auto own = [&](const fs::path& p) {
        if (root) (void)!::chown(p.c_str(), test::UNPRIVILEGED_ID, test::UNPRIVILEGED_ID);
    };
    auto old_file = [&](const fs::path& p, fs::perms mode, bool user_owned) {
        test::write_file(p, "old");
        fs::permissions(p, mode);
        if (user_owned) own(p);
    };
    fs::create_directory(dir / "locked");
    old_file(dir / "locked" / "writable.tamsk", fs::perms(0666), true);
    // Made read-only after its file exists: the folder can no longer gain entries, but the file
    // inside can still be written.
    fs::permissions(dir / "locked", fs::perms(0555));
    old_file(dir / "read-only.tamsk", fs::perms(0444), true);

    struct Case {
        fs::path path;
        std::string outcome;  // the error, or "saved"
        std::string content;  // afterwards
    };
    std::vector<Case> cases = {
        {dir / "read-only.tamsk", "Failed to create file: Permission denied", "old"},
        // No temporary file can be made in the folder: the file is written in place.
        {dir / "locked" / "writable.tamsk", "saved", new_text},
        {dir / "locked" / "new.tamsk", "Failed to create file: Permission denied", ""},
    };
    if (root) {
        // Root's file in a folder everyone may write stays root's.
        old_file(dir / "roots.tamsk", fs::perms(0644), false);
        cases.push_back({dir / "roots.tamsk", "Failed to create file: Permission denied", "old"});
    }
    std::string why;
    // The lambda runs as the unprivileged user and reports one line per case; with no such run
    // possible, why gives the reason and the test skips.
    auto outcomes = test::run_unprivileged(
        [&] {
            std::string out;
            for (const Case& c : cases) {
                auto saved = save_layers_to_file(state.layers(), c.path);
                out += (saved ? std::string("saved") : saved.error().message()) + "\n";
            }
            return out;
        },
        why);
    if (!outcomes) GTEST_SKIP() << why;
    std::string expected;
    for (const Case& c : cases) expected += c.outcome + "\n";
    EXPECT_EQ(*outcomes, expected);
    for (const Case& c : cases) EXPECT_EQ(fs::exists(c.path) ? test::read_file(c.path) : "", c.content) << c.path;
    // The failed save left the read-only file's mode as it was.
    EXPECT_EQ(fs::status(dir / "read-only.tamsk").permissions(), fs::perms(0444));
    // The locked folder still holds just its one file: neither a temporary file nor new.tamsk was
    // made.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "locked"), fs::directory_iterator()), 1);
    fs::permissions(dir / "locked", fs::perms(0755));  // so the folder can be removed
    // The save as the unprivileged user failed, so root's file still belongs to uid 0.
    if (root) {
        struct stat st {};
        ::stat((dir / "roots.tamsk").c_str(), &st);
        EXPECT_EQ(st.st_uid, 0u);
    }
}

TEST(SaveDocument, LinksAreWrittenThroughAndStayLinks) {
    test::TempDir dir;
    DocumentState state = busy_state();
    const std::string new_text = document_text(state.layers());
    fs::create_directory(dir / "real");
    test::write_file(dir / "real" / "doc.tamsk", "old");
    fs::permissions(dir / "real" / "doc.tamsk", fs::perms(0640));
    // A relative link, reached through an absolute one.
    fs::create_symlink("real/doc.tamsk", dir / "link.tamsk");
    fs::create_symlink(dir / "link.tamsk", dir / "outer.tamsk");
    fs::create_symlink("real/created.tamsk", dir / "dangling.tamsk");
    fs::create_symlink("nowhere/x.tamsk", dir / "into-nothing.tamsk");
    fs::create_symlink("loop-b.tamsk", dir / "loop-a.tamsk");
    fs::create_symlink("loop-a.tamsk", dir / "loop-b.tamsk");

    // Two links are followed to real/doc.tamsk; the target gets the new text and keeps its 0640
    // mode, while both links stay as they were.
    ASSERT_TRUE(save_layers_to_file(state.layers(), dir / "outer.tamsk"));
    EXPECT_EQ(test::read_file(dir / "real" / "doc.tamsk"), new_text);
    EXPECT_EQ(fs::status(dir / "real" / "doc.tamsk").permissions(), fs::perms(0640));
    EXPECT_EQ(fs::read_symlink(dir / "outer.tamsk"), dir / "link.tamsk");
    EXPECT_EQ(fs::read_symlink(dir / "link.tamsk"), "real/doc.tamsk");

    // A dangling link is written through, as creating the file would.
    ASSERT_TRUE(save_layers_to_file(state.layers(), dir / "dangling.tamsk"));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.tamsk"));
    EXPECT_EQ(test::read_file(dir / "real" / "created.tamsk"), new_text);

    // The link points into a folder that does not exist, so nothing can be created there.
    auto into_nothing = save_layers_to_file(state.layers(), dir / "into-nothing.tamsk");
    ASSERT_FALSE(into_nothing);
    EXPECT_EQ(into_nothing.error().message(), "Failed to create file: No such file or directory");
    auto loop = save_layers_to_file(state.layers(), dir / "loop-a.tamsk");
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().message(), "Failed to create file: Too many levels of symbolic links");
    EXPECT_TRUE(fs::is_symlink(dir / "into-nothing.tamsk"));
    EXPECT_TRUE(fs::is_symlink(dir / "loop-a.tamsk"));
    // Nothing else was left in either folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 7);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "real"), fs::directory_iterator()), 2);
}

TEST(SaveDocument, NamesAtTheLengthLimitDevicesAndAnotherOwner) {
    test::TempDir dir;
    DocumentState state = busy_state();
    const std::string new_text = document_text(state.layers());
    // 255 bytes, the longest name: in ASCII, and in two-byte characters.
    std::string ascii = std::string(249, 'a') + ".tamsk";
    std::string accented;
    while (accented.size() + 2 + 6 <= 255) accented += "\xC3\xA9";
    accented += ".tamsk";
    for (const std::string& name : {ascii, accented}) {
        test::write_file(dir / name, "old");
        ASSERT_TRUE(save_layers_to_file(state.layers(), dir / name)) << name.size();
        EXPECT_EQ(test::read_file(dir / name), new_text);
        // The temporary name is never longer than the name it stands beside, so it also fits the
        // length limit.
        EXPECT_LE(platform::temporary_name_for(name, "abcdef").size(), name.size());
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);

    // A device is written, never replaced.
    ASSERT_TRUE(save_layers_to_file(state.layers(), "/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));

    if (::geteuid() != 0) GTEST_SKIP() << "keeping another user's ownership needs root";
    fs::path theirs = dir / "theirs.tamsk";
    test::write_file(theirs, "old");
    ASSERT_EQ(::chown(theirs.c_str(), test::UNPRIVILEGED_ID, test::UNPRIVILEGED_ID), 0);
    // 0604 with a different owner and group: the save must keep the owner, the group and the mode.
    fs::permissions(theirs, fs::perms(0604));
    ASSERT_TRUE(save_layers_to_file(state.layers(), theirs));
    struct stat st {};
    ::stat(theirs.c_str(), &st);
    EXPECT_EQ(st.st_uid, test::UNPRIVILEGED_ID);
    EXPECT_EQ(st.st_gid, test::UNPRIVILEGED_ID);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(test::read_file(theirs), new_text);
}

TEST(SaveDocument, NumbersBeyondTheFloatRangeStayLoadable) {
    test::TempDir dir;
    test::write_file(dir / "huge.tamsk", R"({"version": "2.0", "layers": [{"id": 0, "name": "a", "strokes": [
        {"color": [0, 0, 0, 1], "width": 1e39, "points": [{"x": -1e39, "y": 5}]}]}]})");
    DocumentState state;
    ASSERT_TRUE(open_into(state, dir / "huge.tamsk").ok);
    EXPECT_EQ(state.layers()[0].strokes[0].width, INFINITY);
    // Saving writes the largest finite float in place of infinity, so the file it produces loads
    // back with finite values.
    ASSERT_TRUE(save_document(state, dir / "again.tamsk"));
    DocumentState again;
    ASSERT_TRUE(open_into(again, dir / "again.tamsk").ok);
    const Stroke& s = again.layers()[0].strokes[0];
    EXPECT_EQ(s.width, std::numeric_limits<float>::max());
    EXPECT_EQ(s.points[0].x, -std::numeric_limits<float>::max());
    EXPECT_EQ(s.points[0].y, 5.0f);
}

TEST(SaveDocument, LargeDocumentLoadsBackEqual) {
    test::TempDir dir;
    DocumentState state;
    std::vector<Layer> layers{first_layer(), {1, "Second", false, {}}};
    // The fixed seed makes the same 100000 strokes on every run.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> coord(-20000, 20000);
    for (int i = 0; i < 100000; ++i) {
        // The red channel falls in -1 to 1, widths run from 1 to 50, and the brush type cycles
        // through the values 0, 1 and 2.
        Stroke s({coord(rng) / 20000, 0.5f, 0.25f, 1}, 1 + static_cast<float>(i % 50), static_cast<BrushType>(i % 3));
        float x = coord(rng), y = coord(rng);
        for (int k = 0; k < 5; ++k) s.add_point({x + coord(rng) / 100, y + coord(rng) / 100});
        // Even strokes go to the first layer and odd ones to the second, 50000 each.
        layers[static_cast<std::size_t>(i % 2)].strokes.push_back(std::move(s));
    }
    state.drop_drawing(std::move(layers));
    fs::path file = dir / "big.tamsk";
    ASSERT_TRUE(save_document(state, file));
    DocumentState loaded;
    ASSERT_TRUE(open_into(loaded, file).ok);
    EXPECT_EQ(loaded.layers(), state.layers());  // points, paths, colours, widths, tips; caches empty on both
    // Serialising the loaded layers gives exactly the bytes on disk, so save and load agree byte
    // for byte.
    EXPECT_EQ(document_text(loaded.layers()), test::read_file(file));
}

}  // namespace
