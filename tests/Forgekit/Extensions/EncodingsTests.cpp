/*
 * Tests the byte-to-text encodings of Encodings.h and the CharacterSet type. Hex, Base64 and
 * percent-encoding are checked on fixed bytes; utf8String must refuse malformed UTF-8, and
 * encodedString must choose a form for bytes that are not UTF-8. The CharacterSet tests check that
 * the bitmap form survives a round trip, that a range equals its code points inserted one by one,
 * and that the category sets match Qt over every code point.
 */
#include "Forgekit/Extensions/CharacterSet.h"
#include "Forgekit/Extensions/Encodings.h"

#include <QChar>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <utility>

using namespace forgekit;

namespace {
// Builds a QByteArray from byte literals through toData, so each test also exercises that
// conversion.
QByteArray bytes(std::initializer_list<std::uint8_t> list) {
    return toData(std::span<const std::uint8_t>(list.begin(), list.size()));
}
} // namespace

TEST(Encodings, HexForms) {
    const QByteArray data = bytes({0x0A, 0xFF});
    EXPECT_EQ(data, QByteArray("\x0a\xff", 2));
    EXPECT_EQ(hexString(data, true), QStringLiteral("0AFF"));
    EXPECT_EQ(hexString(data, false), QStringLiteral("0aff"));
    EXPECT_EQ(hexString(QByteArray(), true), QString());
    EXPECT_EQ(hexBytes(data), (QStringList{QStringLiteral("0a"), QStringLiteral("ff")}));
    EXPECT_TRUE(hexBytes(QByteArray()).isEmpty());
    EXPECT_EQ(hexString(data, ":"), QStringLiteral("0a:ff"));
    // With true the separator is percent-encoded too, so ':' becomes %3A.
    EXPECT_EQ(hexString(data, QStringLiteral(":"), true), QStringLiteral("0a%3Aff"));
    // The separator may hold non-ASCII text; it is inserted between the bytes as given.
    EXPECT_EQ(hexString(data, QStringLiteral(" \u00e9 ")), QStringLiteral(u"0a \u00e9 ff"));
}

