// The status popover: where it opens (under the status item's button, or at its own anchor near the top right
// of the primary screen), what it does without a controller or a button, and that its anchor closes with it.
// Screens from screens.json: a laptop screen of 1440×900 at 0,0 and a second one of 1920×1080 at 1440,0. The
// content is 200×100; the popover window adds the card's shadow margin on every side.

#include "FrameTestDoubles.h"
#include "TestSupport.h"

#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/EventSource.h"
#include "Forgekit/frame/ForgekitPopover.h"
#include "Forgekit/frame/FrameSettings.h"
#include "Forgekit/frame/StatusBarController.h"

#include <QCursor>
#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

using namespace frametest;

namespace {

const QSize contentSize(200, 100);

/// The popover window around a card at `card`.
QRect windowAround(const QRect& card) {
    const int m = PopoverFrame::shadowMargin;
    return card.marginsAdded(QMargins(m, m, m, m));
}

class ForgekitPopoverTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeEventSource> events = std::make_shared<FakeEventSource>();
    std::shared_ptr<platform::FakeDesktopActivity> desktop =
        std::make_shared<platform::FakeDesktopActivity>();
    FakeStatusItem* item = nullptr;
    std::unique_ptr<StatusBarController> controller;
    std::unique_ptr<ForgekitPopover> popover;

    void SetUp() override {
        EventMonitorHub::shared().setSource(events);
        auto fake = std::make_unique<FakeStatusItem>();
        item = fake.get();
        StatusBarController::Services services;
        services.statusItem = std::move(fake);
        services.desktop = desktop;
        controller =
            std::make_unique<StatusBarController>([] { return new QWidget; }, QStringLiteral("MenubarIcon"),
                                                  squareStatusItemLength, std::move(services));
        popover = std::make_unique<ForgekitPopover>(controller.get());
        auto* content = new QLabel(QStringLiteral("content"));
        content->setFixedSize(contentSize);
        popover->setContentWidget(content);
    }
    void TearDown() override {
        popover.reset();
        controller.reset();
        EventMonitorHub::shared().setSource(nullptr);
    }

    bool anchorShown() const { return popover->mockWindow && popover->mockWindow->isVisible(); }
};

} // namespace

TEST_F(ForgekitPopoverTest, AnchorIsAClearPointerTransparentWindowOnEveryWorkspace) {
    ForgekitWindow& anchor = *popover->mockWindow;
    EXPECT_EQ(popover->statusBar, controller.get());
    EXPECT_EQ(anchor.contentView(), popover->mockView);
    EXPECT_EQ(anchor.size(), QSize(2, 2));
    EXPECT_EQ(anchor.styleMask(), WindowStyle::fullSizeContentView);
    EXPECT_EQ(anchor.collectionBehavior(), 4177u);
    EXPECT_EQ(anchor.level(), WindowLevel::floating);
    EXPECT_TRUE(anchor.ignoresMouseEvents());
    EXPECT_FALSE(anchor.isShareable());
    EXPECT_FALSE(anchor.allowToBecomeKey());
    EXPECT_TRUE(anchor.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_FALSE(anchorShown()) << "the anchor shows only with the popover";
}

TEST_F(ForgekitPopoverTest, ShowFollowsItsArgumentElseTheHiddenIconSetting) {
    // Under the button at (700, 2, 22, 22): centred on it, 6 below. At the anchor near the top right of the
    // primary screen: there is no room above it, so the popover opens below, centred on the anchor.
    const QRect underButton = windowAround(QRect(QPoint(611, 30), contentSize));
    const QRect visible = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint anchor(visible.x() + visible.width() - 400, visible.y() + 28);
    const QRect underAnchor = windowAround(QRect(anchor + QPoint(-99, 2 + 6), contentSize));
    const struct {
        std::optional<bool> atTopRight;
        bool iconHidden;
        bool atAnchor;
    } cases[] = {
        {std::nullopt, false, false},
        {std::nullopt, true, true},
        {true, false, true},
        {false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "argument " << (c.atTopRight ? int(*c.atTopRight) : -1)
                                        << ", hidden " << c.iconHidden);
        keys::hideMenubarIcon().write(c.iconHidden);
        popover->show(c.atTopRight);
        ASSERT_TRUE(popover->isShown());
        EXPECT_EQ(anchorShown(), c.atAnchor);
        if (c.atAnchor) {
            EXPECT_EQ(popover->mockWindow->pos(), anchor);
            EXPECT_EQ(popover->anchorView(), popover->mockView);
            EXPECT_EQ(popover->geometry(), underAnchor);
        } else {
            EXPECT_EQ(popover->anchorScreenRect(), item->geometry);
            EXPECT_EQ(popover->geometry(), underButton);
        }
        popover->hide();
        EXPECT_FALSE(anchorShown());
    }
}

TEST(ForgekitPopoverGeometry, TopRightAnchorSits400FromTheRightAnd30BelowTheTop) {
    const struct {
        QRect visibleFrame;
        QPoint origin;
    } cases[] = {
        {{0, 0, 1440, 900}, {1040, 28}},
        {{0, 25, 1440, 875}, {1040, 53}},     // under a desktop bar
        {{1440, 0, 1920, 1080}, {2960, 28}},  // a primary screen right of another
        {{-1280, 40, 1280, 984}, {-400, 68}}, // left of the origin
    };
    for (const auto& c : cases)
        EXPECT_EQ(ForgekitPopover::topRightAnchorOrigin(c.visibleFrame), c.origin) << c.visibleFrame.x();
}

TEST_F(ForgekitPopoverTest, UnderTheButtonOnItsOwnScreen) {
    const struct {
        const char* what;
        std::optional<QRect> button;
        QRect card;
    } cases[] = {
        {"at the right end of the laptop screen: kept on it", QRect(1430, 2, 10, 22),
         QRect(1240, 30, 200, 100)},
        {"on the second screen's right end", QRect(3340, 2, 20, 22), QRect(3160, 30, 200, 100)},
        {"in a tray at the bottom: above it", QRect(700, 876, 22, 22), QRect(611, 770, 200, 100)},
        {"where the desktop does not say: under the pointer", std::nullopt, QRect(401, 307, 200, 100)},
    };
    QCursor::setPos(500, 300);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        item->geometry = c.button;
        popover->show(false);
        ASSERT_TRUE(popover->isShown());
        EXPECT_EQ(popover->geometry(), windowAround(c.card));
        EXPECT_FALSE(anchorShown());
        popover->hide();
    }
}

