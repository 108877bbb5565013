// The launch handler: what each kind of start does, in the test process with fake services.

#include "ShellTestSupport.h"

#include "Vandrel/UpdateSettings.h"

using dawnbox::AppDelegate;
using dawnbox::ExecutionStatus;
using dawnbox::WindowManager;
using forgekit::ActivationPolicy;
using shelltests::Shell;
using shelltests::ShellTest;

namespace {
// Adds nothing to ShellTest; it only groups these launch tests under their own fixture name.
class LaunchTest : public ShellTest {};

// Calls `onShow` each time its widget shows.
class ShowWatch : public QObject {
public:
    // Installing the filter on the widget makes Qt route the widget's events through eventFilter;
    // Qt drops the filter when the watch is destroyed, so a watch on the stack stops observing at
    // the end of its scope.
    ShowWatch(QWidget* widget, std::function<void()> onShow)
        : m_onShow(std::move(onShow)) {
        widget->installEventFilter(this);
    }

    // Returning the base result, which is false, lets the Show event go on to the widget, so the
    // watch only observes and never changes how the window behaves.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            m_onShow();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onShow;
};
} // namespace

// Only the exact bytes "true" count; other case, the digit 1, a trailing space, an empty value and
// an unset variable all give false.
TEST(AppDelegateCreation, OnlyTheExactWordTrueMarksAStartAtLogin) {
    const std::pair<std::optional<QByteArray>, bool> cases[] = {
        {QByteArray("true"), true},   {QByteArray("TRUE"), false}, {QByteArray("1"), false},
        {QByteArray("true "), false}, {QByteArray(""), false},     {std::nullopt, false},
    };
    for (const auto& [value, atLogin] : cases) {
        SCOPED_TRACE(value ? value->constData() : "unset");
        // The override lives in the loop body and is set before the delegate is built, so each
        // delegate reads only its own case's value.
        testsupport::EnvironmentOverride environment(AppDelegate::loginVariable, value);
        frametest::DelegateRig rig;
        const AppDelegate delegate(rig.services());
        EXPECT_EQ(delegate.isLaunchedAtLogin, atLogin);
        EXPECT_FALSE(delegate.isSystemShuttingDown);
        EXPECT_TRUE(delegate.launchTimestamp.isValid());
        // The test program's command line holds neither a relaunch history nor files.
        EXPECT_FALSE(delegate.isRelaunchAfterCrash);
        EXPECT_TRUE(delegate.filesToOpen.isEmpty());
    }
}