TEST(Encodings, Base64AndPercentEncoding) {
    EXPECT_EQ(base64String(QByteArrayLiteral("abc")), QStringLiteral("YWJj"));
    // 0xFB 0xFF uses both '+' and '/' of the standard alphabet and needs one '='; with true, all
    // three of these are percent-encoded.
    EXPECT_EQ(base64String(bytes({0xFB, 0xFF})), QStringLiteral("+/8="));
    EXPECT_EQ(base64String(bytes({0xFB, 0xFF}), true), QStringLiteral("%2B%2F8%3D"));
    // 100 bytes make 34 groups of four characters, so 136 means no line break was added.
    EXPECT_EQ(base64String(QByteArray(100, 'x')).size(), 136); // no line breaks

    const struct {
        QString text;
        QString encoded;
    } cases[] = {
        {QStringLiteral("a b"), QStringLiteral("a%20b")},
        {QStringLiteral("A-Z_0.9~"), QStringLiteral("A%2DZ%5F0%2E9%7E")},
        // Letters, marks and digits of any script stay; other characters become their UTF-8 bytes.
        {QStringLiteral(u"\u00e9\u0301\u0663\u4e2d"), QStringLiteral(u"\u00e9\u0301\u0663\u4e2d")},
        {QStringLiteral(u"\u20ac"), QStringLiteral("%E2%82%AC")},
        {QStringLiteral(u"\U0001F600"), QStringLiteral("%F0%9F%98%80")},
        {QStringLiteral(u"\U0001D400"), QStringLiteral(u"\U0001D400")}, // a letter outside the BMP
        {QString(QChar(0xD800)) + QStringLiteral("/"), QString(QChar(0xD800)) + QStringLiteral("/")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(percentEncoded(c.text), c.encoded) << c.text.toStdString();
}

TEST(Encodings, Utf8WithByteFallback) {
    EXPECT_EQ(utf8String(QByteArrayLiteral("a b")), QStringLiteral("a b"));
    // A leading byte order mark is kept as U+FEFF, not stripped.
    EXPECT_EQ(utf8String(QByteArray("\xef\xbb\xbfx")), QStringLiteral(u"\ufeffx"));
    // Refused: a lone lead byte, an overlong form, an encoded surrogate, a value past U+10FFFF,
    // and a byte that never occurs in UTF-8.
    for (const char* invalid : {"\xe9", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "ab\xff"})
        EXPECT_EQ(utf8String(QByteArray(invalid)), std::nullopt) << invalid;

    const QByteArray text = QByteArrayLiteral("a b");
    const QByteArray latin = bytes({0xE9, 0x41});
    const QString sep = QStringLiteral("-");
    const struct {
        QByteArray data;
        bool hex, base64, percent;
        QString expected;
    } cases[] = {
        {text, false, false, false, QStringLiteral("a b")}, // valid UTF-8: the separator is not used
        {text, false, false, true, QStringLiteral("a%20b")},
        {latin, false, false, false, QStringLiteral(u"\u00e9-A")},
        {latin, false, false, true, QStringLiteral(u"\u00e9%2DA")},
        {latin, true, false, false, QStringLiteral("e9-41")},
        {latin, true, true, false, QStringLiteral("6UE=")}, // Base64 wins over hex
        {QByteArray(), false, false, false, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(encodedString(c.data, c.hex, c.base64, c.percent, sep), c.expected)
            << c.data.toHex().data();
    // A single byte has nothing to join, so no separator appears.
    EXPECT_EQ(encodedString(bytes({0xE9}), false, false, false, sep), QStringLiteral(u"\u00e9"));
    // percentEncodedString gives the same result as encodedString with only percent set.
    EXPECT_EQ(percentEncodedString(latin, sep), QStringLiteral(u"\u00e9%2DA"));
}

TEST(CharacterSet, BitmapRepresentationAndScalarValues) {
    CharacterSet set{U'a', U'\u00e9', U'\U0001F600', U'\U0010FFFF', 0xD800};
    const QByteArray bitmap = set.bitmapRepresentation();
    // The BMP block, then plane 1 and plane 16, each behind its plane number.
    ASSERT_EQ(bitmap.size(), 3 * 8192 + 2);
    // Plane 1's number comes right after the 8192-byte BMP block, and plane 16's number follows
    // plane 1's number and its block, at 2 * 8192 + 1.
    EXPECT_EQ(bitmap.at(8192), char(1));
    EXPECT_EQ(bitmap.at(2 * 8192 + 1), char(16));
    // Each bit stands for one code point: 'a' is 97, so it is bit 1 of byte 12.
    EXPECT_EQ(bitmap.at('a' / 8), char(1 << ('a' % 8)));
    EXPECT_EQ(CharacterSet::fromBitmapRepresentation(bitmap), set);

    // Scalar values come in ascending order, so the surrogate 0xD800 falls between é and plane 1.
    EXPECT_EQ(set.scalarValues(),
              (std::vector<char32_t>{U'a', U'\u00e9', 0xD800, U'\U0001F600', U'\U0010FFFF'}));
    // Surrogate code points are members but have no character.
    EXPECT_EQ(set.characters(), (QStringList{QStringLiteral("a"), QStringLiteral(u"\u00e9"),
                                             QStringLiteral(u"\U0001F600"), QStringLiteral(u"\U0010FFFF")}));
    EXPECT_TRUE(CharacterSet().scalarValues().empty());
    // An empty set still writes the whole BMP block and no plane.
    EXPECT_EQ(CharacterSet().bitmapRepresentation().size(), 8192);
    // The range covers the whole surrogate block, but characters gives only its two ends.
    EXPECT_TRUE(CharacterSet::fromRange(0xD7FF, 0xE000).characters() ==
                (QStringList{QString(QChar(0xD7FF)), QString(QChar(0xE000))}));
    // 0x110000 lies past the last code point and is not kept.
    EXPECT_FALSE(CharacterSet{0x110000}.contains(0x110000));
}

// A range is whole and nothing beyond it, at any bit of a byte and across planes.
TEST(CharacterSet, RangesEqualTheirCodePointsOneByOne) {
    // The ranges test bounds within a byte and across bytes, a range crossing from the BMP into
    // plane 1, whole planes, a range running past the last code point, a reversed range and a
    // range wholly past the end.
    const std::pair<char32_t, char32_t> ranges[] = {
        {0, 0},
        {5, 12},
        {7, 8},
        {16, 31},
        {0xFFF9, 0x10007},
        {0x1FFFF, 0x30000},
        {0x10FFF0, 0x11000F},
        {3, 2},
        {0x110000, 0x110005},
    };
    for (const auto& [first, last] : ranges) {
        CharacterSet expected;
        // For the reversed pair {3, 2} the loop adds nothing, so fromRange must give an empty set.
        for (char32_t c = first; c <= last; ++c)
            expected.insert(c);
        EXPECT_TRUE(CharacterSet::fromRange(first, last) == expected)
            << std::hex << unsigned(first) << "-" << unsigned(last);
    }
}

// The sets of general categories hold exactly the code points that Qt puts in those categories.
TEST(CharacterSet, CategorySetsEqualQtsCategoriesOverEveryCodePoint) {
    // Takes categories between two QChar::Category values inclusive; the alphanumerics case relies
    // on marks and numbers, and letters, each being contiguous in that enumeration.
    const auto inRange = [](QChar::Category c, QChar::Category low, QChar::Category high) {
        return c >= low && c <= high;
    };
    const struct {
        const char* name;
        const CharacterSet& set;
        std::function<bool(QChar::Category)> wanted;
    } cases[] = {
        {"decimal digits", CharacterSet::decimalDigits(),
         [](QChar::Category c) {
             return c == QChar::Number_DecimalDigit;
         }},
        {"lower-case letters", CharacterSet::lowercaseLetters(),
         [](QChar::Category c) {
             return c == QChar::Letter_Lowercase;
         }},
        {"alphanumerics", CharacterSet::alphanumerics(),
         [&](QChar::Category c) {
             return inRange(c, QChar::Mark_NonSpacing, QChar::Number_Other) ||
                    inRange(c, QChar::Letter_Uppercase, QChar::Letter_Other);
         }},
    };
    for (const auto& [name, set, wanted] : cases) {
        std::optional<unsigned> firstDifference;
        // The scan stops at the first code point where the set and Qt differ, so a failure reports
        // one value.
        for (char32_t c = 0; c <= CharacterSet::maxCodePoint && !firstDifference; ++c) {
            if (set.contains(c) != wanted(QChar::category(c)))
                firstDifference = c;
        }
        // gtest streams the message only on failure, so firstDifference is dereferenced only when
        // it holds a value.
        EXPECT_EQ(firstDifference, std::nullopt) << name << " differ at U+" << std::hex << *firstDifference;
    }
}

TEST(CharacterSet, DecimalDigitsOfEveryScript) {
    const QStringList digits = CharacterSet::decimalDigits().characters();
    ASSERT_GT(digits.size(), 10);
    // Characters come in code point order, so the first ten are the ASCII digits; splitting on an
    // empty string with SkipEmptyParts yields one string per digit.
    EXPECT_EQ(digits.mid(0, 10), QStringLiteral("0123456789").split(QString(), Qt::SkipEmptyParts));
    EXPECT_TRUE(digits.contains(QStringLiteral(u"\u0663")));     // Arabic-Indic three
    EXPECT_TRUE(digits.contains(QStringLiteral(u"\U0001D7CE"))); // mathematical bold zero, plane 1
    EXPECT_TRUE(CharacterSet::lowercaseLetters().contains(U'\u00e9'));
    EXPECT_FALSE(CharacterSet::lowercaseLetters().contains(U'A'));
    // The combining acute accent is a mark, and marks count as alphanumerics.
    EXPECT_TRUE(CharacterSet::alphanumerics().contains(U'\u0301'));
    EXPECT_FALSE(CharacterSet::alphanumerics().contains(U'-'));
    // Each character is taken once, and a character outside the BMP counts as a single member.
    EXPECT_EQ(CharacterSet::fromCharacters(QStringLiteral(u"ba\U0001F600a")),
              (CharacterSet{U'a', U'b', U'\U0001F600'}));
}
