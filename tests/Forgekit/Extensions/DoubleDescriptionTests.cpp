/*
 * Checks that doubleDescription writes each double as the shortest text that reads back to it,
 * with the expected form for signed zero, small and large magnitudes, infinities and NaN.
 */
#include "Forgekit/Extensions/DoubleDescription.h"

#include <gtest/gtest.h>
#include <limits>

using forgekit::doubleDescription;

// 0.0001 stays in fixed form but 0.00001 switches to exponent form; 2^54 is written out in full,
// while 2^55 switches to exponent form.
TEST(DoubleDescription, ShortestRoundTripText) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.5, "1.5"},
        {0.1, "0.1"},
        {100000.0, "100000.0"},
        {1700000000.25, "1700000000.25"},
        {1765702591.2345679, "1765702591.2345679"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {18014398509481984.0, "18014398509481984.0"},
        {36028797018963968.0, "3.602879701896397e+16"},
        {std::numeric_limits<double>::infinity(), "inf"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
        {std::numeric_limits<double>::quiet_NaN(), "nan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(doubleDescription(c.value), QLatin1String(c.text)) << c.text;
}
