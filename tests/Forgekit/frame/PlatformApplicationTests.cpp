/*
 * Drives PlatformApplication with a ScriptedDelegate that writes each lifecycle callback into the
 * rig's shared log, and with an exit handler that appends "exit N" in place of ending the process.
 * Each test compares that one log with an expected sequence. Launching waits for the event loop to
 * turn, and activation callbacks are held until the launch is done. Termination asks the delegate,
 * then tells it, then calls the exit handler, and it stops after the question when the delegate
 * cancels. The tests also check that settings reach their file before the exit, that nested
 * requests are dropped, that Qt's own quit goes through the delegate, and that the activation
 * policy is stored and signalled.
 */
#include "FrameTestDoubles.h"
#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Forgekit/ui/Theme.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <gtest/gtest.h>

using namespace frametest;

namespace {

/// Logs what the platform application calls and answers a quit request as told.
class ScriptedDelegate : public ForgekitAppDelegate {
public:
    // The log pointer is the rig's own list, so delegate callbacks and exit-handler entries land
    // in one list in the order they happen.
    ScriptedDelegate(Services services, std::shared_ptr<QStringList> log)
        : ForgekitAppDelegate(std::move(services))
        , m_log(std::move(log)) {}

    // What applicationShouldTerminate answers; a test sets terminateCancel to check that
    // termination stops after the question.
    TerminateReply reply = TerminateReply::terminateNow;
    // Runs inside applicationShouldTerminate, after the entry is logged and before the reply, so a
    // test can act while the question is still open.
    std::function<void()> whileAsked;

    void applicationDidFinishLaunching() override { m_log->append(QStringLiteral("didFinishLaunching")); }
    void applicationDidBecomeActive() override { m_log->append(QStringLiteral("didBecomeActive")); }
    void applicationDidResignActive() override { m_log->append(QStringLiteral("didResignActive")); }
    TerminateReply applicationShouldTerminate() override {
        m_log->append(QStringLiteral("shouldTerminate"));
        if (whileAsked)
            whileAsked();
        return reply;
    }
    void applicationWillTerminate() override { m_log->append(QStringLiteral("willTerminate")); }

private:
    std::shared_ptr<QStringList> m_log;
};

class PlatformApplicationTest : public ::testing::Test {
protected:
    DelegateRig rig;
    ScriptedDelegate* delegate = nullptr;
    std::unique_ptr<PlatformApplication> application;

    // The raw pointer is taken before ownership moves into the application. The rig is declared
    // first, so it is destroyed last and its services and log outlive the application.
    void SetUp() override {
        auto owned = std::make_unique<ScriptedDelegate>(rig.services(), rig.log);
        delegate = owned.get();
        application = std::make_unique<PlatformApplication>(std::move(owned));
        // Stands in for leaving the process, so terminate() returns and the log can be inspected.
        application->setExitHandler(
            [this](int status) { rig.log->append(QStringLiteral("exit %1").arg(status)); });
    }
};

TEST_F(PlatformApplicationTest, FinishesLaunchingOnceTheLoopRuns) {
    EXPECT_EQ(PlatformApplication::shared(), application.get());
    EXPECT_FALSE(QGuiApplication::quitOnLastWindowClosed());
    EXPECT_NE(dynamic_cast<KitStyle*>(QApplication::style()), nullptr) << "the kit's theme is on";
    // start() is called twice, but only one didFinishLaunching is expected, so the second call
    // must not launch again.
    application->start();
    application->start();
    // Nothing is logged right after start(); the launch callback only runs once events are
    // processed.
    EXPECT_TRUE(rig.log->isEmpty()) << "nothing before the loop turns";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !rig.log->isEmpty(); }));
    // Pumping on for 20 ms gives a duplicate launch the chance to show up in the log.
    testsupport::pumpFor(20);
    EXPECT_EQ(*rig.log, QStringList{QStringLiteral("didFinishLaunching")});
}

TEST_F(PlatformApplicationTest, ActivationFollowsTheApplicationStateAfterTheLaunch) {
    // An active state before start() is held back; after the launch the log is expected to reach
    // two entries, didFinishLaunching and then the held didBecomeActive.
    application->handleApplicationStateChange(Qt::ApplicationActive);
    EXPECT_TRUE(rig.log->isEmpty()) << "held until the launch has finished";
    application->start();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return rig.log->size() == 2; }));

    // Active again adds nothing, Inactive adds didResignActive, Hidden after Inactive adds
    // nothing, and Active adds didBecomeActive, which gives the four-entry log below.
    application->handleApplicationStateChange(Qt::ApplicationActive);
    application->handleApplicationStateChange(Qt::ApplicationInactive);
    application->handleApplicationStateChange(Qt::ApplicationHidden);
    application->handleApplicationStateChange(Qt::ApplicationActive);
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("didFinishLaunching"), QStringLiteral("didBecomeActive"),
                                     QStringLiteral("didResignActive"), QStringLiteral("didBecomeActive")}));
    EXPECT_TRUE(application->isActive());
}

