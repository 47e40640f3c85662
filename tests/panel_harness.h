#pragma once
// Runs one panel body headless inside a plain window, as the GUI pass opens one around it.
#include <functional>
#include <string_view>

#include "gui_test_support.h"

namespace test {

class PanelHarness {
public:
    explicit PanelHarness(ImVec2 window_size = {300, 400}, ImVec2 window_pos = {100, 50})
        : window_size_(window_size), window_pos_(window_pos) {
        set_body([] {});
    }

    static const GuiFonts& fonts() { return GuiHarness::fonts(); }
    static UiFrame ui_frame(Theme theme = Theme::RetroTeal, float s = 1.0f) {
        return {{1.0f, s}, theme, BorderStyle::Chunky, theme_palette(theme), &fonts()};
    }

    void set_body(std::function<void()> body) {
        gui_.set_body([this, body = std::move(body)] {
            ImGui::SetNextWindowPos(window_pos_);
            ImGui::SetNextWindowSize(window_size_);
            ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
            body();
            window_ = ImGui::GetCurrentWindow();
            ImGui::End();
        });
    }

    // Makes this harness's context the current one, for tests that set style values directly.
    void activate() const { ImGui::SetCurrentContext(gui_.context()); }

    void pass() { gui_.pass(); }
    void passes(int count) { gui_.passes(count); }
    void move_mouse(ImVec2 pos) { gui_.move_mouse(pos); }
    void mouse_down() { gui_.mouse_down(); }
    void mouse_up() { gui_.mouse_up(); }
    void click(ImVec2 pos) { gui_.click(pos); }
    void double_click(ImVec2 pos) { gui_.double_click(pos); }
    void drag(ImVec2 from, ImVec2 to, int steps = 4) { gui_.drag(from, to, steps); }
    void key(ImGuiKey key) { gui_.key(key); }
    void type(std::string_view text) { gui_.type(text); }

    // The content's top-left corner and width in the window of the last pass.
    ImVec2 content_origin() const { return window_->ContentRegionRect.Min; }
    float content_width() const { return window_->ContentRegionRect.GetWidth(); }
    // Every draw command of the last pass's window and its children, in paint order.
    const ImDrawList* draw_list() const { return window_->DrawList; }

private:
    GuiHarness gui_;
    ImVec2 window_size_;
    ImVec2 window_pos_;
    ImGuiWindow* window_ = nullptr;
};

}  // namespace test
