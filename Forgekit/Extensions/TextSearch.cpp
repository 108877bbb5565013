/*
 * Matches, replaces and counts within whole texts, turns camel case into capitalised words, and
 * expands "%@" placeholders. The regular-expression helpers check validity first, so an expression
 * that fails to compile counts as no match and leaves a text unchanged. occurrences scans with
 * QStringView::indexOf and, when overlapping, steps by grapheme boundaries from a
 * QTextBoundaryFinder over the whole text. formatWithDescriptions walks the format once, keeping a
 * cursor for sequential "%@" arguments that positional "%n$@" specifiers never move.
 */
#include "Forgekit/Extensions/TextSearch.h"

#include <QTextBoundaryFinder>
#include <algorithm>

namespace forgekit {

bool matches(const QString& text, const QString& pattern) {
    // The pattern is compiled on each call, so a pattern used repeatedly is cheaper passed as a
    // QRegularExpression.
    return matches(text, QRegularExpression(pattern));
}

bool matches(const QString& text, const QRegularExpression& regex) {
    return regex.isValid() && regex.match(text).hasMatch();
}

bool matches(const QRegularExpression& regex, const QString& text) {
    return matches(text, regex);
}

bool doesNotMatch(const QString& text, const QString& pattern) {
    return !matches(text, pattern);
}

bool doesNotMatch(const QString& text, const QRegularExpression& regex) {
    return !matches(text, regex);
}

bool doesNotMatch(const QRegularExpression& regex, const QString& text) {
    return !matches(text, regex);
}

std::optional<QRegularExpression> regex(const QString& text) {
    QRegularExpression expression(text);
    if (!expression.isValid())
        return std::nullopt;
    return expression;
}

QString replacingMatches(const QString& text, const QRegularExpression& regex, const QString& replacement) {
    if (!regex.isValid())
        return text;
    // Built from slices: `copied` is where the text after the last match begins, so each step
    // appends the unmatched gap and then the replacement verbatim, with no capture expansion.
    QString result;
    qsizetype copied = 0;
    auto iterator = regex.globalMatch(text);
    while (iterator.hasNext()) {
        const QRegularExpressionMatch match = iterator.next();
        result += QStringView(text).mid(copied, match.capturedStart() - copied);
        result += replacement;
        copied = match.capturedEnd();
    }
    // The tail after the last match, or the whole text when nothing matched.
    result += QStringView(text).mid(copied);
    return result;
}

QString replacingFirstOccurrence(const QString& text, const QString& search, const QString& replacement) {
    // QString::indexOf finds an empty string at 0, which would prepend the replacement; this guard
    // returns the text unchanged instead.
    if (search.isEmpty())
        return text;
    const qsizetype position = text.indexOf(search);
    if (position < 0)
        return text;
    return text.left(position) + replacement + text.mid(position + search.size());
}

qsizetype occurrences(const QString& text, const std::optional<QString>& search, bool overlapping,
                      CompareOptions options, std::optional<TextRange> range) {
    if (!search || search->isEmpty())
        return 0;
    qsizetype areaStart = 0;
    qsizetype areaEnd = text.size();
    if (range) {
        areaStart = std::clamp<qsizetype>(range->start, 0, text.size());
        areaEnd = std::clamp<qsizetype>(range->end, areaStart, text.size());
    }
    // Cut at areaEnd so that no match can run past the range; every match still starts at
    // areaStart or later, because the search begins there.
    const QStringView area = QStringView(text).left(areaEnd);
    const Qt::CaseSensitivity sensitivity =
        options.testFlag(CompareOption::caseInsensitive) ? Qt::CaseInsensitive : Qt::CaseSensitive;
    // Built over the whole text, so its boundary positions use the same offsets that indexOf
    // returns.
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text);

