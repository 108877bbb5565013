/*
 * Implements the light/dark Color value and the legibility measures. Each Color keeps two QColors,
 * one per side, and every derived colour (opacity, blend) is computed on both sides separately; a
 * side is picked only when the colour is resolved, by drawsDarkSide for an appearance, a widget or
 * the application's current appearance. The free functions stack up: contrastRatio composites the
 * foreground over the background and compares relativeLuminance values, and withContrast uses
 * contrastRatio to binary-search a blend towards black or white.
 */
#include "Forgekit/ui/Color.h"

#include "Forgekit/ui/Theme.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace forgekit {

namespace {

// Linear interpolation of each RGBA channel, alpha included: fraction 0 gives `from`, 1 gives
// `to`, and 0.5 between a red of 1.0 and 0.0 gives 0.5.
QColor blendComponents(const QColor& from, const QColor& to, double fraction) {
    const auto mix = [fraction](float a, float b) {
        return static_cast<float>(a + (b - a) * fraction);
    };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QColor withOpacity(QColor color, double opacity) {
    // Multiplies the existing alpha rather than replacing it, clamped to 0...1: alpha 0.5 at
    // opacity 0.6 becomes 0.3, and an opacity above 1 can raise it only as far as 1.
    color.setAlphaF(static_cast<float>(qBound(0.0, color.alphaF() * opacity, 1.0)));
    return color;
}

} // namespace

bool drawsDarkSide(std::optional<AppearanceName> appearance) {
    // No appearance counts as light.
    if (!appearance)
        return false;
    switch (*appearance) {
    case AppearanceName::darkAqua:
    case AppearanceName::vibrantDark:
    case AppearanceName::accessibilityHighContrastDarkAqua:
    case AppearanceName::accessibilityHighContrastVibrantDark:
        return true;
    case AppearanceName::aqua:
    case AppearanceName::vibrantLight:
    case AppearanceName::accessibilityHighContrastAqua:
    case AppearanceName::accessibilityHighContrastVibrantLight:
        return false;
    }
    // Reached only by a value that is none of the eight enumerators.
    return false;
}

// Both sides get the same RGB-converted colour, so isAdaptive is false and equality compares
// converted values.
Color::Color(const QColor& color)
    : m_light(color.toRgb())
    , m_dark(color.toRgb()) {}

// Takes only the light side of `light` and only the dark side of `dark`, so an adaptive argument
// contributes just its matching side.
Color Color::adaptive(const Color& light, const Color& dark) {
    Color color;
    color.m_light = light.m_light;
    color.m_dark = dark.m_dark;
    return color;
}

Color Color::hsb(double hue, double saturation, double brightness) {
    return Color(QColor::fromHsvF(static_cast<float>(hue), static_cast<float>(saturation),
                                  static_cast<float>(brightness))
                     .toRgb());
}

Color Color::hex(quint32 rgb) {
    // Example: 0x102030 gives red 16, green 32, blue 48; bits above the low 24 are ignored.
    return Color(QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                        static_cast<int>(rgb & 0xff)));
}

const Color& Color::primary() {
    static const Color color = adaptive(QColor(Qt::black), QColor(Qt::white));
    return color;
}

const Color& Color::secondary() {
    // As faint as secondary labels may be and still read at 4.5:1 on the light and dark backgrounds they
    // stand on (half the primary colour falls short on white and on light grey).
    static const Color color = primary().opacity(0.6);
    return color;
}

const Color& Color::white() {
    static const Color color(Qt::white);
    return color;
}

const Color& Color::black() {
    static const Color color(Qt::black);
    return color;
}

const Color& Color::clear() {
    static const Color color;
    return color;
}

Color Color::opacity(double opacity) const {
    Color color;
    // Applied to each side on its own, so an adaptive colour stays adaptive.
    color.m_light = withOpacity(m_light, opacity);
    color.m_dark = withOpacity(m_dark, opacity);
    return color;
}

QColor Color::resolve(std::optional<AppearanceName> appearance) const {
    return drawsDarkSide(appearance) ? m_dark : m_light;
}

QColor Color::resolve(const QWidget* widget) const {
    return resolve(appearanceOf(widget));
}

