// The status item and its panel: the open, close and destroy timeline on the fake clock, requests from
// elsewhere, clicks outside, workspace switches, the hidden icon, drags across screens and the "Edit" menu.
// The tray is a fake; the panel is a real window on the laptop screen of screens.json (1440×900 at 0,0).

#include "FrameTestDoubles.h"
#include "TestSupport.h"

#include "Forgekit/Util/EventMonitorHub.h"
#include "Forgekit/Util/EventSource.h"
#include "Forgekit/Util/NotificationCenter.h"
#include "Forgekit/Util/Setting.h"
#include "Forgekit/frame/FrameSettings.h"
#include "Forgekit/frame/ScreenPlacement.h"
#include "Forgekit/frame/StatusBarController.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/Palette.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QWindow>
#include <gtest/gtest.h>

using namespace frametest;

namespace {

// Counts the delegate's status-item actions, so a test can tell a click handed to the delegate
// from one that opened the panel.
class ActionDelegate : public ForgekitAppDelegate {
public:
    using ForgekitAppDelegate::ForgekitAppDelegate;
    int actions = 0;
    void statusItemAction() override { ++actions; }
};

// Fixture wiring one controller to a fake tray item, the fake clock, a fake input event source and
// the hub's application-active probe; tests call makeController themselves, so they can change the
// item before or after it exists.
class StatusBarControllerTest : public ::testing::Test {
protected:
    // Every timed step in these tests is driven through advanceMs on this clock: the 10 ms request
    // window, the 2000 ms destruction and the reopen guard.
    testsupport::FakeTime time;
    std::shared_ptr<FakeEventSource> events = std::make_shared<FakeEventSource>();
    // Read by the probe installed in SetUp; only the drag test turns it on.
    bool applicationActive = false;
    DelegateRig rig;
    std::unique_ptr<ActionDelegate> delegate;
    // Non-owning: the fake is moved into the controller's services, so this pointer is usable only
    // while the controller lives.
    FakeStatusItem* item = nullptr;
    std::unique_ptr<StatusBarController> controller;
    // Incremented by the view factory, so a test can tell a reused panel, count unchanged, from
    // one built again after destruction.
    int viewsMade = 0;
    // Counts settings writes that mark the panel open; see the observer registered in SetUp.
    int shows = 0;
    // Keeps the settings observation alive for the whole test.
    SubscriptionBag observations;

    void SetUp() override {
        // The hub gets its source and probe before the delegate launches and before any controller
        // exists.
        EventMonitorHub::shared().setSource(events);
        EventMonitorHub::shared().setApplicationActiveProbe([this] { return applicationActive; });
        delegate = std::make_unique<ActionDelegate>(rig.services());
        // Launching gives the delegate the env whose menuHideTask the first test checks.
        delegate->applicationDidFinishLaunching();
        // Every show marks the panel open in the settings, equal values included.
        observations.push_back(observeChanges<bool>(keys::popoverClosed(), false, [this](const auto& change) {
            if (!change.newValue)
                ++shows;
        }));
        // A known pointer place: the hidden-icon test expects the panel centred on it, and the
        // pointer cases move it.
        QCursor::setPos(QPoint(300, 300));
    }
    void TearDown() override {
        // The controller goes first, while the hub still holds the fake source and probe.
        controller.reset();
        EventMonitorHub::shared().setApplicationActiveProbe(nullptr);
        EventMonitorHub::shared().setSource(nullptr);
    }

    // The factory makes a fixed 300×200 view; the offsets used throughout, half width 150 and
    // height 200, come from this size.
    void makeController() {
        auto fake = std::make_unique<FakeStatusItem>();
        // Taken before the move so tests can drive and inspect the fake afterwards.
        item = fake.get();
        StatusBarController::Services services;
        services.statusItem = std::move(fake);
        services.desktop = rig.desktop;
        controller = std::make_unique<StatusBarController>(
            [this] {
                ++viewsMade;
                auto* view = new QWidget;
                view->setFixedSize(300, 200);
                return view;
            },
            QStringLiteral("MenubarIcon"), squareStatusItemLength, std::move(services));
    }

    bool panelVisible() const { return controller->isPanelVisible(); }
};

} // namespace

