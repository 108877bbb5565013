// Where the frame's windows go: the placement functions as tables over several screens, the choice of
// screen on the two screens this executable runs with (screens.json: 1440×900 at 0,0 and 1920×1080 at
// 1440,0), and the positions' raw values.

#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/ScreenPlacement.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace forgekit;
using placement::cornerOrigin;

namespace {

// Visible frames in Qt's coordinates: a laptop with a 25-high bar at the top, a second screen to its right
// with a 40-high panel at the bottom, and one above the first with a 48-wide dock on its left edge.
const QRect laptop(0, 25, 1440, 875);
const QRect rightScreen(1440, 0, 1920, 1040);
const QRect aboveScreen(48, -1200, 1872, 1200);

struct CornerCase {
    const char* name;
    QRect visible;
    std::optional<ScreenCorner> corner;
    double margin;
    std::optional<double> marginHorizontal;
    std::optional<QPoint> origin;
};

} // namespace

TEST(ScreenPlacement, CornerOriginsOverSeveralScreens) {
    const QSize window(300, 100);
    const CornerCase cases[] = {
        // The bottom-right example: a window 10 above the bottom and 10 from the right edge, or 40 from it.
        {"bottomRight", laptop, ScreenCorner::bottomRight, 10, std::nullopt, QPoint(1130, 790)},
        {"bottomRight h40", laptop, ScreenCorner::bottomRight, 10, 40, QPoint(1100, 790)},
        {"bottomLeft", laptop, ScreenCorner::bottomLeft, 10, std::nullopt, QPoint(10, 790)},
        {"topLeft h40", laptop, ScreenCorner::topLeft, 10, 40, QPoint(40, 35)},
        {"topRight", rightScreen, ScreenCorner::topRight, 12, std::nullopt, QPoint(3048, 12)},
        // Top and bottom centre horizontally whatever the horizontal margin; the vertical one is `margin`.
        {"top", rightScreen, ScreenCorner::top, 20, 500, QPoint(2250, 20)},
        {"bottom", rightScreen, ScreenCorner::bottom, 20, 500, QPoint(2250, 920)},
        // Left and right centre vertically and use only the horizontal margin.
        {"left", aboveScreen, ScreenCorner::left, 30, 5, QPoint(53, -650)},
        {"right", aboveScreen, ScreenCorner::right, 30, std::nullopt, QPoint(1590, -650)},
        // No position: the bottom-left corner of the visible frame, margins ignored.
        {"none", laptop, std::nullopt, 10, 40, QPoint(0, 800)},
        {"none above", aboveScreen, std::nullopt, 0, std::nullopt, QPoint(48, -100)},
        // The centre is left to the window system.
        {"center", laptop, ScreenCorner::center, 10, 40, std::nullopt},
    };
    for (const CornerCase& c : cases)
        EXPECT_EQ(cornerOrigin(c.visible, window, c.corner, c.margin, c.marginHorizontal), c.origin)
            << c.name;
}

TEST(ScreenPlacement, DisplayOrigins) {
    const QSize window(200, 100);
    struct Case {
        const char* name;
        bool centerWindow;
        std::optional<double> verticalOffset;
        std::optional<double> offCenter;
        QPoint origin;
    } const cases[] = {
        // By default the window drops a 2.2th of the frame's height below its bottom-left corner.
        {"default", false, std::nullopt, std::nullopt, QPoint(0, 800 + 398)},
        {"offCenter 0 stays at the corner", false, std::nullopt, 0.0, QPoint(0, 800)},
        {"offCenter 5", false, std::nullopt, 5.0, QPoint(0, 800 + 175)},
        {"centred", true, std::nullopt, 0.0, QPoint(620, 413)},
        {"centred, then down", true, std::nullopt, 2.0, QPoint(620, 413 + 438)},
        // A vertical offset wins over centring and offCenter.
        {"verticalOffset", true, 140.0, 3.0, QPoint(620, 900 - 140 - 100)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(placement::displayOrigin(laptop, window, c.centerWindow, c.verticalOffset, c.offCenter),
                  c.origin)
            << c.name;
    }
}

TEST(ScreenPlacement, StatusPanelHangsUnderItsItemInsideTheVisibleFrame) {
    const QRect screen(0, 0, 1440, 900);
    const QSize panel(300, 400);
    struct Case {
        const char* name;
        QRect item;
        QPoint origin;
    } const cases[] = {
        {"middle", QRect(700, 2, 22, 22), QPoint(550, 26)},
        {"overflows right", QRect(1400, 2, 22, 22), QPoint(1140, 26)},
        {"overflows left", QRect(20, 2, 22, 22), QPoint(0, 26)},
        // A tray at the bottom of the desktop: the panel stands above it.
        {"bottom tray", QRect(700, 876, 22, 22), QPoint(550, 875 - 400 - 1)},
    };
    for (const Case& c : cases) {
        const QRect visible = c.item.y() > 450 ? QRect(0, 0, 1440, 875) : laptop;
        EXPECT_EQ(placement::statusPanelOrigin(c.item, screen, visible, panel, panel.width()), c.origin)
            << c.name;
    }
    EXPECT_EQ(placement::mouseCenteredOrigin(QPoint(500, 500), panel), QPoint(350, 300));
}

TEST(ScreenPlacement, TheChosenScreenIsTheGivenOneElseTheOneUnderThePointerElseThePrimary) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 2) << "the executable runs with two offscreen screens";
    QScreen* primary = QGuiApplication::primaryScreen();
    QScreen* second = screens.at(0) == primary ? screens.at(1) : screens.at(0);

    QCursor::setPos(second->geometry().center());
    EXPECT_EQ(placement::chooseScreen(nullptr), second);
    EXPECT_EQ(placement::chooseScreen(primary), primary);
    QCursor::setPos(primary->geometry().center());
    EXPECT_EQ(placement::chooseScreen(nullptr), primary);
    // Off every screen: the primary one.
    QCursor::setPos(QPoint(-5000, -5000));
    EXPECT_EQ(placement::chooseScreen(nullptr), primary);
}

TEST(ScreenCornerValues, RawValuesFlagsAndSettings) {
    EXPECT_EQ(screenCornerFromRaw(9), std::nullopt);
    EXPECT_EQ(screenCornerFromRaw(-1), std::nullopt);
    EXPECT_EQ(screenCornerFromRaw(7), ScreenCorner::right);
    EXPECT_TRUE(isRight(ScreenCorner::right));
    EXPECT_FALSE(isTop(ScreenCorner::right));
    EXPECT_TRUE(isTop(ScreenCorner::top));
    EXPECT_FALSE(isRight(ScreenCorner::top));
    EXPECT_EQ(alignment(ScreenCorner::bottomRight), Qt::AlignBottom | Qt::AlignRight);

    const TypedKey<ScreenCorner> key(QStringLiteral("osdCorner"), ScreenCorner::bottom);
    key.write(ScreenCorner::topRight);
    EXPECT_EQ(SettingsStore::standard()->value(QStringLiteral("osdCorner")).toInt(), 3);
    EXPECT_EQ(key.read(), ScreenCorner::topRight);
    SettingsStore::standard()->set(QStringLiteral("osdCorner"), 12);
    EXPECT_EQ(key.read(), ScreenCorner::bottom) << "an unknown raw value reads as the default";
}
