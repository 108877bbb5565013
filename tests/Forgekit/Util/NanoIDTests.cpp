/*
 * Checks ID generation from named character sets: how large each set is and how sets combine, that
 * every ID uses only its set's characters, and that a zero, negative or empty-set request gives an
 * empty string. It also checks the lengths of random text. The random-text alphabet is shared
 * static state, so the test that changes it puts it back.
 */
#include "Forgekit/Util/NanoID.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace forgekit;

TEST(NanoID, AlphabetsHoldTheirCharacters) {
    EXPECT_EQ(toString(NanoIDAlphabet::urlSafe).size(), 64);
    EXPECT_EQ(toString(NanoIDAlphabet::symbols).size(), 33);
    EXPECT_EQ(toString(NanoIDAlphabet::all).size(), 95);
    // Symbols sit at the tail of all, so the first 95 - 33 = 62 characters of all come from the
    // other sets.
    EXPECT_TRUE(toString(NanoIDAlphabet::all).endsWith(toString(NanoIDAlphabet::symbols)));
    EXPECT_FALSE(toString(NanoIDAlphabet::urlSafe).contains(QLatin1Char('-')));
}

TEST(NanoID, GeneratesFromTheAlphabet) {
    const QString urlSafe = toString(NanoIDAlphabet::urlSafe);
    QSet<QString> seen;
    for (int i = 0; i < 200; ++i) {
        const QString id = NanoID::generateDefault();
        ASSERT_EQ(id.size(), 21);
        for (const QChar c : id)
            ASSERT_TRUE(urlSafe.contains(c)) << id.toStdString();
        seen.insert(id);
    }
    // There are 64^21 possible IDs, so a collision among 200 draws is vanishingly unlikely and all
    // 200 must be distinct.
    EXPECT_EQ(seen.size(), 200);

    EXPECT_EQ(NanoID::generate(0), QString());
    EXPECT_EQ(NanoID::generate(-3), QString());
    EXPECT_EQ(NanoID::generate(std::vector<NanoIDAlphabet>{}, 5), QString());
    EXPECT_EQ(NanoID::generate(7).size(), 7);

    const NanoID digits({NanoIDAlphabet::numbers}, 6);
    const QString number = digits.generate();
    ASSERT_EQ(number.size(), 6);
    for (const QChar c : number)
        EXPECT_TRUE(c.isDigit());
    // Sets are concatenated without removing repeats: numbers given twice yields 20 characters,
    // ten per copy.
    EXPECT_EQ(NanoID({NanoIDAlphabet::numbers, NanoIDAlphabet::numbers}, 1).alphabet().size(), 20);
}

TEST(NanoID, EverySymbolIsOneCharacter) {
    const NanoID symbols({NanoIDAlphabet::symbols}, 1);
    QSet<QString> seen;
    // Draws one-character IDs until all 33 symbols have appeared, with a cap of 2000 tries. Each
    // must be one QChar, including the two non-ASCII ones checked below.
    for (int i = 0; i < 2000 && seen.size() < 33; ++i)
        seen.insert(symbols.generate());
    EXPECT_EQ(seen.size(), 33);
    EXPECT_TRUE(seen.contains(QStringLiteral("\u00A7")));
    EXPECT_TRUE(seen.contains(QStringLiteral("\u00B1")));
}

TEST(NanoID, RandomTextLengths) {
    for (int i = 0; i < 50; ++i) {
        // A requested length of 13 comes out between 10 and 12 characters. At 10 and below, the
        // length is exactly what was asked.
        const qsizetype length = NanoID::randomText(13).size();
        EXPECT_GE(length, 10);
        EXPECT_LE(length, 12);
    }
    EXPECT_EQ(NanoID::randomText(10).size(), 10);
    EXPECT_EQ(NanoID::randomText(4).size(), 4);
    EXPECT_EQ(NanoID::randomText(0), QString());

    NanoID::setRandomTextAlphabet({NanoIDAlphabet::lowercasedLatinLetters});
    const QString text = NanoID::randomText(9);
    // The alphabet is set back before the checks, so later tests see all again even if a check
    // below fails.
    NanoID::setRandomTextAlphabet({NanoIDAlphabet::all});
    for (const QChar c : text)
        EXPECT_TRUE(c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}
