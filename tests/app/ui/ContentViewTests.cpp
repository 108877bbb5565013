// The main window's content: the item area and its sections, the start/stop button in its states, the
// rescan, the label style, the empty body while the window is closed, and the one-time close notice.

#include "FakeDialogs.h"
#include "UiFixtures.h"
#include "WidgetEvents.h"

#include "Forgekit/ui/ProgressSpinner.h"
#include "app/engine/ShortcutsManager.h"
#include "app/shell/AppDelegate.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/ContentView.h"
#include "app/ui/FooterView.h"
#include "app/ui/ItemListView.h"
#include "app/ui/SidebarView.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"

#include <QAction>
#include <QApplication>
#include <QEnterEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QShortcut>
#include <QTest>
#include <QToolBar>
#include <memory>

using namespace dawnbox;
using Kind = StartStopLook::Kind;
using Section = ItemListView::Section;

namespace {

class ContentViewTest : public uitests::ItemFolderTest {
protected:
    void TearDown() override {
        m_view.reset();
        ItemFolderTest::TearDown();
    }

    ContentView* showContent() {
        m_view = std::make_unique<ContentView>(manager, ShortcutsManager::shared());
        m_view->setAppDelegate(nullptr);
        m_view->resize(900, 600);
        m_view->show();
        flush();
        return m_view.get();
    }

    void flush() {
        QApplication::processEvents();
        if (m_view && m_view->itemList())
            m_view->itemList()->flush();
    }

    std::vector<Section> shownSections() const {
        std::vector<Section> sections;
        for (const auto& [section, items] : m_view->itemList()->shownSections())
            sections.push_back(section);
        return sections;
    }

    void hoverStartStop(bool inside) {
        StartStopButton* button = m_view->startStopButton();
        if (inside) {
            const QPointF centre(button->width() / 2.0, button->height() / 2.0);
            QEnterEvent enter(centre, button->mapToGlobal(centre), button->mapToGlobal(centre));
            QApplication::sendEvent(button, &enter);
        } else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(button, &leave);
        }
    }

    /// Lets the start/stop button's guard after a change of its meaning pass, on the fake clock when one is
    /// given (which alone moves: no delayed work runs).
    static void waitOutClickGuard(testsupport::FakeTime* time = nullptr) {
        if (time)
            time->clock().advanceNanoseconds(std::int64_t{StartStopButton::clickGuardMs} * 1'000'000);
        else
            testsupport::pumpFor(StartStopButton::clickGuardMs + 20);
    }

    /// A script that runs until it is killed (it ignores SIGTERM when `stubborn`, once it has written
    /// "ready").
    StartupItemPtr waitingScript(const QString& name, bool stubborn = false) {
        QByteArray body = "#!/bin/sh\n";
        if (stubborn)
            body += "trap '' TERM\necho ready\n";
        body += testsupport::shellWaitUntilSignalled;
        body += "\n";
        write(name, body, true);
        manager.loadStartupItems();
        StartupItemPtr item = find(name);
        endAfterTest(item);
        return item;
    }

    std::unique_ptr<ContentView> m_view;
    testsupport::InstalledFakeDialogs dialogs;
};

TEST(StartStopLookTest, FollowsTheManagerAndThePointer) {
    struct Case {
        bool launching, stopping, allLaunched, hovering;
        Kind kind;
        const char* title;
        const char* symbol;
        const char* toolTip;
    };
    const Case cases[] = {
        {false, false, false, false, Kind::startAll, "Start all", "play.fill",
         "Launches all the startup items right now"},
        {false, false, false, true, Kind::startAll, "Start all", "play.fill",
         "Launches all the startup items right now"},
        {false, false, true, true, Kind::stopAll, "Stop all", "stop.fill",
         "Stops all the startup items right now"},
        {true, false, false, false, Kind::progress, "", "", "Cancel the launch operation"},
        {true, false, true, true, Kind::cancel, "Cancel", "xmark.circle.fill", "Cancel the launch operation"},
        {false, true, true, false, Kind::progress, "", "", "Cancel the stop operation"},
        {false, true, false, true, Kind::cancel, "Cancel", "xmark.circle.fill", "Cancel the stop operation"},
        // A launch names the operation while both run.
        {true, true, false, true, Kind::cancel, "Cancel", "xmark.circle.fill", "Cancel the launch operation"},
    };
    for (const Case& c : cases) {
        const StartStopLook look = startStopLook(c.launching, c.stopping, c.allLaunched, c.hovering);
        SCOPED_TRACE(testing::Message() << c.launching << c.stopping << c.allLaunched << c.hovering);
        EXPECT_EQ(look.kind, c.kind);
        EXPECT_EQ(look.title, QString::fromUtf8(c.title));
        EXPECT_EQ(look.symbol, QString::fromUtf8(c.symbol));
        EXPECT_EQ(look.toolTip, QString::fromUtf8(c.toolTip));
    }
}

