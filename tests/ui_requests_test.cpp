// The GUI's one-frame requests: their order, the Open Recent and close-button questions and the
// three answers of the Unsaved Changes dialog.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "app_flow.h"
#include "auto_update.h"
#include "document.h"
#include "https_test_server.h"
#include "log_capture.h"
#include "platform/http_client.h"

namespace {

using platform::FileDialogKind;

// logs collects log lines for logs.has. app and dialog are references into flow, so they share its
// state. The helpers build requests with a single field set.
class UiRequestsFlow : public ::testing::Test {
protected:
    test::LogCapture logs;
    test::AppFlow flow;
    TamskApp& app = flow.app;
    platform::ScriptedFileDialog& dialog = *flow.dialog;

    static UiRequests open_recent(const std::filesystem::path& path) {
        UiRequests r;
        r.open_recent = path;
        return r;
    }
    static UiRequests open() {
        UiRequests r;
        r.open_requested = true;
        return r;
    }
};

TEST_F(UiRequestsFlow, OpenRecentWithoutUnsavedChangesOpensBeforeTheFrameIsDrawn) {
    const auto other = flow.document_file("other.tamsk", 2);
    // No change is unsaved, so the requests phase alone opens the file: its path and its 2
    // strokes, no prompt and no file dialog.
    flow.skipped_frame(open_recent(other));  // the requests alone, no end of frame
    EXPECT_EQ(app.document_state.current_file_path, other);
    EXPECT_EQ(flow.stroke_count(), 2u);
    EXPECT_FALSE(app.show_unsaved_prompt);
    EXPECT_TRUE(dialog.asked().empty());
}

TEST_F(UiRequestsFlow, OpenRecentWithUnsavedChangesAsksAndEachAnswerActs) {
    const auto other = flow.document_file("other.tamsk", 2);

    // Don't Save: the file opens at once, within the answering frame's requests.
    flow.draw();
    flow.frame(open_recent(other));
    EXPECT_TRUE(app.show_unsaved_prompt);
    EXPECT_EQ(app.prompt_intent, PromptIntent::Open);
    EXPECT_EQ(app.pending_open_path, other);
    EXPECT_EQ(flow.stroke_count(), 1u);
    UiRequests dont_save;
    dont_save.unsaved_choice.dont_save = true;
    // The answer is handled in the requests phase, so a skipped frame is enough to open
    // other.tamsk.
    flow.skipped_frame(dont_save);
    EXPECT_EQ(app.document_state.current_file_path, other);
    EXPECT_EQ(flow.stroke_count(), 2u);
    EXPECT_EQ(app.pending_open_path, std::nullopt);
    EXPECT_FALSE(app.show_unsaved_prompt);

    // Save: the drawing is written first, the file opens at the end of the frame.
    const auto third = flow.document_file("third.tamsk", 5);
    // other.tamsk is open with 2 strokes and draw makes 3. Answering Save writes those 3 to
    // other.tamsk without a file dialog, since it has a path, and then opens third.tamsk with its
    // 5 strokes.
    flow.draw();
    flow.frame(open_recent(third));
    flow.answer(true, false, false);
    auto written = load_document_layers(other);
    ASSERT_TRUE(written);
    EXPECT_EQ(written->front().strokes.size(), 3u);
    EXPECT_EQ(app.document_state.current_file_path, third);
    EXPECT_EQ(flow.stroke_count(), 5u);
    EXPECT_EQ(app.prompt_intent, PromptIntent::None);
    EXPECT_TRUE(dialog.asked().empty());

    // Cancel: nothing opens and the path stays pending.
    flow.draw();
    // third.tamsk's 5 strokes plus one more drawn make 6. Cancel keeps them unsaved in place and
    // leaves other.tamsk pending.
    flow.frame(open_recent(other));
    flow.answer(false, false, true);
    EXPECT_EQ(app.document_state.current_file_path, third);
    EXPECT_EQ(flow.stroke_count(), 6u);
    EXPECT_TRUE(app.document_state.has_unsaved_changes);
    EXPECT_EQ(app.prompt_intent, PromptIntent::None);
    EXPECT_FALSE(app.show_unsaved_prompt);
    EXPECT_EQ(app.pending_open_path, other);
}

TEST_F(UiRequestsFlow, PathPendingAfterCancelIsOpenedByALaterOpen) {
    const auto other = flow.document_file("other.tamsk", 2);

    // Later File > Open without unsaved changes: the pending path, no dialog.
    flow.draw();
    flow.frame(open_recent(other));
    flow.answer(false, false, true);
    app.document_state.has_unsaved_changes = false;  // as after a save
    // File > Open without unsaved changes takes the pending path instead of asking the file
    // dialog.
    flow.frame(open());
    EXPECT_EQ(app.document_state.current_file_path, other);
    EXPECT_EQ(app.pending_open_path, std::nullopt);
    EXPECT_TRUE(dialog.asked().empty());

    // Later File > Open answered with Don't Save: the pending path as well.
    const auto third = flow.document_file("third.tamsk", 4);
    flow.draw();
    flow.frame(open_recent(third));
    flow.answer(false, false, true);
    // With changes still unsaved, File > Open asks first. Don't Save then opens the pending
    // third.tamsk (4 strokes), again without the dialog.
    flow.frame(open());
    EXPECT_TRUE(app.show_unsaved_prompt);
    flow.answer(false, true, false);
    EXPECT_EQ(app.document_state.current_file_path, third);
    EXPECT_EQ(flow.stroke_count(), 4u);
    EXPECT_TRUE(dialog.asked().empty());
}

TEST_F(UiRequestsFlow, CloseButtonQuitsAfterTheFrameOrAsksFirst) {
    // Without unsaved changes: Quit with no dialog, which the event handler ends the program on.
    app.title_bar_close_requested = true;
    // The frame consumes the close flag and, with nothing unsaved, sets Quit at once with no
    // prompt.
    flow.frame();
    EXPECT_EQ(app.prompt_intent, PromptIntent::Quit);
    EXPECT_FALSE(app.show_unsaved_prompt);
    EXPECT_FALSE(app.title_bar_close_requested);

    // With unsaved changes: the dialog; Cancel keeps running, Don't Save quits.
    app.prompt_intent = PromptIntent::None;
    flow.draw();
    app.title_bar_close_requested = true;
    flow.frame();
    EXPECT_TRUE(app.show_unsaved_prompt);
    flow.answer(false, false, true);
    EXPECT_EQ(app.prompt_intent, PromptIntent::None);
    EXPECT_FALSE(app.show_unsaved_prompt);

    app.title_bar_close_requested = true;
    flow.frame();
    // Don't Save sets Quit rather than discarding the drawing here.
    flow.answer(false, true, false);
    EXPECT_EQ(app.prompt_intent, PromptIntent::Quit);
    EXPECT_FALSE(app.show_unsaved_prompt);
    EXPECT_EQ(flow.stroke_count(), 1u) << "nothing is discarded before the program ends";
}

TEST_F(UiRequestsFlow, AnswerActsOnTheIntentTheDialogWasShownWith) {
    const auto other = flow.document_file("other.tamsk", 2);
    flow.draw();
    // The prompt was shown with intent Open. A close in the answering frame sets Quit, yet the
    // answer still opens the file.
    flow.frame(open_recent(other));
    // In the answering frame the close button also sets Quit; the answer still opens the file.
    app.title_bar_close_requested = true;
    UiRequests r;
    r.unsaved_choice.dont_save = true;
    flow.frame(r);
    EXPECT_EQ(app.document_state.current_file_path, other);
}

// Each case resets the pending action first. When several requests share a frame, the one handled
// last wins, in the order New, Save, SaveAs, ExportImage, ExportSvg.
TEST_F(UiRequestsFlow, LaterFileRequestsOverrideEarlierOnes) {
    struct Case {
        bool new_doc, save, save_as, image, svg;
        FileAction pending;
    } cases[] = {
        {true, false, false, false, false, FileAction::New},
        {true, true, false, false, false, FileAction::Save},
        {false, true, true, false, false, FileAction::SaveAs},
        {false, true, true, true, false, FileAction::ExportImage},
        {true, true, true, true, true, FileAction::ExportSvg},
    };
    for (const Case& c : cases) {
        app.pending_file_action = FileAction::None;
        UiRequests r;
        r.new_requested = c.new_doc;
        r.save_requested = c.save;
        r.save_as_requested = c.save_as;
        r.export_image_requested = c.image;
        r.export_svg_requested = c.svg;
        flow.skipped_frame(r);
        EXPECT_EQ(app.pending_file_action, c.pending);
    }
    // Open's dialog request gives way to a Save of the same frame.
    app.pending_file_action = FileAction::None;
    UiRequests r = open();
    r.save_requested = true;
    flow.skipped_frame(r);
    EXPECT_EQ(app.pending_file_action, FileAction::Save);
}

// One frame handles every request in it: the layer count goes from 1 to 2 and all three windows
// are flagged open.
TEST_F(UiRequestsFlow, WindowsOpenAndTheBugReportFormClosesEmptied) {
    UiRequests r;
    r.layer_actions = LayerPanelActions{};
    r.layer_actions->add_layer = true;
    r.preferences_requested = true;
    r.edit_keybindings_requested = true;
    r.report_bug_requested = true;
    flow.skipped_frame(r);
    EXPECT_EQ(app.document_state.layers().size(), 2u);
    EXPECT_TRUE(app.show_options);
    EXPECT_TRUE(app.show_keybindings_editor);
    EXPECT_TRUE(app.show_bug_report);

    // Submit with a blank title writes no report, and the form closes emptied all the same.
    for (bool submit : {true, false}) {
        app.show_bug_report = true;
        app.include_screenshot = false;
        app.bug_report_title = submit ? "  " : "Crash";
        app.bug_report_description = "When I draw";
        UiRequests answer;
        answer.bug_report_submit = submit;
        answer.bug_report_cancel = !submit;
        flow.skipped_frame(answer);
        EXPECT_FALSE(app.show_bug_report);
        EXPECT_TRUE(app.include_screenshot);
        EXPECT_TRUE(app.bug_report_title.empty());
        EXPECT_TRUE(app.bug_report_description.empty());
    }
    EXPECT_TRUE(logs.has("ERROR tamsk::app: Bug report title cannot be empty"));

    // Dismiss closes the update window and clears its error.
    app.show_update_dialog = true;
    app.update_error = "Update failed: no network";
    UiRequests dismiss;
    dismiss.update_dismiss = true;
    flow.skipped_frame(dismiss);
    EXPECT_FALSE(app.show_update_dialog);
    EXPECT_EQ(app.update_error, std::nullopt);
}

// The HTTP client is pointed at the shared local HTTPS server, trusting its certificate and using
// the short answer timeout. TearDown sets each override back to nullopt so later tests use the
// defaults.
class UpdateRequests : public UiRequestsFlow {
protected:
    void SetUp() override {
        server = &test::shared_https_server();
        platform::override_trusted_certificates_for_tests(server->certificate());
        platform::override_timeout_for_tests(test::ANSWER_TIMEOUT);
        override_update_server_for_tests(server->base_url());
    }
    void TearDown() override {
        platform::override_trusted_certificates_for_tests(std::nullopt);
        platform::override_timeout_for_tests(std::nullopt);
        override_update_server_for_tests(std::nullopt);
    }
    // The route maps /api/check-update to the given answer description, such as a status and body.
    void answer_check_with(const std::string& route) {
        server->set_routes(R"({"/api/check-update": )" + route + "}");
    }
    // The update answer is serialised to a string and placed as the route's "body".
    static std::string body(const std::string& latest) {
        nlohmann::json answer = {{"current_version", "0.1.7"}, {"latest_version", latest}, {"needs_update", true},
                                 {"release_notes", "n"},       {"release_date", "d"},       {"download_url", "/dl"},
                                 {"asset_name", "tamsk"},      {"asset_size", 1}};
        return nlohmann::json{{"body", answer.dump()}}.dump();
    }
    // The check is finished within the frame, so update_checking is already false afterwards.
    void check() {
        UiRequests r;
        r.check_updates_requested = true;
        flow.skipped_frame(r);
        EXPECT_FALSE(app.update_checking);
    }

