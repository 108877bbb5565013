/*
 * Tests text helpers that measure, index and cut text in user-perceived characters rather than
 * UTF-16 units. It also covers safeFilename's fixed replacement set, JSON encoding and decoding
 * that give std::nullopt instead of a changed or wrong-kind value, and setting/removing, which
 * return altered copies of a map. The three sample strings are each a single character spanning
 * several units, which the counting, indexing and substring tests rely on.
 */
#include "Forgekit/Extensions/SafeFilename.h"
#include "Forgekit/Extensions/TextHelpers.h"
#include "TestSupport.h"

#include <QHash>
#include <QMap>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <ostream>
#include <unordered_map>

// Readable failure messages.

using namespace forgekit;

namespace {
// One character each: "e" + combining acute, a family emoji joined by zero-width joiners, a flag.
const QString decomposedE = QStringLiteral("e\u0301");
// Five code points in eight UTF-16 units.
const QString family = QStringLiteral("\U0001F469\u200D\U0001F469\u200D\U0001F467");
// Two regional indicator symbols, four UTF-16 units, forming one flag.
const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
} // namespace

TEST(TextHelpers, CharacterCountCountsUserPerceivedCharacters) {
    EXPECT_EQ(characterCount(QString()), 0);
    EXPECT_EQ(characterCount(QStringLiteral("abc")), 3);
    // The accented e, the family, the flag and "\r\n" are four characters, since CR LF counts as
    // one.
    EXPECT_EQ(characterCount(decomposedE + family + flag + QStringLiteral("\r\n")), 4);
    // Regional indicators pair up from the start of their run, whatever came before.
    const QString letterD = QStringLiteral("\U0001F1E9");
    // Whatever comes first, two flags add two characters. A flag plus a lone indicator adds two,
    // since the third indicator has no partner. A lone indicator then an accented e adds two, and
    // an accent after a flag attaches to it, adding one.
    for (const auto& before : {QString(), QStringLiteral("a"), family, QStringLiteral("\U0001F600")}) {
        EXPECT_EQ(characterCount(before + flag + flag), characterCount(before) + 2);
        EXPECT_EQ(characterCount(before + flag + letterD), characterCount(before) + 2);
        EXPECT_EQ(characterCount(before + letterD + decomposedE), characterCount(before) + 2);
        EXPECT_EQ(characterCount(before + flag + QStringLiteral("\u0301")), characterCount(before) + 1);
    }

    // Three decomposed e's are six UTF-16 units but only three characters, so they are not more
    // than 3.
    EXPECT_FALSE(hasMoreCharactersThan(decomposedE.repeated(3), 3));
    EXPECT_TRUE(hasMoreCharactersThan(decomposedE.repeated(4), 3));
    EXPECT_FALSE(hasMoreCharactersThan(QString(), 0));
    EXPECT_TRUE(hasMoreCharactersThan(QStringLiteral("a"), 0));
}

