// The GUI in everyday use: every window in its default place, every event through the real
// routing and shortcut dispatch, one frame per event.
#include <algorithm>
#include <map>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "document.h"
#include "file_manager.h"
#include "platform/file_dialog.h"
#include "gpu_test_support.h"
#include "gui_test_support.h"
#include "log_capture.h"
#include "platform/paths.h"
#include "stroke_support.h"
#include "test_support.h"
#include "ui/gui_pass.h"
#include "ui/options_window.h"
#include "ui/style.h"
#include "ui/text_edit.h"
#include "ui/title_bar.h"

namespace {

using test::AppGui;

// A spot of the canvas that no window or pop-up of the default layout covers.
constexpr ImVec2 CANVAS{300, 300};

ImGuiID scoped_id(ImGuiID seed, const char* text) { return ImHashStr(text, 0, seed); }

ImGuiWindow* window(const char* title) { return test::GuiHarness::window(title); }

ImGuiID brush_color_scope() { return scoped_id(window(BRUSH_SETTINGS_TITLE)->ID, "##brush_color"); }
ImGuiID picker_id() { return scoped_id(brush_color_scope(), "picker"); }
ImGuiID type_list_id() { return scoped_id(scoped_id(window(BRUSH_SETTINGS_TITLE)->ID, "##brush_type"), "##ComboPopup"); }

ImGuiWindow* open_popup(ImGuiID id) {
    for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
        if (p.PopupId == id) return p.Window ? p.Window : GImGui->CurrentWindow;
    return nullptr;
}

ImRect item_rect(AppGui& f, ImGuiID id) {
    auto item = f.gui().item(id);
    EXPECT_TRUE(item) << "no item " << id;
    return item ? item->rect : ImRect{};
}

ImRect swatch(AppGui& f) { return item_rect(f, scoped_id(brush_color_scope(), "##ColorButton")); }

// Whether the brush circle (an outline of this radius) is drawn around `centre`: the dragged layer
// row's copy shares the foreground, but none of its vertices lie that close to the pointer.
bool brush_circle_at(ImVec2 centre, float radius) {
    int on_circle = 0;
    for (const ImDrawVert& v : ImGui::GetForegroundDrawList()->VtxBuffer)
        on_circle += std::abs(std::sqrt(ImLengthSqr(v.pos - centre)) - radius) < 1.5f;
    return on_circle >= 8;
}

TEST(DefaultLayout, SliderPressSetsTheValueUnderThePointerAndHoldsIt) {
    // The largest scale in a window that has room for it: in 1280 x 720 its windows overlap.
    struct Case {
        float gui_scale, display_scale;
        int width = 1280, height = 720;
    } cases[] = {{0.5f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.55f}, {1.0f, 1.3f}, {2.0f, 1.0f}, {3.0f, 1.3f, 2560, 1440}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gui_scale " << c.gui_scale << ", density " << c.display_scale);
        for (float along : {0.5f, 0.0f}) {  // the track's middle, and a point beside its left end
            AppGui f;
            f.app().settings.gui_scale = c.gui_scale;
            f.app().display_scale = c.display_scale;
            f.resize(c.width, c.height);
            f.frames(3);
            const ImRect slider = f.gui().item_in(BRUSH_SETTINGS_TITLE, "brush_width")->rect;
            const float track = slider.GetWidth() - 16;
            const float x = std::floor(slider.Min.x + 8 + along * track) + 1;
            const float expected = 1 + std::clamp((x - (slider.Min.x + 8)) / track, 0.0f, 1.0f) * 99;
            f.move({x, slider.GetCenter().y});
            f.press();
            EXPECT_FLOAT_EQ(f.app().brush_size, expected);
            f.frames(20);  // held without moving
            EXPECT_FLOAT_EQ(f.app().brush_size, expected);
            const ImRect after = f.gui().item_in(BRUSH_SETTINGS_TITLE, "brush_width")->rect;
            EXPECT_EQ(after.Min.x, slider.Min.x);
            f.release();
            EXPECT_FLOAT_EQ(f.app().brush_size, expected);
            EXPECT_NEAR(f.app().brush_size, along == 0.5f ? 50.5f : 1.7f, 0.8f);
        }
    }
}

TEST(DefaultLayout, EscapeInAPopupClosesItAndDoesNothingElse) {
    struct Case {
        const char* popup;
        bool unsaved;
    } cases[] = {{"picker", false}, {"picker", true}, {"type list", false}, {"File menu", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.popup << (c.unsaved ? ", unsaved changes" : ""));
        AppGui f;
        f.app().document_state.has_unsaved_changes = c.unsaved;
        ImGuiID popup = 0;
        if (std::string_view(c.popup) == "picker") {
            f.click(swatch(f).GetCenter());
            popup = picker_id();
        } else if (std::string_view(c.popup) == "type list") {
            f.click(item_rect(f, scoped_id(window(BRUSH_SETTINGS_TITLE)->ID, "##brush_type")).GetCenter());
            popup = type_list_id();
        } else {
            f.click(f.gui().centre_of("File"));
            popup = scoped_id(scoped_id(window(MENU_BAR_ID)->ID, "##menubar"), "File");
        }
        f.frame();
        ASSERT_TRUE(open_popup(popup));
        f.move(CANVAS);  // the pointer leaves the pop-up: the keyboard stays with it

        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_FALSE(open_popup(popup));
        EXPECT_FALSE(f.quit_requested());
        EXPECT_FALSE(f.app().show_unsaved_prompt);
        f.frames(2);
        EXPECT_FALSE(f.quit_requested());

        // With nothing open, Escape is the Quit key again.
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(f.app().show_unsaved_prompt, c.unsaved);
        EXPECT_EQ(f.quit_requested(), !c.unsaved);
    }
}

TEST(DefaultLayout, SwatchOpensAndClosesThePickerAndStaysVisible) {
    AppGui f;
    const ImRect box = swatch(f);
    f.click(box.GetCenter());
    f.frame();
    ImGuiWindow* picker = open_popup(picker_id());
    ASSERT_TRUE(picker);
    // The row is at the foot of the screen: the picker opens above it and leaves the swatch free.
    EXPECT_LE(picker->Rect().Max.y, box.Min.y);
    EXPECT_GE(picker->Rect().Min.y, 0);

    f.click(box.GetCenter());
    f.frames(2);
    EXPECT_FALSE(open_popup(picker_id()));
    f.click(box.GetCenter());
    f.frame();
    EXPECT_TRUE(open_popup(picker_id()));
    // A click elsewhere closes it too, and reaches nothing else.
    f.click(CANVAS);
    f.frame();
    EXPECT_FALSE(open_popup(picker_id()));
    EXPECT_TRUE(f.app().document_state.layers().front().strokes.empty());
}

TEST(DefaultLayout, BrushCircleFollowsThePointerAndHidesWhileTheGuiIsDragged) {
    AppGui f;
    f.app().document_state.drop_drawing({first_layer(), {2, "Layer 2", true, {}}});
    f.frames(2);
    f.move(CANVAS);
    EXPECT_TRUE(brush_circle_at(CANVAS, 5));

    // Drag the top layer row out over the canvas: no circle on the way, nor a stale one.
    const ImGuiWindow* layers = window(LAYERS_TITLE);
    const ImVec2 row = layers->InnerRect.Min + ImVec2(layers->InnerRect.GetWidth() / 2, 15);
    f.move(row);
    f.press();
    for (ImVec2 p = row; p.x > 500; p.x -= 60) {
        f.move(p + ImVec2(0, 100));
        EXPECT_FALSE(brush_circle_at(p + ImVec2(0, 100), 5)) << "at " << p.x;
        EXPECT_FALSE(brush_circle_at(CANVAS, 5));
    }
    f.release();
    f.move(CANVAS + ImVec2(10, 0));
    EXPECT_FALSE(f.app().document_state.layers().front().strokes.size());  // the drag drew nothing
    EXPECT_TRUE(brush_circle_at(CANVAS + ImVec2(10, 0), 5));
}

// Two horizontal lines of 11 points, across x 200 to 400 at y 200 and 400, width 4.
void two_lines(TamskApp& app) {
    for (float y : {200.0f, 400.0f}) {
        std::vector<tessellation::Point> points;
        for (float x = 200; x <= 400; x += 20) points.push_back({x, y});
        app.document_state.add_stroke(test::make_stroke(points, 4));
    }
}

// The point counts of the first layer's strokes, in order.
std::vector<std::size_t> point_counts(const TamskApp& app) {
    std::vector<std::size_t> counts;
    for (const Stroke& s : app.document_state.layers().front().strokes) counts.push_back(s.points.size());
    return counts;
}

// A shortcut in the middle of an eraser drag: what the drag cuts after it is an edit of its own,
// kept by undo and redo and asked about on close.
TEST(DefaultLayout, EraserCutsAfterASaveOrUndoInTheSameDragAreKept) {
    struct Case {
        const char* shortcut;
        SDL_Scancode key;
        std::size_t strokes_after;  // the upper line cut (or whole again) and the lower one cut
    } cases[] = {{"Ctrl+S", SDL_SCANCODE_S, 4}, {"Ctrl+Z", SDL_SCANCODE_Z, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shortcut);
        test::TempDir dir;
        const auto path = dir / "drawing.tamsk";
        AppGui f(AppGui::Fonts::Shared, [&](TamskApp& app) {
            two_lines(app);
            app.document_state.current_file_path = path;
        });
        auto strokes = [&f] { return f.app().document_state.layers().front().strokes.size(); };
        auto points = [&f] { return point_counts(f.app()); };
        f.key(SDL_SCANCODE_E);
        f.move({300, 200});
        f.press();  // cuts the upper line in two
        f.key(c.key, KMOD_CTRL);
        f.app().run_pending_file_action();  // as the frame ends
        f.move({300, 300});
        f.move({300, 400});  // cuts the lower line in two
        f.release();
        ASSERT_EQ(strokes(), c.strokes_after);
        EXPECT_TRUE(f.app().document_state.has_unsaved_changes);
        if (c.key == SDL_SCANCODE_S) {
            auto saved = load_document_layers(path);
            ASSERT_TRUE(saved);
            EXPECT_EQ(saved->front().strokes.size(), 3u);  // the file has the lower line whole
        }

        const auto before = points();
        f.key(SDL_SCANCODE_Z, KMOD_CTRL | KMOD_SHIFT);  // nothing to redo
        EXPECT_EQ(points(), before);
        f.key(SDL_SCANCODE_Z, KMOD_CTRL);  // the lower cut alone is taken back
        EXPECT_EQ(strokes(), c.strokes_after - 1);
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_TRUE(f.app().show_unsaved_prompt);
        EXPECT_FALSE(f.quit_requested());
    }
}

// A tool shortcut in the middle of a drag takes effect at the next press: the release ends the
// drag it began, so the stroke is in the drawing with an undo step, and nothing goes on drawing or
// erasing under the bare pointer.
TEST(DefaultLayout, AToolShortcutDuringADragLeavesTheDragToItsRelease) {
    struct Case {
        const char* what;
        SDL_Scancode from, to;
    } cases[] = {{"brush, then eraser", SDL_SCANCODE_B, SDL_SCANCODE_E},
                 {"brush, then colour picker, then brush", SDL_SCANCODE_B, SDL_SCANCODE_P},
                 {"eraser, then colour picker, then eraser", SDL_SCANCODE_E, SDL_SCANCODE_P},
                 {"eraser, then brush, then eraser", SDL_SCANCODE_E, SDL_SCANCODE_B}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AppGui f(AppGui::Fonts::Shared, two_lines);
        const TamskApp& app = f.app();
        auto points = [&app] { return point_counts(app); };
        const bool brush = c.from == SDL_SCANCODE_B;
        f.key(c.from);
        f.move({300, 200});
        f.press();  // the eraser cuts the upper line in two
        f.move({300, 230});
        f.key(c.to);
        f.move({300, 260});
        f.release();
        EXPECT_FALSE(app.stroke_in_progress());
        const auto after_drag = brush ? std::vector<std::size_t>{11, 11, 3} : std::vector<std::size_t>{5, 4, 11};
        EXPECT_EQ(points(), after_drag);
        EXPECT_EQ(app.document_state.undo_stack().size(), 1u);
        if (c.to == SDL_SCANCODE_P) f.key(c.from);  // back to the drag's own tool

        for (float y = 280; y <= 420; y += 20) f.move({300, y});  // over the lower line, no button held
        EXPECT_EQ(points(), after_drag);

        // The next drag is an undo step of its own.
        f.key(SDL_SCANCODE_E);
        f.move({300, 400});
        f.press();  // cuts the lower line
        f.release();
        EXPECT_EQ(app.document_state.undo_stack().size(), 2u);
        f.key(SDL_SCANCODE_Z, KMOD_CTRL);
        EXPECT_EQ(points(), after_drag);
    }
}

// Quit, New or Open pressed while a stroke is being drawn on a saved drawing: the stroke is
// unsaved work, so they ask first, and the release puts it in the drawing it was begun on.
TEST(DefaultLayout, QuitNewOrOpenDuringAStrokeAskAboutIt) {
    struct Case {
        const char* what;
        SDL_Scancode key;
        Uint16 mod;
    } cases[] = {{"Escape", SDL_SCANCODE_ESCAPE, KMOD_NONE},
                 {"Ctrl+N", SDL_SCANCODE_N, KMOD_CTRL},
                 {"Ctrl+O", SDL_SCANCODE_O, KMOD_CTRL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        DocumentState other;
        ASSERT_TRUE(save_document(other, dir / "other.tamsk"));
        platform::ScriptedFileDialog* dialog = nullptr;
        AppGui f(AppGui::Fonts::Shared, [&](TamskApp& app) {
            two_lines(app);
            app.document_state.current_file_path = dir / "drawing.tamsk";
            auto scripted = std::make_unique<platform::ScriptedFileDialog>();
            scripted->answer(dir / "other.tamsk");
            dialog = scripted.get();
            app.file_dialog = std::move(scripted);
        });
        const TamskApp& app = f.app();
        ASSERT_FALSE(app.document_state.has_unsaved_changes);
        f.move({500, 300});
        f.press();
        f.move({550, 300});
        f.key(c.key, c.mod);
        f.app().run_pending_file_action();  // as the frame ends
        EXPECT_TRUE(app.show_unsaved_prompt);
        EXPECT_FALSE(f.quit_requested());
        EXPECT_TRUE(dialog->asked().empty());
        f.move({560, 300});
        f.release();
        EXPECT_EQ(app.document_state.current_file_path, dir / "drawing.tamsk");
        EXPECT_EQ(point_counts(app), (std::vector<std::size_t>{11, 11, 3}));

        f.click(f.gui().centre_of("Cancel"));
        f.frame();
        EXPECT_FALSE(app.show_unsaved_prompt);
        EXPECT_TRUE(app.document_state.has_unsaved_changes);
    }
}

// The window losing the keyboard in the middle of an eraser drag or a pan, as SDL reports it: the
// held keys come up first, and a button released over another window is never heard of. Back
// over the canvas with the button up, the drag has ended.
TEST(DefaultLayout, LosingTheFocusEndsAnEraserDragOrAPan) {
    for (const bool pan : {false, true}) {
        SCOPED_TRACE(pan ? "pan" : "eraser");
        AppGui f(AppGui::Fonts::Shared, two_lines);
        const TamskApp& app = f.app();
        const Uint8 button = pan ? SDL_BUTTON_MIDDLE : SDL_BUTTON_LEFT;
        if (pan) {
            SDL_Event ctrl{};
            ctrl.type = SDL_KEYDOWN;
            ctrl.key.keysym.scancode = SDL_SCANCODE_LCTRL;
            ctrl.key.keysym.mod = KMOD_LCTRL;
            f.event(ctrl);
            ctrl.type = SDL_KEYUP;
            ctrl.key.keysym.mod = KMOD_NONE;
            f.move({300, 200});
            f.press(button);
            f.move({320, 200});
            f.event(ctrl);
        } else {
            f.key(SDL_SCANCODE_E);
            f.move({300, 200});
            f.press(button);  // cuts the upper line
        }
        SDL_Event focus{};
        focus.type = SDL_WINDOWEVENT;
        focus.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
        f.event(focus);
        if (pan) f.release(button);  // over the window, but without Control now
        const auto pan_before = app.pan;
        const auto drawn = point_counts(app);
        for (float y = 220; y <= 420; y += 20) f.move({300, y});  // over the lower line
        EXPECT_EQ(point_counts(app), drawn);
        EXPECT_EQ(app.pan, pan_before);
        EXPECT_EQ(app.document_state.undo_stack().size(), pan ? 0u : 1u);
    }
}

TEST(DefaultLayout, KeyboardFocusEntersWithTabAndLeavesWithEscape) {
    AppGui f;
    TamskApp& app = f.app();
    // A click on a tool leaves the keyboard to the shortcuts.
    const ImGuiWindow* tools = window(TOOLS_TITLE);
    f.click(tools->Rect().GetCenter());
    f.key(SDL_SCANCODE_E);
    EXPECT_EQ(app.tool, Tool::Erase);
    f.key(SDL_SCANCODE_B);
    EXPECT_EQ(app.tool, Tool::Brush);

    // Tab over the Tools window focuses its first button; Tab moves on, Space presses.
    f.move(tools->Rect().GetCenter());
    f.key(SDL_SCANCODE_TAB);
    f.frame();
    EXPECT_NE(GImGui->NavId, 0u);
    f.key(SDL_SCANCODE_TAB);
    f.key(SDL_SCANCODE_SPACE);
    f.frame();
    EXPECT_EQ(app.tool, Tool::Erase);
    // The keyboard is the GUI's now: the shortcuts wait, the brush-size keys still work.
    f.key(SDL_SCANCODE_B);
    EXPECT_EQ(app.tool, Tool::Erase);
    f.key(SDL_SCANCODE_UP);
    EXPECT_EQ(app.brush_size, 15.0f);

    // Escape hands it back without quitting.
    f.key(SDL_SCANCODE_ESCAPE);
    f.frame();
    EXPECT_FALSE(f.quit_requested());
    f.key(SDL_SCANCODE_B);
    EXPECT_EQ(app.tool, Tool::Brush);

    // So does a click on the canvas.
    f.move(tools->Rect().GetCenter());
    f.key(SDL_SCANCODE_TAB);
    f.frame();
    f.click(CANVAS);
    f.key(SDL_SCANCODE_E);
    EXPECT_EQ(app.tool, Tool::Erase);
}

TEST(DefaultLayout, MenuTitlesSitInTheMiddleOfTheMenuBar) {
    for (float scale : {0.5f, 1.0f, 2.0f}) {
        AppGui f;
        f.app().settings.gui_scale = scale;
        f.frames(2);
        const ImGuiWindow* bar = window(MENU_BAR_ID);
        EXPECT_NEAR(f.gui().item("File")->rect.GetCenter().y, bar->Rect().GetCenter().y, 1.0f) << scale;
    }
}

// Runs `check` on the GUI started at each case of GUI scale and display density, both set before
// the first frame as the settings file and the display set them at start-up.
template <typename Check>
void at_each_start_scale(std::initializer_list<std::pair<float, float>> cases, Check check) {
    for (auto [gui_scale, density] : cases) {
        SCOPED_TRACE(testing::Message() << "gui_scale " << gui_scale << ", density " << density);
        AppGui f(AppGui::Fonts::Shared, [&](TamskApp& app) {
            app.settings.gui_scale = gui_scale;
            app.display_scale = density;
        });
        check(f, gui_scale, density);
    }
}

TEST(DefaultLayout, OptionsAndReportWindowsOpenBelowTheMenusAtEveryScale) {
    at_each_start_scale({{1.0f, 0.75f}, {1.5f, 0.75f}, {2.0f, 1.0f}, {3.0f, 1.3f}}, [](AppGui& f, float gui_scale, float) {
        auto open = [&](const char* menu, const char* item) {
            f.click(f.gui().centre_of(menu));
            f.frame();
            f.click(f.gui().centre_of(item));
            f.frames(2);
        };
        // Each opened window leaves every menu title free for the next one.
        open("Options", "Preferences");
        open("Help", "Report Bug");
        open("Keybindings", "Edit Keybindings");
        const float panels_bottom = window(MENU_BAR_ID)->Rect().Max.y;
        ASSERT_TRUE(test::GuiHarness::window_shown(KEYBINDINGS_EDITOR_TITLE));  // centred, wherever that is
        for (const char* title : {OPTIONS_TITLE, BUG_REPORT_TITLE}) {
            ASSERT_TRUE(test::GuiHarness::window_shown(title)) << title;
            EXPECT_GE(window(title)->Pos.y, panels_bottom) << title;
        }
        EXPECT_EQ(window(OPTIONS_TITLE)->Pos.x, 60);  // the toolkit's own default across

        // Closed at this scale and opened again at a larger one, it comes back below the panels.
        f.app().show_options = false;
        f.app().show_bug_report = false;
        f.frame();
        f.app().settings.gui_scale = gui_scale + 1.0f;
        f.frames(2);
        open("Options", "Preferences");
        EXPECT_GE(window(OPTIONS_TITLE)->Pos.y, window(MENU_BAR_ID)->Rect().Max.y);
    });
}

TEST(DefaultLayout, LayersWindowFitsBelowThePanelsAndKeepsItsResizeCornerInReach) {
    // A start at each scale, so the window takes its default size at it.
    at_each_start_scale({{1.0f, 0.75f}, {2.0f, 1.0f}, {3.0f, 0.75f}, {3.0f, 1.3f}}, [](AppGui& f, float gui_scale, float density) {
        const ImRect layers = window(LAYERS_TITLE)->Rect();
        EXPECT_GE(layers.Min.y, window(MENU_BAR_ID)->Rect().Max.y);
        const float s = gui_scale * density;
        EXPECT_FLOAT_EQ(layers.Max.y, std::min(layers.Min.y + 400 * s, 720.0f));  // as tall as there is room for

        // The corner's grip shrinks the window.
        const ImVec2 corner = layers.Max - ImVec2(3, 3);
        f.move(corner);
        f.press();
        f.move(corner - ImVec2(0, 100));
        f.move(corner - ImVec2(0, 100));
        f.release();
        EXPECT_NEAR(window(LAYERS_TITLE)->Size.y, layers.GetHeight() - 100, 1.0f);
    });
}

TEST(DefaultLayout, TitleBarCloseButtonTakesItsClickBesideALongDocumentName) {
    for (float scale : {1.0f, 3.0f}) {
        SCOPED_TRACE(testing::Message() << "gui_scale " << scale);
        AppGui f;
        f.app().settings.gui_scale = scale;
        f.app().document_state.current_file_path = "/drawings/" + std::string(150, 'n') + ".tamsk";
        f.frames(2);
        const ImGuiID bar = window(TITLE_BAR_ID)->ID;
        const ImRect label = f.gui().item(ImGui::GetIDWithSeed(TITLE_LABEL_ID, nullptr, bar))->rect;
        const ImRect minimise = f.gui().item(ImGui::GetIDWithSeed("##minimise", nullptr, bar))->rect;
        EXPECT_LE(label.Max.x, minimise.Min.x);
        f.click(f.gui().item(ImGui::GetIDWithSeed("##close", nullptr, bar))->rect.GetCenter());
        EXPECT_TRUE(f.quit_requested());  // nothing unsaved: the run ends after the frame
    }
}

TEST(DefaultLayout, BrushSettingsSeparatorsSpanTheWholeRow) {
    at_each_start_scale({{0.5f, 0.75f}, {0.5f, 1.0f}, {1.0f, 0.75f}, {2.0f, 1.0f}}, [](AppGui& f, float, float) {
        // The vertical separators: upright fills one point wide in the separator colour.
        const ImGuiWindow* brush = window(BRUSH_SETTINGS_TITLE);
        const ImU32 colour = ImGui::GetColorU32(ImGuiCol_Separator);
        std::vector<ImRect> separators;
        test::for_each_quad(*brush->DrawList, [&](const ImDrawVert& a, const ImDrawVert& c) {
            const ImRect r(a.pos, c.pos);
            if (a.col == colour && c.col == colour && std::abs(r.GetWidth() - 1) < 0.01f && r.GetHeight() > 8)
                separators.push_back(r);
        });
        // Three where the row fits the screen; a row too wide for it goes on in a new line where a
        // separator would have been.
        const ImGuiWindow* w = window(BRUSH_SETTINGS_TITLE);
        const float row = std::max(swatch(f).GetHeight(), 20.0f);
        const int lines = static_cast<int>(std::lround(w->ContentSize.y / row));
        ASSERT_GE(separators.size(), 1u);
        EXPECT_EQ(separators.size() + std::max(lines, 1) - 1, 3u);
        // The row is as high as its tallest item, the 20-point slider or a framed widget.
        for (const ImRect& r : separators) EXPECT_FLOAT_EQ(r.GetHeight(), row);
        if (separators.size() == 3u) {
            for (const ImRect& r : separators) EXPECT_FLOAT_EQ(r.Min.y, separators.front().Min.y);
        }
    });
}

TEST(DefaultLayout, FirstLayerButtonKeepsItsWholeStroke) {
    for (float scale : {0.5f, 1.0f}) {
        AppGui f;
        f.app().settings.gui_scale = scale;
        f.frames(2);
        const ImRect up = f.gui().item("\U000F0143")->rect;
        const float stroke = ImGui::GetStyle().FrameBorderSize;
        // The stroke is centred half a point inside the button's edge.
        EXPECT_GE(up.Min.x + 0.5f - stroke / 2, window(LAYERS_TITLE)->InnerClipRect.Min.x) << scale;
    }
}

TEST(DefaultLayout, GuiScaleSliderHeldStillWritesTheSettingsOnce) {
    test::TempDir dir;
    platform::override_executable_dir_for_tests(dir.path());
    {
        AppGui f;
        f.choose("Options", "Preferences");
        const ImRect slider = f.gui().item_in(OPTIONS_TITLE, "##gui_scale")->rect;
        // Between two tenths, where the raw value never equals the stored one.
        f.move({slider.Min.x + 8 + (slider.GetWidth() - 16) * 0.23f, slider.GetCenter().y});
        f.press();
        const float stored = f.app().settings.gui_scale;
        EXPECT_FLOAT_EQ(stored * 10, std::round(stored * 10));
        ASSERT_TRUE(std::filesystem::exists(dir / "settings.toml"));
        std::filesystem::remove(dir / "settings.toml");
        f.frames(60);  // a second held still
        EXPECT_FALSE(std::filesystem::exists(dir / "settings.toml"));
        EXPECT_EQ(f.app().settings.gui_scale, stored);
        // The next tenth is written.
        const ImRect now = f.gui().item_in(OPTIONS_TITLE, "##gui_scale")->rect;
        f.move({now.Min.x + 8 + (now.GetWidth() - 16) * 0.6f, now.GetCenter().y});
        f.release();
        EXPECT_NE(f.app().settings.gui_scale, stored);
        EXPECT_NE(test::read_file(dir / "settings.toml").find(fmt::format("gui_scale = {:.1f}", f.app().settings.gui_scale)),
                  std::string::npos);
    }
    platform::override_executable_dir_for_tests(std::nullopt);
}

TEST(DefaultLayout, OpenRecentArrowIsNotCoveredByItsSubmenu) {
    test::TempDir dir;
    const std::string project = (dir / "drawing.tamsk").string();
    test::write_file(project, "{}");
    for (float gui_scale : {0.5f, 1.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "gui_scale " << gui_scale);
        AppGui f;
        f.app().settings.gui_scale = gui_scale;
        f.app().recent_projects.projects = {project};
        f.frames(2);
        f.click(f.gui().centre_of("File"));
        f.frame();
        const ImRect entry = f.gui().item("Open Recent")->rect;
        f.move(entry.GetCenter());
        f.frames(3);
        ImGuiWindow* submenu = nullptr;
        for (const ImGuiPopupData& p : GImGui->OpenPopupStack)
            if (p.Window && p.Window->ParentWindow && (p.Window->Flags & ImGuiWindowFlags_ChildMenu)) submenu = p.Window;
        ASSERT_TRUE(submenu);
        // The arrow: the lone triangle in the text colour on the entry's row of the File menu.
        const ImDrawList& menu = *submenu->ParentWindow->DrawList;
        const ImU32 text = ImGui::GetColorU32(ImGuiCol_Text);
        float arrow_right = -1;
        for (int i = 0; i + 2 < menu.IdxBuffer.Size; i += 3) {
            const ImDrawCmd* cmd = nullptr;
            for (const ImDrawCmd& c : menu.CmdBuffer)
                if (unsigned(i) >= c.IdxOffset && unsigned(i) < c.IdxOffset + c.ElemCount) cmd = &c;
            const ImDrawVert* v[3];
            for (int k = 0; k < 3; ++k) v[k] = &menu.VtxBuffer[int(cmd->VtxOffset + menu.IdxBuffer[i + k])];
            const bool lone = v[0]->col == text && v[1]->col == text && v[2]->col == text && v[0]->uv.x == v[1]->uv.x &&
                              v[1]->uv.x == v[2]->uv.x;
            if (!lone || v[0]->pos.y < entry.Min.y || v[0]->pos.y > entry.Max.y) continue;
            for (auto* p : v) arrow_right = std::max(arrow_right, p->pos.x);
        }
        ASSERT_GT(arrow_right, entry.GetCenter().x);
        EXPECT_LE(arrow_right, submenu->Pos.x);
    }
}

TEST(DefaultLayout, LayerNameWithALineBreakStaysOnItsRow) {
    AppGui f;
    f.app().document_state.drop_drawing({{0, "Sky\nand sea", true, {}}, {9, "Top", true, {}}});
    f.frames(2);
    // The glyphs of the lower row's name all lie on one line inside that row.
    const ImGuiWindow* list = nullptr;
    for (ImGuiWindow* w : GImGui->Windows)
        if (w->ParentWindow == window(LAYERS_TITLE) && std::string_view(w->Name).find("layer_list") != std::string_view::npos) list = w;
    ASSERT_TRUE(list);
    const float s = 1.0f;
    const float second_row_top = list->DC.CursorStartPos.y + 30 * s + 2;
    float lowest = 0, highest = FLT_MAX;
    test::for_each_quad(*list->DrawList, [&](const ImDrawVert& a, const ImDrawVert& c) {
        if (a.uv.x == c.uv.x || a.pos.y < second_row_top) return;
        highest = std::min(highest, a.pos.y);
        lowest = std::max(lowest, c.pos.y);
    });
    ASSERT_LT(highest, lowest);
    EXPECT_LE(lowest, second_row_top + 30 * s);
    EXPECT_LT(lowest - highest, 1.5f * 16 * s);
}

TEST(DefaultLayoutGpu, EscapeInTheBugReportFieldsKeepsWhatWasTyped) {
    test::TempDir dir;
    const char* old_home = std::getenv("HOME");
    const std::string kept_home = old_home ? old_home : "";
    setenv("HOME", dir.path().c_str(), 1);
    {
        auto gpu = test::software_gpu();
        ASSERT_TRUE(gpu) << gpu.error();
        test::LogCapture logs;
        AppGui f;
        f.app().queue = gpu->queue;  // the report names the GPU
        f.app().include_screenshot = false;
        f.choose("Help", "Report Bug");
        const ImGuiWindow* report = window(BUG_REPORT_TITLE);
        auto field = [&](const char* id) { return f.gui().item(ImGui::GetIDWithSeed(id, nullptr, report->ID))->rect; };
        f.click(field("##bug_title").GetCenter());
        f.gui().type("Brush lags");
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(f.app().bug_report_title, "Brush lags");
        f.click(field("##bug_description").GetCenter());
        f.gui().type("After an hour");
        f.key(SDL_SCANCODE_ESCAPE);
        EXPECT_EQ(f.app().bug_report_description, "After an hour");
        EXPECT_EQ(f.app().bug_report_title, "Brush lags");
        EXPECT_TRUE(f.app().show_bug_report);
        EXPECT_FALSE(f.quit_requested());

        f.click(f.gui().centre_of("Submit"));
        EXPECT_FALSE(f.app().show_bug_report);
        EXPECT_FALSE(logs.has("ERROR tamsk::app: Bug report title cannot be empty"));
        EXPECT_TRUE(std::ranges::any_of(logs.lines(), [](const std::string& l) {
            return l.find("Bug report saved successfully to: ") != std::string::npos;
        }));
        std::string saved;
        for (const auto& entry : std::filesystem::directory_iterator(dir / ".tamsk" / "bug_reports"))
            if (entry.path().extension() == ".json") saved = test::read_file(entry.path());
        EXPECT_NE(saved.find("\"Brush lags\""), std::string::npos);
        EXPECT_NE(saved.find("\"After an hour\""), std::string::npos);
    }
    if (old_home)
        setenv("HOME", kept_home.c_str(), 1);
    else
        unsetenv("HOME");
}

// Glyphs drawn from an atlas rectangle of another height: text at a size its font was not baked
// at, stretched or squeezed and so blurred. Glyph quads are the ones whose corners map onto a
// texture rectangle; fills and lines sample a single texel.
int stretched_glyphs(const ImDrawList& list, float texture_height) {
    int stretched = 0;
    test::for_each_quad(list, [&](const ImDrawVert& top, const ImDrawVert& bottom) {
        const float texels = (bottom.uv.y - top.uv.y) * texture_height;
        if (texels > 0.5f) stretched += std::abs((bottom.pos.y - top.pos.y) / texels - 1.0f) > 0.02f;
    });
    return stretched;
}

TEST(DefaultLayoutFonts, PanelsAndDialogsDrawTheirTextAtSizesTheFontsWereBakedAt) {
    // The tools' and layers' icons are drawn smaller from one icon size on purpose.
    const std::string checked[] = {TITLE_BAR_ID,          MENU_BAR_ID,       BRUSH_SETTINGS_TITLE,
                                   KEYBINDINGS_EDITOR_TITLE, OPTIONS_TITLE,  BUG_REPORT_TITLE,
                                   UNSAVED_CHANGES_TITLE, "Update Available"};
    for (auto [gui_scale, density] : {std::pair{1.0f, 0.75f}, {1.0f, 1.0f}, {2.0f, 1.0f}}) {
        SCOPED_TRACE(testing::Message() << "gui_scale " << gui_scale << ", density " << density);
        AppGui f(AppGui::Fonts::Baked);
        f.app().settings.gui_scale = gui_scale;
        f.app().display_scale = density;
        f.frames(2);
        f.open_every_window();

        const float texture_height = static_cast<float>(ImGui::GetIO().Fonts->TexHeight);
        std::map<std::string, int> stretched;
        for (const ImDrawList* list : ImGui::GetDrawData()->CmdLists) {
            const std::string owner = list->_OwnerName ? list->_OwnerName : "";
            for (const std::string& title : checked)  // a window's child areas are named after it
                if (owner == title || owner.starts_with(title + "/")) stretched[title] += stretched_glyphs(*list, texture_height);
        }
        for (const std::string& title : checked) {
            EXPECT_TRUE(stretched.contains(title)) << title << " not drawn";
            EXPECT_EQ(stretched[title], 0) << title;
        }
    }
}

// Colours on rendered pixels.

// Most common colour in the rectangle, and the colour there that differs from it the most.
std::pair<Rgb, Rgb> ground_and_figure(const test::GuiPixels& px, const ImRect& r) {
    std::map<std::uint32_t, int> counts;
    std::vector<Rgb> seen;
    for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y)
        for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x) {
            const Rgb c = px.at(x, y);
            if (counts[(c.r << 16) | (c.g << 8) | c.b]++ == 0) seen.push_back(c);
        }
    Rgb ground{}, figure{};
    int most = 0;
    for (const Rgb& c : seen)
        if (int n = counts[(c.r << 16) | (c.g << 8) | c.b]; n > most) {
            most = n;
            ground = c;
        }
    figure = ground;
    for (const Rgb& c : seen)
        if (contrast_ratio(c, ground) > contrast_ratio(figure, ground)) figure = c;
    return {ground, figure};
}

