/*
 * Defines the kit's colour constants and colour sets. Each named palette colour is a function that
 * returns a function-local static Color built on its first call. The adaptive colours are built
 * from palette colours through Color::adaptive, and fg() and bg() are static sets filled by their
 * default member initialisers. The only colour that can change is the peach one, held in its own
 * mutable static.
 */
#include "Forgekit/ui/Palette.h"

namespace forgekit {

// Each expansion defines a function whose local static is initialised once, on its first call. C++
// makes that first initialisation thread-safe, and every later call returns a reference to the
// same object.
#define FORGEKIT_PALETTE_COLOR(name, value)                                                                  \
    const Color& name() {                                                                                    \
        static const Color color = value;                                                                    \
        return color;                                                                                        \
    }

FORGEKIT_PALETTE_COLOR(paletteDarkGray, Color::hsb(0, 0.01, 0.32))
FORGEKIT_PALETTE_COLOR(paletteDarkBrown, Color::hsb(0.03, 0.12, 0.18))
FORGEKIT_PALETTE_COLOR(paletteLightGray, Color::hsb(0, 0, 0.92))
FORGEKIT_PALETTE_COLOR(paletteWarmWhite, Color::hsb(0.06, 0.04, 0.97))
FORGEKIT_PALETTE_COLOR(paletteWarmBlack, Color::hsb(0.08, 0.15, 0.18))
FORGEKIT_PALETTE_COLOR(paletteRed, Color::hsb(0.98, 0.82, 1.0))
FORGEKIT_PALETTE_COLOR(paletteSand, Color::hsb(0.09, 0.28, 0.94))
FORGEKIT_PALETTE_COLOR(paletteDarkTeal, Color::hex(0x1D2E32))
FORGEKIT_PALETTE_COLOR(paletteSalmon, Color::hex(0xE48659))
FORGEKIT_PALETTE_COLOR(paletteRedAlt, Color::hsb(0.98, 0.82, 1.0))
FORGEKIT_PALETTE_COLOR(paletteGold, Color::hsb(0.11, 0.82, 1.0))
FORGEKIT_PALETTE_COLOR(palettePink, Color::hsb(0.95, 0.39, 0.93))
FORGEKIT_PALETTE_COLOR(paletteDusk, Color::hsb(0.7, 0.29, 0.43))
FORGEKIT_PALETTE_COLOR(paletteDarkDusk, Color::hsb(0.7, 0.29, 0.23))
FORGEKIT_PALETTE_COLOR(paletteCrimson, Color::hsb(0.95, 0.76, 0.42))
FORGEKIT_PALETTE_COLOR(nearBlack, Color::hsb(0.7, 0.08, 0.12))
FORGEKIT_PALETTE_COLOR(paletteOchre, Color::hsb(39.0 / 360.0, 1.0, 0.64))
FORGEKIT_PALETTE_COLOR(paletteLightGold, Color::hsb(0.11, 0.47, 1.0))
FORGEKIT_PALETTE_COLOR(paletteApricot, Color::hsb(0.1, 0.57, 1.0))
FORGEKIT_PALETTE_COLOR(palettePeachDefault, Color::hsb(0.08, 0.42, 1.0))
FORGEKIT_PALETTE_COLOR(paletteBlue, Color::hsb(214.0 / 360.0, 0.7, 0.84))
FORGEKIT_PALETTE_COLOR(paletteGreen, Color::hsb(0.36, 0.8, 0.78))
FORGEKIT_PALETTE_COLOR(paletteMint, Color::hsb(141.0 / 360.0, 0.5, 0.83))
FORGEKIT_PALETTE_COLOR(paletteMutedBlue, Color::hsb(0.61, 0.26, 0.78))
FORGEKIT_PALETTE_COLOR(paletteLightRed, Color::hsb(0.98, 0.56, 1.0))

FORGEKIT_PALETTE_COLOR(whiteOrBlack, adaptiveColor(Color::white(), Color::black()))
FORGEKIT_PALETTE_COLOR(blackOrWhite, adaptiveColor(Color::black(), Color::white()))
FORGEKIT_PALETTE_COLOR(adaptiveGray, adaptiveColor(paletteLightGray(), paletteDarkGray()))
FORGEKIT_PALETTE_COLOR(adaptiveGrayInverse, adaptiveColor(paletteDarkGray(), paletteLightGray()))
FORGEKIT_PALETTE_COLOR(adaptiveCrimson, adaptiveColor(paletteCrimson(), palettePink()))

#undef FORGEKIT_PALETTE_COLOR

namespace {
// A mutable static kept apart from the const palette, so setPalettePeach can overwrite it. It is
// filled from palettePeachDefault on first use.
Color& peach() {
    static Color color = palettePeachDefault();
    return color;
}
} // namespace

// Returns a copy, so a caller keeps the value it read even after a later setPalettePeach.
Color palettePeach() {
    return peach();
}

// A plain assignment to a shared static with no locking.
void setPalettePeach(const Color& color) {
    peach() = color;
}

Color adaptiveColor(const Color& light, const Color& dark) {
    return Color::adaptive(light, dark);
}

// The set is built on first call. Its members are adaptive colours, so one set serves both
// appearances, and each is resolved when it is drawn.
const FG& fg() {
    static const FG set;
    return set;
}

const BG& bg() {
    static const BG set;
    return set;
}

// A new Color is made on each call from the warm member at opacity 0.05; nothing is cached.
Color fgWarmFaint() {
    return fg().warm.opacity(0.05);
}

Color bgWarmFaint() {
    return bg().warm.opacity(0.05);
}

} // namespace forgekit