TEST_F(ContentViewTest, ShowsNoStartupItemsOrTheSectionsInTheirOrder) {
    ContentView* view = showContent();
    ASSERT_TRUE(view->showsBody());
    EXPECT_TRUE(view->itemList()->showsEmptyText());
    EXPECT_TRUE(view->findChild<QWidget*>(QStringLiteral("list.empty"))->isVisible());
    for (const char* name : {"sidebar", "footer", "toolbar", "toolbar.labels", "toolbar.startStop",
                             "toolbar.reload", "toolbar.settings", "footer.addScript"})
        EXPECT_TRUE(view->findChild<QWidget*>(QString::fromLatin1(name))->isVisible()) << name;

    write(QStringLiteral("notes.pdf"), "%PDF-1.4\n");
    write(QStringLiteral("Daily.shortcut"), "ID-1\n");
    write(QStringLiteral("news.url"), "https://example.com/\n");
    write(QStringLiteral("run.sh"), "#!/bin/sh\n", true);
    write(QStringLiteral("tool"),
          QByteArray("\x7f"
                     "ELF\0\0",
                     6),
          true);
    write(QStringLiteral("old.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    find(QStringLiteral("old.sh"))->trash();
    flush();
    EXPECT_FALSE(view->itemList()->showsEmptyText());
    // "Links" and "Shortcuts" come before "Other"; no apps, no header for them.
    EXPECT_EQ(shownSections(),
              (std::vector<Section>{Section::scripts, Section::binaries, Section::links, Section::shortcuts,
                                    Section::other, Section::recentlyDeleted}));

    // A filter that matches nothing shows "No startup items", and still what can be put back.
    manager.setFilteredStartupItems(StartupManager::ItemList{});
    flush();
    EXPECT_TRUE(view->itemList()->showsEmptyText());
    EXPECT_EQ(shownSections(), std::vector<Section>{Section::recentlyDeleted});
}

// Without items there is nothing to stop: a missing item folder offers "Start all" above "No startup items".
TEST_F(ContentViewTest, AMissingItemFolderOffersStartAll) {
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder() + QStringLiteral("/gone")));
    manager.loadStartupItems();
    ASSERT_TRUE(manager.allLaunched());
    ContentView* view = showContent();
    EXPECT_TRUE(view->itemList()->showsEmptyText());
    EXPECT_EQ(view->startStopButton()->look().kind, Kind::startAll);
    EXPECT_EQ(view->startStopButton()->text(), QStringLiteral("Start all"));
}

TEST_F(ContentViewTest, StartAllStartsAtOnceDespiteAStartDelayThenStopAllStops) {
    keys::startupDelay().write(300);
    const StartupItemPtr item = waitingScript(QStringLiteral("job.sh"));
    ContentView* view = showContent();
    StartStopButton* button = view->startStopButton();
    EXPECT_EQ(button->look().kind, Kind::startAll);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Launches all the startup items right now"));

    button->click();
    // At once: the start delay is not waited, only the process lookups of the scan, which a busy machine
    // may not have finished yet (a launch waits for them, at most 2 s).
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::running; }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return manager.allLaunched(); }));
    EXPECT_EQ(button->look().kind, Kind::stopAll);
    EXPECT_EQ(button->text(), QStringLiteral("Stop all"));

    waitOutClickGuard();
    button->click();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::terminated; }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return button->look().kind == Kind::startAll; }));
}