// Each case fixes the start flags through the delegate hook and checks the activation policy, the
// requested window, whether the item ran, and when the main window showed.
TEST_F(LaunchTest, EachKindOfStartSetsThePolicyRequestsTheWindowAndLaunchesAsItShould) {
    struct Case {
        const char* name;
        bool atLogin;
        bool showWindowAtStartup;
        bool previews;
        bool relaunchAfterCrash;
        ActivationPolicy policy;
        bool windowRequested;
        bool launched;
        /// The main window shows during the launch, before the folder is read.
        bool shownBeforeScan;
    };
    // The policy starts as accessory, so that "left alone" shows. A window that the settings ask for at login
    // opens once the items' launch has begun, not during the launch.
    const Case cases[] = {
        {"login", true, false, false, false, ActivationPolicy::accessory, false, true, false},
        {"login with the window", true, true, false, false, ActivationPolicy::accessory, true, true, false},
        {"login for previews", true, false, true, false, ActivationPolicy::accessory, false, true, false},
        {"login after a crash", true, false, false, true, ActivationPolicy::accessory, false, false, false},
        {"by hand", false, false, false, false, ActivationPolicy::regular, true, false, true},
        {"by hand with the window setting", false, true, false, false, ActivationPolicy::regular, true, false,
         true},
        {"by hand after a crash", false, false, false, true, ActivationPolicy::regular, true, false, true},
        {"by hand for previews", false, false, true, false, ActivationPolicy::accessory, false, false, false},
    };
    // A feed to check, so that every start has an updater to wire.
    const testsupport::EnvironmentOverride feed(
        vandrel::feedURLEnvironmentVariable(),
        QUrl::fromLocalFile(testsupport::testRoot() + QStringLiteral("/feed.xml")).toEncoded());
    // The counter gives each case its own marker file, so a file left by an earlier case cannot
    // make a later case pass.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Settings are cleared each time, so one case's window setting cannot carry into the next.
        shelltests::resetSettings();
        Shell shell;
        dawnbox::keys::showWindowAtStartup().write(c.showWindowAtStartup);
        const QString marker = testsupport::testRoot() + QStringLiteral("/launched-%1").arg(++index);
        // The item only creates the marker, so the marker's existence shows that the item really
        // ran.
        const QString item =
            Shell::writeScript(QStringLiteral("item.sh"), "touch '" + marker.toUtf8() + "'\n");
        const auto main = shelltests::mainWindow();
        // This holds the item count at the first Show only; it stays empty if the window never
        // shows, which is what a case without shownBeforeScan expects.
        std::optional<std::size_t> itemsWhenShown;
        ShowWatch watch(main.get(), [&] {
            if (!itemsWhenShown)
                itemsWhenShown = shell.manager.startupItems().size();
        });

        // The hook sets the flags after the delegate reads the real environment, so the test
        // process's own command line and variables cannot decide the case.
        shell.makeDelegate([&](AppDelegate& delegate) {
            delegate.isLaunchedAtLogin = c.atLogin;
            delegate.runningForPreviews = c.previews;
            delegate.isRelaunchAfterCrash = c.relaunchAfterCrash;
        });
        // This is set before launch so a start that leaves the policy alone still reads accessory,
        // as in the "login" row.
        shell.application->setActivationPolicy(ActivationPolicy::accessory);
        shell.launch();

        // For example, "by hand" expects regular, a request for "main", and a show while the
        // manager still held 0 items, while "by hand for previews" expects accessory, no window
        // and no show.
        EXPECT_EQ(shell.policy(), c.policy);
        EXPECT_EQ(WindowManager::shared().windowToOpen(),
                  c.windowRequested ? std::optional<QString>(QStringLiteral("main")) : std::nullopt);
        ASSERT_EQ(shell.manager.startupItems().size(), 1u) << "every start scans the folder";
        EXPECT_EQ(itemsWhenShown, c.shownBeforeScan ? std::optional<std::size_t>(0) : std::nullopt);
        // A launch at login first waits for the scan's process lookups.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !shell.manager.lookupsRunning(); }));
        const auto& started = shell.manager.startupItems()[0];
        // A run is awaited until the status changes and the marker appears; the absence of a run
        // cannot be awaited, so the other branch pumps a fixed 50 ms and then expects notStarted,
        // as for "login after a crash".
        if (c.launched) {
            EXPECT_TRUE(
                testsupport::pumpUntil([&] { return started->status() != ExecutionStatus::notStarted; }));
            EXPECT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(marker); }));
        } else {
            testsupport::pumpFor(50);
            EXPECT_EQ(started->status(), ExecutionStatus::notStarted);
        }
        // Every start syncs the agent, wires the updater and runs the library's sequence; none quits.
        EXPECT_TRUE(shell.services.launchAgent->calls.contains(QStringLiteral("register")));
        EXPECT_NE(vandrel::UpdateManager::shared().updater(), nullptr);
        EXPECT_TRUE(shell.rig.log->contains(QStringLiteral("installCrashHandlers")));
        EXPECT_TRUE(shell.exits.empty());
        EXPECT_TRUE(shell.dialogs->alerts.empty());
        // Removing the script lets the next case write its own item with its own marker.
        QFile::remove(item);
    }
}