TEST_F(ForgekitPopoverTest, StatusItemPathNeedsAControllerWithAButton) {
    item->tray = false;
    popover->show(false);
    EXPECT_FALSE(popover->isVisible()) << "no button";

    item->tray = true;
    controller.reset();
    EXPECT_EQ(popover->statusBar, nullptr);
    popover->show(false);
    EXPECT_FALSE(popover->isVisible()) << "the controller is gone";

    // The anchor needs no controller.
    popover->show(true);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(anchorShown());
}

TEST_F(ForgekitPopoverTest, AnchorClosesHoweverThePopoverCloses) {
    for (const char* how : {"close", "Escape", "binding"}) {
        SCOPED_TRACE(how);
        popover->show(true);
        ASSERT_TRUE(anchorShown());
        if (QByteArray(how) == "close")
            popover->close();
        else if (QByteArray(how) == "Escape")
            QTest::keyClick(popover.get(), Qt::Key_Escape);
        else
            popover->shownBinding().set(false);
        EXPECT_FALSE(popover->isVisible());
        EXPECT_FALSE(anchorShown());
    }
    // Reopened through its binding, the popover brings its anchor back.
    popover->shownBinding().set(true);
    EXPECT_TRUE(popover->isVisible());
    EXPECT_TRUE(anchorShown());
}

TEST_F(ForgekitPopoverTest, ShowAtPointMovesOrCentresTheAnchorAndNeedsOne) {
    // No origin: the anchor is centred on the screen it is on.
    popover->showAtPoint(std::nullopt, PopoverEdge::bottom);
    EXPECT_EQ(popover->mockWindow->pos(), QPoint(719, 449));
    EXPECT_EQ(popover->geometry(), windowAround(QRect(QPoint(620, 457), contentSize)));

    // Moved onto the second screen while open; it opens on the side asked for when there is room.
    popover->showAtPoint(QPoint(2400, 500), PopoverEdge::top);
    EXPECT_EQ(popover->mockWindow->pos(), QPoint(2400, 500));
    EXPECT_EQ(popover->geometry(), windowAround(QRect(QPoint(2301, 394), contentSize)));
    popover->hide();

    // Without an anchor, or without its content, nothing opens.
    popover->mockWindow->setContentView(nullptr);
    popover->showAtPoint(QPoint(100, 100), PopoverEdge::bottom);
    EXPECT_FALSE(popover->isVisible());
    popover->mockWindow.reset();
    popover->show(true);
    EXPECT_FALSE(popover->isVisible());
}