TEST_F(ContentViewTest, ABusyButtonShowsProgressOrCancelOnHoverAndCancels) {
    testsupport::FakeTime time;
    keys::delayBetweenItems().write(10);
    const StartupItemPtr first = waitingScript(QStringLiteral("a.sh"));
    const StartupItemPtr second = waitingScript(QStringLiteral("b.sh"));
    ContentView* view = showContent();
    StartStopButton* button = view->startStopButton();

    // A launch spaced by the delay between items is in progress until its last item starts.
    button->click();
    ASSERT_TRUE(manager.launchInProgress());
    EXPECT_EQ(button->look().kind, Kind::progress);
    EXPECT_TRUE(button->spinner()->isVisible());
    EXPECT_TRUE(button->text().isEmpty());
    EXPECT_EQ(button->toolTip(), QStringLiteral("Cancel the launch operation"));

    hoverStartStop(true);
    EXPECT_EQ(button->look().kind, Kind::cancel);
    EXPECT_EQ(button->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(button->property("symbol").toString(), QStringLiteral("xmark.circle.fill"));
    EXPECT_FALSE(button->spinner()->isVisible());
    hoverStartStop(false);
    EXPECT_EQ(button->look().kind, Kind::progress);

    // Ctrl+R rescans while busy.
    write(QStringLiteral("c.sh"), "#!/bin/sh\n", true);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));
    QTest::keyClick(view->itemList(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(find(QStringLiteral("c.sh")));

    hoverStartStop(true);
    waitOutClickGuard(&time);
    button->click();
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_EQ(button->look().kind, Kind::startAll);
    time.advanceSeconds(60);
    EXPECT_EQ(first->status(), ExecutionStatus::notStarted);
    EXPECT_EQ(second->status(), ExecutionStatus::notStarted);
}

// A double click on "Start all" is one click. Its second click was made while the first one's handling (the
// first slice of the launch) kept the main loop busy, and reaches the button only after that, and after more
// work of the loop: it neither cancels the launch nor stops what it started.
TEST_F(ContentViewTest, ADoubleClickOnStartAllStartsEveryItem) {
    testsupport::FakeTime time;
    std::vector<StartupItemPtr> items;
    for (const char* name : {"a.sh", "b.sh", "c.sh", "d.sh", "e.sh"})
        items.push_back(waitingScript(QString::fromLatin1(name)));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !manager.lookupsRunning(); }));
    ContentView* view = showContent();
    StartStopButton* button = view->startStopButton();
    const QPointF centre = testsupport::middleOf(button);
    // A press or release at `at` on the window system's clock, in milliseconds.
    const auto mouse = [&](QEvent::Type type, ulong at) {
        auto* event = new QMouseEvent(type, centre, button->mapToGlobal(centre), Qt::LeftButton,
                                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                                      Qt::NoModifier);
        event->setTimestamp(at);
        return event;
    };
    bool slow = false;
    // The first item's start begins within the click (its child follows off the main loop).
    QObject::connect(items[0].get(), &StartupItem::launchingChanged, button, [&] {
        if (std::exchange(slow, true))
            return;
        // The first item takes 800 ms of the main loop to start, as on a busy machine at login; the loop then
        // has a second's other work before it reads the click that the window system has queued meanwhile.
        time.clock().advanceNanoseconds(800'000'000);
        QMetaObject::invokeMethod(
            button, [&] { time.clock().advanceNanoseconds(1'000'000'000); }, Qt::QueuedConnection);
        QCoreApplication::postEvent(button, mouse(QEvent::MouseButtonDblClick, 10'100));
        QCoreApplication::postEvent(button, mouse(QEvent::MouseButtonRelease, 10'150));
    });

    std::unique_ptr<QMouseEvent> press(mouse(QEvent::MouseButtonPress, 9'950));
    std::unique_ptr<QMouseEvent> release(mouse(QEvent::MouseButtonRelease, 10'000));
    QApplication::sendEvent(button, press.get());
    QApplication::sendEvent(button, release.get());
    ASSERT_TRUE(slow);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !manager.launchInProgress(); }));
    testsupport::pumpFor(50);
    for (const auto& item : items)
        EXPECT_EQ(item->status(), ExecutionStatus::running) << item->name().toStdString();
    EXPECT_FALSE(manager.stopInProgress());
    EXPECT_EQ(button->look().kind, Kind::stopAll);
}

// "Cancel" under a pointer at rest turns into "Stop all" as the launch ends: a click aimed at "Cancel" that
// comes just after stops nothing. Once the guard has passed, a click stops all.
TEST_F(ContentViewTest, AClickJustAfterTheButtonChangedItsMeaningIsIgnored) {
    testsupport::FakeTime time;
    keys::delayBetweenItems().write(1);
    const StartupItemPtr first = waitingScript(QStringLiteral("a.sh"));
    const StartupItemPtr second = waitingScript(QStringLiteral("b.sh"));
    ContentView* view = showContent();
    StartStopButton* button = view->startStopButton();
    const auto clickButton = [&] {
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    };

    clickButton();
    ASSERT_TRUE(manager.launchInProgress());
    hoverStartStop(true);
    ASSERT_EQ(button->look().kind, Kind::cancel);

    // The launch ends under the resting pointer, as its last child has started (on the main loop, after the
    // fake clock moved): the clock stays where the launch ended.
    std::optional<std::int64_t> endedAtMs;
    QObject::connect(&manager, &StartupManager::launchInProgressChanged, button,
                     [&] { endedAtMs = time.clock().monotonicMilliseconds(); });
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        if (!manager.launchInProgress())
            return true;
        time.advanceMs(100);
        return false;
    }));
    ASSERT_EQ(endedAtMs, time.clock().monotonicMilliseconds());
    ASSERT_EQ(button->look().kind, Kind::stopAll);
    ASSERT_EQ(second->status(), ExecutionStatus::running);

    clickButton();
    EXPECT_FALSE(manager.stopInProgress());
    time.advanceMs(StartStopButton::clickGuardMs - 1);
    clickButton();
    EXPECT_FALSE(manager.stopInProgress());
    // Long enough for a stop to end scripts that end on SIGTERM; the fake clock stands still meanwhile.
    testsupport::pumpFor(300);
    EXPECT_EQ(first->status(), ExecutionStatus::running);
    EXPECT_EQ(second->status(), ExecutionStatus::running);

    time.advanceMs(1);
    clickButton();
    // The scripts end on the stop's signal, however slowly the machine runs (the fake clock stands still
    // meanwhile, so the stop gives none up as slow to end); then the stop sees them ended.
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.scheduler().runReady();
        return !first->process()->isRunning() && !second->process()->isRunning();
    }));
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(100);
        return first->status() == ExecutionStatus::terminated &&
               second->status() == ExecutionStatus::terminated;
    }));
}

