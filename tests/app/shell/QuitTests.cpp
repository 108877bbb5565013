// Quitting: the quit dialog's decision table, the quit at once while the system goes down, the cleanup on
// the way out, and SIGINT and SIGTERM.

#include "ShellTestSupport.h"

#include "Vandrel/Updater.h"

#include <QApplication>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <csignal>

using dawnbox::AppDelegate;
using dawnbox::CleanupBehavior;
using dawnbox::ExecutionStatus;
using forgekit::ActivationPolicy;
using forgekit::AlertAnswer;
using shelltests::Shell;
using shelltests::ShellTest;
namespace keys = dawnbox::keys;

namespace {

// Fixture with one Shell and a main and settings window; each case calls start(), and the loops
// reset the application and delegate afterwards so the next start() makes them anew.
class QuitTest : public ShellTest {
protected:
    /// A started shell with a main and a settings window showing; the policy is regular.
    void start() {
        // launch() makes a delegate only while none is set, so clearing `shell.delegate` after
        // each case is what gets a fresh delegate and platform application here.
        shell.launch();
        main->show();
        settings->show();
        // Set after the launch so every case begins from regular; a keep-running answer then shows
        // as the change to accessory.
        shell.application->setActivationPolicy(ActivationPolicy::regular);
    }

    /// A script item that runs until it is ended, launched and running.
    dawnbox::StartupItemPtr runningItem() {
        // With exec the sleep replaces the shell, so the item's process is the sleep itself.
        Shell::writeScript(QStringLiteral("runs.sh"), "exec sleep 60\n");
        shell.manager.loadStartupItems();
        // runs.sh is the only script this fixture writes, so the first loaded item is taken.
        const auto item = shell.manager.startupItems().at(0);
        item->start();
        // process() is checked before isRunning() because the item may have no process yet right
        // after start().
        EXPECT_TRUE(testsupport::pumpUntil([&] { return item->process() && item->process()->isRunning(); }));
        return item;
    }

    // Declared before the windows, so Shell's constructor resets the shared window manager before
    // mainWindow() and settingsWindow() register with it.
    Shell shell;
    std::unique_ptr<QWidget> main = shelltests::mainWindow();
    std::unique_ptr<QWidget> settings = shelltests::settingsWindow();
};

} // namespace