// The largest contrast between the same pixel in two captures of the rectangle.
float largest_change(const platform::RgbaImage& before, const test::GuiPixels& after, const ImRect& r) {
    float largest = 1.0f;
    for (int y = static_cast<int>(r.Min.y); y < static_cast<int>(r.Max.y); ++y)
        for (int x = static_cast<int>(r.Min.x); x < static_cast<int>(r.Max.x); ++x) {
            const std::size_t i = (static_cast<std::size_t>(y) * before.width + static_cast<std::size_t>(x)) * 4;
            const Rgb b{before.pixels[i], before.pixels[i + 1], before.pixels[i + 2]};
            largest = std::max(largest, contrast_ratio(b, after.at(x, y)));
        }
    return largest;
}

// Enough for a mark or a text to stand out from what lies under it.
constexpr float CLEAR_CONTRAST = 3.0f;

TEST(DefaultLayoutPixels, OpenMenuSelectedEntryRadioDotAndTickStandOutInEveryTheme) {
    for (Theme theme : ALL_THEMES) {
        for (BorderStyle border : {BorderStyle::Chunky, BorderStyle::Refined}) {
            SCOPED_TRACE(testing::Message() << theme_name(theme) << " " << border_style_name(border));
            AppGui f;
            test::GuiPixels px;
            ASSERT_TRUE(px.ready()) << px.why_not();
            f.app().settings.theme = theme;
            f.app().settings.border_style = border;
            f.frames(2);
            const gpu::Color canvas = canvas_background(theme);

            // The open "File" menu's title, under the pointer.
            f.click(f.gui().centre_of("File"));
            f.frame();
            px.capture(canvas);
            auto [menu_ground, menu_text] = ground_and_figure(px, f.gui().item("File")->rect);
            EXPECT_EQ(menu_ground, OPEN_FILL);
            EXPECT_GE(contrast_ratio(menu_ground, menu_text), CLEAR_CONTRAST) << "open menu title";
            f.key(SDL_SCANCODE_ESCAPE);

            // The selected entry of the Type list.
            f.click(item_rect(f, scoped_id(window(BRUSH_SETTINGS_TITLE)->ID, "##brush_type")).GetCenter());
            f.frame();
            f.move(f.gui().centre_of("Circle"));
            px.capture(canvas);
            auto [entry_ground, entry_text] = ground_and_figure(px, f.gui().item("Circle")->rect);
            EXPECT_EQ(entry_ground, theme_palette(theme).accent);
            EXPECT_GE(contrast_ratio(entry_ground, entry_text), CLEAR_CONTRAST) << "selected entry";
            f.key(SDL_SCANCODE_ESCAPE);

            // The tick of "Scale with zoom", against the same box unticked.
            const float box = ImGui::GetFrameHeight();
            const ImVec2 tick_at = f.gui().item("Scale with zoom")->rect.Min;
            const float inset = ImGui::GetStyle().FrameBorderSize + 1;
            const ImRect inside(tick_at + ImVec2(inset, inset), tick_at + ImVec2(box - inset, box - inset));
            px.capture(canvas);
            const platform::RgbaImage ticked = [&] {
                platform::RgbaImage copy;
                copy.width = static_cast<std::uint32_t>(px.width());
                copy.height = static_cast<std::uint32_t>(px.height());
                for (int y = 0; y < px.height(); ++y)
                    for (int x = 0; x < px.width(); ++x) {
                        const Rgb c = px.at(x, y);
                        copy.pixels.insert(copy.pixels.end(), {c.r, c.g, c.b, 255});
                    }
                return copy;
            }();
            f.app().scale_brush_with_zoom = false;
            f.frame();
            px.capture(canvas);
            EXPECT_GE(largest_change(ticked, px, inside), CLEAR_CONTRAST) << "tick";

            // The checked radio button's dot against its unchecked neighbour's centre, in the Options
            // window made tall enough (as the user can) to show every theme.
            f.app().show_options = true;
            f.frames(2);
            const Theme other = ALL_THEMES[(static_cast<std::size_t>(theme) + 1) % ALL_THEMES.size()];
            ImGuiWindow* options = window(OPTIONS_TITLE);
            ImGui::SetWindowSize(options, {450, 640});
            f.frames(2);
            px.capture(canvas);
            const ImVec2 half(box / 2, box / 2);
            const ImVec2 checked = f.gui().item(theme_label(theme))->rect.Min + half;
            const ImVec2 unchecked = f.gui().item(theme_label(other))->rect.Min + half;
            ASSERT_TRUE(options->InnerClipRect.Contains(checked) && options->InnerClipRect.Contains(unchecked));
            EXPECT_GE(contrast_ratio(px.at(int(checked.x), int(checked.y)), px.at(int(unchecked.x), int(unchecked.y))),
                      CLEAR_CONTRAST)
                << "radio dot";
            EXPECT_EQ(px.errors(), 0u);
        }
    }
}

