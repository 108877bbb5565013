/*
 * Holds the out-of-line helpers of `mapNumber`: one writes a floating-point range end as text, the
 * other prints the message for an empty source range.
 */
#include "Forgekit/Extensions/Interpolation.h"

#include "Forgekit/Extensions/DoubleDescription.h"

#include <charconv>
#include <cstdio>

namespace forgekit::detail {

namespace {
// The shortest text that reads back as the same value, with ".0" on whole numbers, like doubleDescription.
template <class F>
QString shortestDescription(F value) {
    if (std::isnan(value))
        return QStringLiteral("nan");
    // NaN and infinities are handled first, because `to_chars` would write them without a point
    // and the check below would append ".0".
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    char buffer[128];
    const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    // Shortest `to_chars` output may have no point: 3.0f gives "3", which becomes "3.0", while
    // "1e+20" keeps its exponent form.
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}
} // namespace

QString floatingDescription(double value) {
    return doubleDescription(value);
}

QString floatingDescription(float value) {
    return shortestDescription(value);
}

QString floatingDescription(long double value) {
    return shortestDescription(value);
}

void printEqualRangeEnds(const QString& fromLow) {
    const QByteArray line = (QStringLiteral("fromLow and fromHigh are both equal to ") + fromLow).toUtf8();
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace forgekit::detail