QColor Color::resolved() const {
    // Depends on the appearance at call time, so isLight and readableTextColor can change after an
    // appearance change.
    return resolve(currentAppearance());
}

bool Color::isLight() const {
    // Example: a grey of 0.5 in every channel gives 0.5 and counts as light; pure blue gives 0.114
    // and does not.
    return luminance(resolved()) >= 0.4;
}

Color Color::readableTextColor() const {
    return isLight() ? black() : white();
}

Color Color::blended(double fraction, const Color& other) const {
    Color color;
    color.m_light = blendComponents(m_light, other.m_light, fraction);
    color.m_dark = blendComponents(m_dark, other.m_dark, fraction);
    return color;
}

double luminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    // The weights sum to 1000, so white gives 1 and black 0; the components stay gamma-encoded,
    // unlike relativeLuminance.
    return (299 * rgb.redF() + 587 * rgb.greenF() + 114 * rgb.blueF()) / 1000;
}

QColor composited(const QColor& over, const QColor& under) {
    const QColor top = over.toRgb();
    const QColor bottom = under.toRgb();
    // The alpha of `under` is ignored and the result is opaque: black at alpha 0.5 over white
    // gives a grey of 0.5.
    const double alpha = top.alphaF();
    const auto mix = [alpha](float a, float b) {
        return static_cast<float>(a * alpha + b * (1 - alpha));
    };
    return QColor::fromRgbF(mix(top.redF(), bottom.redF()), mix(top.greenF(), bottom.greenF()),
                            mix(top.blueF(), bottom.blueF()));
}

double relativeLuminance(const QColor& color) {
    const QColor rgb = color.toRgb();
    const auto linear = [](double channel) {
        // The sRGB transfer curve, undone per channel before weighting.
        return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF()) + 0.0722 * linear(rgb.blueF());
}

double contrastRatio(const QColor& foreground, const QColor& background) {
    const double a = relativeLuminance(composited(foreground, background));
    const double b = relativeLuminance(background);
    // The 0.05 offset keeps the ratio finite for black: white against black gives 1.05 / 0.05 =
    // 21, and the order of the two arguments does not matter.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor withContrast(const QColor& color, const QColor& background, double ratio) {
    // Returns the input as it is, alpha included; every other path returns an opaque colour.
    if (contrastRatio(color, background) >= ratio)
        return color;
    const QColor start = composited(color, background);
    // The least move towards `end` that reaches the ratio, when going all the way reaches it. Measured in
    // the 8 bits a channel that the screen shows, so that the pixels drawn in the colour reach it too.
    const auto towards = [&](const QColor& end) -> std::optional<QColor> {
        // If even the pure end colour misses the ratio, no blend towards it can reach it, so the
        // caller tries the other direction.
        if (contrastRatio(end, background) < ratio)
            return std::nullopt;
        const auto shown = [&](double fraction) {
            // rgb() rounds to 8 bits a channel and QColor(QRgb) makes the colour opaque.
            return QColor(blendComponents(start, end, fraction).rgb());
        };
        double low = 0;
        double high = 1;
        // Twenty-four halvings narrow the fraction far below one 8-bit step; `high` only ever
        // moves to a fraction that passed.
        for (int step = 0; step < 24; ++step) {
            const double middle = (low + high) / 2;
            if (contrastRatio(shown(middle), background) >= ratio)
                high = middle;
            else
                low = middle;
        }
        // `high`, not the last middle, so the returned colour is one that met the ratio.
        return shown(high);
    };
    // Keep the colour on its side of the background where it can: dark text darker, light text lighter.
    const bool darker = relativeLuminance(start) <= relativeLuminance(background);
    // Equal luminance counts as dark, so the search tries black first.
    const QColor first = darker ? QColor(Qt::black) : QColor(Qt::white);
    const QColor second = darker ? QColor(Qt::white) : QColor(Qt::black);
    if (const auto reached = towards(first))
        return *reached;
    if (const auto reached = towards(second))
        return *reached;
    // Reached only when neither black nor white reaches the ratio; the one with the higher ratio
    // is returned.
    return contrastRatio(Qt::black, background) >= contrastRatio(Qt::white, background) ? QColor(Qt::black)
                                                                                        : QColor(Qt::white);
}

} // namespace forgekit
