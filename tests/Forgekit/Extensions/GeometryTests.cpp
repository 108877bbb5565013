#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/Extensions/Geometry.h"

#include <gtest/gtest.h>
#include <limits>

using namespace forgekit;

TEST(Geometry, SizesOrderByContainmentAndOthersAreUnordered) {
    const struct {
        QSizeF a, b;
        bool less, lessOrEqual, greater, greaterOrEqual;
    } cases[] = {
        {{10, 10}, {20, 10}, true, true, false, false},
        {{10, 10}, {10, 20}, true, true, false, false},
        {{20, 10}, {10, 10}, false, false, true, true},
        // Larger in one dimension, smaller in the other: neither is smaller, and both "or equal" hold.
        {{10, 30}, {20, 10}, false, true, false, true},
        {{20, 10}, {10, 30}, false, true, false, true},
        {{5, 5}, {5, 5}, false, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.a.width() << "x" << c.a.height() << " vs " << c.b.width() << "x" << c.b.height());
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a <= c.b, c.lessOrEqual);
        EXPECT_EQ(c.a > c.b, c.greater);
        EXPECT_EQ(c.a >= c.b, c.greaterOrEqual);
    }
}

TEST(Geometry, AreaAndScaledToEven) {
    EXPECT_DOUBLE_EQ(area(QSizeF(3, 2.5)), 7.5);
    const struct {
        QSizeF size;
        double factor;
        QSizeF expected;
    } cases[] = {
        {{101, 50}, 1.5, {152, 76}}, // 151.5 rounds up to 152; 75 is odd and becomes 76
        {{3, 2}, 1, {4, 2}},         {{-3, -2.5}, 1, {-4, -4}},     // away from zero on the negative side too
        {{0.4, 0}, 1, {0, 0}},       {{1e300, 1}, 10, {1e301, 10}}, // huge values stay finite and untouched
    };
    for (const auto& c : cases)
        EXPECT_EQ(scaledToEven(c.size, c.factor), c.expected) << c.size.width() << " " << c.factor;
}

TEST(Geometry, DimensionsTextTruncatesAndRefusesWhatNoIntegerHolds) {
    EXPECT_EQ(dimensionsText({1440.9, 900.2}), QStringLiteral(u"1440\u00d7900"));
    EXPECT_EQ(dimensionsText({-2.7, 0}), QStringLiteral(u"-2\u00d70"));
    const double inf = std::numeric_limits<double>::infinity();
    for (const QSizeF& size : {QSizeF(inf, 1), QSizeF(1, std::nan("")), QSizeF(1e19, 1), QSizeF(1, -1e19)})
        EXPECT_EQ(dimensionsText(size), std::nullopt);
    EXPECT_TRUE(dimensionsText({9.2e18, 1}).has_value());
}

TEST(Geometry, OnlyDarkAndVibrantDarkAppearancesAreDark) {
    const struct {
        AppearanceName name;
        bool dark;
    } cases[] = {
        {AppearanceName::aqua, false},
        {AppearanceName::darkAqua, true},
        {AppearanceName::vibrantLight, false},
        {AppearanceName::vibrantDark, true},
        {AppearanceName::accessibilityHighContrastAqua, false},
        {AppearanceName::accessibilityHighContrastDarkAqua, false},
        {AppearanceName::accessibilityHighContrastVibrantLight, false},
        {AppearanceName::accessibilityHighContrastVibrantDark, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Appearance(c.name).isDark(), c.dark) << int(c.name);
    EXPECT_EQ(Appearance::dark().name(), AppearanceName::darkAqua);
    EXPECT_EQ(Appearance::light().name(), AppearanceName::aqua);
    EXPECT_EQ(Appearance::vibrantDark().name(), AppearanceName::vibrantDark);
    EXPECT_EQ(Appearance::vibrantLight().name(), AppearanceName::vibrantLight);
}

// A window opens in the free area the platform reports; where that is the whole screen (every Wayland
// compositor, whatever its panels), room is left for a panel at any edge, so that with its own title bar the
// whole window (down to a footer) is on screen beside a panel of the usual height.
TEST(Geometry, WindowsOpenClearOfPanelsThatThePlatformDoesNotReport) {
    const QSize wanted(800, 750);
    const QMargins frame(4, 36, 4, 4);
    const struct {
        const char* name;
        QRect screen;
        QRect available;
        QSize minimum;
        WindowPlacement placement;
    } cases[] = {
        {"whole 1280x800", {0, 0, 1280, 800}, {0, 0, 1280, 800}, {600, 400}, {{236, 48}, {800, 664}}},
        {"whole 1366x768", {0, 0, 1366, 768}, {0, 0, 1366, 768}, {600, 400}, {{279, 48}, {800, 632}}},
        {"whole 1920x1080", {0, 0, 1920, 1080}, {0, 0, 1920, 1080}, {600, 400}, {{556, 145}, {800, 750}}},
        // A second output to the right.
        {"whole, second output",
         {1920, 0, 1280, 800},
         {1920, 0, 1280, 800},
         {600, 400},
         {{2156, 48}, {800, 664}}},
        // The platform tells where its panel is: its area is used as it is.
        {"panel known", {0, 0, 1280, 800}, {0, 32, 1280, 768}, {600, 400}, {{236, 32}, {800, 728}}},
        // A window that cannot be made small enough for that room still fits the screen.
        {"whole 1024x600, large minimum",
         {0, 0, 1024, 600},
         {0, 0, 1024, 600},
         {600, 560},
         {{108, 0}, {800, 560}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const WindowPlacement placement =
            openingPlacement(wanted, row.minimum, row.screen, row.available, frame);
        EXPECT_EQ(placement.position, row.placement.position);
        EXPECT_EQ(placement.size, row.placement.size);
        // The frame, title bar and footer included, is on the screen.
        const QRect outer(placement.position, placement.size.grownBy(frame));
        EXPECT_TRUE(row.screen.contains(outer));
    }
}