    qsizetype count = 0;
    qsizetype next = areaStart;
    // Allowing next == areaEnd does no harm, because a non-empty search cannot be found there.
    // Example: "aaaa" with "aa" finds 0, then 2 (count 2), or with overlapping 0, 1 and 2 (count
    // 3).
    while (next <= areaEnd) {
        const qsizetype found = area.indexOf(*search, next, sensitivity);
        if (found < 0)
            break;
        ++count;
        if (overlapping) {
            characters.setPosition(found);
            const qsizetype after = characters.toNextBoundary();
            // With no boundary left (-1), areaEnd + 1 ends the loop.
            next = after < 0 ? areaEnd + 1 : after;
        } else {
            next = found + search->size();
        }
    }
    return count;
}

QString titleCasedWords(const QString& text) {
    static const QRegularExpression capitals(QStringLiteral("([A-Z])"));
    QString spaced = text;
    // The replacement's "\1" puts the captured capital back after a blank: "openURL" becomes "open
    // U R L". A leading capital gives a leading blank, which the trim removes.
    spaced.replace(capitals, QStringLiteral(" \\1"));
    const QString trimmed = trimmedWhitespace(spaced);

    // Capitalise word by word; a word is anything between white space.
    QString result;
    result.reserve(trimmed.size());
    qsizetype i = 0;
    // White space between words is copied unchanged, so runs of blanks are not collapsed.
    while (i < trimmed.size()) {
        if (trimmed.at(i).isSpace()) {
            result += trimmed.at(i++);
            continue;
        }
        qsizetype end = i;
        while (end < trimmed.size() && !trimmed.at(end).isSpace())
            ++end;
        const QString word = trimmed.mid(i, end - i);
        // A first letter outside the Basic Multilingual Plane is a surrogate pair and must be
        // upper-cased as both units. The word is never empty, since position i holds a non-space.
        const qsizetype firstLength = word.at(0).isHighSurrogate() && word.size() > 1 ? 2 : 1;
        result += word.left(firstLength).toUpper() + word.mid(firstLength).toLower();
        i = end;
    }
    return result;
}

QString trimmedWhitespace(const QString& text) {
    return text.trimmed();
}

QString detail::formatWithDescriptions(const QString& format, const QStringList& descriptions) {
    QString result;
    result.reserve(format.size());
    qsizetype nextArgument = 0;
    const qsizetype length = format.size();
    qsizetype i = 0;
    while (i < length) {
        const QChar c = format.at(i);
        // A '%' at the very end has nothing after it and is copied as it stands.
        if (c != QLatin1Char('%') || i + 1 >= length) {
            result += c;
            ++i;
            continue;
        }
        const QChar following = format.at(i + 1);
        if (following == QLatin1Char('%')) {
            result += QLatin1Char('%');
            i += 2;
            continue;
        }
        if (following == QLatin1Char('@')) {
            if (nextArgument < descriptions.size())
                result += descriptions.at(nextArgument);
            // The sequential cursor advances even past the last description, so with two
            // descriptions a third "%@" gives nothing.
            ++nextArgument;
            i += 2;
            continue;
        }
        // A positional specifier "%n$@" (n from 1).
        qsizetype j = i + 1;
        qsizetype position = 0;
        // Accumulation stops once the value reaches a million, so a long run of digits cannot
        // overflow. The remaining digits then fail the "$@" test and are copied literally.
        while (j < length && format.at(j).isDigit() && position < 1'000'000) {
            position = position * 10 + format.at(j).digitValue();
            ++j;
        }
        if (j > i + 1 && j + 1 < length && format.at(j) == QLatin1Char('$') &&
            format.at(j + 1) == QLatin1Char('@')) {
            // Positions count from 1: "%2$@" with {"a", "b"} gives "b". An out-of-range position
            // gives nothing, and the sequential cursor stays where it was.
            if (position >= 1 && position <= descriptions.size())
                result += descriptions.at(position - 1);
            i = j + 2;
            continue;
        }
        // Any other specifier, such as "%d" or a "%5" without "$@", keeps its '%', and the
        // characters after it are copied on the following iterations.
        result += c;
        ++i;
    }
    return result;
}

} // namespace forgekit
