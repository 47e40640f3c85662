// Every road that would replace or end the drawing, taken as the user takes it in the default
// layout: with an unsaved stroke the Unsaved Changes dialog opens first and nothing is lost until
// "Don't Save"; without unsaved changes the road goes on at once.
#include <functional>

#include <gtest/gtest.h>

#include "file_manager.h"
#include "gui_test_support.h"
#include "platform/file_dialog.h"
#include "platform/paths.h"
#include "test_support.h"
#include "ui/gui_pass.h"

namespace {

using test::AppGui;

// Where a road ends once nothing unsaved stands in its way.
enum class Outcome { FreshDocument, OpenDialog, RecentOpened, Quit };

// A road has a label for the trace, the input that takes it through AppGui, and its expected
// outcome.
struct Road {
    const char* what;
    std::function<void(AppGui&)> take;
    Outcome outcome;
};

// The event is zero-initialised, so only the type and the window sub-event are set. It goes
// through f.event as if it came from SDL's queue.
void window_event(AppGui& f, Uint32 type, Uint8 window_event = 0) {
    SDL_Event e{};
    e.type = type;
    e.window.event = window_event;
    f.event(e);
}

// Two roads for a new document, two for the open dialog, one for the recent list and four for
// quitting.
const Road ROADS[] = {
    {"File > New", [](AppGui& f) { f.choose("File", "New"); }, Outcome::FreshDocument},
    {"Ctrl+N", [](AppGui& f) { f.key(SDL_SCANCODE_N, KMOD_CTRL); }, Outcome::FreshDocument},
    {"File > Open", [](AppGui& f) { f.choose("File", "Open"); }, Outcome::OpenDialog},
    {"Ctrl+O", [](AppGui& f) { f.key(SDL_SCANCODE_O, KMOD_CTRL); }, Outcome::OpenDialog},
    {"File > Open Recent",
     [](AppGui& f) {
         // Opens the File menu, draws it once, then hovers Open Recent for three frames so the
         // submenu can open before its entry is clicked. The two frames after the click let the
         // choice be handled.
         f.click(f.gui().centre_of("File"));
         f.frame();
         f.move(f.gui().centre_of("Open Recent"));
         f.frames(3);
         f.click(f.gui().centre_of("##recent"));
         f.frames(2);
     },
     Outcome::RecentOpened},
    {"Escape", [](AppGui& f) { f.key(SDL_SCANCODE_ESCAPE); }, Outcome::Quit},
    {"title bar close button",
     [](AppGui& f) {
         // The frame after the click lets the title bar handle it.
         f.click(f.gui().centre_of("##close"));
         f.frame();
     },
     Outcome::Quit},
    {"window close", [](AppGui& f) { window_event(f, SDL_WINDOWEVENT, SDL_WINDOWEVENT_CLOSE); }, Outcome::Quit},
    {"quit event (a signal)", [](AppGui& f) { window_event(f, SDL_QUIT); }, Outcome::Quit},
};

// Each road runs twice on a fresh AppGui: once with an unsaved stroke, once with the stroke
// present but marked as saved.
TEST(UnsavedWork, EveryRoadThatWouldLoseTheDrawingAsksFirst) {
    test::TempDir dir;
    platform::override_executable_dir_for_tests(dir.path());
    DocumentState two_layers;
    // Both files a road can open are real saved documents, so each opening can succeed.
    two_layers.drop_drawing({first_layer(), {7, "Other", true, {}}});
    ASSERT_TRUE(save_document(two_layers, dir / "other.tamsk"));
    ASSERT_TRUE(save_document(two_layers, dir / "recent.tamsk"));

    for (const Road& road : ROADS) {
        for (const bool unsaved : {true, false}) {
            SCOPED_TRACE(testing::Message() << road.what << (unsaved ? ", unsaved stroke" : ", nothing unsaved"));
            platform::ScriptedFileDialog* dialog = nullptr;
            // The setup fixes the current path, one recent entry and a scripted dialog that
            // answers other.tamsk. A raw pointer is kept so asked() can still be read after the
            // app takes ownership.
            AppGui f(AppGui::Fonts::Shared, [&](TamskApp& app) {
                app.document_state.current_file_path = dir / "drawing.tamsk";
                app.recent_projects.projects = {(dir / "recent.tamsk").string()};
                auto scripted = std::make_unique<platform::ScriptedFileDialog>();
                scripted->answer(dir / "other.tamsk");
                // Taken before the move, because the unique_ptr is empty after it.
                dialog = scripted.get();
                app.file_dialog = std::move(scripted);
            });
            TamskApp& app = f.app();
            // One stroke on a free spot of the canvas.
            f.move({300, 300});
            f.press();
            f.move({360, 320});
            f.release();
            ASSERT_EQ(app.document_state.layers().front().strokes.size(), 1u);
            ASSERT_TRUE(app.document_state.has_unsaved_changes);
            // Clears the flag while leaving the stroke on the layer, so in this case the road must
            // go on at once.
            if (!unsaved) app.document_state.has_unsaved_changes = false;  // as a save leaves it

            road.take(f);
            // The road only queues its action; this runs it as the end of a frame would.
            app.run_pending_file_action();  // as the frame ends
            if (unsaved) {
                f.frames(2);  // the dialog, sized by its content, settles in two
                EXPECT_TRUE(test::GuiHarness::window_shown(UNSAVED_CHANGES_TITLE));
                EXPECT_FALSE(f.quit_requested());
                // Until the user chooses, nothing is lost: the dialog was never asked, and the
                // path and the stroke are unchanged.
                EXPECT_TRUE(dialog->asked().empty());
                EXPECT_EQ(app.document_state.current_file_path, dir / "drawing.tamsk");
                EXPECT_EQ(app.document_state.layers().front().strokes.size(), 1u);

                // "Don't Save" queues the road again, and the second run carries it out.
                f.click(f.gui().centre_of("Don't Save"));
                app.run_pending_file_action();
            }
            // In both cases the prompt is closed once the road has been taken.
            EXPECT_FALSE(app.show_unsaved_prompt);
            switch (road.outcome) {
                case Outcome::FreshDocument:
                    // A fresh document has no path and an empty first layer.
                    EXPECT_FALSE(app.document_state.current_file_path);
                    EXPECT_TRUE(app.document_state.layers().front().strokes.empty());
                    break;
                case Outcome::OpenDialog:
                    // The dialog was asked exactly once, and its answer became the current file.
                    EXPECT_EQ(dialog->asked().size(), 1u);
                    EXPECT_EQ(app.document_state.current_file_path, dir / "other.tamsk");
                    break;
                case Outcome::RecentOpened:
                    // The recent entry opens without asking the dialog.
                    EXPECT_TRUE(dialog->asked().empty());
                    EXPECT_EQ(app.document_state.current_file_path, dir / "recent.tamsk");
                    break;
                case Outcome::Quit:
                    EXPECT_TRUE(f.quit_requested());
                    break;
            }
            // Only the quit roads may request quitting.
            if (road.outcome != Outcome::Quit) {
                EXPECT_FALSE(f.quit_requested());
            }
        }
    }
    platform::override_executable_dir_for_tests(std::nullopt);
}

}  // namespace
