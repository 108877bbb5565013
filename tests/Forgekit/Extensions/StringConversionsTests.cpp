/*
 * Tests the text-to-value parsers in StringConversions: trimming, file paths with tilde expansion,
 * existence checks, URLs, file URLs, hex, floating point and the fixed-width decimal integers.
 * Each parser gives std::nullopt rather than a value for empty, overlong, malformed or
 * out-of-range text. The tests pin down where each limit lies, counted in user-perceived
 * characters rather than UTF-16 units. Local helpers build repeated text, create files and read
 * the account database, so expected tilde expansions are computed without the code under test.
 */
#include "Forgekit/Extensions/StringConversions.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <pwd.h>
#include <string>
#include <unistd.h>

// Readable failure messages.
[[maybe_unused]] static void PrintTo(const QUrl& url, std::ostream* out) {
    *out << "QUrl(" << url.toString().toStdString() << ')';
}
namespace forgekit {} // namespace forgekit

using namespace forgekit;

namespace {

// Wraps QString::repeated so long inputs read as a piece and a count.
QString repeated(const QString& piece, qsizetype times) {
    return piece.repeated(times);
}

// "e" with a combining acute accent: one character, two UTF-16 units.
const QString accentedE = QStringLiteral("e\u0301");

// Creates the file empty, or truncates it, and reports whether it could be opened for writing.
bool touchFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly);
}

// Reads the current uid with the reentrant getpwuid_r into a 16384-byte buffer. It returns an
// empty string when the call fails or finds no entry, which the tilde test treats as fatal.
QString currentUserName() {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromUtf8(found->pw_name);
}

// Uses the same lookup by name to give that user's home folder as recorded in the account
// database.
QString homeOf(const QString& user) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    const auto name = user.toStdString();
    if (getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
        return QString();
    return QString::fromUtf8(found->pw_dir);
}

} // namespace