    test::HttpsTestServer* server = nullptr;
};

TEST_F(UpdateRequests, FailedFirstCheckOpensNoWindowAndTheNextClearsTheError) {
    // A 404 is logged and kept as update_error, with no window and no update info.
    answer_check_with(R"({"status": 404, "body": "Not here"})");
    check();
    const std::string message = "Update check failed with status 404 Not Found: Not here";
    EXPECT_TRUE(logs.has("ERROR tamsk::app: Failed to check for updates: " + message));
    EXPECT_EQ(app.update_error, message);
    EXPECT_FALSE(app.show_update_dialog);
    EXPECT_EQ(app.update_info, std::nullopt);

    // A successful check clears the earlier error and opens the window with the new answer.
    answer_check_with(body("0.2.0"));
    check();
    EXPECT_TRUE(logs.has("INFO tamsk::app: Update check successful: needs_update=true"));
    EXPECT_EQ(app.update_error, std::nullopt);
    EXPECT_TRUE(app.show_update_dialog);
    ASSERT_TRUE(app.update_info);
    EXPECT_EQ(app.update_info->latest_version, "0.2.0");

    // A failure while the window is open keeps the answer it shows; a new answer replaces it.
    answer_check_with(R"({"status": 404, "body": "Not here"})");
    check();
    EXPECT_TRUE(app.show_update_dialog);
    EXPECT_EQ(app.update_info->latest_version, "0.2.0");
    EXPECT_EQ(app.update_error, message);
    answer_check_with(body("0.3.0"));
    check();
    EXPECT_EQ(app.update_info->latest_version, "0.3.0");
}

TEST_F(UpdateRequests, FailedInstallKeepsTheWindowOpenWithTheReason) {
    UiRequests install;
    install.update_install = true;
    // With no update_info there is nothing to install, so the download never starts.
    flow.skipped_frame(install);  // no answer held: nothing to install
    EXPECT_FALSE(logs.has("INFO tamsk::app: Starting update download..."));

    // Refused before anything is downloaded or replaced.
    app.update_info = UpdateInfo{"0.1.7", "0.2.0", true, "n", "d", "http://127.0.0.1:1/tamsk", "tamsk", 1};
    app.show_update_dialog = true;
    flow.skipped_frame(install);
    EXPECT_TRUE(logs.has("INFO tamsk::app: Starting update download..."));
    const std::string reason = "Refusing to download the update over an insecure address: http://127.0.0.1:1/tamsk";
    EXPECT_TRUE(logs.has("ERROR tamsk::app: Failed to download/install update: " + reason));
    EXPECT_EQ(app.update_error, "Update failed: " + reason);
    EXPECT_TRUE(app.show_update_dialog);
    EXPECT_FALSE(app.update_downloading);
    EXPECT_TRUE(app.update_info);
}

}  // namespace
