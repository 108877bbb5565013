#pragma once

#include "Forgekit/ui/Color.h"

namespace forgekit {

// The kit's colour vocabulary. Every constant is made once, on first use, and never changes.

const Color& paletteDarkGray();
const Color& paletteDarkBrown();
const Color& paletteLightGray();
const Color& paletteWarmWhite();
const Color& paletteWarmBlack();
const Color& paletteRed();
const Color& paletteSand();
const Color& paletteDarkTeal();
const Color& paletteSalmon();
const Color& paletteRedAlt();
const Color& paletteGold();
const Color& palettePink();
const Color& paletteDusk();
const Color& paletteDarkDusk();
const Color& paletteCrimson();
const Color& nearBlack();
const Color& paletteOchre();
const Color& paletteLightGold();
const Color& paletteApricot();
const Color& palettePeachDefault();
const Color& paletteBlue();
const Color& paletteGreen();
const Color& paletteMint();
const Color& paletteMutedBlue();
const Color& paletteLightRed();

/// The one settable palette colour, `palettePeachDefault` at first. Views read it when they are built, so
/// a new value changes only what is built afterwards. Main thread.
Color palettePeach();
void setPalettePeach(const Color& color);

/// A colour drawn as `light` in light appearances and as `dark` in dark ones.
Color adaptiveColor(const Color& light, const Color& dark);

const Color& whiteOrBlack();
const Color& blackOrWhite();
const Color& adaptiveGray();
const Color& adaptiveGrayInverse();
const Color& adaptiveCrimson();

/// The foreground colour set. `gray` is the light grey in light appearances (the reverse of the others).
struct FG {
    Color gray = adaptiveColor(paletteLightGray(), paletteDarkGray());
    Color primary = adaptiveColor(Color::black(), Color::white());
    Color warm = adaptiveColor(paletteWarmBlack(), paletteWarmWhite());
};

/// The background colour set: `FG` with every light/dark pair swapped.
struct BG {
    Color gray = adaptiveColor(paletteDarkGray(), paletteLightGray());
    Color primary = adaptiveColor(Color::white(), Color::black());
    Color warm = adaptiveColor(paletteWarmWhite(), paletteWarmBlack());
};

/// The standard sets `FG()` and `BG()`.
const FG& fg();
const BG& bg();

/// `fg().warm` and `bg().warm` at opacity 0.05.
Color fgWarmFaint();
Color bgWarmFaint();

} // namespace forgekit
