/*
 * Turns a theme and a border style into the GUI's colours, strokes and spacing, and supplies the
 * text and layout helpers the windows draw with. apply_gui_style resets the style to the toolkit's
 * dark or light defaults, then overwrites colours from the palette, stroke_color and mark_color,
 * and sizes from border_metrics at the pass's scale s. Text colours on a fill are chosen by
 * contrast_ratio, built on the sRGB relative-luminance formula of WCAG. ScopedFont and
 * ScopedTextEditFill push toolkit state when constructed and pop it when destroyed, so nested
 * scopes unwind in reverse order. The label and row helpers all measure against row_right_edge, so
 * text and button rows wrap at the same edge.
 */
#include "ui/style.h"

#include <algorithm>
#include <cmath>

#include <imgui_internal.h>

BorderMetrics border_metrics(BorderStyle style, float s) {
    switch (style) {
        // At s = 2, Refined gives a 1-point stroke, a window margin of 8, a menu margin of 2, item
        // spacing (6, 4) and button padding (16, 6): the thinner the stroke, the wider the margins
        // and padding.
        case BorderStyle::Refined: return {1.0f, 4 * s, 1 * s, {3 * s, 2 * s}, {8 * s, 3 * s}};
        case BorderStyle::Balanced: return {1.5f, 3 * s, 1.5f * s, {3.5f * s, 2 * s}, {7 * s, 2.5f * s}};
        // Chunky falls through to the return below, which also serves any value outside the
        // enumerators.
        case BorderStyle::Chunky: break;
    }
    return {2.0f, 2 * s, 2 * s, {4 * s, 2 * s}, {6 * s, 2 * s}};
}

Rgb stroke_color(Theme theme, BorderStyle style) {
    if (style == BorderStyle::Chunky && theme != Theme::DarkMode) return {0, 0, 0};
    return theme_palette(theme).shade;
}

Rgb mark_color(Theme theme, BorderStyle style) {
    return theme == Theme::DarkMode ? theme_text_color(theme) : stroke_color(theme, style);
}

namespace {

float relative_luminance(Rgb c) {
    auto channel = [](std::uint8_t v) {
        const float x = v / 255.0f;
        // Linearises an sRGB channel: straight division below 0.04045, the 2.4 power curve above
        // it.
        return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
    };
    return 0.2126f * channel(c.r) + 0.7152f * channel(c.g) + 0.0722f * channel(c.b);
}

}  // namespace

float contrast_ratio(Rgb a, Rgb b) {
    const float la = relative_luminance(a), lb = relative_luminance(b);
    // The 0.05 keeps the ratio finite at black; black against white gives (1 + 0.05) / (0 + 0.05)
    // = 21, any colour against itself gives 1, and the order of the arguments does not matter.
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

Rgb text_color_on(Rgb fill, Theme theme, BorderStyle style) {
    // 4.5 is what small text needs to read well.
    const Rgb stroke = stroke_color(theme, style);
    if (contrast_ratio(stroke, fill) >= 4.5f) return stroke;
    constexpr Rgb black{0, 0, 0}, white{255, 255, 255};
    // A tie goes to black.
    return contrast_ratio(black, fill) >= contrast_ratio(white, fill) ? black : white;
}

Rgb selected_text_color(Theme theme, BorderStyle style) {
    return text_color_on(theme_palette(theme).accent, theme, style);
}

ImVec4 to_vec4(Rgb c) { return {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1.0f}; }
ImU32 to_u32(Rgb c) { return IM_COL32(c.r, c.g, c.b, 255); }

Rgb text_edit_fill(Theme theme) { return theme == Theme::DarkMode ? Rgb{10, 10, 10} : Rgb{255, 255, 255}; }

float body_text_size(const UiFrame& ui) { return 20.0f * ui.scale.s; }
float button_text_size(const UiFrame& ui) { return 16.0f * ui.scale.s; }
float small_text_size(const UiFrame& ui) { return 18.0f * ui.scale.s; }
float monospace_text_size(const UiFrame& ui) { return 20.0f * ui.scale.s; }

namespace {

ImVec4 grey(int v) { return to_vec4({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v)}); }

}  // namespace