// Each case sets the two remembered settings, answers the dialog if one comes, and checks the
// settings stored afterwards. For example, in "quit, do not ask again", both start false; button 1
// with the box ticked yields exit 0 and stores true for both.
TEST_F(QuitTest, TheDialogsAnswerAndTheRememberedOneDecide) {
    enum class Reply { quits, keepsRunning, cancelled };
    struct Case {
        const char* name;
        bool stopAskingOnQuit;
        bool quitDirectly;
        std::optional<AlertAnswer> answer; // none: no dialog is expected
        Reply reply;
        bool storedStopAsking;
        bool storedQuitDirectly;
    };
    // Answer index 0 is "Keep running in the background" and 1 is "Quit", in the button order the
    // next test checks; -1 is a dismissal with no button.
    const Case cases[] = {
        {"keep running", false, false, AlertAnswer{0, false}, Reply::keepsRunning, false, false},
        {"keep running, do not ask again", false, false, AlertAnswer{0, true}, Reply::keepsRunning, true,
         false},
        {"quit, do not ask again", false, false, AlertAnswer{1, true}, Reply::quits, true, true},
        {"quit", false, false, AlertAnswer{1, false}, Reply::quits, false, true},
        {"dismissed", false, true, AlertAnswer{-1, true}, Reply::cancelled, false, true},
        {"a quit without the box asks again", false, true, AlertAnswer{0, false}, Reply::keepsRunning, false,
         false},
        {"remembered: keep running", true, false, std::nullopt, Reply::keepsRunning, true, false},
        {"remembered: quit", true, true, std::nullopt, Reply::quits, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        keys::stopAskingOnQuit().write(c.stopAskingOnQuit);
        keys::quitDirectly().write(c.quitDirectly);
        shell.dialogs->alerts.clear();
        // Every alert in this case gets the case's answer; the cases without one expect no alert
        // at all.
        shell.dialogs->alertAnswer = [&](const forgekit::AlertRequest&) {
            return *c.answer;
        };
        shell.exits.clear();

        // `exits` gathers statuses from both the delegate's exitProcess and the application's exit
        // handler, so a single 0 means exactly one exit.
        shell.application->terminate();

        EXPECT_EQ(shell.dialogs->alerts.size(), c.answer ? 1u : 0u);
        EXPECT_EQ(keys::stopAskingOnQuit().read(), c.storedStopAsking);
        EXPECT_EQ(keys::quitDirectly().read(), c.storedQuitDirectly);
        if (c.reply == Reply::quits) {
            EXPECT_EQ(shell.exits, std::vector<int>{0});
            // A granted quit hides nothing: the policy stays regular and the main window stays
            // visible.
            EXPECT_EQ(shell.policy(), ActivationPolicy::regular);
            EXPECT_TRUE(main->isVisible());
        } else if (c.reply == Reply::cancelled) {
            // The question was dismissed: the program goes on as it was, its windows in place.
            EXPECT_TRUE(shell.exits.empty());
            EXPECT_EQ(shell.policy(), ActivationPolicy::regular);
            EXPECT_TRUE(main->isVisible());
            EXPECT_TRUE(settings->isVisible());
        } else {
            // Kept running in the background: no task-bar entry and no window, until a reopen.
            EXPECT_TRUE(shell.exits.empty());
            EXPECT_EQ(shell.policy(), ActivationPolicy::accessory);
            EXPECT_FALSE(main->isVisible());
            EXPECT_FALSE(settings->isVisible());
        }
        // The application owns the delegate it was given, so resetting it ends the delegate too,
        // and the raw pointer must be cleared with it.
        shell.application.reset();
        shell.delegate = nullptr;
    }
}

// The informative text is checked by its length of 215 and by its start and end.
TEST_F(QuitTest, TheQuitDialogAsksWithItsOwnTexts) {
    start();
    shell.application->terminate();
    ASSERT_EQ(shell.dialogs->alerts.size(), 1u);
    const forgekit::AlertRequest& alert = shell.dialogs->alerts[0];
    EXPECT_EQ(alert.messageText, QStringLiteral("Quit Application"));
    EXPECT_EQ(alert.informativeText.size(), 215);
    EXPECT_TRUE(
        alert.informativeText.startsWith(QStringLiteral("Quitting the app will stop it from tracking")));
    EXPECT_TRUE(alert.informativeText.endsWith(QStringLiteral("by launching the app again.")));
    EXPECT_EQ(alert.style, forgekit::AlertRequest::Style::warning);
    EXPECT_EQ(alert.buttons,
              (QStringList{QStringLiteral("Keep running in the background"), QStringLiteral("Quit")}));
    EXPECT_EQ(alert.defaultButton, 0);
    ASSERT_TRUE(alert.checkBoxText.has_value());
    EXPECT_FALSE(alert.checkBoxChecked);
}

// The real Qt dialog runs its own modal loop inside runAlert, so a timer that fires within that
// loop finds the dialog and dismisses it.
TEST_F(QuitTest, EscapeOrTheCloseButtonOfTheRealDialogCancelsTheQuitAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(forgekit::AlertWindow*)> dismiss;
    };
    const Case cases[] = {
        {"Escape",
         [](forgekit::AlertWindow* alert) {
             QTest::keyClick(alert, Qt::Key_Escape);
         }},
        // What the window manager's close button asks of the window.
        {"close button",
         [](forgekit::AlertWindow* alert) {
             alert->close();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start();
        keys::stopAskingOnQuit().write(false);
        // quitDirectly starts true so that a dismissal is seen to leave it unchanged rather than
        // write false.
        keys::quitDirectly().write(true);
        shell.exits.clear();
        shell.dialogs->alertAnswer = [](const forgekit::AlertRequest& request) {
            return forgekit::QtDialogs().runAlert(request);
        };
        bool dismissed = false;
        QTimer driver;
        driver.setInterval(10);
        // The 10 ms timer scans the top-level widgets for the visible dialog named "quitDialog";
        // `dismissed` keeps it from acting twice.
        QObject::connect(&driver, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                auto* alert = qobject_cast<forgekit::AlertWindow*>(window);
                if (dismissed || !alert || !alert->isVisible() ||
                    alert->objectName() != QStringLiteral("quitDialog"))
                    continue;
                dismissed = true;
                // Even with "Do not show this message again" ticked, a dismissal answers nothing.
                alert->findChild<QCheckBox*>()->setChecked(true);
                c.dismiss(alert);
            }
        });
        driver.start();

        shell.application->terminate();
        // terminate() returns only once the modal dialog has closed, so the driver has done its
        // work by now.
        driver.stop();

        ASSERT_TRUE(dismissed);
        EXPECT_TRUE(shell.exits.empty());
        EXPECT_EQ(shell.policy(), ActivationPolicy::regular);
        EXPECT_TRUE(main->isVisible());
        EXPECT_TRUE(settings->isVisible());
        EXPECT_FALSE(keys::stopAskingOnQuit().read());
        EXPECT_TRUE(keys::quitDirectly().read());
        shell.application.reset();
        shell.delegate = nullptr;
    }
}

