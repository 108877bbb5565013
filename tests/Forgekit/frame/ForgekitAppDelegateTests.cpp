/*
 * Tests the application delegate base through its launch sequence and its reactions to the special
 * hotkey, app activation, theme changes and screen or workspace changes. Each test builds a
 * DelegateRig, whose fakes append every call to one shared log, and the fixture also appends each
 * mainScreenChanged notification to that log, so a single list shows the order of a whole launch.
 * LoggingDelegate adds its own two overrides to the same log and keeps each appearance it
 * receives. Delays and debouncing are checked by advancing FakeTime in milliseconds.
 */
#include "FrameTestDoubles.h"
#include "TestSupport.h"

#include "Forgekit/Util/NotificationCenter.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/FrameSettings.h"

#include <QWidget>
#include <QWindow>
#include <gtest/gtest.h>

using namespace frametest;

namespace {

/// Logs the override points that the launch sequence reaches by dynamic dispatch.
class LoggingDelegate : public ForgekitAppDelegate {
public:
    // The log is shared with the rig, so the delegate's entries interleave with those of the
    // hotkey and status bar fakes.
    LoggingDelegate(Services services, std::shared_ptr<QStringList> log)
        : ForgekitAppDelegate(std::move(services))
        , m_log(std::move(log)) {}

    // Every appearance passed to appearanceChanged, in arrival order; its size counts how many
    // settled theme changes reached the delegate.
    std::vector<Appearance> appearances;

    // It logs before calling the base, so "setupObservers" precedes the MainScreenChanged post
    // that the base setup makes.
    void setupObservers() override {
        m_log->append(QStringLiteral("setupObservers"));
        ForgekitAppDelegate::setupObservers();
    }
    void setInitialized(bool initialized) override {
        m_log->append(initialized ? QStringLiteral("initialized=true") : QStringLiteral("initialized=false"));
        ForgekitAppDelegate::setInitialized(initialized);
    }
    // It does not call the base and only records, so the tests see exactly which appearances
    // arrive and how many.
    void appearanceChanged(const Appearance& appearance) override { appearances.push_back(appearance); }

private:
    std::shared_ptr<QStringList> m_log;
};

// Each call makes a fresh widget. The tests below show that a status bar is made only when a
// delegate has a content view.
std::function<QWidget*()> someContent() {
    return [] {
        return new QWidget;
    };
}

class ForgekitAppDelegateTest : public ::testing::Test {
protected:
    DelegateRig rig;
    // Held as a member, this observation lasts as long as the fixture. Posts are counted by their
    // log entries rather than by a separate counter.
    Subscription screenPosts = NotificationCenter::defaultCenter().observe(
        mainScreenChangedNotification,
        [this](const Notification&) { rig.log->append(mainScreenChangedNotification); });

