/*
 * Checks forgekit's number helpers: fixed-decimal formatting with padding and an optional
 * separator, a cache of formatters keyed by their settings, rounding to a count of decimals,
 * percent, hex and byte texts, a modulo that is never negative, and checked conversions between
 * floating, integer and wrapped number types. Each table-driven test walks an array of cases and
 * streams the inputs on failure, so the failing row can be told apart. Tests that produce text
 * hold an EnglishLocale for their whole body, because the formatters they reach keep the locale
 * current when they were made.
 */
#include "Forgekit/Extensions/NumberFormatting.h"

#include <gtest/gtest.h>
#include <limits>

using namespace forgekit;

namespace {
// Non-finite inputs shared by the tables. NaN never equals itself, so NaN results are checked with
// std::isnan or against nullopt, not with EXPECT_EQ.
const double infinity = std::numeric_limits<double>::infinity();
const double notANumber = std::numeric_limits<double>::quiet_NaN();

// Formatters keep the locale that was current when they were made, so every test formats in one locale.
struct EnglishLocale {
    // Default-constructed before the constructor body runs, so it captures the default locale in
    // force when the guard is made, and the destructor puts exactly that one back.
    QLocale saved;
    EnglishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~EnglishLocale() { QLocale::setDefault(saved); }
};
} // namespace

// Each row gives value, decimals, padding and an optional decimal separator. Padding is a minimum
// count of integer digits that leaves the sign out, as -5.5 with padding 3 giving "-005.5" shows.
TEST(NumberFormatting, FormattedStrings) {
    EnglishLocale english;
    // An optional rather than a plain string, so rows can put it in the same field as
    // std::nullopt.
    const std::optional<QString> comma = QStringLiteral(",");
    const struct {
        double value;
        int decimals, padding;
        std::optional<QString> separator;
        const char* expected;
    } cases[] = {
        {3.14159, 2, 0, std::nullopt, "3.14"},
        {3.14159, 2, 0, comma, "3,14"},
        {3.14159, 0, 0, comma, "3"}, // no fraction digits, so no separator to replace
        {5, 2, 0, std::nullopt, "5.00"},
        {5, 0, 3, std::nullopt, "005"},
        {-5.5, 1, 3, std::nullopt, "-005.5"},
        {1234567.891, 1, 0, std::nullopt, "1234567.9"}, // no group separators
        {2.5, 0, 0, std::nullopt, "2"},                 // halves to even, as the platform formatter
        {3.5, 0, 0, std::nullopt, "4"},
        {2.675, 2, 0, std::nullopt, "2.68"}, // rounded on the decimal form, not the binary one
        {-0.4, 0, 0, std::nullopt, "0"},
        {1e20, 0, 0, std::nullopt, "100000000000000000000"},
        {infinity, 2, 0, std::nullopt, "inf"}, // the C fallback
        {-infinity, 0, 0, std::nullopt, "-inf"},
        {notANumber, 1, 0, std::nullopt, "nan"},
    };
    for (const auto& c : cases) {
        // Both counts are narrowed to uint8_t here, which is the type formattedString takes them
        // as.
        EXPECT_EQ(formattedString(c.value, std::uint8_t(c.decimals), std::uint8_t(c.padding), c.separator),
                  QLatin1String(c.expected))
            << c.value << " " << c.decimals << " " << c.padding;
    }
    // The double nearest 0.1f is 0.100000001490116…, which at nine places would read 0.100000001.
    // The float overload gives 0.100000000 instead.
    EXPECT_EQ(formattedString(0.1f, 9), QStringLiteral("0.100000000")); // the float's value, not its double
    // The largest double has 309 integer digits. With no decimals and no padding nothing else is
    // added, so the whole value is printed with no exponent form.
    EXPECT_EQ(formattedString(std::numeric_limits<double>::max(), 0).size(), 309);
}

