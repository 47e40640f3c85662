#include "app/gui_fonts.h"

#include <algorithm>
#include <cstdio>

#include <imgui.h>

#include "ui/gui_pass.h"

// The font files are assembled into the read-only data of the binary; the build names them.
#define TAMSK_EMBED(name, path)                                                                          \
    __asm__(".section .rodata\n.balign 16\n.global " #name "_begin\n" #name "_begin:\n.incbin \"" path \
            "\"\n.global " #name "_end\n" #name "_end:\n.byte 0\n.previous\n");                          \
    extern "C" const unsigned char name##_begin[];                                                       \
    extern "C" const unsigned char name##_end[];

TAMSK_EMBED(tamsk_font_text, TAMSK_FONT_TEXT)
TAMSK_EMBED(tamsk_font_awesome, TAMSK_FONT_AWESOME)
TAMSK_EMBED(tamsk_font_mdi, TAMSK_FONT_MDI)
TAMSK_EMBED(tamsk_font_emoji, TAMSK_FONT_EMOJI)

std::span<const unsigned char> text_font_data() { return {tamsk_font_text_begin, tamsk_font_text_end}; }
std::span<const unsigned char> font_awesome_data() { return {tamsk_font_awesome_begin, tamsk_font_awesome_end}; }
std::span<const unsigned char> material_icons_data() { return {tamsk_font_mdi_begin, tamsk_font_mdi_end}; }
std::span<const unsigned char> noto_emoji_data() { return {tamsk_font_emoji_begin, tamsk_font_emoji_end}; }

namespace {

// Latin, Greek and Cyrillic text, the frame line of the crash block and the replacement mark.
const ImWchar text_ranges[] = {0x0020, 0x024F, 0x0370, 0x03FF, 0x0400, 0x052F, 0x2000, 0x206F,
                               0x2190, 0x21FF, 0x2500, 0x257F, 0xFFFD, 0xFFFD, 0};
const ImWchar awesome_ranges[] = {0xF1FB, 0xF1FC, 0};
// Only the icons the GUI shows: the whole icon set would take most of a second to rasterise at
// every start. An icon the GUI starts using goes here too.
const ImWchar mdi_ranges[] = {
    0xF0140, 0xF0140,  // chevron down
    0xF0143, 0xF0143,  // chevron up
    0xF01FE, 0xF01FE,  // eraser
    0xF0208, 0xF0209,  // eye, eye off
    0};
// The layer buttons' plus sign and wastebasket.
const ImWchar gui_emoji_ranges[] = {0x2795, 0x2795, 0x1F5D1, 0x1F5D1, 0};
const ImWchar emoji_ranges[] = {0x2190, 0x21FF, 0x2300, 0x23FF, 0x2460, 0x27BF, 0x2900, 0x2BFF,
                                0x1F000, 0x1FAFF, 0};

// The families are told apart in the atlas by the name of their first font.
constexpr char PROPORTIONAL_NAME[] = "proportional";
constexpr char EMOJI_NAME[] = "emoji";

ImFont* add(ImFontAtlas& atlas, std::span<const unsigned char> data, float size, const ImWchar* ranges, bool merge,
            const char* name = nullptr) {
    ImFontConfig cfg;
    if (name) std::snprintf(cfg.Name, sizeof cfg.Name, "%s", name);
    cfg.FontDataOwnedByAtlas = false;  // the bytes stay in the binary
    cfg.MergeMode = merge;
    cfg.PixelSnapH = true;  // glyphs on whole pixels
    cfg.OversampleH = 1;
    cfg.OversampleV = 1;
    return atlas.AddFontFromMemoryTTF(const_cast<unsigned char*>(data.data()), static_cast<int>(data.size()), size,
                                      &cfg, ranges);
}

// The other text sizes: the GUI's own texts and most of what users type; text with other
// characters is drawn from the family's own size (see baked_font).
const ImWchar sized_text_ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0xFFFD, 0xFFFD, 0};
// The icon glyphs sit in strings of ASCII text (a glyph and a space).
const ImWchar icon_text_ranges[] = {0x0020, 0x007E, 0};

ImFont* add_text_with_icons(ImFontAtlas& atlas, float size, const char* family, const ImWchar* ranges) {
    ImFont* font = add(atlas, text_font_data(), size, ranges, false, family);
    add(atlas, font_awesome_data(), size, awesome_ranges, true);
    add(atlas, material_icons_data(), size, mdi_ranges, true);
    return font;
}

}  // namespace

GuiFonts add_gui_fonts(ImFontAtlas& atlas, float size_pixels) {
    return add_gui_fonts(atlas, {{size_pixels}, {size_pixels}, {size_pixels}});
}

GuiFonts add_gui_fonts(ImFontAtlas& atlas, const GuiFontSizes& sizes) {
    GuiFonts fonts;
    fonts.sizes = sizes;
    for (float size : sizes.text) {
        // All of the text, icons and emoji at the family's own size; the other sizes carry less,
        // and no icons: a font's glyph index reaches up to its highest character, and the icons'
        // (U+F0xxx) would make each a table of a million entries.
        ImFont* font = nullptr;
        if (size == sizes.text.front()) {
            font = add_text_with_icons(atlas, size, PROPORTIONAL_NAME, text_ranges);
            add(atlas, noto_emoji_data(), size, emoji_ranges, true);
        } else {
            font = add(atlas, text_font_data(), size, sized_text_ranges, false, PROPORTIONAL_NAME);
            if (std::find(sizes.with_emoji.begin(), sizes.with_emoji.end(), size) != sizes.with_emoji.end())
                add(atlas, noto_emoji_data(), size, gui_emoji_ranges, true);
        }
        if (!fonts.proportional) fonts.proportional = font;
    }
    // The text font is monospaced, so the monospace family is the proportional one.
    fonts.monospace = fonts.proportional;
    for (float size : sizes.icons) {
        ImFont* font = add_text_with_icons(atlas, size, EMOJI_NAME, icon_text_ranges);
        if (!fonts.emoji) fonts.emoji = font;
    }
    return fonts;
}
bool update_gui_font_atlas(GuiFonts& fonts, ImFontAtlas& atlas, UiScale scale) {
    GuiFontSizes sizes = gui_font_sizes(scale);
    if (fonts.proportional && fonts.sizes == sizes) return false;
    atlas.Clear();
    fonts = add_gui_fonts(atlas, sizes);
    atlas.Build();
    return true;
}
