/*
 * Exercises the text helpers: pattern tests that treat a pattern that does not compile as matching
 * nothing, literal replacement, counting with optional overlap, case folding and ranges,
 * camel-case splitting, whitespace trimming and object-specifier formatting. Each test calls a
 * helper directly on literals and compares the string or count it returns.
 */
#include "Forgekit/Extensions/TextSearch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <ostream>

using namespace forgekit;

TEST(TextSearch, PatternMatchingTreatsAnInvalidPatternAsNoMatch) {
    const QString abc = QStringLiteral("abc");
    EXPECT_TRUE(matches(abc, QStringLiteral("b")));
    EXPECT_FALSE(doesNotMatch(abc, QStringLiteral("b")));
    EXPECT_FALSE(matches(abc, QStringLiteral("x")));
    // An unclosed "(" cannot compile, so it counts as no match and doesNotMatch reports true for
    // it.
    EXPECT_FALSE(matches(abc, QStringLiteral("(")));
    EXPECT_TRUE(doesNotMatch(abc, QStringLiteral("(")));

    const QRegularExpression b(QStringLiteral("^a.c$"));
    EXPECT_TRUE(matches(abc, b));
    // Either argument order is accepted, regular expression first or text first.
    EXPECT_TRUE(matches(b, abc));
    EXPECT_TRUE(doesNotMatch(b, QStringLiteral("abcd")));
    EXPECT_TRUE(doesNotMatch(abc, QRegularExpression(QStringLiteral("("))));

    EXPECT_TRUE(regex(QStringLiteral("a+")).has_value());
    // regex reports a pattern that does not compile as an empty optional rather than an invalid
    // expression.
    EXPECT_FALSE(regex(QStringLiteral("(")).has_value());
}

TEST(TextSearch, ReplacingMatchesInsertsTheReplacementLiterally) {
    const QRegularExpression digits(QStringLiteral("(\\d+)"));
    // Each run of digits is one match, so "22" becomes a single "#".
    EXPECT_EQ(replacingMatches(QStringLiteral("a1b22c"), digits, QStringLiteral("#")),
              QStringLiteral("a#b#c"));
    // In C++ source "\\1$1" is the four characters backslash, 1, dollar, 1; they appear unchanged,
    // with no group substituted.
    EXPECT_EQ(replacingMatches(QStringLiteral("a1"), digits, QStringLiteral("\\1$1")),
              QStringLiteral("a\\1$1"));
    EXPECT_EQ(replacingMatches(QStringLiteral("none"), digits, QStringLiteral("#")), QStringLiteral("none"));
}

TEST(TextSearch, ReplacingFirstOccurrence) {
    EXPECT_EQ(replacingFirstOccurrence(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("b")),
              QStringLiteral("baa"));
    EXPECT_EQ(replacingFirstOccurrence(QStringLiteral("aaa"), QStringLiteral("x"), QStringLiteral("b")),
              QStringLiteral("aaa"));
    // An empty target replaces nothing rather than inserting at the start.
    EXPECT_EQ(replacingFirstOccurrence(QStringLiteral("aaa"), QString(), QStringLiteral("b")),
              QStringLiteral("aaa"));
    // An empty replacement deletes the found text.
    EXPECT_EQ(replacingFirstOccurrence(QStringLiteral("x-y-z"), QStringLiteral("-y-"), QString()),
              QStringLiteral("xz"));
}

TEST(TextSearch, CountsOccurrences) {
    const QString aaaa = QStringLiteral("aaaa");
    const QString aa = QStringLiteral("aa");
    // Without overlap the search resumes after each match, so "aa" is found at 0 and 2; with
    // overlap it resumes one place on, finding 0, 1 and 2.
    EXPECT_EQ(occurrences(aaaa, aa), 2);
    EXPECT_EQ(occurrences(aaaa, aa, true), 3);
    EXPECT_EQ(occurrences(aaaa, QString()), 0);
    // An empty target and an absent one both count zero.
    EXPECT_EQ(occurrences(aaaa, std::nullopt), 0);
    EXPECT_EQ(occurrences(QStringLiteral("aA"), QStringLiteral("A")), 1);
    // caseInsensitive lets "a" and "A" both match.
    EXPECT_EQ(occurrences(QStringLiteral("aA"), QStringLiteral("A"), false, CompareOption::caseInsensitive),
              2);
    // Within a range only, which is clamped to the text.
    EXPECT_EQ(occurrences(aaaa, aa, true, {}, TextRange{1, 4}), 2);
    // Only matches inside the range count: with overlap, {1, 4} keeps those starting at 1 and 2
    // and drops the one at 0, and an inverted range such as {3, 1} counts nothing.
    EXPECT_EQ(occurrences(aaaa, aa, false, {}, TextRange{1, 3}), 1);
    EXPECT_EQ(occurrences(aaaa, aa, true, {}, TextRange{-5, 99}), 3);
    EXPECT_EQ(occurrences(aaaa, aa, true, {}, TextRange{3, 1}), 0);
    // Overlapping steps over whole characters: the next search starts after the flag, not inside it.
    const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
    // Three flags hold two overlapping two-flag matches, starting at the first and the second
    // flag.
    EXPECT_EQ(occurrences(flag + flag + flag, flag + flag, true), 2);
}

TEST(TextSearch, TitleCasedWordsAndTrimming) {
    EXPECT_EQ(titleCasedWords(QStringLiteral("camelCaseText")), QStringLiteral("Camel Case Text"));
    EXPECT_EQ(titleCasedWords(QStringLiteral("openURL")), QStringLiteral("Open U R L"));
    EXPECT_EQ(titleCasedWords(QStringLiteral("HelloWorld")), QStringLiteral("Hello World"));
    // Outer spaces are trimmed and every capital starts its own word, so the single space before
    // "SPACED" gains a second.
    EXPECT_EQ(titleCasedWords(QStringLiteral("  already SPACED  ")), QStringLiteral("Already  S P A C E D"));
    EXPECT_EQ(titleCasedWords(QString()), QString());

    // The line separator U+2028 counts as whitespace along with tabs, carriage returns and
    // newlines, while inner spaces stay.
    EXPECT_EQ(trimmedWhitespace(QStringLiteral(" \t\n x y \r\n\u2028")), QStringLiteral("x y"));
    EXPECT_EQ(trimmedWhitespace(QStringLiteral("\n\n")), QString());
}

TEST(TextSearch, FormatDescribingFillsObjectSpecifiers) {
    EXPECT_EQ(formatDescribing(QStringLiteral("%@-%@"), 1, true), QStringLiteral("1-true"));
    // "%2$@" and "%1$@" pick arguments by position, and "%%" gives one percent sign.
    EXPECT_EQ(formatDescribing(QStringLiteral("%2$@ %1$@ 100%%"), QStringLiteral("a"), 2.5),
              QStringLiteral("2.5 a 100%"));
    // Specifiers without an argument give nothing; other specifiers stay as written.
    EXPECT_EQ(formatDescribing(QStringLiteral("%@|%@|%d|%"), QStringLiteral("x")), QStringLiteral("x||%d|%"));
    // A position past the given arguments also gives nothing.
    EXPECT_EQ(formatDescribing(QStringLiteral("%9$@")), QString());
}
