#pragma once
// The fonts the program carries in its binary, set up as the GUI's font families.
#include <cstddef>
#include <span>

struct ImFont;
struct ImFontAtlas;

// The embedded font files.
std::span<const unsigned char> text_font_data();         // DejaVu Sans Mono, standing in for "terminess"
std::span<const unsigned char> font_awesome_data();      // Font Awesome 4.7: U+F1FB, U+F1FC
std::span<const unsigned char> material_icons_data();    // Material Design Icons: U+F0xxx
std::span<const unsigned char> noto_emoji_data();        // "noto_emoji"

// The families. The text font comes first in each, with the icon glyphs merged into it;
// the proportional family ends with the emoji font; "emoji" is the text font alone.
struct GuiFonts {
    ImFont* proportional = nullptr;
    ImFont* monospace = nullptr;
    ImFont* emoji = nullptr;
};

// Adds the families to the atlas at `size_pixels`, the bytes referenced where they lie.
GuiFonts add_gui_fonts(ImFontAtlas& atlas, float size_pixels);
// The same with the "emoji" family at a size of its own (icons are drawn larger than text).
GuiFonts add_gui_fonts(ImFontAtlas& atlas, float text_size_pixels, float emoji_size_pixels);
