/*
 * Checks the Hashids_ generator against fixed expectations: how large its separator, guard and
 * alphabet sets are for a salt, known encodings, round trips of number lists under several minimum
 * lengths, padding, and whitespace trimming on decode. It also checks the inputs the generator
 * refuses. Each test builds its own generator from a salt, an optional minimum length and an
 * optional alphabet, and then only calls encode, decode and the accessors, so the tests share no
 * state.
 */
#include "Forgekit/Util/Hashids.h"
#include "TestSupport.h"

#include <QString>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

using namespace forgekit;

using Numbers = std::vector<std::int64_t>;

TEST(Hashids, DefaultSetUp) {
    const Hashids_<> hashids(QStringLiteral("salt"));
    EXPECT_EQ(hashids.seps().size(), 14u);
    EXPECT_EQ(hashids.guards().size(), 4u);
    EXPECT_EQ(hashids.alphabet().size(), 44u);
    // A generator made from a salt alone has no minimum length.
    EXPECT_EQ(hashids.minHashLength(), 0u);
    // The three sets share no character.
    for (const char32_t c : hashids.alphabet()) {
        EXPECT_EQ(std::count(hashids.seps().begin(), hashids.seps().end(), c), 0);
        EXPECT_EQ(std::count(hashids.guards().begin(), hashids.guards().end(), c), 0);
    }
}

TEST(Hashids, PublishedExamples) {
    const Hashids_<> hashids(QStringLiteral("this is my salt"));
    EXPECT_EQ(hashids.encode(12345), QStringLiteral("NkK9"));
    EXPECT_EQ(hashids.encode(1, 2, 3), QStringLiteral("laHquq"));
    // The second constructor argument is the minimum length, so even the single number 1 comes out
    // exactly 8 characters long under this salt.
    EXPECT_EQ(Hashids_<>(QStringLiteral("this is my salt"), 8).encode(1), QStringLiteral("gB0NV05e"));
    EXPECT_EQ(hashids.decode(QStringLiteral("NkK9")), Numbers{12345});
}

TEST(Hashids, RoundTripsForEveryMinimumLength) {
    const std::vector<Numbers> lists{{0},       {1},       {43},        {44},
                                     {1, 2, 3}, {0, 0, 0}, {INT64_MAX}, {683, 94108, 123, 5}};
    // Lengths from 0 to 64 cover texts that need no padding and texts padded far past their
    // natural size, and every list must still decode back unchanged.
    for (const std::uint64_t minLength : {0u, 1u, 5u, 20u, 64u}) {
        const Hashids_<> hashids(QStringLiteral("pepper"), minLength);
        for (const Numbers& numbers : lists) {
            const QString text = hashids.encode(numbers);
            // The text may be longer than the minimum length but never shorter.
            EXPECT_GE(static_cast<std::uint64_t>(text.size()), minLength);
            EXPECT_EQ(hashids.decode(text), numbers) << text.toStdString() << " at " << minLength;
        }
    }
    // A custom alphabet, an empty salt and another unit type work the same way.
    const Hashids_<std::uint32_t> hex(QString(), 0, QStringLiteral("0123456789abcdef"));
    // The template argument changes the unit type, but numbers still go in and come out as lists
    // of int64.
    const QString text = hex.encode(Numbers{1234567, 89});
    EXPECT_EQ(hex.decode(text), (Numbers{1234567, 89}));
}

TEST(Hashids, LengthsAndTrimming) {
    const Hashids_<> plain(QStringLiteral("salt"));
    // Without a minimum length the text is only as long as the number needs: 43 takes 2 characters
    // here, while the padded generator stretches 7 to exactly 20.
    EXPECT_EQ(plain.encode(43).size(), 2);
    const Hashids_<> padded(QStringLiteral("salt"), 20);
    EXPECT_EQ(padded.encode(7).size(), 20);

    const QString text = plain.encode(5, 6);
    // Leading spaces and a trailing newline are trimmed before decoding, so they do not make the
    // text malformed.
    EXPECT_EQ(plain.decode(QStringLiteral("  ") + text + QStringLiteral("\n")), (Numbers{5, 6}));
}

TEST(Hashids, RefusesWhatItCannotEncodeOrDecode) {
    const Hashids_<> hashids(QStringLiteral("salt"));
    // An empty list, a negative number and a value past the signed 64-bit range each give an empty
    // string, never a partial encoding.
    EXPECT_EQ(hashids.encode(Numbers{}), QString());
    EXPECT_EQ(hashids.encode(1, -2), QString());
    EXPECT_EQ(hashids.encode(UINT64_MAX), QString());

    // Characters outside the generator's sets, and numbers beyond 64 bits, are malformed.
    EXPECT_EQ(hashids.decode(QStringLiteral("ab-c")), std::nullopt);
    EXPECT_EQ(hashids.decode(QStringLiteral("\U0001F600")), std::nullopt);
    const QChar digit(static_cast<char16_t>(hashids.alphabet()[0]));
    // One alphabet character followed by 200 more packs more digits than a 64-bit number holds, so
    // decode refuses it instead of wrapping.
    EXPECT_EQ(hashids.decode(digit + QString(200, digit)), std::nullopt);
    // Anything made of its characters decodes to something, including nothing at all.
    EXPECT_EQ(hashids.decode(QString()), Numbers{});
    EXPECT_TRUE(hashids.decode(QStringLiteral("abcd")).has_value());
    // Unlike the run of alphabet characters above, this long text must still yield a value, so
    // length alone is not grounds for refusal.
    const QString huge(100'000, QLatin1Char('c'));
    EXPECT_TRUE(hashids.decode(huge).has_value());

    // An alphabet too small to work with encodes and decodes nothing, without failing.
    for (const QString& alphabet :
         {QString(), QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("aaaa")}) {
        // Each of these alphabets leaves too few distinct characters; even with a minimum length
        // of 10, both directions give empty results.
        const Hashids_<> tiny(QStringLiteral("salt"), 10, alphabet);
        EXPECT_EQ(tiny.encode(1, 2), QString()) << alphabet.toStdString();
        EXPECT_EQ(tiny.decode(QStringLiteral("ab")), std::nullopt);
    }
}
