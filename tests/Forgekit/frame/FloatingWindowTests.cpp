// The floating window base, the on-screen display and the panel, on the two offscreen screens of this
// executable (1440×900 at 0,0 and 1920×1080 at 1440,0). Timers run on the fake clock; animations tick on
// the loop against it.

#include "TestSupport.h"

#include "Forgekit/Extensions/TimingCurves.h"
#include "Forgekit/frame/OSDWindow.h"
#include "Forgekit/frame/PanelWindow.h"
#include "Forgekit/ui/Animator.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

using namespace forgekit;
using testsupport::pumpUntil;

namespace {

// Opacity is kept in steps of 1/255.
constexpr double opacityStep = 1.0 / 255;

class FloatingWindowTest : public ::testing::Test {
protected:
    QScreen* laptop = nullptr;
    QScreen* second = nullptr;

    void SetUp() override {
        for (QScreen* screen : QGuiApplication::screens()) {
            if (screen->name() == QStringLiteral("eDP-1"))
                laptop = screen;
            else if (screen->name() == QStringLiteral("HDMI-A-1"))
                second = screen;
        }
        ASSERT_TRUE(laptop && second) << "the executable runs with two offscreen screens";
        QCursor::setPos(laptop->geometry().center());
    }

    /// A content widget of a fixed size.
    static QWidget* content(QSize size) {
        auto* widget = new QWidget;
        widget->setFixedSize(size);
        return widget;
    }

    /// Lets a changed content size reach its window.
    static void settleLayout(QWidget* window) {
        pumpUntil([] { return false; }, 20);
        window->adjustSize();
    }
};

} // namespace

TEST_F(FloatingWindowTest, MoveToScreenPlacesStoresAndFollowsSizeChanges) {
    ForgekitWindow window;
    EXPECT_EQ(window.screenCorner, std::nullopt);
    EXPECT_FALSE(window.positionArguments.has_value());
    window.resize(300, 100);
    window.show();
    window.moveToScreen(second, ScreenCorner::bottomRight, 10, std::nullopt, false);
    EXPECT_EQ(window.pos(), QPoint(1440 + 1920 - 300 - 10, 1080 - 100 - 10));
    EXPECT_EQ(window.screenPlacement.get(), second);
    EXPECT_EQ(window.screenCorner, ScreenCorner::bottomRight);
    EXPECT_EQ(window.margin, 10);

    // A size change puts it back at that position of that screen, with the stored margins.
    window.resize(400, 200);
    EXPECT_EQ(window.pos(), QPoint(1440 + 1920 - 400 - 10, 1080 - 200 - 10));

    // Absent arguments keep what is stored; no position puts it at the visible frame's bottom-left corner
    // and leaves the stored position alone.
    window.moveToScreen(second, std::nullopt, std::nullopt, 40, false);
    EXPECT_EQ(window.pos(), QPoint(1440, 1080 - 200));
    EXPECT_EQ(window.screenCorner, ScreenCorner::bottomRight);
    EXPECT_EQ(window.margin, 10);
    EXPECT_EQ(window.marginHorizontal, 40);

    // The centre is the one of the screen the window is on, not of the given screen, with no margin.
    window.move(100, 100);
    window.moveToScreen(second, ScreenCorner::center, std::nullopt, std::nullopt, false);
    EXPECT_EQ(window.pos(), QPoint((1440 - 400) / 2, (900 - 200) / 2));
}

TEST_F(FloatingWindowTest, WithoutAScreenArgumentThePointersScreenIsUsedAndNothingFollowsResizes) {
    QCursor::setPos(second->geometry().center());
    ForgekitWindow window;
    window.resize(300, 100);
    window.show();
    window.moveToScreen(nullptr, ScreenCorner::topLeft, 8, std::nullopt, false);
    EXPECT_EQ(window.pos(), QPoint(1448, 8));
    EXPECT_EQ(window.screenPlacement.get(), nullptr);

    window.resize(500, 300);
    EXPECT_EQ(window.pos(), QPoint(1448, 8)) << "no stored screen: no re-placement";
}

TEST_F(FloatingWindowTest, CentringAndStretchingUseTheChosenScreen) {
    ForgekitWindow window;
    window.setGeometry(100, 100, 300, 100);
    window.show();
    window.centerInScreen(second, false);
    EXPECT_EQ(window.pos(), QPoint(1440 + (1920 - 300) / 2, (1080 - 100) / 2));
    window.resizeToScreenHeight(laptop, false);
    EXPECT_EQ(window.size(), QSize(300, 900));
    EXPECT_EQ(window.screenPlacement.get(), nullptr) << "only placements at a position store a screen";
}

