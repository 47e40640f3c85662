#pragma once
// Runs the GUI headless: a context of its own with a 1280 x 720 screen, the program's fonts built
// once for the whole test run, input fed as events between passes, and every item of the last
// pass recorded with its rectangle and label so tests can find widgets.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#ifndef IMGUI_DEFINE_MATH_OPERATORS
#define IMGUI_DEFINE_MATH_OPERATORS  // ImVec2 arithmetic in tests
#endif
#include <imgui.h>
#include <imgui_internal.h>

#include <SDL.h>

#include "app/app_handler.h"
#include "app/gui_fonts.h"
#include "app/gui_renderer.h"
#include "platform/image_codec.h"
#include "settings.h"
#include "ui/toolkit_item_hooks.h"
#include "ui/ui_frame.h"

namespace test {

struct GuiItem {
    ImGuiID id = 0;
    ImRect rect;
    std::string label;  // empty for items without one
    const ImGuiWindow* window = nullptr;  // the window that added it, valid while the context lives
};

class GuiHarness {
public:
    explicit GuiHarness(ImVec2 display_size = {1280, 720});
    // A context on an atlas of the caller's, which outlives the harness.
    explicit GuiHarness(ImFontAtlas* atlas);
    ~GuiHarness();
    GuiHarness(const GuiHarness&) = delete;
    GuiHarness& operator=(const GuiHarness&) = delete;

    ImGuiIO& io() const;
    ImGuiContext* context() const { return context_; }
    // The program's font families, built once for the run at 14 px.
    static const GuiFonts& fonts();
    // A frame description with the shared fonts.
    static UiFrame ui_frame(Theme theme = Theme::RetroTeal, BorderStyle border = BorderStyle::Chunky,
                            float gui_scale = 1.0f, float display_scale = 1.0f);

    // The code every pass runs between the toolkit's new frame and its render.
    void set_body(std::function<void()> body) { body_ = std::move(body); }
    // Or a whole frame of its own, new frame and render included.
    void set_frame(std::function<void()> frame) { frame_ = std::move(frame); }

    // One pass (1/60 s): new frame, the body, render.
    void pass();
    void passes(int count);

    // Input, each followed by one pass so the GUI sees it.
    void move_mouse(ImVec2 pos);
    void mouse_down(int button = 0);
    void mouse_up(int button = 0);
    // A pass with the pointer over the spot, one with the button down, one with it up.
    void click(ImVec2 pos, int button = 0);
    void double_click(ImVec2 pos);
    // Drags with the primary button from one spot to another in `steps` moves.
    void drag(ImVec2 from, ImVec2 to, int steps = 4);
    // Presses and releases a key, with these modifiers held.
    void key(ImGuiKey key, ImGuiKeyChord mods = 0);
    void type(std::string_view text);

    // The items of the last pass, in the order they were added.
    const std::vector<GuiItem>& items() const { return items_; }
    // The last item of the last pass with this label (as written, "##" suffixes included), or none.
    std::optional<GuiItem> item(std::string_view label) const;
    std::optional<GuiItem> item(ImGuiID id) const;
    // The item that `id_label` names inside window `title` (for items without a label, such as
    // invisible buttons), or none.
    std::optional<GuiItem> item_in(const char* title, const char* id_label) const;
    // The centre of the item with this label; fails the test when there is none.
    ImVec2 centre_of(std::string_view label) const;
    // Clicks the item with this label, wherever the last pass put it.
    void click_item(std::string_view label);

    // A window by its title after the last pass, or null; shown = took part in the last pass.
    static ImGuiWindow* window(const char* title);
    static bool window_shown(const char* title);

private:
    ImGuiContext* context_ = nullptr;
    std::function<void()> body_ = [] {};
    std::function<void()> frame_;
    std::vector<GuiItem> items_;
    std::vector<GuiItem> recording_;
    GuiItemRecorder recorder_;
};

// The program as the user meets it, without GPU: a window of the offscreen video driver, the
// application state in the event handler, every window event through the handler's real routing
// and the toolkit's own event translation, and the frame's real GUI part (the pass in the default
// layout, then its requests), one frame after every event as the event loop does.
class AppGui {
public:
    // Shared: the run's one 14 px atlas, quick to set up. Baked: an atlas of its own that the frame
    // rebuilds at the scale in force as the program does, so text is drawn as the user sees it.
    enum class Fonts { Shared, Baked };
    // `start` sets the state up before the first frame, as the files read at start-up do.
    explicit AppGui(Fonts fonts = Fonts::Shared, const std::function<void(TamskApp&)>& start = {});
    ~AppGui();
    AppGui(const AppGui&) = delete;
    AppGui& operator=(const AppGui&) = delete;

