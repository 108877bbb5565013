/*
 * Tests forgekit::screens, which derives display identifiers from connector names and finds
 * built-in, external and pointer-holding screens. Its functions take FakeScreen and QScreen
 * pointers alike, reading only name() and geometry(), so layouts with several displays can be
 * built in memory. The last test uses the real application screens on the offscreen platform.
 * Lookups take a QList of screen pointers and keep its order; a DisplayID exists only for a
 * non-empty name.
 */
#include "Forgekit/Extensions/Screens.h"

#include <QCursor>
#include <QGuiApplication>
#include <QScreen>
#include <gtest/gtest.h>

using namespace forgekit;
using namespace forgekit::screens;

namespace {
// A stand-in for QScreen, so that layouts with several displays can be tested offscreen.
struct FakeScreen {
    QString connector;
    QRect rect;
    QString name() const { return connector; }
    QRect geometry() const { return rect; }
};

// Dereferences without a check, so it is used only on screens that have a connector name.
DisplayID idOf(const FakeScreen& screen) {
    return *displayID(&screen);
}
} // namespace

TEST(Screens, DisplayIdentifiersAndBuiltinConnectors) {
    // IDs come from the name alone: equal names give equal IDs, different names give different
    // IDs, and an empty name gives none. Built-in connectors include eDP, LVDS and DSI, and
    // "edp-2" shows that case is ignored.
    EXPECT_EQ(displayIDForName(QString()), std::nullopt);
    EXPECT_EQ(displayIDForName(QStringLiteral("HDMI-A-1")), displayIDForName(QStringLiteral("HDMI-A-1")));
    EXPECT_NE(displayIDForName(QStringLiteral("HDMI-A-1")), displayIDForName(QStringLiteral("HDMI-A-2")));
    for (const char* name : {"eDP-1", "LVDS1", "DSI-1", "edp-2"})
        EXPECT_TRUE(isBuiltinConnector(QLatin1String(name))) << name;
    for (const char* name : {"HDMI-A-1", "DP-1", "VGA-1", "", "Virtual-1"})
        EXPECT_FALSE(isBuiltinConnector(QLatin1String(name))) << name;

    FakeScreen unnamed{QString(), {0, 0, 10, 10}};
    FakeScreen panel{QStringLiteral("eDP-1"), {0, 0, 10, 10}};
    EXPECT_FALSE(isBuiltin(&unnamed));
    // An unnamed screen has no ID, so hasDisplayID is false even when asked about 0.
    EXPECT_FALSE(hasDisplayID(&unnamed, 0));
    EXPECT_TRUE(isBuiltin(&panel));
    EXPECT_TRUE(hasDisplayID(&panel, idOf(panel)));
}

TEST(Screens, BuiltinAndExternalLookups) {
    FakeScreen panel{QStringLiteral("eDP-1"), {0, 0, 1440, 900}};
    FakeScreen hdmi{QStringLiteral("HDMI-A-1"), {1440, 0, 1920, 1080}};
    FakeScreen dp{QStringLiteral("DP-2"), {3360, 0, 1920, 1080}};
    FakeScreen unnamed{QString(), {5280, 0, 800, 600}};

    const QList<FakeScreen*> laptopOnly{&panel};
    EXPECT_TRUE(externalScreens(laptopOnly).isEmpty());
    // With no external screen there is nothing to return, even though the pointer lies on the
    // panel.
    EXPECT_EQ(onlyExternalScreen(laptopOnly), nullptr);
    EXPECT_EQ(externalWithMouse(laptopOnly, {QPoint(5, 5), idOf(panel)}), nullptr);
    EXPECT_EQ(builtin(laptopOnly), &panel);
    EXPECT_EQ(builtinDisplayID(laptopOnly), idOf(panel));

    const QList<FakeScreen*> docked{&hdmi, &panel, &dp, &unnamed};
    // The unnamed screen counts as external, and the input order is kept.
    EXPECT_EQ(externalScreens(docked), (QList<FakeScreen*>{&hdmi, &dp, &unnamed}));
    // onlyExternalScreen gives nullptr for zero or three externals, and the screen itself when
    // there is one.
    EXPECT_EQ(onlyExternalScreen(docked), nullptr);
    EXPECT_EQ(onlyExternalScreen(QList<FakeScreen*>{&panel, &hdmi}), &hdmi);
    EXPECT_EQ(firstBuiltinScreen(docked), &panel);
    EXPECT_EQ(forDisplayID(docked, idOf(dp)), &dp);
    // A name not among the screens yields an ID that matches none of them.
    EXPECT_EQ(forDisplayID(docked, *displayIDForName(QStringLiteral("HDMI-A-9"))), nullptr);

    const QList<FakeScreen*> externalOnly{&hdmi, &dp};
    EXPECT_EQ(builtin(externalOnly), nullptr);
    EXPECT_EQ(builtinDisplayID(externalOnly), std::nullopt);

    // The screen without a name has no identifier: it is external but never listed.
    EXPECT_EQ(onlineDisplayIDs(docked), (QList<DisplayID>{idOf(hdmi), idOf(panel), idOf(dp)}));
    EXPECT_EQ(activeDisplayIDs(docked), onlineDisplayIDs(docked));
    EXPECT_TRUE(isOnline(docked, idOf(dp)));
    EXPECT_FALSE(isActive(externalOnly, idOf(panel)));
}

