#pragma once
// Runs panel bodies headless: a context of its own with a 1280 x 720 screen, the program's fonts
// built once for the run, and input fed as events between passes. Each pass opens one plain
// window around the body, as the GUI pass does.
#include <functional>
#include <string_view>

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>

#include "app/gui_fonts.h"
#include "ui/ui_frame.h"

namespace test {

class PanelHarness {
public:
    explicit PanelHarness(ImVec2 window_size = {300, 400}, ImVec2 window_pos = {100, 50})
        : context_(ImGui::CreateContext(&atlas())), window_size_(window_size), window_pos_(window_pos) {
        activate();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = {1280, 720};
        io.DeltaTime = 1.0f / 60.0f;
        io.IniFilename = nullptr;
        fonts();
        io.FontDefault = fonts().proportional;
    }
    ~PanelHarness() { ImGui::DestroyContext(context_); }
    PanelHarness(const PanelHarness&) = delete;
    PanelHarness& operator=(const PanelHarness&) = delete;

    static ImFontAtlas& atlas() {
        static ImFontAtlas shared;
        return shared;
    }
    static const GuiFonts& fonts() {
        static const GuiFonts families = [] {
            GuiFonts f = add_gui_fonts(atlas(), 14.0f);
            unsigned char* pixels = nullptr;
            int w = 0, h = 0;
            atlas().GetTexDataAsRGBA32(&pixels, &w, &h);
            return f;
        }();
        return families;
    }
    static UiFrame ui_frame(Theme theme = Theme::RetroTeal, float s = 1.0f) {
        return {{1.0f, s}, theme, BorderStyle::Chunky, theme_palette(theme), &fonts()};
    }

    // Makes this harness's context the current one; every pass and input does it first, so
    // several harnesses can live side by side.
    void activate() const { ImGui::SetCurrentContext(context_); }

    void set_body(std::function<void()> body) { body_ = std::move(body); }

    void pass() {
        activate();
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(window_pos_);
        ImGui::SetNextWindowSize(window_size_);
        ImGui::Begin("Panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove);
        body_();
        window_ = ImGui::GetCurrentWindow();
        ImGui::End();
        ImGui::Render();
    }
    void passes(int count) {
        for (int i = 0; i < count; ++i) pass();
    }
    void move_mouse(ImVec2 pos) {
        activate();
        ImGui::GetIO().AddMousePosEvent(pos.x, pos.y);
        pass();
    }
    void mouse_down() {
        activate();
        ImGui::GetIO().AddMouseButtonEvent(0, true);
        pass();
    }
    void mouse_up() {
        activate();
        ImGui::GetIO().AddMouseButtonEvent(0, false);
        pass();
    }
    void click(ImVec2 pos) {
        move_mouse(pos);
        mouse_down();
        mouse_up();
    }
    void double_click(ImVec2 pos) {
        click(pos);
        mouse_down();
        mouse_up();
    }
    void drag(ImVec2 from, ImVec2 to, int steps = 4) {
        move_mouse(from);
        mouse_down();
        for (int i = 1; i <= steps; ++i) move_mouse(from + (to - from) * (static_cast<float>(i) / steps));
        mouse_up();
    }
    void key(ImGuiKey key) {
        activate();
        ImGui::GetIO().AddKeyEvent(key, true);
        pass();
        ImGui::GetIO().AddKeyEvent(key, false);
        pass();
    }
    void type(std::string_view text) {
        activate();
        ImGui::GetIO().AddInputCharactersUTF8(std::string(text).c_str());
        pass();
    }

    // The content's top-left corner and width in the window of the last pass.
    ImVec2 content_origin() const { return window_->ContentRegionRect.Min; }
    float content_width() const { return window_->ContentRegionRect.GetWidth(); }
    // Every draw command of the last pass's window and its children, in paint order.
    const ImDrawList* draw_list() const { return window_->DrawList; }

private:
    ImGuiContext* context_;
    ImVec2 window_size_;
    ImVec2 window_pos_;
    ImGuiWindow* window_ = nullptr;
    std::function<void()> body_ = [] {};
};

}  // namespace test
