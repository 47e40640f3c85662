#pragma once
// The GUI's font families as the pass draws with them. The app bakes them into the atlas
// (app/gui_fonts.h); the pass only picks among what is baked.
#include <string_view>
#include <vector>

struct ImFont;

// The sizes in pixels at which the GUI draws each family. The first size of each list is the
// family's own; every size is baked, so no text is drawn scaled from another size. The emoji font
// behind the proportional family is baked whole at the family's own size only (at every size it
// would take most of the first frame), and with the layer buttons' two emoji at the sizes of
// `with_emoji`.
struct GuiFontSizes {
    std::vector<float> text;
    std::vector<float> icons;       // the "emoji" family
    std::vector<float> with_emoji;  // sizes of `text` that draw the layer buttons
    friend bool operator==(const GuiFontSizes&, const GuiFontSizes&) = default;
};

// The families. The text font comes first in each, with the icon glyphs merged into it;
// the proportional family ends with the emoji font; "emoji" is the text font alone.
struct GuiFonts {
    ImFont* proportional = nullptr;
    ImFont* monospace = nullptr;
    ImFont* emoji = nullptr;
    GuiFontSizes sizes;  // what the atlas holds
};

// The font of the family of `font` (its own size's font) baked nearest to `size` pixels among
// those that hold every character of `text`, or `font` itself when none does.
ImFont* baked_font(ImFont* font, float size, std::string_view text = {});