TEST_F(StatusBarControllerTest, PanelOpensUnderTheItemClosesAndIsDestroyedTwoSecondsLater) {
    makeController();
    // Before any show, the stored position holds its default.
    EXPECT_EQ(controller->storedPosition.get(), QPoint(0, 0));
    EXPECT_EQ(item->image, QStringLiteral("MenubarIcon"));
    EXPECT_EQ(controller->window(), nullptr) << "the panel is built on demand";

    item->click();
    ASSERT_TRUE(panelVisible());
    EXPECT_FALSE(keys::popoverClosed().read());
    // The expected origin centres the 300-wide panel on x 700, giving 550, with its top one pixel
    // down; the same point is written to storedPosition.
    EXPECT_EQ(controller->window()->pos(), QPoint(700 - 150, 1));
    EXPECT_EQ(controller->storedPosition.get(), QPoint(700 - 150, 1));
    EXPECT_TRUE(controller->eventMonitor().monitor().has_value()) << "clicks elsewhere are watched";
    PanelWindow* first = controller->window();

    // A second click on the item closes the open panel and marks it closed in the settings.
    item->click();
    EXPECT_FALSE(panelVisible());
    EXPECT_TRUE(keys::popoverClosed().read());
    EXPECT_NE(delegate->env.menuHideTask(), nullptr) << "the running delegate keeps the pending destruction";
    EXPECT_FALSE(controller->eventMonitor().monitor().has_value());
    // At 1999 ms of the 2000 ms delay the panel still exists.
    time.advanceMs(1999);
    EXPECT_EQ(controller->window(), first) << "kept for 2000 ms";

    // Showing again within the 2000 ms calls the destruction off and reuses the panel.
    controller->showPopover();
    EXPECT_EQ(controller->window(), first);
    // Well past 2000 ms the same panel remains, so the show cancelled the pending destruction.
    time.advanceMs(5000);
    EXPECT_EQ(controller->window(), first);
    EXPECT_EQ(viewsMade, 1);

    controller->hidePopover();
    // With no show in between, the full 2000 ms destroys the panel.
    time.advanceMs(2000);
    EXPECT_EQ(controller->window(), nullptr);
    controller->showPopover();
    EXPECT_NE(controller->window(), nullptr);
    EXPECT_EQ(viewsMade, 2) << "a destroyed panel is built again from a new view";

    // Kept when asked to be.
    controller->shouldDestroyWindowOnClose = false;
    controller->hidePopover();
    // Ten seconds, five times the delay, still leaves the panel in place.
    time.advanceMs(10'000);
    EXPECT_NE(controller->window(), nullptr);
}

TEST_F(StatusBarControllerTest, WithoutATrayThePanelIsCentredAndNothingComplains) {
    makeController();
    // With no tray the item reports no place, so popoverPosition is empty and the panel falls back
    // to the screen centre: (1440−300)/2 = 570, (900−200)/2 = 350.
    item->tray = false;
    controller->showPopover();
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(controller->popoverPosition(), std::nullopt);
    EXPECT_EQ(controller->window()->pos(), QPoint((1440 - 300) / 2, (900 - 200) / 2));
    controller->hidePopover();
    EXPECT_FALSE(panelVisible());
    // Neither show nor hide writes anything to the log sink.
    EXPECT_TRUE(testsupport::logSink().entries().empty());
}

TEST_F(StatusBarControllerTest, WhereTheTraySaysNothingOfTheItemsPlaceThePanelOpensAtThePointer) {
    // Most status-notifier hosts report no geometry: the click came from where the pointer is.
    const struct {
        QPoint pointer;
        QPoint origin;
    } cases[] = {
        {{300, 300}, {300 - 150, 1}},               // a panel at the top of the screen: hanging below it
        {{1000, 880}, {1000 - 150, 900 - 200 - 1}}, // at the bottom: standing above it
        {{1430, 10}, {1440 - 300, 1}},              // kept on the screen
    };
    makeController();
    // With no geometry from the item, placement must come from the pointer.
    item->geometry = std::nullopt;
    for (const auto& c : cases) {
        QCursor::setPos(c.pointer);
        item->click();
        ASSERT_TRUE(panelVisible());
        // Case two: 1000−150 = 850, and the panel's lower edge sits one pixel above the bottom,
        // 900−200−1 = 699. Case three: 1430−150 = 1280 would overhang 1440, so the left edge is
        // pulled back to 1440−300 = 1140.
        EXPECT_EQ(controller->window()->pos(), c.origin) << c.pointer.x() << "," << c.pointer.y();
        time.advanceMs(10); // the second placement keeps it there
        EXPECT_EQ(controller->window()->pos(), c.origin);
        controller->hidePopover();
        // Each case waits out reopenGuardMs after hiding, so the next click is not swallowed by
        // the guard.
        time.advanceMs(StatusBarController::reopenGuardMs);
    }
}

TEST(StatusItem, ATrayIconDrawnInThePrimaryColourFollowsTheAppearance) {
    SystemAppearance::instance().setOverride(false);
    // A real system-tray item, not the fake, with the appearance forced light first.
    const std::unique_ptr<StatusItem> item = StatusItem::systemTray();
    item->setImage(QStringLiteral("gearshape"));
    // Renders the current icon at 32 px and returns the darkest and lightest grey among pixels
    // with alpha above 200, unpremultiplied first so edge pixels are not darkened by their alpha.
    auto ink = [&] {
        const QImage image = item->currentIcon().pixmap(32).toImage();
        int darkest = 255, lightest = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (const QRgb pixel = qUnpremultiply(image.pixel(x, y)); qAlpha(pixel) > 200) {
                    darkest = std::min(darkest, qGray(pixel));
                    lightest = std::max(lightest, qGray(pixel));
                }
        return std::pair(darkest, lightest);
    };
    // Every nearly opaque pixel is below grey 40 in the light appearance.
    EXPECT_LT(ink().second, 40) << "black in the light appearance";
    SystemAppearance::instance().setOverride(true);
    EXPECT_GT(ink().first, 215) << "white in the dark appearance";
    // Going back to light checks the icon is drawn again rather than left in its dark form.
    SystemAppearance::instance().setOverride(false);
    EXPECT_LT(ink().second, 40);
    // Clearing the override leaves later tests on the system appearance.
    SystemAppearance::instance().setOverride(std::nullopt);
}

TEST_F(StatusBarControllerTest, RequestsFromElsewhereAreGatheredFor10Ms) {
    makeController();
    const NotificationCenter& center = NotificationCenter::defaultCenter();
    // Five open requests 2 ms apart advance the clock by 10 ms; the last arrives at 8 ms, and
    // nothing has opened by 10 ms.
    for (int i = 0; i < 5; ++i) {
        center.post(QStringLiteral("openPopover"));
        time.advanceMs(2);
    }
    EXPECT_EQ(shows, 0);
    // At 20 ms, more than 10 ms after the last request, exactly one show happens, so the five were
    // merged and each request restarted the window.
    time.advanceMs(10);
    EXPECT_EQ(shows, 1);
    EXPECT_TRUE(panelVisible());

    // Close requests come at 0 and 5 ms: at 14 ms the panel is still open, and at 15 ms, 10 ms
    // after the second request, it closes.
    center.post(QStringLiteral("closePopover"));
    time.advanceMs(5);
    center.post(QStringLiteral("closePopover"));
    time.advanceMs(9);
    EXPECT_TRUE(panelVisible());
    time.advanceMs(1);
    EXPECT_FALSE(panelVisible());
}

TEST_F(StatusBarControllerTest, ClicksElsewhereAndLosingTheFocusHideThePanel) {
    makeController();
    // An application window at 900,500 sized 200×200; the click at 1000,600 lands inside it.
    QWidget ownWindow;
    ownWindow.setGeometry(900, 500, 200, 200);
    ownWindow.show();
    // Feeds a left mouse-down at a screen point through the fake source, where the hub's click
    // watch receives it.
    const auto clickAt = [this](QPoint where) {
        InputEvent click;
        click.type = EventType::leftMouseDown;
        click.location = where;
        events->send(click);
    };

    controller->showPopover();
    clickAt(QPoint(1000, 600));
    EXPECT_TRUE(panelVisible()) << "a click in one of the application's windows";
    controller->shouldLeavePopoverOpen = true;
    // The point 50,800 lies outside both the panel and ownWindow.
    clickAt(QPoint(50, 800));
    controller->applicationDidResignActive();
    EXPECT_TRUE(panelVisible()) << "asked to stay open";
    controller->shouldLeavePopoverOpen = false;
    clickAt(QPoint(50, 800));
    EXPECT_FALSE(panelVisible());

    controller->showPopover();
    // Once staying open is no longer asked for, losing the focus alone hides an open panel.
    controller->applicationDidResignActive();
    EXPECT_FALSE(panelVisible());

    // Clicking the item of an open panel takes the focus away first; that click leaves the panel closed,
    // and a later one opens it.
    item->click();
    EXPECT_FALSE(panelVisible());
    controller->showPopover();
    // The outside click closes the panel just before the item click, the order in which the focus
    // loss arrives for a real click on the item.
    clickAt(QPoint(50, 800));
    item->click();
    EXPECT_FALSE(panelVisible());
    time.advanceMs(StatusBarController::reopenGuardMs);
    EXPECT_FALSE(panelVisible()) << "the second placement does not bring a closed panel back";
    item->click();
    EXPECT_TRUE(panelVisible());
}

TEST_F(StatusBarControllerTest, WorkspaceSwitchesHideThePanelOnlyWhileTheItemShows) {
    makeController();
    controller->showPopover();
    // With the item shown, a workspace switch closes the panel within the 10 ms step.
    rig.desktop->switchWorkspace();
    time.advanceMs(10);
    EXPECT_FALSE(panelVisible());

    keys::hideMenubarIcon().write(true);
    time.advanceMs(10);
    ASSERT_TRUE(panelVisible()) << "a used panel comes back when the icon is hidden";
    // With the icon hidden, a switch no longer closes the panel.
    rig.desktop->switchWorkspace();
    time.advanceMs(10);
    EXPECT_TRUE(panelVisible());
}

TEST_F(StatusBarControllerTest, HidingTheIconMovesAUsedPanelToThePointer) {
    makeController();
    // Hiding the icon makes the fake item invisible and clears its image.
    keys::hideMenubarIcon().write(true);
    EXPECT_FALSE(item->visible);
    EXPECT_EQ(item->image, std::nullopt);
    time.advanceMs(100);
    EXPECT_FALSE(panelVisible()) << "a panel never shown does not appear";

    keys::hideMenubarIcon().write(false);
    EXPECT_TRUE(item->visible);
    // Showing it again restores the image name passed to the constructor.
    EXPECT_EQ(item->image, QStringLiteral("MenubarIcon"));
    controller->showPopover();

    // With a used panel open, hiding the icon closes it at once and opens it again 10 ms later at
    // the origin centred on the pointer, which SetUp put at 300,300.
    keys::hideMenubarIcon().write(true);
    EXPECT_FALSE(panelVisible());
    time.advanceMs(10);
    ASSERT_TRUE(panelVisible());
    EXPECT_EQ(controller->window()->pos(), placement::mouseCenteredOrigin(QCursor::pos(), QSize(300, 200)));
    EXPECT_FALSE(controller->eventMonitor().monitor().has_value()) << "no click watch without an item";

    // Writing the same value again changes nothing.
    keys::hideMenubarIcon().write(true);
    time.advanceMs(10);
    EXPECT_TRUE(panelVisible());

    keys::hideMenubarIcon().write(false);
    time.advanceMs(10);
    ASSERT_TRUE(panelVisible());
    // Showing the icon returns the panel to the item's spot, 550,1, as in the first test.
    EXPECT_EQ(controller->window()->pos(), QPoint(700 - 150, 1)) << "back under the item";

    // Without an item the panel can be centred instead of following the pointer.
    controller->centerOnScreen = true;
    keys::hideMenubarIcon().write(true);
    time.advanceMs(10);
    // centerOnScreen moves the panel to the screen centre, 570,350, instead of the pointer.
    EXPECT_EQ(controller->window()->pos(), QPoint((1440 - 300) / 2, (900 - 200) / 2));
}

TEST_F(StatusBarControllerTest, WhenPanelsAreNotAllowedTheDelegateActs) {
    makeController();
    controller->allowPopover = false;
    // With panels disallowed the click goes to statusItemAction once, and the click watch is still
    // installed although no panel opened.
    item->click();
    EXPECT_EQ(delegate->actions, 1);
    EXPECT_FALSE(panelVisible());
    EXPECT_TRUE(controller->eventMonitor().monitor().has_value());
}

TEST_F(StatusBarControllerTest, MovingThePanelToAnotherScreenIsAnnouncedOnceAfterTheDrag) {
    makeController();
    int announcements = 0;
    // Counts every mainScreenChangedNotification posted while this test runs.
    Subscription counting = NotificationCenter::defaultCenter().observe(
        mainScreenChangedNotification, [&](const Notification&) { ++announcements; });
    controller->showPopover();
    PanelWindow* panel = controller->window();
    QWindow* handle = panel->windowHandle();
    ASSERT_NE(handle, nullptr);
    // Picks a screen other than the panel's current one; with several, the last one in the list
    // wins; the test needs at least two.
    QScreen* other = nullptr;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != handle->screen())
            other = screen;
    }
    ASSERT_NE(other, nullptr);
    // Sends a left press or release straight to the panel's window at local 5,5; only the press
    // carries the left button as held.
    const auto mouse = [&](QEvent::Type type) {
        const QPointF at(5, 5);
        QMouseEvent event(type, at, at, Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &event);
    };

    // The fixture's probe reports the application active before the press that starts the drag.
    applicationActive = true;
    mouse(QEvent::MouseButtonPress);
    EXPECT_TRUE(controller->draggingWindow);
    // The move happens while draggingWindow is set; pumpUntil waits until the window's screen has
    // actually changed.
    panel->move(other->geometry().topLeft() + QPoint(20, 20));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return handle->screen() == other; }));
    EXPECT_EQ(announcements, 0) << "not while dragging";
    // The release ends the drag and brings the single announcement of the screen change.
    mouse(QEvent::MouseButtonRelease);
    EXPECT_EQ(announcements, 1);
    EXPECT_FALSE(controller->draggingWindow);

    // Moved by other means, it is announced at once.
    panel->move(QPoint(20, 20));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return announcements == 2; }));
}

