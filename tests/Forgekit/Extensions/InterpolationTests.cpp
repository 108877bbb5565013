/*
 * Checks the numeric helpers for double, float and integer types: lerp and invlerp, the unclamped
 * mapRange and its curved form, the clamping mapNumber, clamp, and equality and hashing of
 * Formatting. Each test pins behaviour at edges (empty ranges, NaN, negatives, overflow) so
 * changes to any overload show up.
 */
#include "Forgekit/Extensions/Interpolation.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <unordered_set>

using namespace forgekit;

TEST(Interpolation, LerpAndItsInverse) {
    EXPECT_DOUBLE_EQ(lerp(0.25, 10.0, 20.0), 12.5);
    EXPECT_DOUBLE_EQ(invlerp(12.5, 10.0, 20.0), 0.25);
    EXPECT_FLOAT_EQ(lerp(0.25f, 10.0f, 20.0f), 12.5f);
    EXPECT_FLOAT_EQ(invlerp(12.5f, 10.0f, 20.0f), 0.25f);
    // An empty range gives its own end, not 0.
    EXPECT_DOUBLE_EQ(invlerp(5.0, 3.0, 3.0), 3.0);
    EXPECT_FLOAT_EQ(invlerp(5.0f, 3.0f, 3.0f), 3.0f);
}

TEST(Interpolation, MapRangeIsLinearAndUnclamped) {
    EXPECT_DOUBLE_EQ(mapRange(15.0, {10.0, 20.0}, {0.0, 100.0}), 50.0);
    EXPECT_DOUBLE_EQ(mapRange(30.0, {10.0, 20.0}, {0.0, 100.0}), 200.0);
    // With an empty source range the expected 20 equals lerp at 2, the end value invlerp gives,
    // over 0..100 scaled to 0..10: 2 × 10 = 20.
    EXPECT_DOUBLE_EQ(mapRange(7.0, {2.0, 2.0}, {0.0, 10.0}), 20.0);
    EXPECT_FLOAT_EQ(mapRange(15.0f, {10.0f, 20.0f}, {0.0f, 100.0f}), 50.0f);
    // The expected 50 matches 0.25 raised to 1 / 2 = 0.5, then 0.5 × 100; a negative input such as
    // -0.25 then has no real root and comes out NaN.
    EXPECT_DOUBLE_EQ(mapRangeCurved(0.25, {0.0, 1.0}, {0.0, 100.0}, 2.0), 50.0);
    EXPECT_FLOAT_EQ(mapRangeCurved(0.25f, {0.0f, 1.0f}, {0.0f, 100.0f}, 2.0f), 50.0f);
    EXPECT_TRUE(std::isnan(mapRangeCurved(-0.25, {0.0, 1.0}, {0.0, 100.0}, 2.0)));
}

// Worked values: 5/10 × 3 = 1.5 gives 1, -1.5 gives -1, 128/255 × 100 ≈ 50.2 gives 50, and √0.25 ×
// 10 = 5.
TEST(Interpolation, IntegerMappingTruncatesTowardZero) {
    EXPECT_EQ(mapRange(5, {0, 10}, {0, 3}), 1);
    EXPECT_EQ(mapRange(-5, {0, 10}, {0, 3}), -1);
    EXPECT_EQ(mapRange<std::uint8_t>(128, {0, 255}, {0, 100}), 50);
    EXPECT_EQ(mapRangeCurved(25, {0, 100}, {0, 10}, 2.0), 5);
    // Results the type cannot hold saturate instead of being undefined.
    EXPECT_EQ(mapRange<std::int8_t>(100, {0, 1}, {0, 100}), std::numeric_limits<std::int8_t>::max());
    // A reversed target range maps the source start 0 to its first end, 5.
    EXPECT_EQ(mapRange<std::uint16_t>(0, {0, 10}, {5, 0}), 5);
    EXPECT_EQ(mapRangeCurved(-5, {0, 10}, {0, 10}, 2.0), 0); // not-a-number
}

TEST(Interpolation, MapNumberClampsAndReportsAnEmptySourceRange) {
    EXPECT_DOUBLE_EQ(mapNumber(5.0, 10.0, 20.0, 0.0, 100.0), 0.0);
    EXPECT_DOUBLE_EQ(mapNumber(25.0, 10.0, 20.0, 0.0, 100.0), 100.0);
    EXPECT_DOUBLE_EQ(mapNumber(12.5, 10.0, 20.0, 0.0, 100.0), 25.0);
    EXPECT_FLOAT_EQ(mapNumber(12.5f, 10.0f, 20.0f, 0.0f, 100.0f), 25.0f);

    // Only the two empty-range calls run while stdout is captured, so the captured text holds
    // exactly their two lines, each value printed with one decimal.
    testing::internal::CaptureStdout();
    EXPECT_DOUBLE_EQ(mapNumber(5.0, 3.0, 3.0, 0.0, 1.0), 5.0);
    EXPECT_FLOAT_EQ(mapNumber(5.0f, 0.1f, 0.1f, 0.0f, 1.0f), 5.0f);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "fromLow and fromHigh are both equal to 3.0\nfromLow and fromHigh are both equal to 0.1\n");
}

TEST(Interpolation, ClampAppliesTheUpperBoundFirst) {
    EXPECT_DOUBLE_EQ(clamp(5.0, 0.0, 3.0), 3.0);
    EXPECT_DOUBLE_EQ(clamp(-1.0, 0.0, 3.0), 0.0);
    // With low above high the result is max(min(2, 1), 5) = 5, so the lower bound wins.
    EXPECT_DOUBLE_EQ(clamp(2.0, 5.0, 1.0), 5.0);
    EXPECT_FLOAT_EQ(clamp(2.0f, 5.0f, 1.0f), 5.0f);
    EXPECT_TRUE(std::isnan(clamp(std::nan(""), 0.0, 3.0)));
    EXPECT_TRUE(std::isnan(clamp(std::nanf(""), 0.0f, 3.0f)));
    EXPECT_EQ(clamp(5, 0, 3), 3);
    EXPECT_EQ(clamp(2, 5, 1), 5);
    EXPECT_EQ(clamp(QStringLiteral("m"), QStringLiteral("a"), QStringLiteral("k")), QStringLiteral("k"));
}

TEST(Interpolation, FormattingComparesAndHashesBothFields) {
    EXPECT_EQ((Formatting{2, 3}), (Formatting{2, 3}));
    EXPECT_NE((Formatting{2, 3}), (Formatting{3, 2}));
    // The duplicate {2, 3} collapses, so the set holds 2 elements.
    std::unordered_set<Formatting> set{{2, 3}, {2, 3}, {3, 2}};
    EXPECT_EQ(set.size(), 2u);
}