TEST_F(ContentViewTest, CancellingAStopThatHangs) {
    const StartupItemPtr item = waitingScript(QStringLiteral("stubborn.sh"), true);
    ContentView* view = showContent();
    StartStopButton* button = view->startStopButton();
    button->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::running; }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !manager.launchInProgress(); }));
    // Stopped before it has set its trap, the script would end at once.
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return item->stdoutText().value_or(QString()).contains(QStringLiteral("ready")); }));

    waitOutClickGuard();
    button->click();
    ASSERT_TRUE(manager.stopInProgress());
    EXPECT_EQ(button->look().kind, Kind::progress);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Cancel the stop operation"));
    hoverStartStop(true);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Cancel the stop operation"));
    waitOutClickGuard();
    button->click();
    EXPECT_FALSE(manager.stopInProgress());
    // Every item was launched and the stop did not finish: the button offers to stop again.
    EXPECT_EQ(button->look().kind, Kind::stopAll);
    EXPECT_EQ(button->text(), QStringLiteral("Stop all"));
}

TEST_F(ContentViewTest, TheLabelStyleReachesRowsAndFooterOnly) {
    write(QStringLiteral("run.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    ContentView* view = showContent();
    QToolButton* addScript = view->footer()->button(QStringLiteral("footer.addScript"));
    const auto toolbarStyles = [view] {
        std::vector<Qt::ToolButtonStyle> styles;
        for (auto* button : view->toolBar()->findChildren<QToolButton*>())
            styles.push_back(button->toolButtonStyle());
        return styles;
    };
    const auto before = toolbarStyles();
    EXPECT_EQ(view->settingsButton()->toolButtonStyle(), Qt::ToolButtonIconOnly);

    auto* iconOnly = view->findChild<QAction*>(QStringLiteral("toolbar.labels.iconOnly"));
    ASSERT_TRUE(iconOnly);
    iconOnly->trigger();
    EXPECT_EQ(keys::labelStyle().read(), LabelStyleSetting::iconOnly);
    EXPECT_EQ(addScript->toolButtonStyle(), Qt::ToolButtonIconOnly);
    EXPECT_EQ(view->itemList()->labelStyle(), LabelStyleSetting::iconOnly);
    EXPECT_EQ(toolbarStyles(), before);

    // A change made elsewhere (the settings file, another window) shows at once.
    keys::labelStyle().write(LabelStyleSetting::titleAndIcon);
    flush();
    EXPECT_EQ(addScript->toolButtonStyle(), Qt::ToolButtonTextBesideIcon);
    EXPECT_TRUE(view->findChild<QAction*>(QStringLiteral("toolbar.labels.titleAndIcon"))->isChecked());
    EXPECT_FALSE(iconOnly->isChecked());
}

// In every label style every button says what it does: a row's action has its help text (none but its
// title) as its tool tip and its title with its item as its accessible name, and no button that shows only
// its symbol is without a tool tip.
TEST_F(ContentViewTest, EveryButtonSaysWhatItDoesInEveryLabelStyle) {
    const StartupItemPtr running = waitingScript(QStringLiteral("run.sh"));
    write(QStringLiteral("notes.txt"), "text\n");
    write(QStringLiteral("old.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    find(QStringLiteral("old.sh"))->trash();
    running->start();
    ASSERT_EQ(running->status(), ExecutionStatus::running);
    ContentView* view = showContent();
    for (const LabelStyleSetting style : allCases<LabelStyleSetting>()) {
        SCOPED_TRACE(rawValue(style).toStdString());
        keys::labelStyle().write(style);
        flush();
        int rowButtons = 0;
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(view))
                continue;
            const std::string name = button->objectName().toStdString();
            auto* tool = qobject_cast<QToolButton*>(button);
            const bool showsTitle =
                !button->text().isEmpty() && !(tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly);
            if (!showsTitle) {
                EXPECT_FALSE(button->toolTip().isEmpty()) << name;
            }
            EXPECT_FALSE(button->accessibleName().isEmpty()) << name;
            if (auto* labeled = qobject_cast<LabeledButton*>(button)) {
                ++rowButtons;
                EXPECT_EQ(labeled->toolTip(), labeled->title()) << name;
                // The title with the item it acts on.
                const QString accessible = labeled->accessibleName();
                EXPECT_TRUE(accessible.contains(QStringLiteral("run.sh")) ||
                            accessible.contains(QStringLiteral("notes.txt")) ||
                            accessible.contains(QStringLiteral("old.sh")))
                    << name << " " << accessible.toStdString();
                EXPECT_TRUE(accessible.startsWith(labeled->title()) ||
                            labeled->title() == QStringLiteral("Delete completely"))
                    << name;
            }
        }
        EXPECT_GE(rowButtons, 8) << "Restart, Quit, Force Quit, Edit, Delete, the two file buttons, ...";
    }
}

TEST_F(ContentViewTest, TheBodyIsEmptyWhileTheWindowIsClosedAndRowsComeBackAfresh) {
    write(QStringLiteral("run.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    ContentView* view = showContent();
    EXPECT_FALSE(view->findChildren<StartupItemView*>().isEmpty());

    manager.setWindowClosed(true);
    EXPECT_FALSE(view->showsBody());
    EXPECT_EQ(view->itemList(), nullptr);
    EXPECT_TRUE(view->findChildren<StartupItemView*>().isEmpty());
    EXPECT_FALSE(view->toolBar()->isVisible());
    EXPECT_FALSE(view->sidebar()->isVisible());

    manager.setWindowClosed(false);
    flush();
    ASSERT_TRUE(view->showsBody());
    ASSERT_TRUE(view->itemList());
    EXPECT_TRUE(view->itemList()->rowFor(find(QStringLiteral("run.sh"))));
}

TEST_F(ContentViewTest, TheCloseNoticeShowsOnceOutsideShutdownAndTheFirstCloseAfterALoginStart) {
    struct Case {
        const char* name;
        bool shuttingDown;
        bool launchedAtLogin;
        bool shownBefore;
        int alerts;
        bool launchedAtLoginAfter;
        bool shownAfter;
    };
    const Case cases[] = {
        {"first close", false, false, false, 1, false, true},
        {"shown before", false, false, true, 0, false, true},
        {"after a login start", false, true, false, 0, false, false},
        {"during shutdown", true, true, false, 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        keys::firstWindowCloseNoticeShown().write(c.shownBefore);
        dialogs->alerts.clear();
        AppDelegate delegate(forgekit::ForgekitAppDelegate::Services{},
                             [this]() -> StartupManager& { return manager; });
        delegate.isSystemShuttingDown = c.shuttingDown;
        delegate.isLaunchedAtLogin = c.launchedAtLogin;
        bool storedBeforeTheAlert = false;
        dialogs->alertAnswer = [&](const forgekit::AlertRequest& request) {
            storedBeforeTheAlert = keys::firstWindowCloseNoticeShown().read();
            return forgekit::AlertAnswer{request.defaultButton, false};
        };
        ContentView* view = showContent();
        view->setAppDelegate(&delegate);

        view->close();
        testsupport::pumpFor(20);
        ASSERT_EQ(static_cast<int>(dialogs->alerts.size()), c.alerts);
        EXPECT_EQ(delegate.isLaunchedAtLogin, c.launchedAtLoginAfter);
        EXPECT_EQ(keys::firstWindowCloseNoticeShown().read(), c.shownAfter);
        if (c.alerts == 1) {
            const forgekit::AlertRequest& notice = dialogs->alerts.front();
            EXPECT_TRUE(storedBeforeTheAlert);
            EXPECT_EQ(notice.messageText, QStringLiteral("App will continue to run in the background"));
            EXPECT_EQ(notice.informativeText,
                      QStringLiteral("The runtime of the apps and processes will keep being tracked. You can "
                                     "show the window again by running the app again."));
            EXPECT_EQ(notice.style, forgekit::AlertRequest::Style::informational);
            EXPECT_EQ(notice.buttons, QStringList{QStringLiteral("OK")});
        }
        m_view.reset();
    }
}

TEST_F(ContentViewTest, TheNoticeFollowsTheContentEmptyingAndComesOnlyOnce) {
    // A window destroyed with the content in it is no close.
    auto* window = new QMainWindow;
    window->setCentralWidget(new ContentView(manager, ShortcutsManager::shared()));
    window->show();
    QApplication::processEvents();
    delete window;
    testsupport::pumpFor(20);
    EXPECT_TRUE(dialogs->alerts.empty());

    ContentView* view = showContent();
    // Minimising is no close.
    view->showMinimized();
    QApplication::processEvents();
    view->showNormal();
    QApplication::processEvents();
    EXPECT_TRUE(dialogs->alerts.empty());

    manager.setWindowClosed(true);
    testsupport::pumpFor(20);
    EXPECT_EQ(dialogs->alerts.size(), 1u);
    manager.setWindowClosed(false);
    view->close();
    view->show();
    manager.setWindowClosed(true);
    testsupport::pumpFor(20);
    EXPECT_EQ(dialogs->alerts.size(), 1u);
}

} // namespace