// The window is shown before launch, so only the launch itself can have hidden it.
TEST_F(LaunchTest, AStartAtLoginWithoutTheWindowClosesAMainWindowThatExists) {
    Shell shell;
    const auto main = shelltests::mainWindow();
    main->show();
    shell.launch([](AppDelegate& delegate) { delegate.isLaunchedAtLogin = true; });
    EXPECT_FALSE(main->isVisible());
    EXPECT_EQ(shell.policy(), ActivationPolicy::accessory);
}

// The relative file name must reach the first instance resolved against the current directory, and
// the second instance must exit with code 0 before the launch agent, the items or the log are
// touched.
TEST_F(LaunchTest, ASecondInstanceHandsItsFilesToTheFirstAndEndsWithoutTouchingAnything) {
    Shell shell;
    Shell::writeScript(QStringLiteral("item.sh"), "exit 0\n");
    shell.makeDelegate(
        [](AppDelegate& delegate) { delegate.filesToOpen = {QStringLiteral("relative/x.link")}; });
    // The threaded instance binds the delegate's socket path first and becomes primary, so the
    // launch that follows finds an existing instance.
    shelltests::ThreadedInstance first(shell.delegate->instanceSocketPath);
    ASSERT_EQ(first.role(), dawnbox::SingleInstance::Role::primary);

    shell.launch();

    EXPECT_TRUE(shell.delegate->isSecondInstance());
    EXPECT_EQ(shell.exits, std::vector<int>{0});
    const auto requests = first.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].reopen) << "handing over files opens them; the window stays as it is";
    EXPECT_EQ(requests[0].files,
              QStringList{QDir::current().absoluteFilePath(QStringLiteral("relative/x.link"))});
    // None of the later steps ran, no dialog showed, and the quit settings were not written.
    EXPECT_TRUE(shell.rig.log->isEmpty());
    EXPECT_TRUE(shell.manager.startupItems().empty());
    EXPECT_TRUE(shell.services.launchAgent->calls.isEmpty());
    EXPECT_TRUE(shell.dialogs->alerts.empty());
    // Both quit keys must still be undefined in the standard store, which shows that the ending
    // second instance wrote neither.
    const auto store = forgekit::SettingsStore::standard();
    EXPECT_TRUE(store->storedValue(QStringLiteral("stopAskingOnQuit")).isUndefined());
    EXPECT_TRUE(store->storedValue(QStringLiteral("quitDirectly")).isUndefined());
}

// With no files to hand over, the single request asks the first instance to reopen instead, and
// the second instance still exits with 0.
TEST_F(LaunchTest, AStartWithoutFilesAsksTheFirstToReopen) {
    Shell shell;
    shell.makeDelegate();
    shelltests::ThreadedInstance first(shell.delegate->instanceSocketPath);
    shell.launch();
    const auto requests = first.requests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].reopen);
    EXPECT_TRUE(requests[0].files.isEmpty());
    EXPECT_EQ(shell.exits, std::vector<int>{0});
}

// A previews run never contacts the listening instance: no request arrives, the delegate does not
// count itself as second, and nothing exits.
TEST_F(LaunchTest, ARunForPreviewsIgnoresAnotherInstance) {
    Shell shell;
    shell.makeDelegate([](AppDelegate& delegate) { delegate.runningForPreviews = true; });
    shelltests::ThreadedInstance first(shell.delegate->instanceSocketPath);
    shell.launch();
    EXPECT_FALSE(shell.delegate->isSecondInstance());
    EXPECT_TRUE(first.requests().empty());
    EXPECT_TRUE(shell.exits.empty());
}

// The first activation comes with the launch and writes no message at all; the two later ones each
// log once at debug level, giving a count of 2.
TEST_F(LaunchTest, OnlyActivationsAfterTheFirstAreLogged) {
    Shell shell;
    shell.launch();
    shell.delegate->applicationDidBecomeActive();
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Became active")).empty());
    shell.delegate->applicationDidBecomeActive();
    shell.delegate->applicationDidBecomeActive();
    EXPECT_EQ(
        testsupport::logSink().matching(QStringLiteral("Became active"), forgekit::LogLevel::debug).size(),
        2u);
}