TEST(TextHelpers, CharacterAtClampsPositionsAtBothEnds) {
    // Positions past the end clamp to the last character. Negative positions count back from the
    // end, with -1 the last, and clamp to the first. Both qint64 extremes stay inside the text.
    const struct {
        qint64 position;
        const char* expected;
    } cases[] = {
        {0, "a"},
        {1, "b"},
        {2, "c"},
        {99, "c"},
        {-1, "c"},
        {-2, "b"},
        {-3, "a"},
        {-99, "a"},
        {std::numeric_limits<qint64>::max(), "c"},
        {std::numeric_limits<qint64>::min(), "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(characterAt(QStringLiteral("abc"), c.position), QString::fromUtf8(c.expected))
            << "position " << c.position;

    const QString mixed = decomposedE + family + flag;
    EXPECT_EQ(characterAt(mixed, 0), decomposedE);
    EXPECT_EQ(characterAt(mixed, 1), family);
    EXPECT_EQ(characterAt(mixed, -1), flag);
    // The four indicators in mixed + flag pair into two whole flags, so index 2 is a complete flag
    // rather than half of one.
    EXPECT_EQ(characterAt(mixed + flag, 2), flag);
    EXPECT_EQ(characterAt(QStringLiteral("x"), 5), QStringLiteral("x"));
    EXPECT_EQ(characterAt(QStringLiteral("x"), -5), QStringLiteral("x"));
    // Empty text gives an empty string for any position.
    EXPECT_EQ(characterAt(QString(), 0), QString());
    EXPECT_EQ(characterAt(QString(), -1), QString());
}

TEST(TextHelpers, SubstringTakesTheFirstToCharactersThenTheirLastToMinusFrom) {
    const qint64 big = std::numeric_limits<qint64>::max();
    // ("hello", 3, 10) takes the first 10 characters, clamped to all five, then the last 10-3=7,
    // again all of them, so the result is "hello" rather than "lo". For (1, 3), the first three
    // are "hel" and the last two are "el".
    const struct {
        QString text;
        qint64 from;
        qint64 to;
        QString expected;
    } cases[] = {
        {QStringLiteral("hello"), 1, 3, QStringLiteral("el")},
        {QStringLiteral("hello"), 3, 10, QStringLiteral("hello")},
        {QStringLiteral("hello"), 0, 5, QStringLiteral("hello")},
        {QStringLiteral("hello"), 4, 5, QStringLiteral("o")},
        {QStringLiteral("hello"), 2, 2, QString()},
        {QStringLiteral("hello"), 0, big, QStringLiteral("hello")},
        {QStringLiteral("hello"), big, big, QString()},
        {decomposedE + family + flag, 1, 2, family},
        {decomposedE + family + flag, 0, 2, decomposedE + family},
        // Outside 0 <= from <= to, and empty text: empty, never a read outside the text.
        {QStringLiteral("hello"), 3, 1, QString()},
        {QStringLiteral("hello"), -1, 3, QString()},
        {QStringLiteral("hello"), std::numeric_limits<qint64>::min(), big, QString()},
        {QStringLiteral("hello"), 0, -1, QString()},
        {QString(), 0, 0, QString()},
        {QString(), 0, 3, QString()},
        {QString(), 2, 3, QString()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(substring(c.text, c.from, c.to), c.expected)
            << c.text.toStdString() << " " << c.from << ".." << c.to;
}

TEST(TextHelpers, SafeFilenameReplacesExactlyTheUnsafeAsciiCharacters) {
    EXPECT_EQ(safeFilename(QStringLiteral("a/b:c*d?e")), QStringLiteral("a_b_c_d?e"));
    EXPECT_EQ(safeFilename(QStringLiteral("x\ny\tz\rw")), QStringLiteral("x_y_z\rw"));
    for (const auto& same : {QString(), QStringLiteral("plain name.txt"), QStringLiteral("a\\b c"),
                             QStringLiteral("Zürich ✓ \U0001F469\u200D\U0001F467")})
        EXPECT_EQ(safeFilename(same), same) << same.toStdString();

    // Across all of ASCII, exactly two groups become '_': the control characters other than
    // carriage return, and the sixteen characters in unsafe. Backslash, space, '?' and non-ASCII
    // text pass through unchanged.
    const QString unsafe = QStringLiteral("/:{}<>*|$#&^;'\"`");
    for (char16_t c = 0; c < 0x80; ++c) {
        const QString one(QChar{c});
        const bool replaced = (c < 0x20 && c != 0x0D) || unsafe.contains(QChar{c});
        EXPECT_EQ(safeFilename(one), replaced ? QStringLiteral("_") : one) << "character " << int(c);
    }
}

TEST(TextHelpers, JsonStringsAreCompactOrIndented) {
    const QJsonObject object{{QStringLiteral("name"), QStringLiteral("a \"b\"")},
                             {QStringLiteral("list"), QJsonArray{1, 2.5, true, QJsonValue()}}};
    // Compact output has no spaces, and object keys come out sorted, so "list" precedes "name".
    EXPECT_EQ(jsonString(object), QStringLiteral(R"({"list":[1,2.5,true,null],"name":"a \"b\""})"));
    EXPECT_EQ(jsonString(QJsonDocument(object)), jsonString(object));

    const auto pretty = prettyJSONString(object);
    ASSERT_TRUE(pretty);
    EXPECT_TRUE(pretty->contains(u'\n'));
    // Pretty output puts members on their own lines, indented by four spaces.
    EXPECT_TRUE(pretty->contains(QStringLiteral("    \"name\": \"a \\\"b\\\"\"")));
    // Only the layout differs: both decode to the same value.
    EXPECT_EQ(decodeJSON<QJsonObject>(*pretty), object);

    // Lone values encode too.
    EXPECT_EQ(jsonString(QJsonValue(3)), QStringLiteral("3"));
    EXPECT_EQ(jsonString(QJsonValue(QStringLiteral("x"))), QStringLiteral("\"x\""));
    EXPECT_EQ(prettyJSONString(QJsonValue(false)), QStringLiteral("false"));
    EXPECT_EQ(jsonString(QJsonValue()), QStringLiteral("null"));
}

// Undefined, a null document, and NaN or infinity at any depth cannot be written as JSON, so
// encoding gives nullopt.
TEST(TextHelpers, JsonEncodingFailsRatherThanChangingTheValue) {
    EXPECT_EQ(jsonString(QJsonValue(QJsonValue::Undefined)), std::nullopt);
    EXPECT_EQ(jsonString(QJsonDocument()), std::nullopt);
    EXPECT_EQ(jsonString(QJsonValue(std::nan(""))), std::nullopt);
    EXPECT_EQ(prettyJSONString(QJsonArray{1, HUGE_VAL}), std::nullopt);
    EXPECT_EQ(jsonString(QJsonObject{{QStringLiteral("deep"), QJsonArray{QJsonArray{-HUGE_VAL}}}}),
              std::nullopt);
}

TEST(TextHelpers, DecodeJSONGivesTheAskedKindOrNone) {
    // White space around a top-level scalar is accepted, and scalars decode as plain values.
    EXPECT_EQ(decodeJSON(QStringLiteral(" 42 ")), QJsonValue(42));
    EXPECT_EQ(decodeJSON(QStringLiteral("\"s\"")), QJsonValue(QStringLiteral("s")));
    EXPECT_EQ(decodeJSON(QStringLiteral("null")), QJsonValue());
    EXPECT_EQ(decodeJSON<QJsonArray>(QStringLiteral("[1,[2]]")), (QJsonArray{1, QJsonArray{2}}));
    EXPECT_EQ(decodeJSON<QJsonObject>(QStringLiteral(R"({"a":{"b":"\u00e9"}})"))->value(QStringLiteral("a")),
              (QJsonObject{{QStringLiteral("b"), QStringLiteral("é")}}));
    EXPECT_TRUE(decodeJSON<QJsonDocument>(QStringLiteral("{}"))->isObject());

    // Refused inputs include empty or blank text, an unclosed brace, a trailing comma, two
    // top-level values, single-quoted keys, a truncated literal and trailing garbage. More than
    // 200000 nested brackets must also be refused.
    const QString malformed[] = {
        QString(),
        QStringLiteral("   "),
        QStringLiteral("{"),
        QStringLiteral("{\"a\":1,}"),
        QStringLiteral("[1] [2]"),
        QStringLiteral("1,2"),
        QStringLiteral("1],[2"),
        QStringLiteral("]"),
        QStringLiteral("{'a':1}"),
        QStringLiteral("nul"),
        QStringLiteral("[1]x"),
        QStringLiteral("[") + QString(200000, u'[') + QString(200000, u']') + QStringLiteral("]"),
    };
    for (const auto& text : malformed)
        EXPECT_EQ(decodeJSON(text), std::nullopt) << text.left(40).toStdString();

    // A kind other than the one asked for.
    EXPECT_EQ(decodeJSON<QJsonObject>(QStringLiteral("[1]")), std::nullopt);
    EXPECT_EQ(decodeJSON<QJsonArray>(QStringLiteral("{}")), std::nullopt);
    // A document must be an object or an array, so a lone number is refused when a QJsonDocument
    // is asked for.
    EXPECT_EQ(decodeJSON<QJsonDocument>(QStringLiteral("1")), std::nullopt);

    // Text that is not valid Unicode is not converted with replacements.
    QString lone = QStringLiteral("\"a");
    lone.append(QChar(0xDC00));
    lone.append(u'"');
    EXPECT_EQ(decodeJSON(lone), std::nullopt);
}

TEST(TextHelpers, DictionarySettingAndRemovingReturnChangedCopies) {
    const std::map<std::string, int> original{{"a", 1}, {"b", 2}};
    // setting overwrites or adds a key, and removing drops one and ignores a missing key. Both
    // return new maps and leave the original as it was, and this is checked for std::map, QMap,
    // QHash and std::unordered_map.
    EXPECT_EQ(setting(original, "a", 9), (std::map<std::string, int>{{"a", 9}, {"b", 2}}));
    EXPECT_EQ(setting(original, "c", 3), (std::map<std::string, int>{{"a", 1}, {"b", 2}, {"c", 3}}));
    EXPECT_EQ(removing(original, "a"), (std::map<std::string, int>{{"b", 2}}));
    EXPECT_EQ(removing(original, "zzz"), original);
    EXPECT_EQ(original, (std::map<std::string, int>{{"a", 1}, {"b", 2}}));

    const QMap<QString, int> qmap{{QStringLiteral("k"), 1}};
    EXPECT_EQ(setting(qmap, QStringLiteral("k"), 2).value(QStringLiteral("k")), 2);
    EXPECT_TRUE(removing(qmap, QStringLiteral("k")).isEmpty());
    EXPECT_EQ(qmap.value(QStringLiteral("k")), 1);

    const QHash<int, QString> hash{{1, QStringLiteral("one")}};
    EXPECT_EQ(setting(hash, 2, QStringLiteral("two")).size(), 2);
    EXPECT_TRUE(removing(hash, 1).isEmpty());
    EXPECT_EQ(hash.size(), 1);

    const std::unordered_map<int, int> unordered{{1, 1}};
    EXPECT_EQ(setting(unordered, 1, 5).at(1), 5);
    EXPECT_EQ(unordered.at(1), 1);
}