// Each theme and border style as the windows show them: the theme's fill inside, and round the
// window a stroke that is black for Chunky (but on DarkMode) and the theme's shade otherwise.
TEST(DefaultLayoutPixels, WindowsShowTheThemesFillInsideTheBorderStylesStroke) {
    AppGui f;
    test::GuiPixels px;
    ASSERT_TRUE(px.ready()) << px.why_not();
    f.app().settings.gui_scale = 2.0f;  // margins of 4 points and more
    for (Theme theme : ALL_THEMES) {
        for (BorderStyle border : ALL_BORDER_STYLES) {
            SCOPED_TRACE(testing::Message() << theme_name(theme) << " " << border_style_name(border));
            f.app().settings.theme = theme;
            f.app().settings.border_style = border;
            f.frames(2);
            px.capture(canvas_background(theme));
            const Rgb stroke =
                border == BorderStyle::Chunky && theme != Theme::DarkMode ? Rgb{0, 0, 0} : theme_palette(theme).shade;
            // Across the left edge of the Layers window, halfway down: canvas, stroke, margin.
            const ImRect r = window(LAYERS_TITLE)->Rect();
            const int y = static_cast<int>(r.GetCenter().y), edge = static_cast<int>(r.Min.x);
            EXPECT_NE(px.at(edge - 1, y), stroke);
            EXPECT_EQ(px.at(edge, y), stroke);
            EXPECT_EQ(px.at(edge + 3, y), theme_palette(theme).fill);
        }
    }
    EXPECT_EQ(px.errors(), 0u);
}

