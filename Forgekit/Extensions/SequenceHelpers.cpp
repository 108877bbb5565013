/*
 * Finds positions in text counted in user-perceived characters rather than UTF-16 code units, and
 * forwards regular-expression matching to matches.
 */
#include "Forgekit/Extensions/SequenceHelpers.h"

#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/Extensions/TextSearch.h"

namespace forgekit {

std::optional<qsizetype> offsetOf(QStringView text, QChar character) {
    const auto bounds = detail::characterBoundaries(text);
    for (std::size_t offset = 0; offset + 1 < bounds.size(); ++offset) {
        // offset indexes the boundaries, so it counts characters: a surrogate pair or combined
        // sequence advances it by one.
        if (bounds[offset + 1] - bounds[offset] == 1 && text.at(bounds[offset]) == character)
            return static_cast<qsizetype>(offset);
    }
    return std::nullopt;
}

std::optional<qsizetype> offsetOf(QStringView text, const QString& needle) {
    if (needle.isEmpty())
        return std::nullopt;
    const qsizetype index = text.indexOf(needle);
    if (index < 0)
        return std::nullopt;
    // Counting the characters before the match turns its code-unit index into a character offset.
    return characterCount(text.left(index));
}

bool patternMatches(const QRegularExpression& pattern, const QString& value) {
    return matches(value, pattern);
}

} // namespace forgekit
