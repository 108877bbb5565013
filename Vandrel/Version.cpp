/*
 * Turns dotted decimal text into a list of ints and orders two versions number by number. A
 * shorter list is padded with zeros while comparing, and `toString` rebuilds the text from the
 * numbers alone.
 */
#include "Vandrel/Version.h"

#include <QStringList>
#include <algorithm>

namespace vandrel {

namespace {
constexpr int maximumParts = 8;
// A part of at most nine digits is at most 999999999, which fits in an `int`, so the digit loop
// below cannot overflow.
constexpr int maximumDigits = 9;
} // namespace

std::optional<Version> Version::parse(const QString& text) {
    QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1Char('v')) || trimmed.startsWith(QLatin1Char('V')))
        trimmed.remove(0, 1);
    const QStringList parts = trimmed.split(QLatin1Char('.'));
    // Covers a bare "v" and blank text, which both trim to empty. Ten or more dots give more than
    // eight parts and fail here.
    if (trimmed.isEmpty() || parts.size() > maximumParts)
        return std::nullopt;
    Version version;
    for (const QString& part : parts) {
        // Catches empty parts, as in "1..2", "1." or ".1".
        if (part.isEmpty() || part.size() > maximumDigits)
            return std::nullopt;
        int number = 0;
        for (const QChar character : part) {
            if (character < QLatin1Char('0') || character > QLatin1Char('9'))
                return std::nullopt;
            // Leading zeros vanish, so "v01.2" becomes 1.2 and `toString` gives "1.2".
            number = number * 10 + (character.unicode() - '0');
        }
        version.m_components.push_back(number);
    }
    return version;
}

QString Version::toString() const {
    QStringList parts;
    for (const int component : m_components)
        parts.append(QString::number(component));
    return parts.join(QLatin1Char('.'));
}

std::strong_ordering Version::operator<=>(const Version& other) const {
    const std::size_t count = std::max(m_components.size(), other.m_components.size());
    for (std::size_t index = 0; index < count; ++index) {
        const int mine = index < m_components.size() ? m_components[index] : 0;
        const int theirs = index < other.m_components.size() ? other.m_components[index] : 0;
        if (mine != theirs)
            return mine <=> theirs;
    }
    return std::strong_ordering::equal;
}

} // namespace vandrel