// The settings are passed positionally: decimals, padding, then two optional strings, of which the
// fourth is shown to be decimalSeparator. Changing either string yields a distinct formatter.
TEST(NumberFormatting, FormattersAreCachedPerSettings) {
    EnglishLocale english;
    const auto a = cachedNumberFormatter({2, 0, std::nullopt, std::nullopt});
    const auto b = cachedNumberFormatter({2, 0, std::nullopt, std::nullopt});
    const auto c = cachedNumberFormatter({2, 0, std::nullopt, QStringLiteral(",")});
    const auto d = cachedNumberFormatter({2, 0, QStringLiteral("x"), std::nullopt});
    // Equal settings give handles that compare equal, so the second call returns the cached
    // formatter rather than a new one.
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
    EXPECT_NE(a, d);
    EXPECT_EQ(c->settings().decimalSeparator, QStringLiteral(","));
}

// rounded takes its decimals as int16_t, and a negative count rounds to tens, hundreds and so on.
// For example, 1250 at -2 is 12.5 hundreds, which goes away from zero to 13, giving 1300.
TEST(NumberFormatting, RoundedToDecimalsHalvesAwayFromZero) {
    const struct {
        double value;
        int decimals;
        double expected;
    } cases[] = {
        {2.375, 2, 2.38},
        {-2.375, 2, -2.38},
        {1234.5, -2, 1200},
        {1250, -2, 1300},
        {2.5, 0, 3},
        {1.005, 2, 1.01}, // its shortest form is 1.005, although the double lies below it
        {0.000123456, 5, 0.00012},
        {9.995, 2, 10},
        {123.456, 10, 123.456},
        {4, -1, 0},
        {5, -1, 10},
        {0.4, -300, 0},
        {1.7976931348623157e308, -308, infinity}, // rounds to 2e308, past the double range
        {1e-320, 400, 1e-320},
        {123.0, std::numeric_limits<std::int16_t>::min(), 0},
        {123.0, std::numeric_limits<std::int16_t>::max(), 123},
    };
    // Comparisons are exact. Extreme counts are clamped in effect: -300 decimals on 0.4 and the
    // int16 minimum on 123 give 0, while the int16 maximum and 400 decimals return the input
    // unchanged, even the subnormal 1e-320.
    for (const auto& c : cases)
        EXPECT_EQ(rounded(c.value, std::int16_t(c.decimals)), c.expected) << c.value << " at " << c.decimals;
    // The float overload returns a double. 0.15 to one decimal is an exact half in its shortest
    // form, so it goes away from zero to 0.2.
    EXPECT_EQ(rounded(0.15f, 1), 0.2); // the float 0.15 is 0.1500000059604645 but its shortest form is 0.15
    // Non-finite inputs pass through: NaN stays NaN and -infinity is returned as is.
    EXPECT_TRUE(std::isnan(rounded(notANumber, 2)));
    EXPECT_EQ(rounded(-infinity, 2), -infinity);
}

TEST(NumberFormatting, PercentAndByteTexts) {
    EnglishLocale english;
    // percentString prints a hundred times first divided by second, with the given decimals (none
    // by default). For example, 1/3 at two places is 33.33%.
    EXPECT_EQ(percentString(2.0f, 8.0f, 1), QStringLiteral("25.0%"));
    EXPECT_EQ(percentString(1.0, 3.0, 2), QStringLiteral("33.33%"));
    EXPECT_EQ(percentString(1, 4), QStringLiteral("25%"));
    // Division by zero is not rejected: 1/0 prints the C fallback "inf" followed by the percent
    // sign.
    EXPECT_EQ(percentString(std::uint64_t(1), std::uint64_t(0)), QStringLiteral("inf%"));
    EXPECT_TRUE(percentString(0.0, 0.0).endsWith(QStringLiteral("nan%"))); // 0/0 may carry a sign

    // hexString gives two lowercase digits with a leading zero. characterOrHex gives the character
    // itself only for 32 through 126, and hex otherwise. The one-argument percentString gives
    // byte/255 as a whole percent: 32/255 is 12.55% and shows 13%, while 127/255 is 49.8% and
    // shows 50%.
    const struct {
        std::uint8_t byte;
        const char *hex, *characterOrHex, *percent;
    } bytes[] = {
        {0, "00", "00", "0%"},    {10, "0a", "0a", "4%"},   {31, "1f", "1f", "12%"},
        {32, "20", " ", "13%"},   {65, "41", "A", "25%"},   {126, "7e", "~", "49%"},
        {127, "7f", "7f", "50%"}, {200, "c8", "c8", "78%"}, {255, "ff", "ff", "100%"},
    };
    for (const auto& b : bytes) {
        EXPECT_EQ(hexString(b.byte), QLatin1String(b.hex));
        EXPECT_EQ(characterOrHex(b.byte), QLatin1String(b.characterOrHex));
        EXPECT_EQ(percentString(b.byte), QLatin1String(b.percent));
    }
    // byteArray splits a uint64 into eight bytes, least significant first. 258 is 0x0102, so the
    // bytes are 2, 1, then six zeros.
    EXPECT_EQ(byteArray(258), (std::array<std::uint8_t, 8>{2, 1, 0, 0, 0, 0, 0, 0}));
    // All ones minus one differs only in its lowest byte, which becomes 254.
    EXPECT_EQ(byteArray(~std::uint64_t(0) - 1),
              (std::array<std::uint8_t, 8>{254, 255, 255, 255, 255, 255, 255, 255}));
    // decimalString prints each type's extreme in full, including the int8 minimum and the uint64
    // maximum.
    EXPECT_EQ(decimalString(std::int8_t(-128)), QStringLiteral("-128"));
    EXPECT_EQ(decimalString(std::numeric_limits<std::uint64_t>::max()),
              QStringLiteral("18446744073709551615"));
}

