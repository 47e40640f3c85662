#include "ui/fonts.h"

#include <cmath>
#include <cstring>

#include <imgui.h>
#include <imgui_internal.h>

namespace {

bool has_every_glyph(const ImFont* font, std::string_view text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        unsigned int c = 0;
        p += ImTextCharFromUtf8(&c, p, end);
        if (c >= 0x20 && !font->FindGlyphNoFallback(static_cast<ImWchar>(c))) return false;
    }
    return true;
}

}  // namespace

ImFont* baked_font(ImFont* font, float size, std::string_view text) {
    if (!font || !font->ContainerAtlas || !font->ConfigData) return font;
    // Only fonts that draw every character compete: the atlas bakes whole pixels, so the font
    // nearest to a size may be another text style's, with fewer characters than the one baked
    // for it (the layer buttons' emoji).
    ImFont* best = nullptr;
    for (ImFont* other : font->ContainerAtlas->Fonts) {
        if (!other->ConfigData || std::strcmp(other->ConfigData->Name, font->ConfigData->Name) != 0) continue;
        if (!has_every_glyph(other, text)) continue;
        if (!best || std::abs(other->FontSize - size) < std::abs(best->FontSize - size)) best = other;
    }
    return best ? best : font;
}
