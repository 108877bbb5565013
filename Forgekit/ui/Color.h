#pragma once

#include "Forgekit/Extensions/Appearance.h"

#include <QColor>
#include <optional>

class QWidget;

namespace forgekit {

/// Which side of a light/dark colour an appearance draws: the dark side for the four dark names (plain,
/// vibrant and both high-contrast dark ones), the light side for the four light names and for any name
/// that is none of the eight (none here).
bool drawsDarkSide(std::optional<AppearanceName> appearance);

/// A colour as the kit's views use it: either one fixed sRGB colour or a light/dark pair that is chosen
/// when the colour is drawn, so that an appearance change only needs a repaint. Value type.
class Color {
public:
    /// Fully transparent.
    Color() = default;
    Color(const QColor& color); // NOLINT: a fixed colour converts implicitly
    Color(Qt::GlobalColor color)
        : Color(QColor(color)) {}

    /// A colour that resolves to `light` in light appearances and to `dark` in dark ones.
    static Color adaptive(const Color& light, const Color& dark);
    /// Hue (a fraction of the full circle), saturation and brightness, each 0...1, opaque.
    static Color hsb(double hue, double saturation, double brightness);
    /// The sRGB colour whose red, green and blue are the three bytes of `rgb`, opaque.
    static Color hex(quint32 rgb);

    /// Black in light appearances, white in dark ones: the primary label colour.
    static const Color& primary();
    /// The primary colour at 0.6 opacity: secondary labels, legible on the backgrounds they stand on.
    static const Color& secondary();
    static const Color& white();
    static const Color& black();
    static const Color& clear();

    /// This colour with its opacity multiplied by `opacity` (both sides of a light/dark colour).
    Color opacity(double opacity) const;

    /// The colour drawn in `appearance`.
    QColor resolve(std::optional<AppearanceName> appearance) const;
    /// The colour drawn in `widget`: by the appearance of the widget's subtree (see appearanceOf).
    QColor resolve(const QWidget* widget) const;
    /// The colour drawn in the application's current appearance.
    QColor resolved() const;

    bool isAdaptive() const { return m_light != m_dark; }

    /// Whether the colour counts as light where it is drawn now: its luminance (299 R + 587 G + 114 B) /
    /// 1000 from the sRGB components, opacity ignored, is at least 0.4.
    bool isLight() const;
    /// Black when the colour is light, white otherwise.
    Color readableTextColor() const;
    /// This colour moved towards `other` by `fraction` (0 gives this colour, 1 the other), component by
    /// component in RGBA; light/dark colours blend side by side.
    Color blended(double fraction, const Color& other) const;

    bool operator==(const Color& other) const { return m_light == other.m_light && m_dark == other.m_dark; }

private:
    QColor m_light = QColor(0, 0, 0, 0);
    QColor m_dark = QColor(0, 0, 0, 0);
};

/// The luminance rule of `Color::isLight` for one sRGB colour: (299 R + 587 G + 114 B) / 1000.
double luminance(const QColor& color);

// Legibility, by the measure of the web's accessibility guidelines: text reads well at a contrast ratio of
// 4.5:1 against what lies behind it, the boundary of a control at 3:1.

/// Text against its background.
inline constexpr double textContrast = 4.5;
/// A control's boundary (a check box's box, a field's frame, a focus ring) against its surroundings.
inline constexpr double boundaryContrast = 3.0;

/// `over` drawn over the opaque `under`, as one opaque colour.
QColor composited(const QColor& over, const QColor& under);
/// The relative luminance of an opaque sRGB colour (0 for black, 1 for white), from its linear components.
double relativeLuminance(const QColor& color);
/// The contrast ratio of `foreground`, drawn over the opaque `background`, against that background: from 1
/// (none) to 21 (black on white).
double contrastRatio(const QColor& foreground, const QColor& background);
/// `color` as it is when it reaches `ratio` against the opaque `background`, made darker or lighter
/// (whichever reaches, the more contrasting one when both do) and opaque, in 8 bits a channel so that what
/// is drawn in it reaches the ratio as well; unchanged when it reaches it already. Black or white when
/// nothing reaches the ratio.
QColor withContrast(const QColor& color, const QColor& background, double ratio);

} // namespace forgekit