// positiveModulo returns an optional. For a positive divisor the result lies in [0, divisor): -7 =
// 3·(-3) + 2, so the result is 2. A zero divisor gives nullopt, and so does INT_MIN by -1, whose
// quotient does not fit in int.
TEST(NumberFormatting, PositiveModulo) {
    EXPECT_EQ(positiveModulo(-7, 3), 2);
    EXPECT_EQ(positiveModulo(6, 3), 0);
    EXPECT_EQ(positiveModulo(-1, 5), 4);
    EXPECT_EQ(positiveModulo(7, 5), 2);
    // -2147483648 = 7·(-306783379) + 5, so the answer is 5, reached without overflowing int.
    EXPECT_EQ(positiveModulo(std::numeric_limits<int>::min(), 7), 5);
    // The same rule holds in int8: -128 = 127·(-2) + 126.
    EXPECT_EQ(positiveModulo(std::int8_t(-128), std::int8_t(127)), std::int8_t(126));
    EXPECT_EQ(positiveModulo(10u, 4u), 2u);
    EXPECT_EQ(positiveModulo(5, 0), std::nullopt);
    EXPECT_EQ(positiveModulo(std::numeric_limits<int>::min(), -1), std::nullopt);
}

TEST(NumberConversions, FromFloatingPoint) {
    // asInt truncates toward zero and succeeds when the truncated value fits int64. 9.2e18 is
    // below 2^63 (about 9.223e18) and 9.3e18 is not, while -2^63 is exactly a double and is the
    // int64 minimum.
    EXPECT_EQ(asInt(-3.9), -3);
    EXPECT_EQ(asInt(9.2e18), std::int64_t(9.2e18));
    EXPECT_EQ(asInt(9.3e18), std::nullopt);
    EXPECT_EQ(asInt(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(asInt(infinity), std::nullopt);
    EXPECT_EQ(asInt(notANumber), std::nullopt);
    // Truncation is why 65535.9 fits uint16 while 65536.0 does not. The same holds for
    // 2147483647.9 in int32 and -32768.7 in int16.
    EXPECT_EQ(asUInt16(65535.9), 65535);
    EXPECT_EQ(asUInt16(65536.0), std::nullopt);
    EXPECT_EQ(asUInt16(-0.9), 0); // above -1, truncated to 0
    EXPECT_EQ(asUInt16(-1.0), std::nullopt);
    EXPECT_EQ(asUInt32(4294967295.5f), std::nullopt); // the float nearest is 2^32
    EXPECT_EQ(asInt16(-32768.7), -32768);
    EXPECT_EQ(asInt16(32768.0), std::nullopt);
    EXPECT_EQ(asInt32(2147483647.9), 2147483647);
    EXPECT_EQ(asInt32(-2147483649.0), std::nullopt);

    // The byte conversions follow rules of their own, read from these rows. asUInt8 gives 0 for
    // negatives and 255 for 1e300 instead of nullopt, and it turns 127.5 into 128. Only the
    // non-finite rows give nullopt from both functions.
    const struct {
        double value;
        std::optional<std::uint8_t> uint8;
        std::optional<std::int8_t> int8;
    } bytes[] = {
        {255.6, 255, std::nullopt},
        {-3, 0, 0},
        {127.5, 128, std::nullopt},
        {127.4, 127, 127},
        {-5, 0, 0},
        {1e300, 255, std::nullopt},
        {notANumber, std::nullopt, std::nullopt},
        {-infinity, std::nullopt, std::nullopt},
    };
    for (const auto& b : bytes) {
        EXPECT_EQ(asUInt8(b.value), b.uint8) << b.value;
        EXPECT_EQ(asInt8(b.value), b.int8) << b.value;
    }

    // roundedInt rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3. evenInt gives the
    // even results listed, such as 2.5 to 4 and -3.2 to -4.
    const struct {
        double value;
        std::optional<std::int64_t> rounded, even;
    } rounding[] = {
        {2.5, 3, 4},
        {1.4, 1, 2},
        {-0.4, 0, 0},
        {-2.5, -3, -4},
        {2, 2, 2},
        {-3.2, -3, -4},
        {9223372036854774784.0, 9223372036854774784, 9223372036854774784},
        {9.3e18, std::nullopt, std::nullopt},
        {notANumber, std::nullopt, std::nullopt},
    };
    for (const auto& r : rounding) {
        EXPECT_EQ(roundedInt(r.value), r.rounded) << r.value;
        EXPECT_EQ(evenInt(r.value), r.even) << r.value;
    }
    // evenInt also takes a float, with the same result for 2.5.
    EXPECT_EQ(evenInt(2.5f), 4);

    // asNSNumber keeps the source kind in the wrapped value's typeId: a float stays Float and a
    // double stays Double. An int becomes Double, as the last check of the next test shows.
    EXPECT_EQ(asNSNumber(1.5f).typeId(), QMetaType::Float);
    EXPECT_EQ(asNSNumber(1.5).typeId(), QMetaType::Double);
    // asDouble widens a float exactly, so 0.1f keeps its float value. asFloat narrows 1e300 to
    // float infinity rather than failing.
    EXPECT_EQ(asDouble(0.1f), double(0.1f));
    EXPECT_EQ(asFloat(1e300), std::numeric_limits<float>::infinity());
}

TEST(NumberConversions, FromIntegers) {
    // Each pair of types keeps its own rule. Unsigned targets turn negatives into 0 but reject
    // values above their maximum. asInt32 from int64 clamps 3e9 and -3e9 to its limits, yet gives
    // nullopt for the uint64 maximum.
    EXPECT_EQ(asUInt8(-7), 0);
    EXPECT_EQ(asUInt8(255), 255);
    EXPECT_EQ(asUInt8(256), std::nullopt);
    EXPECT_EQ(asUInt16(std::numeric_limits<std::int64_t>::min()), 0);
    EXPECT_EQ(asUInt32(4294967296LL), std::nullopt);
    EXPECT_EQ(asUInt64(std::numeric_limits<std::uint64_t>::max()), std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(asUInt(-1), 0u);
    EXPECT_EQ(asInt8(-128), -128);
    EXPECT_EQ(asInt8(128), std::nullopt);
    EXPECT_EQ(asInt16(std::uint16_t(40000)), std::nullopt);
    EXPECT_EQ(asInt64(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    EXPECT_EQ(asInt(std::uint64_t(1) << 62), std::int64_t(1) << 62);
    EXPECT_EQ(asInt32(3000000000LL), 2147483647);
    EXPECT_EQ(asInt32(-3000000000LL), -2147483648LL);
    EXPECT_EQ(asInt32(std::numeric_limits<std::uint64_t>::max()), std::nullopt);
    // The uint64 maximum becomes the nearest double, 2^64. 16777217 is 2^24 + 1, halfway between
    // two floats, and becomes 2^24.
    EXPECT_EQ(asDouble(std::numeric_limits<std::uint64_t>::max()), 18446744073709551616.0);
    EXPECT_EQ(asFloat(16777217), 16777216.0f);
    EXPECT_EQ(asNSNumber(7).typeId(), QMetaType::Double);
}