TEST(Screens, AtMostSixteenDisplaysAreListed) {
    std::vector<FakeScreen> many;
    // Twenty named screens are built, more than maxDisplayCount.
    for (int i = 0; i < 20; ++i)
        many.push_back({QStringLiteral("DP-%1").arg(i), {i * 100, 0, 100, 100}});
    QList<FakeScreen*> screens;
    for (auto& screen : many)
        screens.append(&screen);
    const auto ids = onlineDisplayIDs(screens);
    // Listing stops at maxDisplayCount: many[15] is the last listed and many[16] is not online.
    // forDisplayID is not limited and still finds many[19].
    ASSERT_EQ(ids.size(), maxDisplayCount);
    EXPECT_EQ(ids.last(), idOf(many[15]));
    EXPECT_FALSE(isOnline(screens, idOf(many[16])));
    EXPECT_EQ(forDisplayID(screens, idOf(many[19])), &many[19]);
}

TEST(Screens, MouseTestUsesTheGeometryThenTheReportedDisplay) {
    FakeScreen panel{QStringLiteral("eDP-1"), {0, 0, 1440, 900}};
    FakeScreen hdmi{QStringLiteral("HDMI-A-1"), {1440, 0, 1920, 1080}};
    const QList<FakeScreen*> screens{&panel, &hdmi};

    // withMouse first looks for a screen whose rectangle holds the pointer. Only when none does is
    // the display ID reported with the pointer used.
    EXPECT_EQ(withMouse(screens, {QPoint(2000, 500), std::nullopt}), &hdmi);
    EXPECT_EQ(withMouse(screens, {QPoint(10, 10), idOf(hdmi)}), &panel); // the rectangle test comes first
    EXPECT_EQ(externalWithMouse(screens, {QPoint(10, 10), std::nullopt}), nullptr);
    // The pointer lies on no screen's rectangle: the display reported under it decides.
    EXPECT_EQ(withMouse(screens, {QPoint(-50, -50), idOf(hdmi)}), &hdmi);
    EXPECT_EQ(externalWithMouse(screens, {QPoint(-50, -50), idOf(hdmi)}), &hdmi);
    EXPECT_EQ(withMouse(screens, {QPoint(-50, -50), std::nullopt}), nullptr);
    // A null screen never has the mouse.
    EXPECT_FALSE(hasMouse(static_cast<const FakeScreen*>(nullptr), {QPoint(0, 0), std::nullopt}));
}

TEST(Screens, ApplicationScreensOffscreen) {
    // The offscreen platform has one screen without a connector name, so without an identifier.
    const auto screens = QGuiApplication::screens();
    ASSERT_EQ(screens.size(), 1);
    QScreen* screen = screens.first();
    EXPECT_TRUE(isScreen(screen));
    // Whether the offscreen screen has an ID depends on its name, so the online count is 1 or 0
    // accordingly.
    EXPECT_EQ(displayID(screen), displayIDForName(screen->name()));
    EXPECT_EQ(externalScreens(), screens);
    EXPECT_EQ(onlyExternalScreen(), screen);
    EXPECT_EQ(builtin(), nullptr);
    EXPECT_EQ(builtinDisplayID(), std::nullopt);
    EXPECT_EQ(onlineDisplayIDs().size(), displayID(screen) ? 1 : 0);

    // The no-argument forms read the real cursor. Its centre puts the pointer on the screen, and
    // 500 past the bottom-right corner takes it off every screen.
    QCursor::setPos(screen->geometry().center());
    EXPECT_TRUE(hasMouse(screen));
    EXPECT_EQ(withMouse(), screen);
    EXPECT_EQ(externalWithMouse(), screen);
    QCursor::setPos(screen->geometry().bottomRight() + QPoint(500, 500));
    EXPECT_FALSE(hasMouse(screen));
    EXPECT_EQ(withMouse(), nullptr);
}
