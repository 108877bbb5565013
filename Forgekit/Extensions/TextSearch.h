#pragma once

#include "Forgekit/Util/AppLogger.h"

#include <QFlags>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <optional>

// Searching whole texts: regular-expression matching and replacement, counting and replacing literal
// occurrences, splitting camel case into words, trimming, and "%@" formatting. Regular expressions are Perl
// compatible (QRegularExpression). Nothing here throws or logs: a pattern that does not compile simply
// matches nothing.

namespace forgekit {

/// True when `text` contains at least one match of `pattern`, compiled anew at every call. A pattern that
/// does not compile gives false.
bool matches(const QString& text, const QString& pattern);
/// True when `text` contains at least one match of `regex` (false for an invalid expression).
bool matches(const QString& text, const QRegularExpression& regex);
bool matches(const QRegularExpression& regex, const QString& text);
/// The negations of `matches`: an invalid pattern counts as no match, so these give true for it.
bool doesNotMatch(const QString& text, const QString& pattern);
bool doesNotMatch(const QString& text, const QRegularExpression& regex);
bool doesNotMatch(const QRegularExpression& regex, const QString& text);

/// The text compiled as a regular expression; none when it does not compile.
std::optional<QRegularExpression> regex(const QString& text);

/// A copy of `text` with every match of `regex` replaced by `replacement`, taken literally ("\1" and "$1"
/// are not expanded). An invalid expression leaves the text unchanged.
QString replacingMatches(const QString& text, const QRegularExpression& regex, const QString& replacement);

/// A copy of `text` with only the first occurrence of `search` (compared exactly) replaced; the text itself
/// when there is none or `search` is empty.
QString replacingFirstOccurrence(const QString& text, const QString& search, const QString& replacement);

enum class CompareOption {
    caseInsensitive = 0x1,
};
Q_DECLARE_FLAGS(CompareOptions, CompareOption)
Q_DECLARE_OPERATORS_FOR_FLAGS(CompareOptions)

/// A part of a text in UTF-16 positions: [start, end).
struct TextRange {
    qsizetype start = 0;
    qsizetype end = 0;
};

/// How often `search` occurs in `text`, or in `range` of it (clamped to the text). After a match the next
/// search starts one character (user-perceived) after the match's start when `overlapping`, else at its end;
/// so "aaaa" holds "aa" twice, or three times overlapping. An absent or empty `search` occurs 0 times.
qsizetype occurrences(const QString& text, const std::optional<QString>& search, bool overlapping = false,
                      CompareOptions options = {}, std::optional<TextRange> range = std::nullopt);

/// A blank put before every capital A to Z, the ends trimmed, then every word capitalised (first letter upper
/// case, the others lower case): "camelCaseText" gives "Camel Case Text", "openURL" gives "Open U R L".
QString titleCasedWords(const QString& text);

/// The text without leading and trailing white space and line breaks.
QString trimmedWhitespace(const QString& text);

namespace detail {
QString formatWithDescriptions(const QString& format, const QStringList& descriptions);
} // namespace detail

/// `format` with its object specifiers ("%@", or "%n$@" by position) replaced by the descriptions of the
/// arguments, in order; "%%" gives "%". Other specifiers stay as they are, and a specifier without an
/// argument gives nothing.
template <class... Args>
QString formatDescribing(const QString& format, const Args&... arguments) {
    return detail::formatWithDescriptions(format, QStringList{describe(arguments)...});
}

} // namespace forgekit
