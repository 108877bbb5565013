/*
 * Formats a double as the shortest text that parses back to the same value, picking fixed or
 * scientific notation by magnitude and adding ".0" to fixed whole numbers.
 */
#include "Forgekit/Extensions/DoubleDescription.h"

#include <charconv>
#include <cmath>

namespace forgekit {

QString doubleDescription(double value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    const double magnitude = std::fabs(value);
    // Zero is kept out so it stays fixed: 0.0 prints "0" and then gains ".0".
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude > 0x1.0p54);
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!exponent && !text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace forgekit