// The eight trim characters are space, tab, newline, both quote marks, both braces and comma. They
// are stripped from each end until another character is reached, so a carriage return, vertical
// tab, no-break space or bracket stops the trimming.
TEST(StringConversions, TrimmedRemovesOnlyTheEightTrimCharactersAtBothEnds) {
    const struct {
        QString text;
        QString expected;
    } cases[] = {
        {QStringLiteral("  \"{a, b}\",\n"), QStringLiteral("a, b")},
        {QStringLiteral("path\r\n"), QStringLiteral("path\r")},
        {QString(), QString()},
        {QStringLiteral(" \t\n\"'{},"), QString()},
        {QStringLiteral("'a' \"b\""), QStringLiteral("a' \"b")},
        // Other white space is not in the set.
        {QStringLiteral("\rx\v"), QStringLiteral("\rx\v")},
        {QStringLiteral("\u00A0x\u3000"), QStringLiteral("\u00A0x\u3000")},
        {QStringLiteral("[x]"), QStringLiteral("[x]")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trimmed(c.text), c.expected) << c.text.toStdString();
}

TEST(StringConversions, FilePathRefusesEmptyAndOverlongTextMeasuredBeforeTrimming) {
    EXPECT_EQ(filePath(QString()), std::nullopt);
    // Three spaces pass the emptiness check and trim to an empty path, which comes back as a
    // value; only a null or empty text gives nullopt.
    ASSERT_TRUE(filePath(QStringLiteral("   ")));
    EXPECT_TRUE(filePath(QStringLiteral("   "))->isEmpty());

    // The path limit is 4096 characters. A slash plus 4095 letters sits exactly on it, and one
    // more letter is refused.
    const QString longest = u'/' + repeated(QStringLiteral("a"), 4095);
    ASSERT_TRUE(filePath(longest));
    EXPECT_EQ(filePath(longest)->native().size(), 4096u);
    EXPECT_EQ(filePath(longest + u'b'), std::nullopt);
    // Trim characters count too: the limit is measured on the text as given.
    EXPECT_EQ(filePath(longest.left(4094) + QStringLiteral("  \n")), std::nullopt);
    // longest.left(4094) is 4094 characters. With two spaces and a newline the text is 4097
    // characters and is refused, though it trims to 4094. With 4093 the total is exactly 4096, so
    // it passes.
    EXPECT_TRUE(filePath(longest.left(4093) + QStringLiteral("  \n")));
}

TEST(StringConversions, LengthLimitsCountCharactersNotCodeUnits) {
    // 4096 decomposed e's are 8192 UTF-16 units but 4096 characters, so they fit the path limit; a
    // 4097th refuses.
    const QString accented = repeated(accentedE, 4096);
    ASSERT_EQ(accented.size(), 8192);
    EXPECT_TRUE(filePath(accented));
    EXPECT_EQ(filePath(accented + accentedE), std::nullopt);

    // Five code points in eight UTF-16 units, counted as one character.
    const QString emoji = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467"); // one character
    // "x:" is two characters, so 10238 emoji make exactly 10240, the URL limit; one more emoji
    // goes past it.
    const QString url = QStringLiteral("x:") + repeated(emoji, 10238);
    EXPECT_TRUE(forgekit::url(url));
    EXPECT_EQ(forgekit::url(url + emoji), std::nullopt);
    // fileURL shares the 10240 limit: a slash plus 10239 emoji fits, and a slash plus 10240 is one
    // too many.
    EXPECT_TRUE(fileURL(QStringLiteral("/") + repeated(emoji, 10239)));
    EXPECT_EQ(fileURL(QStringLiteral("/") + repeated(emoji, 10240)), std::nullopt);
}

TEST(StringConversions, FilePathExpandsTildeOfCurrentAndNamedUsers) {
    const auto home = FilePath::home();
    EXPECT_EQ(filePath(QStringLiteral(" ~/Startup\n")), home / QStringLiteral("Startup"));
    EXPECT_EQ(filePath(QStringLiteral("~")), home);
    EXPECT_EQ(filePath(QStringLiteral("'~/a b'")), home / QStringLiteral("a b"));
    // Only a leading tilde is expanded.
    EXPECT_EQ(filePath(QStringLiteral("a/~/b")), FilePath("a/~/b"));
    EXPECT_EQ(filePath(QStringLiteral("/x/~")), FilePath("/x/~"));

    const QString user = currentUserName();
    ASSERT_FALSE(user.isEmpty());
    // "~name" expands to that user's home, with or without a path after it.
    EXPECT_EQ(filePath(u'~' + user + QStringLiteral("/x")), FilePath(homeOf(user)) / QStringLiteral("x"));
    EXPECT_EQ(filePath(u'~' + user), FilePath(homeOf(user)));

    // An unknown user, or a name that is no user name at all, stays as written.
    EXPECT_EQ(filePath(QStringLiteral("~no-such-user-4711/x")), FilePath("~no-such-user-4711/x"));
    // A NUL after the user name keeps the whole text as written, NUL included. toStdString keeps
    // the NUL, so native() is compared over its full length.
    const QString withNul = u'~' + user + QChar(0) + QStringLiteral("x/y");
    EXPECT_EQ(filePath(withNul)->native(), withNul.toStdString());
}

TEST(StringConversions, ExistingFilePathNeedsSomethingThatResolves) {
    const QString root = testsupport::testRoot();
    const QString file = root + QStringLiteral("/file");
    const QString folder = root + QStringLiteral("/folder");
    ASSERT_TRUE(touchFile(file));
    ASSERT_TRUE(QDir().mkpath(folder));
    // good-link points at the real file. dangling points at a name that is never created, so only
    // the link entry itself exists.
    ASSERT_TRUE(QFile::link(file, root + QStringLiteral("/good-link")));
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/gone"), root + QStringLiteral("/dangling")));

    // Quotes and the newline are trimmed before the file is looked up.
    EXPECT_EQ(existingFilePath(QStringLiteral(" \"") + file + QStringLiteral("\"\n")), FilePath(file));
    EXPECT_EQ(existingFilePath(folder), FilePath(folder));
    EXPECT_TRUE(existingFilePath(root + QStringLiteral("/good-link")));
    // A dangling link is refused even though its entry exists, so existence is judged by what the
    // link resolves to.
    EXPECT_EQ(existingFilePath(root + QStringLiteral("/dangling")), std::nullopt);
    EXPECT_EQ(existingFilePath(root + QStringLiteral("/missing")), std::nullopt);
    EXPECT_EQ(existingFilePath(QStringLiteral("   ")), std::nullopt);
    EXPECT_EQ(existingFilePath(QString()), std::nullopt);
    // The part after a NUL must not be cut off and the rest tested in its place.
    EXPECT_EQ(existingFilePath(file + QChar(0) + QStringLiteral("junk")), std::nullopt);
}

TEST(StringConversions, UrlNeedsAColonAndTheStrictParser) {
    // Text without a colon is refused even when it looks like a host and path. A one-letter scheme
    // such as "c:" passes. A space in the authority, a scheme starting with '-', and an empty
    // scheme are all refused by strict parsing.
    const struct {
        QString text;
        std::optional<QString> expected;
    } cases[] = {
        {QStringLiteral("example"), std::nullopt},
        {QStringLiteral("example.com/path"), std::nullopt},
        {QStringLiteral(" 'shortcuts://open-shortcut?id=1' "),
         QStringLiteral("shortcuts://open-shortcut?id=1")},
        {QStringLiteral("https://example.com/a?b=c#d\n"), QStringLiteral("https://example.com/a?b=c#d")},
        {QStringLiteral("mailto:x"), QStringLiteral("mailto:x")},
        {QStringLiteral("c:"), QStringLiteral("c:")},
        {QStringLiteral("http://a b"), std::nullopt},
        {QStringLiteral("-x:y"), std::nullopt},
        {QStringLiteral(":"), std::nullopt},
        {QStringLiteral(" : "), std::nullopt},
        {QString(), std::nullopt},
    };
    // A case with an expected string must parse and print back exactly that text; every other case
    // must give nullopt.
    for (const auto& c : cases) {
        const auto result = url(c.text);
        if (c.expected) {
            ASSERT_TRUE(result) << c.text.toStdString();
            EXPECT_EQ(result->toString(), *c.expected);
        } else {
            EXPECT_EQ(result, std::nullopt) << c.text.toStdString();
        }
    }
}

TEST(StringConversions, UrlLimitIsTenThousandTwoHundredFortyCharacters) {
    const QString longest =
        QStringLiteral("https://example.com/") + repeated(QStringLiteral("a"), 10240 - 20);
    ASSERT_EQ(longest.size(), 10240);
    EXPECT_TRUE(url(longest));
    EXPECT_EQ(url(longest + u'a'), std::nullopt);
    // 10239 characters plus two trailing spaces are 10241 before trimming and are refused; as with
    // filePath, the limit applies to the raw text.
    EXPECT_EQ(url(longest.left(10239) + QStringLiteral("  ")), std::nullopt);
}

TEST(StringConversions, FileURLTakesFileSchemeTextsAsUrlsAndEverythingElseAsPaths) {
    for (const auto& text :
         {QStringLiteral("file://"), QStringLiteral("  file://\n"), QString(), QStringLiteral(" , ")})
        EXPECT_EQ(fileURL(text), std::nullopt) << text.toStdString();

    // Text starting with the lower-case "file:" scheme is parsed as a URL, so percent escapes
    // decode. Any other text is taken as a local path, so a space or '#' stays literally in the
    // file name.
    EXPECT_EQ(fileURL(QStringLiteral("file:///tmp/x")), QUrl(QStringLiteral("file:///tmp/x")));
    EXPECT_EQ(fileURL(QStringLiteral("'file:///tmp/a%20b'"))->toLocalFile(), QStringLiteral("/tmp/a b"));
    EXPECT_EQ(fileURL(QStringLiteral("/tmp/x")), QUrl::fromLocalFile(QStringLiteral("/tmp/x")));
    EXPECT_EQ(fileURL(QStringLiteral("/tmp/a b#c"))->toLocalFile(), QStringLiteral("/tmp/a b#c"));
    // A trailing slash on a path survives into the URL.
    EXPECT_TRUE(fileURL(QStringLiteral("/tmp/dir/"))->toString().endsWith(u'/'));
    // No tilde expansion: "~/x" is a path relative to the current folder.
    EXPECT_EQ(fileURL(QStringLiteral("~/x"))->toLocalFile(), QDir::currentPath() + QStringLiteral("/~/x"));
    // Only the lower-case scheme makes a URL text.
    EXPECT_EQ(fileURL(QStringLiteral("FILE:///x"))->toLocalFile(),
              QDir::currentPath() + QStringLiteral("/FILE:///x"));
    // A slash plus 10240 letters is 10241 characters, one past the limit.
    EXPECT_EQ(fileURL(QStringLiteral("/") + repeated(QStringLiteral("a"), 10240)), std::nullopt);
}

TEST(StringConversions, HexValueMarkersAndDigits) {
    // With requireMarker, the text needs a lower-case "0x" or "x" prefix, a lower-case "h" suffix,
    // or both; "0xx1f" also reads as 31. Upper-case X or H does not count as a marker, and a
    // marker alone is refused. A sign may follow the marker but not precede it. Leading zeros do
    // not count against the width, and values must fit in int64, with the sign allowing INT64_MIN.
    const struct {
        QString text;
        bool requireMarker;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {QStringLiteral("1f"), true, std::nullopt},
        {QStringLiteral("0x1f"), true, 31},
        {QStringLiteral("x1F"), true, 31},
        {QStringLiteral("1fh"), true, 31},
        {QStringLiteral("0x1fh"), true, 31},
        {QStringLiteral("0xx1f"), true, 31},
        {QStringLiteral("0X1f"), true, std::nullopt},
        {QStringLiteral("X1f"), true, std::nullopt},
        {QStringLiteral("1fH"), true, std::nullopt},
        {QStringLiteral("h"), true, std::nullopt},
        {QStringLiteral("0x"), true, std::nullopt},
        {QStringLiteral("xh"), true, std::nullopt},
        {QStringLiteral("0x-1"), true, -1},
        {QStringLiteral("-0x1"), true, std::nullopt},
        {QStringLiteral("1f"), false, 31},
        {QStringLiteral("-ff"), false, -255},
        {QStringLiteral("+FF"), false, 255},
        {QStringLiteral("g1"), false, std::nullopt},
        {QStringLiteral(" 1"), false, std::nullopt},
        {QStringLiteral("1 "), false, std::nullopt},
        {QStringLiteral("--1"), false, std::nullopt},
        {QStringLiteral("-"), false, std::nullopt},
        {QString(), false, std::nullopt},
        {QStringLiteral("7fffffffffffffff"), false, INT64_MAX},
        {QStringLiteral("-8000000000000000"), false, INT64_MIN},
        {QStringLiteral("8000000000000000"), false, std::nullopt},
        {QStringLiteral("0x00000000000000000000ff"), true, 255},
        {QStringLiteral("\uFF11"), false, std::nullopt}, // full-width digit one
    };
    for (const auto& c : cases)
        EXPECT_EQ(hexValue(c.text, c.requireMarker), c.expected)
            << c.text.toStdString() << (c.requireMarker ? " (marker required)" : "");
}

TEST(StringConversions, DoubleValueParsesWholeCLocaleNumbers) {
    // A comma is read as a decimal point, so "3,5" gives 3.5 while "1,234.5" is refused like
    // "1.2.3". Any surrounding white space is refused. Exponents, a leading dot and hex floats are
    // accepted. Non-ASCII digits and an embedded NUL are refused, and overflow gives HUGE_VAL
    // rather than none.
    const struct {
        QString text;
        std::optional<double> expected;
    } cases[] = {
        {QStringLiteral("3,5"), 3.5},
        {QStringLiteral("3.5"), 3.5},
        {QStringLiteral(" 3.5"), std::nullopt},
        {QStringLiteral("\t3.5"), std::nullopt},
        {QStringLiteral("3.5 "), std::nullopt},
        {QStringLiteral("3.5\n"), std::nullopt},
        {QStringLiteral("1e3"), 1000.0},
        {QStringLiteral("-2.5E-1"), -0.25},
        {QStringLiteral("+2"), 2.0},
        {QStringLiteral(".5"), 0.5},
        {QStringLiteral("0x1p4"), 16.0},
        {QStringLiteral("1,234.5"), std::nullopt},
        {QStringLiteral("1.2.3"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("."), std::nullopt},
        {QStringLiteral("abc"), std::nullopt},
        {QStringLiteral("1e"), std::nullopt},
        {QStringLiteral("\u0663"), std::nullopt}, // Arabic-Indic digit three
        {QStringLiteral("1") + QChar(0) + QStringLiteral("2"), std::nullopt},
        {QStringLiteral("1e400"), HUGE_VAL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubleValue(c.text), c.expected) << c.text.toStdString();

    // Infinity and NaN spellings are accepted; NaN is checked with isnan because it never compares
    // equal.
    EXPECT_EQ(doubleValue(QStringLiteral("-inf")), -HUGE_VAL);
    EXPECT_EQ(doubleValue(QStringLiteral("Infinity")), HUGE_VAL);
    ASSERT_TRUE(doubleValue(QStringLiteral("nan")));
    EXPECT_TRUE(std::isnan(*doubleValue(QStringLiteral("nan"))));
}

TEST(StringConversions, FloatValueIsTheThirtyTwoBitForm) {
    EXPECT_EQ(floatValue(QStringLiteral("0,1")), 0.1f);
    // 16777217 is 2^24 + 1, which a 32-bit float cannot hold, so it rounds to 16777216. 1e39 is
    // past float range and becomes HUGE_VALF.
    EXPECT_EQ(floatValue(QStringLiteral("16777217")), 16777216.0f);
    EXPECT_EQ(floatValue(QStringLiteral("1e39")), HUGE_VALF);
    EXPECT_EQ(floatValue(QStringLiteral(" 1")), std::nullopt);
    EXPECT_EQ(floatValue(QStringLiteral("1f")), std::nullopt);
}

TEST(StringConversions, SubstringDoubleValueKeepsCommas) {
    const QString line = QStringLiteral("t=3,5;u=2.25");
    // mid(2, 3) is "3,5". Unlike the QString form, the QStringView form leaves the comma as it is
    // and refuses it. mid(8) is "2.25", and mid(7) starts with '=' and is refused.
    EXPECT_EQ(doubleValue(QStringView(line).mid(2, 3)), std::nullopt);
    EXPECT_EQ(doubleValue(QStringView(line).mid(8)), 2.25);
    EXPECT_EQ(doubleValue(QStringView(line).mid(7)), std::nullopt);
    EXPECT_EQ(doubleValue(QStringView()), std::nullopt);
}

namespace {

// Renders an optional integer as decimal text, or "none", so results of every width can be checked
// against one string table. Signed and unsigned values are widened separately, so each keeps its
// sign and full range in to_string.
template <typename T>
std::string described(const std::optional<T>& value) {
    if (!value)
        return "none";
    if constexpr (std::is_signed_v<T>)
        return std::to_string(static_cast<long long>(*value));
    else
        return std::to_string(static_cast<unsigned long long>(*value));
}

// Turns a parser, given as a template argument, into a callable of one common type, so parsers
// with different result types fit in one map.
template <auto Parse>
std::function<std::string(const QString&)> member() {
    return [](const QString& text) {
        return described(Parse(text));
    };
}

} // namespace

TEST(StringConversions, DecimalIntegerFamilyStaysInsideEachType) {
    // Each parser has QString and QStringView overloads, so the static_casts pick one. The two
    // substring entries take the view form, and uintValue and intValue resolve to 64-bit results.
    const std::map<std::string, std::function<std::string(const QString&)>> members = {
        {"uint8", member<static_cast<std::optional<std::uint8_t> (*)(const QString&)>(uint8Value)>()},
        {"uint16", member<static_cast<std::optional<std::uint16_t> (*)(const QString&)>(uint16Value)>()},
        {"uint32", member<static_cast<std::optional<std::uint32_t> (*)(const QString&)>(uint32Value)>()},
        {"uint64", member<static_cast<std::optional<std::uint64_t> (*)(const QString&)>(uint64Value)>()},
        {"uint", member<static_cast<std::optional<std::uint64_t> (*)(const QString&)>(uintValue)>()},
        {"int8", member<static_cast<std::optional<std::int8_t> (*)(const QString&)>(int8Value)>()},
        {"int16", member<static_cast<std::optional<std::int16_t> (*)(const QString&)>(int16Value)>()},
        {"int32", member<static_cast<std::optional<std::int32_t> (*)(const QString&)>(int32Value)>()},
        {"int64", member<static_cast<std::optional<std::int64_t> (*)(const QString&)>(int64Value)>()},
        {"int", member<static_cast<std::optional<std::int64_t> (*)(const QString&)>(intValue)>()},
        {"substring uint32",
         member<static_cast<std::optional<std::uint32_t> (*)(QStringView)>(uint32Value)>()},
        {"substring int32", member<static_cast<std::optional<std::int32_t> (*)(QStringView)>(int32Value)>()},
    };
    // A minus sign on an unsigned type is accepted only for zero, and leading zeros are accepted.
    // Every value one past a type's range, in either direction, is refused rather than wrapped.
    const struct {
        const char* member;
        QString text;
        const char* expected;
    } cases[] = {
        {"uint8", QStringLiteral("255"), "255"},
        {"uint8", QStringLiteral("256"), "none"},
        {"uint8", QStringLiteral("+7"), "7"},
        {"uint8", QStringLiteral("-0"), "0"},
        {"uint8", QStringLiteral("-000"), "0"},
        {"uint8", QStringLiteral("-1"), "none"},
        {"uint8", QStringLiteral(" 7"), "none"},
        {"uint8", QStringLiteral("7 "), "none"},
        {"uint8", QStringLiteral("007"), "7"},
        {"uint8", QStringLiteral("2550"), "none"},
        {"uint16", QStringLiteral("65535"), "65535"},
        {"uint16", QStringLiteral("65536"), "none"},
        {"uint32", QStringLiteral("4294967295"), "4294967295"},
        {"uint32", QStringLiteral("4294967296"), "none"},
        {"uint64", QStringLiteral("18446744073709551615"), "18446744073709551615"},
        {"uint64", QStringLiteral("18446744073709551616"), "none"},
        {"uint64", QStringLiteral("-18446744073709551615"), "none"},
        {"uint", QStringLiteral("18446744073709551615"), "18446744073709551615"},
        {"uint", QStringLiteral("18446744073709551616"), "none"},
        {"int8", QStringLiteral("-128"), "-128"},
        {"int8", QStringLiteral("127"), "127"},
        {"int8", QStringLiteral("128"), "none"},
        {"int8", QStringLiteral("-129"), "none"},
        {"int16", QStringLiteral("-32768"), "-32768"},
        {"int16", QStringLiteral("32768"), "none"},
        {"int32", QStringLiteral("2147483647"), "2147483647"},
        {"int32", QStringLiteral("2147483648"), "none"},
        {"int32", QStringLiteral("-2147483648"), "-2147483648"},
        {"int32", QStringLiteral("-2147483649"), "none"},
        {"int64", QStringLiteral("-9223372036854775808"), "-9223372036854775808"},
        {"int64", QStringLiteral("9223372036854775808"), "none"},
        {"int", QStringLiteral("9223372036854775807"), "9223372036854775807"},
        {"int", QStringLiteral("-9223372036854775809"), "none"},
        // Nothing but one sign and digits.
        {"int32", QString(), "none"},
        {"int32", QStringLiteral("+"), "none"},
        {"int32", QStringLiteral("-"), "none"},
        {"int32", QStringLiteral("+-1"), "none"},
        {"int32", QStringLiteral("--1"), "none"},
        {"int32", QStringLiteral("1_000"), "none"},
        {"int32", QStringLiteral("1,000"), "none"},
        {"int32", QStringLiteral("1.0"), "none"},
        {"int32", QStringLiteral("12\n"), "none"},
        {"int32", QStringLiteral("0x10"), "none"},
        {"int32", QStringLiteral("\u0663"), "none"},
        {"int32", QStringLiteral("\uFF11"), "none"},
        {"int32", QStringLiteral("1") + QChar(0), "none"},
        {"substring uint32", QString(), "none"},
        {"substring uint32", QStringLiteral("4294967295"), "4294967295"},
        {"substring uint32", QStringLiteral("-0"), "0"},
        {"substring int32", QString(), "none"},
        {"substring int32", QStringLiteral("-2147483648"), "-2147483648"},
        {"substring int32", QStringLiteral("2147483648"), "none"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(members.at(c.member)(c.text), c.expected)
            << c.member << " of \"" << c.text.toStdString() << '"';
}

TEST(StringConversions, SubstringIntegersReadPartsOfALine) {
    // pgrep prints one process id per line.
    const QString output = QStringLiteral("4711\n815\n");
    // The trailing newline leaves an empty third piece, which gives none, as does an empty view
    // cut from the middle.
    const auto lines = QStringView(output).split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(int32Value(lines[0]), 4711);
    EXPECT_EQ(uint32Value(lines[1]), 815u);
    EXPECT_EQ(int32Value(lines[2]), std::nullopt);
    EXPECT_EQ(int32Value(QStringView(output).mid(2, 0)), std::nullopt);
}

TEST(StringConversions, HugeOrOddTextIsRefusedWithoutHarm) {
    // Five million digits are past every length limit for paths and URLs, and int64Value and
    // hexValue give none. Five million zeros still read as 0 for uint8, and doubleValue gives
    // HUGE_VAL as for any overflow.
    const QString huge = repeated(QStringLiteral("9"), 5'000'000);
    EXPECT_EQ(filePath(huge), std::nullopt);
    EXPECT_EQ(url(QStringLiteral("a:") + huge), std::nullopt);
    EXPECT_EQ(fileURL(huge), std::nullopt);
    EXPECT_EQ(int64Value(huge), std::nullopt);
    EXPECT_EQ(uint8Value(repeated(QStringLiteral("0"), 5'000'000)), 0);
    EXPECT_EQ(hexValue(huge, false), std::nullopt);
    EXPECT_EQ(doubleValue(huge), HUGE_VAL);

    // A lone surrogate is no character of any script, and must not trip the parsers.
    QString lone = QStringLiteral("/tmp/");
    // With a lone high surrogate appended, filePath still accepts the path and the number parsers
    // refuse it; url's result is not checked, only that the call returns.
    lone.append(QChar(0xD800));
    EXPECT_TRUE(filePath(lone));
    url(lone + u':');
    EXPECT_EQ(int32Value(lone), std::nullopt);
    EXPECT_EQ(doubleValue(lone), std::nullopt);
}
