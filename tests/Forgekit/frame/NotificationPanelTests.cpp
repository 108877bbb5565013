// The delegate's in-app notification panel: its lines, its place at the top right of the primary screen,
// and its close timer, with one panel at a time.

#include "FrameTestDoubles.h"
#include "TestSupport.h"

#include "Forgekit/frame/PanelWindow.h"
#include "Forgekit/ui/NotificationView.h"
#include "Forgekit/ui/StyledButton.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <gtest/gtest.h>

using namespace frametest;

namespace {

// Members are built in declaration order, so the fake clock exists before the rig, and the rig
// before the delegate that takes the rig's services.
class NotificationPanelTest : public ::testing::Test {
protected:
    testsupport::FakeTime time;
    DelegateRig rig;
    ForgekitAppDelegate delegate{rig.services()};

    // Gives null when no panel has been shown yet, and qobject_cast also gives null if the panel's
    // content view is not a NotificationView.
    NotificationView* card() const {
        return delegate.notificationPopover()
                   ? qobject_cast<NotificationView*>(delegate.notificationPopover()->contentView())
                   : nullptr;
    }
};

} // namespace

TEST_F(NotificationPanelTest, LinesGetTheTitleAsTheirHeading) {
    // With an empty title and no button labels, the lines are expected exactly as given and the
    // card has no buttons.
    delegate.showNotification(QString(), {QStringLiteral("one"), QStringLiteral("two")}, std::nullopt,
                              std::nullopt, 1000, nullptr);
    ASSERT_NE(card(), nullptr);
    EXPECT_EQ(card()->lines(), QStringList({QStringLiteral("one"), QStringLiteral("two")}));
    EXPECT_FALSE(card()->hasButtons());

    std::optional<bool> answer;
    // With the title "Update", the expected lines begin with "# Update". Clicking the No button,
    // labelled "Later" here, must call the callback with false.
    delegate.showNotification(QStringLiteral("Update"), {QStringLiteral("one")}, QStringLiteral("Install"),
                              QStringLiteral("Later"), 1000, [&](bool yes) { answer = yes; });
    EXPECT_EQ(card()->lines(), QStringList({QStringLiteral("# Update"), QStringLiteral("one")}));
    ASSERT_NE(card()->noButton(), nullptr);
    card()->noButton()->click();
    EXPECT_EQ(answer, false);
}

TEST_F(NotificationPanelTest, SitsFlushInTheTopRightCornerWithoutTakingTheFocus) {
    delegate.showNotification(QStringLiteral("Hello"), {}, std::nullopt, std::nullopt, 1000, nullptr);
    PanelWindow* panel = delegate.notificationPopover();
    ASSERT_NE(panel, nullptr);
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    // The right edge of the available area minus the panel width, at the area's top. For example,
    // an area at 0,0 that is 1440 wide with a 300-wide panel gives (1140, 0).
    const QPoint corner(visible.x() + visible.width() - panel->width(), visible.y());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->pos(), corner);
    EXPECT_FALSE(panel->allowToBecomeKey());
    EXPECT_EQ(panel->objectName(), QStringLiteral("notificationPanel"));

    // The clock runs past 10 ms and then a whole placement animation; once the animation ends, the
    // panel must be back at the same corner.
    time.advanceMs(10);
    time.advanceMs(ForgekitWindow::placementAnimationSeconds * 1000);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !panel->isAnimating(); }));
    EXPECT_EQ(panel->pos(), corner) << "placed again after 10 ms";
}

TEST_F(NotificationPanelTest, ANewNotificationReplacesThePanelAndItsCloseTime) {
    delegate.showNotification(QStringLiteral("First"), {}, std::nullopt, std::nullopt, 1000, nullptr);
    QPointer<PanelWindow> first = delegate.notificationPopover();
    // This is 500 ms into the first panel's 1000 ms; the second notification brings its own 3000
    // ms.
    time.advanceMs(500);
    delegate.showNotification(QStringLiteral("Second"), {}, std::nullopt, std::nullopt, 3000, nullptr);
    QPointer<PanelWindow> second = delegate.notificationPopover();
    ASSERT_NE(first, second);
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(!first || first->isHidden()) << "the first panel closes when the second comes";

    // 600 ms more passes the first close time, but the second panel must still be visible. 600 +
    // 2399 = 2999 ms still shows it, and the next 1 ms reaches 3000 and hides it.
    time.advanceMs(600);
    EXPECT_TRUE(second->isVisible()) << "the first close time no longer applies";
    time.advanceMs(2399);
    EXPECT_TRUE(second->isVisible());
    time.advanceMs(1);
    EXPECT_FALSE(second->isVisible());
    EXPECT_EQ(delegate.notificationPopover(), second) << "a closed panel stays until the next one";

    // Closed before its second placement, it stays closed.
    delegate.showNotification(QStringLiteral("Brief"), {}, std::nullopt, std::nullopt, 5, nullptr);
    // The 5 ms close time has passed long before the 100 ms are up, and the panel must stay hidden
    // through the placement that follows.
    time.advanceMs(100);
    EXPECT_FALSE(delegate.notificationPopover()->isVisible());
}