    std::unique_ptr<LoggingDelegate> makeDelegate() {
        return std::make_unique<LoggingDelegate>(rig.services(), rig.log);
    }
};

TEST_F(ForgekitAppDelegateTest, LaunchRunsItsStepsInOrder) {
    // The value -1 tells a crash handler that never ran apart from one that ran before the launch
    // count was raised.
    int launchCountAtCrashHandlers = -1;
    auto services = rig.services();
    // This replaces the rig's handler, so it writes the log entry itself to keep the expected
    // order intact.
    services.installCrashHandlers = [&] {
        launchCountAtCrashHandlers = keys::launchCount().read();
        rig.log->append(QStringLiteral("installCrashHandlers"));
    };
    auto delegate = std::make_unique<LoggingDelegate>(services, rig.log);
    delegate->contentView = someContent();
    delegate->onFinishLaunching = [this] {
        rig.log->append(QStringLiteral("onFinishLaunching"));
    };

    delegate->applicationDidFinishLaunching();

    const QStringList expected{
        QStringLiteral("installCrashHandlers"),     QStringLiteral("makeStatusBar MenubarIcon"),
        QStringLiteral("setupObservers"),           QStringLiteral("MainScreenChanged"),
        QStringLiteral("setOnSpecialHotkey"),       QStringLiteral("initHotkeys"),
        QStringLiteral("initFlagsChangedMonitors"), QStringLiteral("initialized=true"),
        QStringLiteral("keys.initialized=true"),    QStringLiteral("computeGroupModifiers"),
        QStringLiteral("onFinishLaunching"),
    };
    EXPECT_EQ(*rig.log, expected);
    // A value of 1 shows that the launch count is raised before the crash handlers are installed.
    EXPECT_EQ(launchCountAtCrashHandlers, 1);
    EXPECT_EQ(keys::launchCount().read(), 1);
    EXPECT_TRUE(delegate->initialized());
    // A finished launch is what publishes the delegate as the shared one; construction alone
    // leaves it null.
    EXPECT_EQ(ForgekitAppDelegate::sharedAppDelegate(), delegate.get());
}

TEST_F(ForgekitAppDelegateTest, ConstructionTakesTheLibraryDefaults) {
    auto delegate = makeDelegate();
    EXPECT_TRUE(delegate->shouldRestartOnCrash);
    EXPECT_EQ(delegate->application, QCoreApplication::instance());
    EXPECT_FALSE(delegate->appStoreURL.has_value());
    EXPECT_EQ(delegate->statusItemLength, -2);
    EXPECT_TRUE(delegate->showPopoverOnSpecialKey.get());
    EXPECT_TRUE(delegate->showPopoverOnFirstLaunch);
    EXPECT_FALSE(delegate->initialized());
    EXPECT_FALSE(delegate->didBecomeActiveAtLeastOnce);
    EXPECT_EQ(delegate->statusBar(), nullptr);
    EXPECT_FALSE(delegate->env.recording.get());
    EXPECT_TRUE(delegate->env.closed.get());
    EXPECT_EQ(delegate->env.menuHideTask(), nullptr);
    EXPECT_EQ(ForgekitAppDelegate::sharedAppDelegate(), nullptr) << "only a launch publishes the delegate";
}

// The setting is read once, at construction. Turning it on afterwards changes neither
// shouldRestartOnCrash nor the launch.
TEST_F(ForgekitAppDelegateTest, CrashHandlersOnlyWhenTheSettingWasOnAtConstruction) {
    keys::autoRestartOnCrash().write(false);
    auto delegate = makeDelegate();
    keys::autoRestartOnCrash().write(true);
    EXPECT_FALSE(delegate->shouldRestartOnCrash);
    delegate->applicationDidFinishLaunching();
    EXPECT_FALSE(rig.log->contains(QStringLiteral("installCrashHandlers")));
}

TEST_F(ForgekitAppDelegateTest, NoContentViewMeansNoStatusItemAndPanelPathsDoNothing) {
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    EXPECT_EQ(delegate->statusBar(), nullptr);
    EXPECT_FALSE(rig.log->contains(QStringLiteral("makeStatusBar MenubarIcon")));
    keys::hideMenubarIcon().write(true);
    delegate->applicationDidBecomeActive();
    delegate->applicationDidBecomeActive();
    delegate->hidePopover();
    rig.hotkeys->specialHotkey();
    EXPECT_FALSE(rig.log->contains(QStringLiteral("showPopover")));
    EXPECT_FALSE(rig.log->contains(QStringLiteral("hidePopover")));
}

// The time checks run at 999 ms, 1000 ms and 6000 ms. A single show at exactly 1000 ms, and none
// later, means one delayed attempt that is never repeated.
TEST_F(ForgekitAppDelegateTest, FirstLaunchShowsThePanelAfterOneSecond) {
    struct Case {
        const char* name;
        int storedLaunchCount;
        bool showOnFirstLaunch;
        bool panelAlreadyVisible;
        int expectedShows;
    };
    const Case cases[] = {
        {"first launch", 0, true, false, 1},
        {"second launch", 1, true, false, 0},
        {"first launch, not wanted", 0, false, false, 0},
        {"first launch, panel already open", 0, true, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::FakeTime time;
        // Each case gets its own store file named after the case, so a launch count written by one
        // case cannot leak into the next.
        forgekit::SettingsStore::setStandard(
            std::make_shared<forgekit::SettingsStore>(testsupport::testRoot() + QStringLiteral("/") +
                                                      QString::fromLatin1(c.name) + QStringLiteral(".json")));
        // A zero leaves the key unwritten, so the registered default applies.
        if (c.storedLaunchCount)
            keys::launchCount().write(c.storedLaunchCount);
        DelegateRig caseRig;
        LoggingDelegate delegate(caseRig.services(), caseRig.log);
        delegate.contentView = someContent();
        delegate.showPopoverOnFirstLaunch = c.showOnFirstLaunch;
        delegate.applicationDidFinishLaunching();
        ASSERT_NE(caseRig.statusBar, nullptr);
        // This is set after the launch but before the timer fires, so "panel already open" is
        // judged when the timer fires, not at launch.
        caseRig.statusBar->visible = c.panelAlreadyVisible;

        time.advanceMs(999);
        EXPECT_EQ(caseRig.statusBar->shows, 0);
        time.advanceMs(1);
        EXPECT_EQ(caseRig.statusBar->shows, c.expectedShows);
        time.advanceMs(5000);
        EXPECT_EQ(caseRig.statusBar->shows, c.expectedShows);
    }
}

TEST_F(ForgekitAppDelegateTest, SpecialHotkeyTogglesThePanelWhenAllowed) {
    testsupport::FakeTime time;
    // A launch count of 5 keeps this launch from counting as a first launch.
    keys::launchCount().write(5);
    auto delegate = makeDelegate();
    delegate->contentView = someContent();
    delegate->applicationDidFinishLaunching();
    FakeStatusBar& bar = *rig.statusBar;

    // The action was registered with the hotkey fake during launch. The first press shows the
    // panel and sets visible; the second press sees it visible and hides it.
    rig.hotkeys->specialHotkey();
    EXPECT_EQ(bar.shows, 1);
    rig.hotkeys->specialHotkey();
    EXPECT_EQ(bar.hides, 1);

    // When this is off, presses do nothing in either direction.
    delegate->showPopoverOnSpecialKey = false;
    rig.hotkeys->specialHotkey();
    EXPECT_EQ(bar.shows, 1);
    EXPECT_EQ(bar.hides, 1);
}

TEST_F(ForgekitAppDelegateTest, FirstActivationDoesNothingLaterOnesShowTheHiddenItemsPanel) {
    testsupport::FakeTime time;
    keys::launchCount().write(5);
    // With the icon hidden, a later activation is the way to reach the panel.
    keys::hideMenubarIcon().write(true);
    auto delegate = makeDelegate();
    delegate->contentView = someContent();
    delegate->applicationDidFinishLaunching();
    FakeStatusBar& bar = *rig.statusBar;

    delegate->applicationDidBecomeActive();
    EXPECT_TRUE(delegate->didBecomeActiveAtLeastOnce);
    EXPECT_EQ(bar.shows, 0) << "the first activation after launch never shows the panel";

    delegate->applicationDidBecomeActive();
    EXPECT_EQ(bar.shows, 1);
    delegate->applicationDidBecomeActive();
    // The third activation finds the panel visible and does not show it again.
    EXPECT_EQ(bar.shows, 1) << "a visible panel is left alone";

    bar.visible = false;
    keys::hideMenubarIcon().write(false);
    delegate->applicationDidBecomeActive();
    EXPECT_EQ(bar.shows, 1) << "with the status item showing, activation shows nothing";
}

TEST_F(ForgekitAppDelegateTest, ThemeChangesSettleFor50MillisecondsIntoOneCall) {
    testsupport::FakeTime time;
    auto delegate = makeDelegate();
    delegate->applicationDidFinishLaunching();
    rig.appearance->appearance = Appearance::dark();

    // Changes come at 0, 20 and 40 ms. Nothing arrives by 89 ms and one call arrives at 90 ms, so
    // each change restarts a 50 ms wait.
    rig.appearance->changeTheme();
    time.advanceMs(20);
    rig.appearance->changeTheme();
    time.advanceMs(20);
    rig.appearance->changeTheme();
    time.advanceMs(49);
    EXPECT_TRUE(delegate->appearances.empty());
    time.advanceMs(1);
    ASSERT_EQ(delegate->appearances.size(), 1u);
    EXPECT_EQ(delegate->appearances[0], Appearance::dark());

    rig.appearance->changeTheme();
    time.advanceMs(50);
    EXPECT_EQ(delegate->appearances.size(), 2u);
}

TEST_F(ForgekitAppDelegateTest, TheSystemSourceFollowsTheKitsAppearanceServiceOnly) {
    SystemAppearance& service = SystemAppearance::instance();
    service.setOverride(false);
    testsupport::FakeTime time;
    auto services = rig.services();
    // This uses the kit's system appearance source instead of the fake, so only setOverride drives
    // the changes.
    services.changeSources = [this] {
        return SystemChangeSources{AppearanceSource::system(), rig.screens, rig.desktop};
    };
    auto delegate = std::make_unique<LoggingDelegate>(services, rig.log);
    delegate->applicationDidFinishLaunching();

    service.setOverride(true);
    time.advanceMs(20);
    service.setOverride(false);
    time.advanceMs(20);
    service.setOverride(true);
    time.advanceMs(50);
    ASSERT_EQ(delegate->appearances.size(), 1u) << "changes within 50 ms settle into one call";
    EXPECT_EQ(delegate->appearances[0], Appearance::dark());

    // Qt's theme and palette events that leave the appearance as it is are no appearance change.
    QWidget window;
    // winId() forces a native window, so windowHandle() is non-null and the event has a target.
    window.winId();
    QEvent themeChange(QEvent::ThemeChange);
    QCoreApplication::sendEvent(window.windowHandle(), &themeChange);
    QEvent paletteChange(QEvent::ApplicationPaletteChange);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &paletteChange);
    time.advanceMs(100);
    EXPECT_EQ(delegate->appearances.size(), 1u);

    service.setOverride(false);
    time.advanceMs(50);
    ASSERT_EQ(delegate->appearances.size(), 2u);
    EXPECT_EQ(delegate->appearances[1], Appearance::light());
    // The delegate is destroyed first, so clearing the override at the end never reaches it.
    delegate.reset();
    service.setOverride(std::nullopt);
}

TEST_F(ForgekitAppDelegateTest, MainScreenChangedOnSetupThenOncePerScreenFrontmostOrWorkspaceChange) {
    auto delegate = makeDelegate();
    const auto posts = [this] {
        return rig.log->count(mainScreenChangedNotification);
    };
    delegate->applicationDidFinishLaunching();
    // The one post at launch comes from setupObservers.
    EXPECT_EQ(posts(), 1);

    rig.screens->change();
    rig.screens->change();
    EXPECT_EQ(posts(), 3) << "screen changes are not debounced";
    rig.desktop->activateApplication(1234);
    EXPECT_EQ(posts(), 4);
    // Activating with no application id still counts as a frontmost change and posts.
    rig.desktop->activateApplication(std::nullopt);
    EXPECT_EQ(posts(), 5);
    rig.desktop->switchWorkspace();
    EXPECT_EQ(posts(), 6);

    // Destroying the delegate ends its observers, so the changes that follow add no posts.
    delegate.reset();
    rig.screens->change();
    rig.desktop->switchWorkspace();
    EXPECT_EQ(posts(), 6) << "the observers end with the delegate";
}

} // namespace
