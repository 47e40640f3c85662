#pragma once
// The fonts the program carries in its binary, set up as the GUI's font families.
#include <span>

#include "ui/fonts.h"
#include "ui/ui_frame.h"

struct ImFontAtlas;

// The embedded font files.
std::span<const unsigned char> text_font_data();         // DejaVu Sans Mono, standing in for "terminess"
std::span<const unsigned char> font_awesome_data();      // Font Awesome 4.7: U+F1FB, U+F1FC
std::span<const unsigned char> material_icons_data();    // Material Design Icons: U+F0xxx
std::span<const unsigned char> noto_emoji_data();        // "noto_emoji"

// Adds the families to the atlas at these sizes, or every family at `size_pixels`; the font
// bytes are referenced where they lie.
GuiFonts add_gui_fonts(ImFontAtlas& atlas, const GuiFontSizes& sizes);
GuiFonts add_gui_fonts(ImFontAtlas& atlas, float size_pixels);

// Rebuilds the font atlas when the pass's text sizes changed, so text stays sharp at every scale;
// true when it did (the renderer then needs the new texture). Between passes only.
bool update_gui_font_atlas(GuiFonts& fonts, ImFontAtlas& atlas, UiScale scale);