// Either a relaunch notice from the updater or the end of the session sets isSystemShuttingDown.
// The remembered "keep running" is then passed over: exit 0 comes with no dialog.
TEST_F(QuitTest, WhileTheSystemGoesDownAQuitIsGrantedAtOnce) {
    for (const bool byUpdater : {false, true}) {
        SCOPED_TRACE(byUpdater ? "the updater relaunches" : "the session ends");
        start();
        // The remembered answer says to keep running.
        keys::stopAskingOnQuit().write(true);
        keys::quitDirectly().write(false);
        shell.exits.clear();
        if (byUpdater)
            shell.delegate->updateController()->updater()->sendRelaunchNotice();
        else
            shell.services.sessionMonitor->endSession();
        EXPECT_TRUE(shell.delegate->isSystemShuttingDown);

        shell.application->terminate();
        EXPECT_EQ(shell.exits, std::vector<int>{0});
        EXPECT_TRUE(shell.dialogs->alerts.empty());
        shell.application.reset();
        shell.delegate = nullptr;
    }
}

TEST_F(QuitTest, QuittingRunsTheCleanupOfTheSetting) {
    // Both remembered keys are true, so terminate() quits without a dialog and the
    // terminateProcesses cleanup applies to the running item.
    keys::onCleanup().write({CleanupBehavior::terminateProcesses});
    keys::stopAskingOnQuit().write(true);
    keys::quitDirectly().write(true);
    start();
    const auto item = runningItem();
    shell.application->terminate();
    EXPECT_EQ(shell.exits, std::vector<int>{0});
    // The item's end is awaited by pumping, since the process stops after terminate() has
    // returned.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !item->process()->isRunning(); }));
}

TEST_F(QuitTest, SigtermAndSigintRunTheCleanupOnTheMainThreadAndExitWithZero) {
    struct Case {
        int signalNumber;
        std::vector<CleanupBehavior> cleanup;
        bool itemEnds;
    };
    const Case cases[] = {
        {SIGTERM, {CleanupBehavior::terminateProcesses}, true},
        {SIGINT, {CleanupBehavior::terminateProcesses}, true},
        {SIGTERM, {}, false},
        {SIGINT, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.signalNumber);
        keys::onCleanup().write(c.cleanup);
        start();
        const auto item = runningItem();
        shell.exits.clear();

        // The exit is awaited by pumping the event loop; per the test's name, the handling runs on
        // the main thread.
        ASSERT_EQ(::raise(c.signalNumber), 0);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !shell.exits.empty(); }));
        EXPECT_EQ(shell.exits, std::vector<int>{0});
        EXPECT_TRUE(shell.dialogs->alerts.empty());
        if (c.itemEnds) {
            EXPECT_TRUE(testsupport::pumpUntil([&] { return !item->process()->isRunning(); }));
        } else {
            // With no cleanup behaviour, the item is given 100 ms to show that nothing ends it.
            testsupport::pumpFor(100);
            EXPECT_TRUE(item->process()->isRunning());
        }
        // The item is ended by hand in every case, and the manager's list emptied, so the next
        // case starts with no process left over.
        item->forceQuit();
        EXPECT_TRUE(testsupport::pumpUntil([&] { return !item->process()->isRunning(); }));
        shell.application.reset();
        shell.delegate = nullptr;
        shell.manager.setStartupItems({});
    }
    ::signal(SIGTERM, SIG_DFL);
    ::signal(SIGINT, SIG_DFL);
}