void apply_gui_style(ImGuiStyle& style, const UiFrame& ui) {
    const bool dark = ui.theme == Theme::DarkMode;
    // Starting from the toolkit's defaults each pass means no colour left unset below keeps a
    // value from a previous theme.
    if (dark)
        ImGui::StyleColorsDark(&style);
    else
        ImGui::StyleColorsLight(&style);

    const ThemePalette& p = ui.palette;
    const BorderMetrics m = border_metrics(ui.border_style, ui.scale.s);
    const ImVec4 stroke = to_vec4(stroke_color(ui.theme, ui.border_style));
    ImVec4* c = style.Colors;

    c[ImGuiCol_Text] = to_vec4(theme_text_color(ui.theme));
    // Widget fills: resting, hovered, pressed.
    c[ImGuiCol_FrameBg] = to_vec4(p.fill);
    c[ImGuiCol_FrameBgHovered] = to_vec4(p.base);
    c[ImGuiCol_FrameBgActive] = to_vec4(p.accent);
    // Buttons keep the toolkit's weak fills.
    c[ImGuiCol_Button] = dark ? grey(60) : grey(230);
    c[ImGuiCol_ButtonHovered] = dark ? grey(70) : grey(220);
    c[ImGuiCol_ButtonActive] = dark ? grey(55) : grey(165);
    c[ImGuiCol_Header] = to_vec4(p.accent);
    c[ImGuiCol_HeaderHovered] = dark ? grey(70) : grey(220);
    c[ImGuiCol_HeaderActive] = dark ? grey(55) : grey(165);
    c[ImGuiCol_CheckMark] = to_vec4(mark_color(ui.theme, ui.border_style));
    c[ImGuiCol_SliderGrab] = stroke;
    c[ImGuiCol_SliderGrabActive] = to_vec4(p.accent);
    c[ImGuiCol_Border] = stroke;
    c[ImGuiCol_BorderShadow] = {0, 0, 0, 0};
    c[ImGuiCol_Separator] = stroke;
    // Hovered window edges, the resize grip and the keyboard focus frame in the theme's colours,
    // not the toolkit's blue.
    c[ImGuiCol_SeparatorHovered] = to_vec4(p.accent);
    c[ImGuiCol_SeparatorActive] = to_vec4(p.accent);
    c[ImGuiCol_ResizeGrip] = to_vec4(p.shade);
    c[ImGuiCol_ResizeGripHovered] = to_vec4(p.accent);
    c[ImGuiCol_ResizeGripActive] = to_vec4(p.accent);
    c[ImGuiCol_NavHighlight] = to_vec4(p.accent);
    c[ImGuiCol_TextSelectedBg] = to_vec4(p.accent);
    c[ImGuiCol_TableRowBgAlt] = to_vec4(p.base);
    for (ImGuiCol bg : {ImGuiCol_WindowBg, ImGuiCol_PopupBg, ImGuiCol_MenuBarBg, ImGuiCol_TitleBg, ImGuiCol_TitleBgActive,
                        ImGuiCol_TitleBgCollapsed})
        c[bg] = to_vec4(p.fill);

    style.FrameBorderSize = m.stroke_width;
    style.WindowBorderSize = m.stroke_width;
    style.PopupBorderSize = m.stroke_width;
    // Every rounding is 0, so frames, grabs, windows, popups and child windows all have square
    // corners.
    style.FrameRounding = 0;
    style.GrabRounding = 0;
    style.WindowRounding = 0;
    style.PopupRounding = 0;
    style.ChildRounding = 0;

    style.WindowPadding = {m.window_margin, m.window_margin};
    style.ItemSpacing = m.item_spacing;
    style.FramePadding = m.button_padding;
}

namespace {

// The toolkit keeps one size per font; a font pushed at another size sets it for the current
// window and every window begun inside the scope.
void set_font_base_size(float size) {
    // The current window's CalcFontSize applies that window's own font scale to the base size;
    // outside any window the size is used as it is, and the draw list's shared data is updated so
    // text drawn next is laid out at the same size.
    ImGuiContext& g = *GImGui;
    g.FontBaseSize = size;
    g.FontSize = g.CurrentWindow ? g.CurrentWindow->CalcFontSize() : size;
    g.DrawListSharedData.FontSize = g.FontSize;
}

}  // namespace

// The enclosing base size is read before the push, so the destructor can put it back for the scope
// outside.
ScopedFont::ScopedFont(ImFont* font, float size, std::string_view text) : outer_size_(GImGui->FontBaseSize) {
    ImGui::PushFont(baked_font(font, size, text));
    set_font_base_size(size);
}

ScopedFont::~ScopedFont() {
    ImGui::PopFont();
    // The font is popped first, so the size is restored for the font that is current again.
    set_font_base_size(outer_size_);
}

ScopedTextEditFill::ScopedTextEditFill(Theme theme) {
    ImGui::PushStyleColor(ImGuiCol_FrameBg, to_vec4(text_edit_fill(theme)));
}

ScopedTextEditFill::~ScopedTextEditFill() { ImGui::PopStyleColor(); }

void heading_label(const UiFrame& ui, const char* text) {
    // Heading text keeps the fixed HEADING_TEXT_SIZE, unlike the other text sizes, which grow with
    // the scale.
    ScopedFont font(ui.fonts ? ui.fonts->proportional : nullptr, HEADING_TEXT_SIZE, text);
    plain_label(text);
}

float row_right_edge() {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // A window that takes its content's size would wrap at its own current width and never grow,
    // so its rows are measured against the screen width less its padding instead.
    if (window->Flags & ImGuiWindowFlags_AlwaysAutoResize)
        return ImGui::GetMainViewport()->Size.x - window->WindowPadding.x;
    return ImGui::GetContentRegionMax().x;
}

void plain_label(const char* text) {
    ImGui::PushTextWrapPos(row_right_edge());
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

float button_width(const char* caption) {
    // Hiding the text after "##" measures only the caption that is drawn.
    return ImGui::CalcTextSize(caption, nullptr, true).x + 2.0f * ImGui::GetStyle().FramePadding.x;
}

float window_width_for(float widest_item) {
    const ImGuiStyle& style = ImGui::GetStyle();
    return widest_item + 2 * style.WindowPadding.x + style.ScrollbarSize;
}

void same_line_if_room(float width) {
    const ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The x where the next item would start in the window's coordinates: the last item's right
    // edge, less the window's position, plus its scroll and the item spacing. With the item ending
    // at screen x 300, the window at 100, no scroll and a spacing of 8, that is 208, and a 60-wide
    // button stays on the row when 268 is within the right edge.
    const float next_x = ImGui::GetItemRectMax().x - window->Pos.x + window->Scroll.x + ImGui::GetStyle().ItemSpacing.x;
    if (next_x + width <= row_right_edge()) ImGui::SameLine();
}