TEST_F(FloatingWindowTest, AnimatedChangesEndWhereAskedAndCompleteOnce) {
    ForgekitWindow window;
    window.setGeometry(100, 100, 300, 100);
    window.show();
    int completions = 0;

    window.animateChanges(
        TimingCurve::easeOut(), 0.05, false,
        [](WindowAnimator& target) { target.setFrameOrigin(QPoint(200, 150)); }, [&] { ++completions; });
    EXPECT_EQ(window.pos(), QPoint(200, 150));
    testsupport::pumpFor(100);
    EXPECT_EQ(completions, 0) << "an unanimated change never completes";

    window.animateChanges(
        ForgekitWindow::placementCurve(), 0.05, true,
        [](WindowAnimator& target) {
            target.setFrame(QRect(600, 400, 320, 120));
            target.setAlphaValue(0.5);
        },
        [&] { ++completions; });
    EXPECT_TRUE(window.isAnimating());
    EXPECT_EQ(window.pos(), QPoint(200, 150)) << "the animation starts where the window is";
    ASSERT_TRUE(pumpUntil([&] { return completions == 1; }));
    EXPECT_EQ(window.geometry(), QRect(600, 400, 320, 120));
    EXPECT_NEAR(window.windowOpacity(), 0.5, opacityStep);
    testsupport::pumpFor(50);
    EXPECT_EQ(completions, 1);

    // A re-placement after a size change is animated only when asked to be.
    window.animateOnResize = true;
    window.moveToScreen(laptop, ScreenCorner::topLeft, 0, std::nullopt, false);
    window.resize(200, 200);
    EXPECT_TRUE(window.isAnimating());
    EXPECT_TRUE(pumpUntil([&] { return !window.isAnimating(); }));
    EXPECT_EQ(window.pos(), QPoint(0, 0));
}

TEST_F(FloatingWindowTest, MouseCallbacksAndTheClosedFlag) {
    ForgekitWindow window;
    window.resize(100, 100);
    QStringList calls;
    window.onMouseDown = [&](QMouseEvent*) {
        calls << QStringLiteral("down");
    };
    window.onMouseUp = [&](QMouseEvent*) {
        calls << QStringLiteral("up");
    };
    window.onMouseDrag = [&](QMouseEvent*) {
        calls << QStringLiteral("drag");
    };
    const auto click = [&] {
        const QPointF at(10, 10);
        QMouseEvent press(QEvent::MouseButtonPress, at, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent move(QEvent::MouseMove, at, at, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, at, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&window, &press);
        QCoreApplication::sendEvent(&window, &move);
        QCoreApplication::sendEvent(&window, &release);
    };
    click();
    EXPECT_EQ(calls, QStringList({QStringLiteral("down"), QStringLiteral("drag"), QStringLiteral("up")}));
    window.setIgnoresMouseEvents(true);
    click();
    EXPECT_EQ(calls.size(), 3) << "the pointer passes through";

    EXPECT_TRUE(window.closed());
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&window, &activate);
    EXPECT_FALSE(window.closed());
    window.forceClose();
    EXPECT_TRUE(window.closed());
}

TEST_F(FloatingWindowTest, DisplayFadesThenClosesOnItsTimers) {
    testsupport::FakeTime time;
    QPointer<OSDWindow> display = OSDWindow::window(content(QSize(200, 80)), {});
    display->show(OSDWindow::ShowArguments{.closeAfter = 1500,
                                           .fadeAfter = 1000,
                                           .fadeDuration = 0.5,
                                           .corner = ScreenCorner::bottom,
                                           .margin = 40,
                                           .screen = laptop});
    EXPECT_TRUE(display->isVisible());
    EXPECT_TRUE(display->ignoresMouseEvents());
    EXPECT_EQ(display->collectionBehavior(), 4177u) << "stationary, out of the cycle, on every workspace";
    EXPECT_FALSE(display->isReleasedWhenClosed());
    EXPECT_EQ(display->pos(), QPoint(620, 900 - 80 - 40));
    EXPECT_TRUE(display->resizeObserver.isActive());

    time.advanceMs(999);
    EXPECT_DOUBLE_EQ(display->windowOpacity(), 1.0);
    time.advanceMs(1);
    EXPECT_TRUE(display->isAnimating()) << "the fade starts at 1000 ms";
    time.advanceMs(500);
    ASSERT_TRUE(pumpUntil([&] { return !display->isAnimating(); }));
    EXPECT_NEAR(display->windowOpacity(), OSDWindow::fadedAlpha, opacityStep);
    EXPECT_TRUE(display->isVisible());

    time.advanceMs(999);
    EXPECT_TRUE(display->isVisible());
    time.advanceMs(1);
    EXPECT_FALSE(display->isVisible()) << "closed 1500 ms after the fade began";
    EXPECT_FALSE(display->resizeObserver.isActive());
    delete display;
}