TEST_F(PlatformApplicationTest, TerminateAsksThenTellsThenLeavesTheLoop) {
    // The default reply is terminateNow, so the question, the notice and exit status 0 all follow
    // in this one call.
    application->terminate();
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("shouldTerminate"), QStringLiteral("willTerminate"),
                                     QStringLiteral("exit 0")}));

    rig.log->clear();
    delegate->reply = TerminateReply::terminateCancel;
    application->terminate();
    EXPECT_EQ(*rig.log, QStringList{QStringLiteral("shouldTerminate")});
}

// The program may end without destructors: a setting written on the way out (the quit dialog's answer) is in
// its file before the exit.
TEST_F(PlatformApplicationTest, SettingsWrittenOnTheWayOutAreInTheFileBeforeTheExit) {
    // The exit handler reads the settings file from disk, not the store in memory. The test passes
    // only when the value set during the question is already in the file when the handler runs.
    const auto store = forgekit::SettingsStore::standard();
    delegate->whileAsked = [&] {
        store->set(QStringLiteral("answer"), true);
    };
    application->setExitHandler([&](int status) {
        const QJsonObject file = QJsonDocument::fromJson(testsupport::readFile(store->filePath())).object();
        rig.log->append(QStringLiteral("exit %1 with the answer %2")
                            .arg(status)
                            .arg(file.value(QStringLiteral("answer")).toBool() ? QStringLiteral("written")
                                                                               : QStringLiteral("lost")));
    });
    application->terminate();
    EXPECT_EQ(rig.log->back(), QStringLiteral("exit 0 with the answer written"));
}

TEST_F(PlatformApplicationTest, RequestsWhileTheDelegateIsAskedAreIgnored) {
    // terminate() is called again from inside the question; the log holds only one
    // shouldTerminate, so that nested request is dropped.
    delegate->whileAsked = [this] {
        application->terminate();
    };
    application->terminate();
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("shouldTerminate"), QStringLiteral("willTerminate"),
                                     QStringLiteral("exit 0")}));
}

TEST_F(PlatformApplicationTest, QtsQuitRequestGoesThroughTheDelegate) {
    // What SIGINT does through the crash handlers: ask Qt to quit the running loop.
    application->setExitHandler([this](int status) {
        rig.log->append(QStringLiteral("exit %1").arg(status));
        QCoreApplication::exit(status);
    });
    // The quit is posted to run once exec starts. The 5-second exit(3) ends a loop that would
    // otherwise never stop, and its status 3 makes the check below fail.
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
    QTimer::singleShot(5000, [] { QCoreApplication::exit(3); });
    // exec returns 0 because the exit handler calls QCoreApplication::exit with the status the
    // termination passed it.
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_EQ(*rig.log, (QStringList{QStringLiteral("shouldTerminate"), QStringLiteral("willTerminate"),
                                     QStringLiteral("exit 0")}));

    rig.log->clear();
    delegate->reply = TerminateReply::terminateCancel;
    // sendEvent delivers the Quit event at once, so the log can be checked right after it with no
    // pumping.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
    EXPECT_EQ(*rig.log, QStringList{QStringLiteral("shouldTerminate")})
        << "a cancelled request leaves the loop running";
}

TEST_F(PlatformApplicationTest, ActivationPolicyIsKeptAsState) {
    std::vector<ActivationPolicy> announced;
    QObject::connect(application.get(), &PlatformApplication::activationPolicyChanged,
                     [&](ActivationPolicy policy) { announced.push_back(policy); });
    // The policy starts as regular, and a change emits activationPolicyChanged once with the new
    // value.
    EXPECT_EQ(application->activationPolicy(), ActivationPolicy::regular);
    application->setActivationPolicy(ActivationPolicy::accessory);
    EXPECT_EQ(application->activationPolicy(), ActivationPolicy::accessory);
    EXPECT_EQ(announced, std::vector<ActivationPolicy>{ActivationPolicy::accessory});
}

} // namespace
