#pragma once
// The GUI style rebuilt at the start of every pass from the theme, the border style and the
// pass's scale, and the text styles the windows draw with.
#include <string_view>

#include <imgui.h>

#include "ui/ui_frame.h"

// The sizes a border style gives; margins and spacing already multiplied by s.
struct BorderMetrics {
    float stroke_width;  // not scaled
    float window_margin;
    float menu_margin;
    ImVec2 item_spacing;
    ImVec2 button_padding;
};
BorderMetrics border_metrics(BorderStyle style, float s);

// The colour of every widget and window stroke: the palette's shade, black for Chunky borders
// on every theme but DarkMode.
Rgb stroke_color(Theme theme, BorderStyle style);

// Marks drawn on a widget's fill (the radio dot, the tick, the slider handle's outline): the
// stroke colour, except on DarkMode, whose dark stroke vanishes on its dark fills.
Rgb mark_color(Theme theme, BorderStyle style);

// Text on `fill` (the selection's accent, the open menu title's white): the stroke colour where it
// reads there, else black or white, whichever reads better.
Rgb text_color_on(Rgb fill, Theme theme, BorderStyle style);
// Text of a selected entry, on the accent.
Rgb selected_text_color(Theme theme, BorderStyle style);
// The fill of an open menu's title.
inline constexpr Rgb OPEN_FILL{255, 255, 255};

// The contrast ratio of two colours, 1 (none) to 21 (black on white).
float contrast_ratio(Rgb a, Rgb b);

ImVec4 to_vec4(Rgb c);
ImU32 to_u32(Rgb c);

// The fill of text edit fields: white, except on DarkMode, whose white text needs a dark field.
Rgb text_edit_fill(Theme theme);

// Text sizes in points.
float body_text_size(const UiFrame& ui);       // "Body" 20 × s, the default of every label
float button_text_size(const UiFrame& ui);     // "Button" 16 × s
float small_text_size(const UiFrame& ui);      // "Small" 18 × s
float monospace_text_size(const UiFrame& ui);  // "Monospace" 20 × s
inline constexpr float HEADING_TEXT_SIZE = 18.0f;  // the toolkit's heading, not scaled

// Fills the named fields of `style` for this pass, keeping every other field as it is; the
// colours start from the toolkit's dark defaults on DarkMode, its light defaults otherwise.
void apply_gui_style(ImGuiStyle& style, const UiFrame& ui);

// Draws with `font` at `size` points until the end of the scope, from the atlas's font baked at
// that size when it holds every character of `text`.
class ScopedFont {
public:
    ScopedFont(ImFont* font, float size, std::string_view text = {});
    ~ScopedFont();
    ScopedFont(const ScopedFont&) = delete;
    ScopedFont& operator=(const ScopedFont&) = delete;

private:
    float outer_size_;
};

// Text edit fields inside the scope get the text-edit fill instead of the widget fill.
class ScopedTextEditFill {
public:
    explicit ScopedTextEditFill(Theme theme);
    ~ScopedTextEditFill();
    ScopedTextEditFill(const ScopedTextEditFill&) = delete;
    ScopedTextEditFill& operator=(const ScopedTextEditFill&) = delete;
};

// A label in the heading text style, wrapped as plain labels are.
void heading_label(const UiFrame& ui, const char* text);

// The right edge, in the current window's coordinates, that its rows keep within: the window's
// own, or for a window that takes the size of its content the screen's, so that it grows up to
// the screen's width and wraps from there.
float row_right_edge();
// A plain label, wrapped at the row's right edge instead of running past the window's.
void plain_label(const char* text);
// The width of a button with this caption.
float button_width(const char* caption);
// The width a window needs to hold an item this wide that cannot wrap, with its margins and room
// for a scroll bar.
float window_width_for(float widest_item);
// Puts the next item, `width` wide, on the current row when it fits there, else on a row below.
void same_line_if_room(float width);