TEST_F(FloatingWindowTest, ShowingAgainRestartsTheTimersAndCloseAfterZeroStays) {
    testsupport::FakeTime time;
    Animations::setInstant(true);
    auto* display = OSDWindow::window(content(QSize(200, 80)), {});
    const OSDWindow::ShowArguments timed{.closeAfter = 1500, .fadeAfter = 1000, .fadeDuration = 0.5};

    display->show(timed);
    time.advanceMs(800);
    display->show(timed);
    time.advanceMs(300);
    EXPECT_DOUBLE_EQ(display->windowOpacity(), 1.0) << "the first fade was replaced";
    time.advanceMs(700);
    EXPECT_NEAR(display->windowOpacity(), OSDWindow::fadedAlpha, opacityStep);

    // Showing again brings it back to full opacity; with closeAfter 0 it only calls off the pending close,
    // so the fade scheduled by the earlier show still runs and closes it.
    display->show(timed);
    time.advanceMs(500);
    display->show(OSDWindow::ShowArguments{.closeAfter = 0});
    EXPECT_DOUBLE_EQ(display->windowOpacity(), 1.0);
    time.advanceMs(500);
    EXPECT_NEAR(display->windowOpacity(), OSDWindow::fadedAlpha, opacityStep);
    time.advanceMs(1500);
    EXPECT_FALSE(display->isVisible());

    // Alone, closeAfter 0 keeps the window up with no timer at all.
    display->show(OSDWindow::ShowArguments{.closeAfter = 0});
    time.advanceMs(60'000);
    EXPECT_TRUE(display->isVisible());
    EXPECT_DOUBLE_EQ(display->windowOpacity(), 1.0);

    // Hiding ends everything at once; a window that is not visible is neither faded nor closed later.
    display->show(timed);
    display->hide();
    EXPECT_FALSE(display->isVisible());
    EXPECT_EQ(display->fader(), nullptr);
    EXPECT_EQ(display->closer(), nullptr);
    EXPECT_FALSE(display->resizeObserver.isActive());
    time.advanceMs(5000);
    EXPECT_FALSE(display->isVisible());
    Animations::setInstant(false);
    delete display;
}

TEST_F(FloatingWindowTest, DisplayKeepsItsPlacementWhileItsSizeChanges) {
    testsupport::FakeTime time;
    QCursor::setPos(second->geometry().center());
    QWidget* inside = content(QSize(200, 80));
    auto* display = OSDWindow::window(inside, {});
    // No screen is given, so the base class stores none and only the display's own observation re-places.
    display->show(
        OSDWindow::ShowArguments{.corner = ScreenCorner::topRight, .margin = 10, .marginHorizontal = 30});
    EXPECT_EQ(display->pos(), QPoint(1440 + 1920 - 200 - 30, 10));

    inside->setFixedSize(260, 120);
    settleLayout(display);
    ASSERT_EQ(display->size(), QSize(260, 120));
    time.advanceMs(10);
    EXPECT_EQ(display->pos(), QPoint(1440 + 1920 - 260 - 30, 10));
    delete display;
}

TEST_F(FloatingWindowTest, PanelFactoryAndShow) {
    PanelWindow* panel = PanelWindow::window(content(QSize(300, 200)));
    EXPECT_EQ(panel->styleMask(), WindowStyle::fullSizeContentView);
    EXPECT_EQ(panel->collectionBehavior(), 0u) << "the window's own behaviour is kept";
    EXPECT_TRUE(panel->isMovableByBackground());
    EXPECT_EQ(panel->level(), WindowLevel::floating);

    // A position with a horizontal margin, stored for later size changes.
    panel->show(std::nullopt, false, false, ScreenCorner::topRight, 10, 40, second);
    EXPECT_EQ(panel->pos(), QPoint(1440 + 1920 - 300 - 40, 10));
    EXPECT_EQ(panel->marginHorizontal, 40);
    EXPECT_TRUE(panel->isVisible());

    // Neither position nor point: centred on the screen it is on, whatever screen is given.
    panel->move(100, 100);
    panel->show(std::nullopt, false, false, std::nullopt, std::nullopt, std::nullopt, second);
    EXPECT_EQ(panel->pos(), QPoint((1440 - 300) / 2, (900 - 200) / 2));

    panel->show(QPoint(50, 60), false, false);
    EXPECT_EQ(panel->pos(), QPoint(50, 60));
    delete panel;

    PanelWindow* status = PanelWindow::window(content(QSize(10, 10)), nullptr, std::nullopt, 32912u, 4105u);
    EXPECT_EQ(status->styleMask(), 32912u);
    EXPECT_EQ(status->collectionBehavior(), 4105u);
    delete status;
}
