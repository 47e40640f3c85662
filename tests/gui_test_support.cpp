#include "gui_test_support.h"

#include <gtest/gtest.h>

namespace test {

namespace {

// One atlas for every context of the run: building the fonts is the slow part.
struct SharedFonts {
    ImFontAtlas atlas;
    GuiFonts fonts;
};

SharedFonts& shared_fonts() {
    static SharedFonts* shared = [] {
        auto* s = new SharedFonts;
        s->fonts = add_gui_fonts(s->atlas, 14.0f);
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        s->atlas.GetTexDataAsRGBA32(&pixels, &w, &h);
        return s;
    }();
    return *shared;
}

}  // namespace

GuiHarness::GuiHarness(ImVec2 display_size) {
    context_ = ImGui::CreateContext(&shared_fonts().atlas);
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display_size;
    io.DeltaTime = 1.0f / 60.0f;
    io.FontDefault = fonts().proportional;
    recorder_.user = this;
    recorder_.item_added = [](void* user, ImGuiID id, const ImRect& rect) {
        static_cast<GuiHarness*>(user)->recording_.push_back({id, rect, {}});
    };
    recorder_.item_labelled = [](void* user, ImGuiID id, const char* label) {
        auto& rec = static_cast<GuiHarness*>(user)->recording_;
        for (auto it = rec.rbegin(); it != rec.rend(); ++it)
            if (it->id == id) {
                it->label = label;
                return;
            }
    };
    set_gui_item_recorder(context_, &recorder_);
}

GuiHarness::~GuiHarness() {
    set_gui_item_recorder(context_, nullptr);
    ImGui::DestroyContext(context_);
}

ImGuiIO& GuiHarness::io() const { return context_->IO; }

const GuiFonts& GuiHarness::fonts() { return shared_fonts().fonts; }

UiFrame GuiHarness::ui_frame(Theme theme, BorderStyle border, float gui_scale, float display_scale) {
    return {ui_scale(gui_scale, display_scale), theme, border, theme_palette(theme), &fonts()};
}

void GuiHarness::pass() {
    ImGui::SetCurrentContext(context_);
    recording_.clear();
    ImGui::NewFrame();
    body_();
    ImGui::Render();
    items_ = std::move(recording_);
    recording_.clear();
}

void GuiHarness::passes(int count) {
    for (int i = 0; i < count; ++i) pass();
}

void GuiHarness::move_mouse(ImVec2 pos) {
    io().AddMousePosEvent(pos.x, pos.y);
    pass();
}

void GuiHarness::mouse_down(int button) {
    io().AddMouseButtonEvent(button, true);
    pass();
}

void GuiHarness::mouse_up(int button) {
    io().AddMouseButtonEvent(button, false);
    pass();
}

void GuiHarness::click(ImVec2 pos, int button) {
    move_mouse(pos);
    mouse_down(button);
    mouse_up(button);
}

void GuiHarness::double_click(ImVec2 pos) {
    click(pos);
    mouse_down();
    mouse_up();
}

void GuiHarness::drag(ImVec2 from, ImVec2 to, int steps) {
    move_mouse(from);
    mouse_down();
    for (int i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        move_mouse({from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t});
    }
    mouse_up();
}

void GuiHarness::key(ImGuiKey key, ImGuiKeyChord mods) {
    const ImGuiKey mod_keys[] = {ImGuiMod_Ctrl, ImGuiMod_Shift, ImGuiMod_Alt, ImGuiMod_Super};
    for (ImGuiKey m : mod_keys)
        if (mods & m) io().AddKeyEvent(m, true);
    io().AddKeyEvent(key, true);
    pass();
    io().AddKeyEvent(key, false);
    for (ImGuiKey m : mod_keys)
        if (mods & m) io().AddKeyEvent(m, false);
    pass();
}

void GuiHarness::type(std::string_view text) {
    io().AddInputCharactersUTF8(std::string(text).c_str());
    pass();
}

std::optional<GuiItem> GuiHarness::item(std::string_view label) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->label == label) return *it;
    return std::nullopt;
}

std::optional<GuiItem> GuiHarness::item(ImGuiID id) const {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (it->id == id) return *it;
    return std::nullopt;
}

std::optional<GuiItem> GuiHarness::item_in(const char* title, const char* id_label) const {
    ImGuiWindow* w = window(title);
    if (!w) return std::nullopt;
    return item(ImGui::GetIDWithSeed(id_label, nullptr, w->ID));
}

ImVec2 GuiHarness::centre_of(std::string_view label) const {
    auto found = item(label);
    EXPECT_TRUE(found) << "no item \"" << label << "\" in the last pass";
    return found ? found->rect.GetCenter() : ImVec2{-1000, -1000};
}

void GuiHarness::click_item(std::string_view label) { click(centre_of(label)); }

ImGuiWindow* GuiHarness::window(const char* title) { return ImGui::FindWindowByName(title); }

bool GuiHarness::window_shown(const char* title) {
    ImGuiWindow* w = window(title);
    return w && w->Active;
}

std::string captured_text(const std::function<void()>& content) {
    ImGui::LogToBuffer();
    content();
    std::string text = GImGui->LogBuffer.c_str();
    ImGui::LogFinish();
    return text;
}

}  // namespace test