TEST_F(StatusBarControllerTest, ThePanelCarriesTheEditMenu) {
    makeController();
    QStringList titles;
    QStringList keysShown;
    // Collects titles and shortcut strings in menu order.
    for (QAction* action : controller->editMenu()->actions()) {
        titles << action->text();
        keysShown << action->shortcut().toString();
    }
    EXPECT_EQ(controller->editMenu()->title(), QStringLiteral("Edit"));
    EXPECT_EQ(titles,
              QStringList({QStringLiteral("Quit"), QStringLiteral("Close Window"),
                           QStringLiteral("Select All"), QStringLiteral("Copy"), QStringLiteral("Cut"),
                           QStringLiteral("Paste"), QStringLiteral("Undo"), QStringLiteral("Redo")}));
    EXPECT_EQ(keysShown,
              QStringList({QStringLiteral("Ctrl+Q"), QStringLiteral("Ctrl+W"), QStringLiteral("Ctrl+A"),
                           QStringLiteral("Ctrl+C"), QStringLiteral("Ctrl+X"), QStringLiteral("Ctrl+V"),
                           QStringLiteral("Ctrl+Z"), QStringLiteral("Ctrl+Shift+Z")}));

    controller->showPopover();
    // The panel carries the very same actions, so their shortcuts work while it has the focus.
    EXPECT_EQ(controller->window()->actions(), controller->editMenu()->actions());

    // The editing commands reach the focused control.
    QLineEdit field;
    field.setText(QStringLiteral("some text"));
    field.show();
    field.activateWindow();
    field.setFocus();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QApplication::focusWidget() == &field; }));
    // Index 2 is Select All in the order checked above; triggering it selects the whole text of
    // the focused field.
    controller->editMenu()->actions().at(2)->trigger();
    EXPECT_EQ(field.selectedText(), QStringLiteral("some text"));

    // Index 1, Close Window, hides the panel.
    controller->editMenu()->actions().at(1)->trigger();
    EXPECT_FALSE(panelVisible());
}

TEST_F(StatusBarControllerTest, TheDelegatesControllerWrapsTheContentWithTheAccentColour) {
    // make reads the shared desktop activity, so it is set before the call and cleared afterwards.
    platform::DesktopActivity::setShared(rig.desktop);
    StatusBarSetup setup{[] { return new QLabel(QStringLiteral("content")); }, std::nullopt,
                         QStringLiteral("MenubarIcon"), squareStatusItemLength};
    // make returns the panel interface; the cast reaches the controller's window.
    std::unique_ptr<StatusBarPanel> made = StatusBarController::make(setup);
    auto* madeController = static_cast<StatusBarController*>(made.get());
    made->showPopover();
    // The content view is a ForgekitView that wraps the factory's label and uses the ochre palette
    // colour as its accent.
    auto* root = qobject_cast<ForgekitView*>(madeController->window()->contentView());
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->accentColor().resolved(), paletteOchre().resolved());
    EXPECT_TRUE(qobject_cast<QLabel*>(root->content()));
    // The panel is released before the shared desktop is cleared.
    made.reset();
    platform::DesktopActivity::setShared(nullptr);
}