TEST(DefaultLayoutPixels, RenameFieldIsATextFieldWithTheTextCursor) {
    for (Theme theme : {Theme::RetroTeal, Theme::DarkMode}) {
        SCOPED_TRACE(theme_name(theme));
        AppGui f;
        test::GuiPixels px;
        ASSERT_TRUE(px.ready()) << px.why_not();
        f.app().settings.theme = theme;
        f.frames(2);
        const ImGuiWindow* layers = window(LAYERS_TITLE);
        const ImVec2 row = layers->InnerRect.Min + ImVec2(layers->InnerRect.GetWidth() / 2, 15);
        f.move(row);
        f.press();
        f.release();
        f.press();
        f.release();
        f.frame();
        ASSERT_TRUE(f.app().layer_rename.renaming_layer_id);
        const ImRect field = f.gui().item("##rename")->rect;
        f.click(field.GetCenter());  // the edit takes the keyboard on a click
        f.frame();
        px.capture(canvas_background(theme));
        EXPECT_EQ(px.at(int(field.Max.x) - 4, int(field.GetCenter().y)), text_edit_fill(theme));
        int cursor_pixels = 0, widest_run = 0;
        for (int y = int(field.Min.y); y < int(field.Max.y); ++y) {
            int run = 0;
            for (int x = int(field.Min.x); x < int(field.Max.x); ++x) {
                const bool cursor = px.at(x, y) == text_cursor_color(theme);
                cursor_pixels += cursor;
                run = cursor ? run + 1 : 0;
                widest_run = std::max(widest_run, run);
            }
        }
        EXPECT_EQ(widest_run, 2);
        EXPECT_GE(cursor_pixels, 2 * (int(ImGui::GetFontSize()) - 4));
    }
}

TEST(TextCursor, BlinksHalfASecondOnAndOff) {
    struct Case {
        double seconds;
        bool shown;
    } cases[] = {{0, true}, {0.49, true}, {0.5, false}, {0.99, false}, {1.0, true}, {1.6, false}};
    for (const Case& c : cases) EXPECT_EQ(text_cursor_visible(c.seconds), c.shown) << c.seconds;
}

}  // namespace
