#include "Forgekit/Extensions/SequenceHelpers.h"

#include "Forgekit/Extensions/TextHelpers.h"

#include <QTextBoundaryFinder>

namespace forgekit {

std::optional<qsizetype> offsetOf(QStringView text, QChar character) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.data(), text.size());
    qsizetype offset = 0;
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        if (end - start == 1 && text.at(start) == character)
            return offset;
        ++offset;
        start = end;
    }
    return std::nullopt;
}

std::optional<qsizetype> offsetOf(QStringView text, const QString& needle) {
    if (needle.isEmpty())
        return std::nullopt;
    const qsizetype index = text.indexOf(needle);
    if (index < 0)
        return std::nullopt;
    return characterCount(text.left(index));
}

bool patternMatches(const QRegularExpression& pattern, const QString& value) {
    return pattern.isValid() && pattern.match(value).hasMatch();
}

} // namespace forgekit