    TamskApp& app() const { return *handler_.app; }
    GuiHarness& gui() { return gui_; }

    void frame();
    void frames(int count);
    // One window event, then one frame.
    void event(const SDL_Event& e);
    // The pointer in window points (physical pixels here), its buttons, and key presses.
    void move(ImVec2 pos);
    void press(Uint8 b = SDL_BUTTON_LEFT) { button(b, true); }
    void release(Uint8 b = SDL_BUTTON_LEFT) { button(b, false); }
    void button(Uint8 button, bool pressed);
    void click(ImVec2 pos);
    void key(SDL_Scancode scancode, Uint16 mod = KMOD_NONE);
    // The window made this size (window points), as the user's resize leaves it, then one frame.
    void resize(int width, int height);
    // Opens a menu of the menu bar and clicks one of its items.
    void choose(const char* menu, const char* item);
    // Every floating window open, as the user opens them: the Keybindings Editor, Options and
    // Report a Bug from their menus, Unsaved Changes by a close request with an unsaved change,
    // and the update window with an answer that offers an update.
    void open_every_window();
    // The event loop would end after this frame.
    bool quit_requested() const { return handler_.app->quit_requested(); }

private:
    std::unique_ptr<ImFontAtlas> atlas_;  // before the harness: its context uses it
    GuiHarness gui_;
    std::shared_ptr<SDL_Window> window_;
    std::unique_ptr<GuiInputState> input_;
    AppHandler handler_;
    ImVec2 pointer_{0, 0};
};

// The GUI's last pass rendered off screen on the software adapter, as the frame's GUI render pass
// draws it over the canvas, and read back. Set up on the current GUI context (its renderer and
// the font texture); the context must outlive it.
class GuiPixels {
public:
    GuiPixels();
    ~GuiPixels();
    GuiPixels(const GuiPixels&) = delete;
    GuiPixels& operator=(const GuiPixels&) = delete;

    // Empty when there is no software adapter; the reason then.
    bool ready() const { return renderer_ != nullptr; }
    const std::string& why_not() const { return why_not_; }
    // The GPU layer's and the validation layer's errors so far.
    std::uint32_t errors() const;

    // Draws the last pass over a canvas of `background` and reads it back in RGBA order.
    void capture(gpu::Color background);
    Rgb at(int x, int y) const;
    int width() const { return static_cast<int>(image_.width); }
    int height() const { return static_cast<int>(image_.height); }

private:
    struct Gpu;
    std::unique_ptr<Gpu> gpu_;
    std::unique_ptr<GuiRenderer> renderer_;
    std::string why_not_;
    platform::RgbaImage image_;
};

// The text that `content` renders through the toolkit's text calls (labels, buttons), one line
// per row. Call it inside a window, around content that begins no window of its own (the toolkit
// stops capturing at the end of any window); text painted straight into a draw list is missed.
std::string captured_text(const std::function<void()>& content);

// Calls `f` with the first and third corner of every rectangle the list draws as two triangles
// (the toolkit's quads: fills, separators, glyphs). Shapes of single triangles come in threes, so a
// quad can start at any third index. `f` may also take the draw command, for its clip rectangle.
template <typename F>
void for_each_quad(const ImDrawList& list, F f) {
    for (const ImDrawCmd& cmd : list.CmdBuffer) {
        const unsigned end = cmd.IdxOffset + cmd.ElemCount;
        for (unsigned i = cmd.IdxOffset; i + 6 <= end; i += 3) {
            const ImDrawIdx* q = &list.IdxBuffer[static_cast<int>(i)];
            if (q[1] != q[0] + 1 || q[2] != q[0] + 2 || q[3] != q[0] || q[4] != q[0] + 2 || q[5] != q[0] + 3) continue;
            i += 3;
            const ImDrawVert& a = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[0])];
            const ImDrawVert& c = list.VtxBuffer[static_cast<int>(cmd.VtxOffset + q[2])];
            if constexpr (std::is_invocable_v<F, const ImDrawVert&, const ImDrawVert&, const ImDrawCmd&>)
                f(a, c, cmd);
            else
                f(a, c);
        }
    }
}

}  // namespace test
