#include "Forgekit/ui/Color.h"

#include "Forgekit/ui/Theme.h"

namespace forgekit {

namespace {

QColor blendComponents(const QColor& from, const QColor& to, double fraction) {
    const auto mix = [fraction](float a, float b) {
        return static_cast<float>(a + (b - a) * fraction);
    };
    return QColor::fromRgbF(mix(from.redF(), to.redF()), mix(from.greenF(), to.greenF()),
                            mix(from.blueF(), to.blueF()), mix(from.alphaF(), to.alphaF()));
}

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(static_cast<float>(qBound(0.0, color.alphaF() * opacity, 1.0)));
    return color;
}

} // namespace

bool drawsDarkSide(std::optional<AppearanceName> appearance) {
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
    return false;
}

Color::Color(const QColor& color)
    : m_light(color.toRgb())
    , m_dark(color.toRgb()) {}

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
    return Color(QColor(static_cast<int>((rgb >> 16) & 0xff), static_cast<int>((rgb >> 8) & 0xff),
                        static_cast<int>(rgb & 0xff)));
}

const Color& Color::primary() {
    static const Color color = adaptive(QColor(Qt::black), QColor(Qt::white));
    return color;
}

const Color& Color::secondary() {
    static const Color color = primary().opacity(0.5);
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
    return resolve(currentAppearance());
}

bool Color::isLight() const {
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
    return (299 * rgb.redF() + 587 * rgb.greenF() + 114 * rgb.blueF()) / 1000;
}

} // namespace forgekit
