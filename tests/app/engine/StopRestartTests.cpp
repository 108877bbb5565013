#include "Forgekit/Util/AsyncTask.h"
#include "ProcessGroups.h"
#include "RunStateFixtures.h"
#include "TestSupport.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeServices.h"
#include "platform/fake/FakeWorkspace.h"
#include "tests/app/engine/ItemStates.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::LogLevel;

namespace {

class StopRestartTests : public FakeWorkspaceTest {
protected:
    // An application item that runs `application`, with keep-alive on so that a stray end would show.
    StartupItemPtr runningApp(const platform::RunningApplicationPtr& application) {
        auto item = appItem();
        keys::keepAlive().write({{QStringLiteral("Mail"), true}});
        testsupport::itemState(*item).setApp(application);
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
        return item;
    }

    static std::vector<forgekit::LogEntry> gaveUpEntries() {
        return testsupport::logSink().matching(QStringLiteral("Gave up"), LogLevel::fault);
    }

    Children children;
};

TEST_F(StopRestartTests, StopOfAnItemThatEndsAtOnce) {
    testsupport::FakeTime time;
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    const auto item = runningApp(application);

    Outcome stopped;
    item->stop(stopped.callback());

    // No wait is needed when the first test finds it ended.
    EXPECT_EQ(stopped.result, true);
    EXPECT_EQ(application->terminateCount(), 1);
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(item->isTerminating());
    EXPECT_FALSE(item->ignoreKeepAlive().value());
    // The end was the stop's own: not counted, not restarted.
    EXPECT_TRUE(item->terminationTimestamps().empty());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Restarting")).empty());
}

TEST_F(StopRestartTests, StopOfAnItemHoldingNothing) {
    testsupport::FakeTime time;
    const auto item = scriptItem();
    testsupport::itemState(*item).setStatus(ExecutionStatus::succeeded);
    Outcome stopped;
    item->stop(stopped.callback());
    EXPECT_EQ(stopped.result, true);
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
}

TEST_F(StopRestartTests, StopWaitsInStepsOfAHundredMilliseconds) {
    testsupport::FakeTime time;
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    application->setQuitsOnTerminate(false);
    const auto item = runningApp(application);

    Outcome stopped;
    item->stop(stopped.callback());
    EXPECT_TRUE(item->isTerminating());
    EXPECT_TRUE(item->ignoreKeepAlive().value());

    // A second stop, or a restart, while one runs changes nothing.
    Outcome second;
    item->stop(second.callback());
    EXPECT_EQ(second.result, false);
    Outcome restarted;
    item->restart(restarted.callback());
    EXPECT_EQ(restarted.result, false);
    EXPECT_EQ(application->terminateCount(), 1);

    time.advanceMs(1250);
    EXPECT_FALSE(stopped.result.has_value());
    // The application quits; the next test, at 1300 ms, sees it.
    application->setTerminated();
    time.advanceMs(49);
    EXPECT_FALSE(stopped.result.has_value());
    time.advanceMs(1);
    EXPECT_EQ(stopped.result, true);
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_TRUE(item->terminationTimestamps().empty());
}

TEST_F(StopRestartTests, StopGivesUpAfterThirtyWaits) {
    testsupport::FakeTime time;
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    application->setQuitsOnTerminate(false);
    const auto item = runningApp(application);

    Outcome stopped;
    item->stop(stopped.callback());
    time.advanceMs(2999);
    EXPECT_FALSE(stopped.result.has_value());
    EXPECT_TRUE(gaveUpEntries().empty());
    time.advanceMs(1);
    EXPECT_EQ(stopped.result, false);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_FALSE(item->isTerminating());
    // The row goes back to "Running"; the log says why, once, naming the item and its process.
    const auto gaveUp = gaveUpEntries();
    ASSERT_EQ(gaveUp.size(), 1u);
    EXPECT_EQ(gaveUp[0].text().trimmed().toStdString(),
              QStringLiteral("Gave up stopping %1 (pid %2): it did not end and is still running")
                  .arg(item->name())
                  .arg(application->pid())
                  .toStdString());

    // Keep-alive stays paused until 7 seconds after the stop began.
    EXPECT_TRUE(item->ignoreKeepAlive().value());
    time.advanceMs(3999);
    EXPECT_TRUE(item->ignoreKeepAlive().value());
    time.advanceMs(1);
    EXPECT_FALSE(item->ignoreKeepAlive().value());

    // The item says so until its run ends, however: by another stop that it heeds, or by a force quit.
    EXPECT_TRUE(item->didNotEnd());
    item->stop();
    EXPECT_FALSE(item->didNotEnd()) << "another stop is under way";
    time.advanceMs(3000);
    EXPECT_TRUE(item->didNotEnd());
    item->forceQuit();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(item->didNotEnd());
}

TEST_F(StopRestartTests, CancellingTheTaskEndsTheWaitsAtOnce) {
    testsupport::FakeTime time;
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    application->setQuitsOnTerminate(false);
    const auto item = runningApp(application);
    const auto task = forgekit::AsyncTask::make();

    Outcome stopped;
    item->stop(stopped.callback(), task);
    time.advanceMs(500);
    task->cancel();
    EXPECT_FALSE(stopped.result.has_value()) << "the stop goes on on a later turn";
    // The cut-short wait and every later one count as whole waits.
    time.scheduler().runReady();
    EXPECT_EQ(stopped.result, false);
    EXPECT_FALSE(item->isTerminating());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
}

TEST_F(StopRestartTests, RestartOfAnItemThatEndsAtOnce) {
    testsupport::FakeTime time;
    workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    const auto item = runningApp(application);

    Outcome restarted;
    item->restart(restarted.callback());
    EXPECT_EQ(restarted.result, true);
    EXPECT_EQ(application->terminateCount(), 1);
    ASSERT_EQ(workspace->openRequests().size(), 1u);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    ASSERT_TRUE(item->app());
    EXPECT_NE(item->app(), application);
    EXPECT_FALSE(item->isTerminating());

    // Until 7 seconds after the restart began, an end of the new run is not kept alive.
    const auto newRun = std::dynamic_pointer_cast<platform::FakeRunningApplication>(item->app());
    ASSERT_TRUE(newRun);
    time.advanceMs(6999);
    newRun->setTerminated();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_TRUE(item->terminationTimestamps().empty());
    time.advanceSeconds(10);
    EXPECT_EQ(workspace->openRequests().size(), 1u);
}

TEST_F(StopRestartTests, RestartForceQuitsAfterThirtyWaits) {
    testsupport::FakeTime time;
    workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    application->setQuitsOnTerminate(false);
    const auto item = runningApp(application);

    std::vector<ExecutionStatus> statuses;
    QObject::connect(item.get(), &StartupItem::statusChanged, [&] { statuses.push_back(item->status()); });

    Outcome restarted;
    item->restart(restarted.callback());
    time.advanceMs(2999);
    EXPECT_EQ(application->forceTerminateCount(), 0);
    EXPECT_FALSE(restarted.result.has_value());
    time.advanceMs(1);
    EXPECT_EQ(application->forceTerminateCount(), 1);
    EXPECT_EQ(restarted.result, true);
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], ExecutionStatus::terminated);
    EXPECT_EQ(statuses[1], ExecutionStatus::notStarted);
    EXPECT_EQ(statuses.back(), ExecutionStatus::running);
    EXPECT_EQ(workspace->openRequests().size(), 1u);
    EXPECT_FALSE(item->isTerminating());
    // The force quit ended the pause: keep-alive is back at once for the new run.
    EXPECT_FALSE(item->ignoreKeepAlive().value());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Restarting")).empty());
}

TEST_F(StopRestartTests, RestartGivesUpWhenEvenTheForceQuitFails) {
    testsupport::FakeTime time;
    workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
    const auto application = std::make_shared<StubbornApplication>();
    const auto item = runningApp(application);

    Outcome restarted;
    item->restart(restarted.callback());
    time.advanceMs(3000);
    EXPECT_EQ(application->forceTerminateCount, 1);
    time.advanceMs(2999);
    EXPECT_FALSE(restarted.result.has_value());
    EXPECT_TRUE(gaveUpEntries().empty());
    time.advanceMs(1);
    EXPECT_EQ(restarted.result, false);
    ASSERT_EQ(gaveUpEntries().size(), 1u);
    EXPECT_TRUE(gaveUpEntries()[0].text().startsWith(
        QStringLiteral("Gave up restarting %1 (pid %2)").arg(item->name()).arg(application->pid())));
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(item->isTerminating());
    EXPECT_FALSE(item->ignoreKeepAlive().value());
    EXPECT_TRUE(workspace->openRequests().empty());
}

TEST_F(StopRestartTests, ForceQuitByWhatTheItemHolds) {
    testsupport::FakeTime time;
    // An application.
    {
        const auto application = workspace->addApplication(QStringLiteral("Mail"));
        const auto item = runningApp(application);
        testsupport::itemState(*item).setIsTerminating(true);
        item->forceQuit();
        EXPECT_EQ(application->forceTerminateCount(), 1);
        EXPECT_EQ(item->status(), ExecutionStatus::terminated);
        EXPECT_FALSE(item->isTerminating());
        EXPECT_FALSE(item->ignoreKeepAlive().value());
        EXPECT_TRUE(item->terminationTimestamps().empty());
    }
    // A launched process, and a process known by its pid alone.
    for (const bool byPid : {false, true}) {
        SCOPED_TRACE(byPid ? "pid" : "process");
        const auto process = children.sleeper();
        const auto item = scriptItem();
        if (byPid)
            testsupport::itemState(*item).setPid(process->pid());
        else
            testsupport::itemState(*item).setProcess(process);
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
        item->forceQuit();
        EXPECT_EQ(item->status(), ExecutionStatus::terminated);
        ASSERT_TRUE(process->waitUntilExit(5));
        EXPECT_EQ(process->terminationStatus(), SIGKILL);
    }
    // Nothing to end: the status stays.
    for (const auto& item : {linkItem(), otherItem()}) {
        testsupport::itemState(*item).setStatus(ExecutionStatus::succeeded);
        item->forceQuit();
        EXPECT_EQ(item->status(), ExecutionStatus::succeeded);
    }
}

// An item whose launched process has ended but which has since adopted a live process by pid: stop, restart
// and force quit act on the live one instead of taking the ended process for the item's end.
TEST_F(StopRestartTests, EndedProcessObjectGivesWayToAnAdoptedPid) {
    testsupport::FakeTime time;
    // Stop asks the live process to end and waits for it.
    {
        const auto live = children.sleeper();
        const auto item = scriptItem();
        testsupport::itemState(*item).setProcess(children.ended());
        testsupport::itemState(*item).setPid(live->pid());
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
        Outcome stopped;
        item->stop(stopped.callback());
        ASSERT_TRUE(live->waitUntilExit(5));
        EXPECT_EQ(live->terminationStatus(), SIGTERM);
        time.advanceMs(100);
        EXPECT_EQ(stopped.result, true);
        EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    }
    // Restart does not ask a process known by pid, but its force quit reaches it before the start.
    {
        const auto live = children.sleeper();
        const auto item = scriptItem(QStringLiteral("again.sh"), "exec sleep 60\n");
        testsupport::itemState(*item).setProcess(children.ended());
        testsupport::itemState(*item).setPid(live->pid());
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
        Outcome restarted;
        item->restart(restarted.callback());
        time.advanceMs(2900);
        EXPECT_TRUE(live->isRunning());
        time.advanceMs(100);
        ASSERT_TRUE(live->waitUntilExit(5));
        EXPECT_EQ(live->terminationStatus(), SIGKILL);
        time.advanceMs(100);
        EXPECT_EQ(restarted.result, true);
        ASSERT_TRUE(item->process());
        children.adopt(item->process());
        EXPECT_TRUE(item->process()->isRunning());
        EXPECT_EQ(item->status(), ExecutionStatus::running);
    }
}

// The pid of the item's own launched child that has ended is stale: a later process may reuse it, so it is
// neither signalled nor taken as a sign of life.
TEST_F(StopRestartTests, TheOwnEndedChildsPidIsNeverSignalled) {
    testsupport::FakeTime time;
    const auto ended = children.ended();
    const auto item = scriptItem();
    testsupport::itemState(*item).setProcess(ended);
    testsupport::itemState(*item).setPid(ended->pid());
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    EXPECT_FALSE(item->adoptedPid());
    EXPECT_FALSE(item->isRunning());

    Outcome stopped;
    item->stop(stopped.callback());
    EXPECT_EQ(stopped.result, true) << "ended at once, nothing to wait for";
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);

    // With a live process adopted since, the item runs through that one.
    const auto live = children.sleeper();
    testsupport::itemState(*item).setPid(live->pid());
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    EXPECT_EQ(item->adoptedPid(), live->pid());
    EXPECT_TRUE(item->isRunning());
}

// The one check against a real child that ignores SIGTERM, in real time: the stop gives up after about
// 3 seconds; the restart kills it after about 3 seconds and starts the item again.
TEST_F(StopRestartTests, RealProcessThatIgnoresSigterm) {
    const auto item = scriptItem(QStringLiteral("stubborn.sh"), "trap '' TERM\nexec sleep 60\n");
    const auto process = children.ignoringTerm();
    testsupport::itemState(*item).setProcess(process);
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);

    QElapsedTimer elapsed;
    elapsed.start();
    Outcome stopped;
    item->stop(stopped.callback());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stopped.result.has_value(); }, 20000));
    EXPECT_GE(elapsed.elapsed(), 2900);
    EXPECT_EQ(stopped.result, false);
    EXPECT_TRUE(process->isRunning());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_FALSE(item->isTerminating());
    ASSERT_EQ(gaveUpEntries().size(), 1u);
    EXPECT_TRUE(gaveUpEntries()[0].text().startsWith(
        QStringLiteral("Gave up stopping stubborn.sh (pid %1)").arg(process->pid())));
    EXPECT_TRUE(item->didNotEnd());

    elapsed.restart();
    Outcome restarted;
    item->restart(restarted.callback());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return restarted.result.has_value(); }, 20000));
    EXPECT_GE(elapsed.elapsed(), 2900);
    EXPECT_EQ(restarted.result, true);
    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->terminationStatus(), SIGKILL);
    EXPECT_FALSE(item->didNotEnd());
    ASSERT_TRUE(item->process());
    children.adopt(item->process());
    EXPECT_NE(item->process(), process);
    EXPECT_TRUE(item->process()->isRunning());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
}

// A script's work goes on in a child of its own, in the foreground or in the background: a stop, a restart
// and a force quit end that child with the script, however the shell takes the signal.
TEST_F(StopRestartTests, StopRestartAndForceQuitEndWhatAScriptStarted) {
    enum class Action { stop, restart, forceQuit };
    const struct {
        const char* name;
        QByteArray body;
    } scripts[] = {
        {"foreground", "sleep 300\n"},
        {"background", "sleep 300 &\nwait\n"},
    };
    int count = 0;
    for (const auto& script : scripts) {
        for (const Action action : {Action::stop, Action::restart, Action::forceQuit}) {
            SCOPED_TRACE(std::string(script.name) + (action == Action::stop      ? " stop"
                                                     : action == Action::restart ? " restart"
                                                                                 : " force quit"));
            const auto item = scriptItem(QStringLiteral("work%1.sh").arg(++count), script.body);
            item->start();
            ASSERT_TRUE(item->process());
            children.adopt(item->process());
            const pid_t leader = item->process()->pid();
            // The shell's sleep.
            ASSERT_TRUE(
                testsupport::pumpUntil([&] { return testsupport::childProcesses(leader).size() == 1; }));
            const auto sleep = testsupport::holdProcesses(testsupport::childProcesses(leader));
            const auto cleanUp = qScopeGuard([&] {
                for (const auto& process : sleep)
                    process.sendSignal(SIGKILL);
            });

            Outcome outcome;
            switch (action) {
            case Action::stop:
                item->stop(outcome.callback());
                break;
            case Action::restart:
                item->restart(outcome.callback());
                break;
            case Action::forceQuit:
                item->forceQuit();
                outcome.result = true;
                break;
            }
            ASSERT_TRUE(testsupport::pumpUntil([&] { return outcome.result.has_value(); }));
            EXPECT_EQ(outcome.result, true);
            EXPECT_TRUE(testsupport::pumpUntil([&] { return testsupport::allEnded(sleep); }))
                << "a child of the script outlived it";
            if (action == Action::restart) {
                ASSERT_TRUE(item->process());
                children.adopt(item->process());
                EXPECT_NE(item->process()->pid(), leader);
                EXPECT_EQ(item->status(), ExecutionStatus::running);
            } else {
                EXPECT_EQ(item->status(), ExecutionStatus::terminated);
            }
        }
    }
}

// What leaves the script's group on purpose, as a daemon does, is not the script's to end.
TEST_F(StopRestartTests, ADaemonThatLeftTheGroupOutlivesTheStop) {
    const QString daemonFile = testsupport::testRoot() + QStringLiteral("/daemon");
    const auto item =
        scriptItem(QStringLiteral("starter.sh"),
                   "setsid sleep 300 &\necho $! > '" + QFile::encodeName(daemonFile) + "'\nsleep 300\n");
    item->start();
    ASSERT_TRUE(item->process());
    children.adopt(item->process());
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return !testsupport::readFile(daemonFile).trimmed().isEmpty(); }));
    const pid_t daemonPid = testsupport::readFile(daemonFile).trimmed().toInt();
    const auto daemon = testsupport::holdProcesses({daemonPid});
    ASSERT_EQ(daemon.size(), 1u);
    const auto cleanUp = qScopeGuard([&] { daemon.front().sendSignal(SIGKILL); });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return testsupport::sessionOf(daemonPid) == daemonPid; }));

    Outcome stopped;
    item->stop(stopped.callback());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return stopped.result.has_value(); }));
    EXPECT_EQ(stopped.result, true);
    testsupport::pumpFor(100);
    EXPECT_FALSE(daemon.front().hasEnded());
}

} // namespace

namespace {

// A process known by its pid alone is asked and told to end through the platform's process table, which the
// process check also asks whether it still exists.
TEST(AdoptedPid, IsSignalledAndCheckedThroughTheProcessTable) {
    testsupport::FakeTime time;
    platform::FakeServices fakes;
    constexpr pid_t pid = 4242;
    const auto addProcess = [&](bool ignoresTerm) {
        platform::FakeProcessTable::Process process;
        process.info.pid = pid;
        process.ignoresTerm = ignoresTerm;
        fakes.processTable->add(process);
    };
    StartupManager manager;
    const auto item = scriptItem();
    manager.setStartupItems({item});
    const auto adopt = [&] {
        testsupport::itemState(*item).setPid(pid);
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    };

    addProcess(false);
    adopt();
    Outcome stopped;
    item->stop(stopped.callback());
    EXPECT_EQ(stopped.result, true);
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);

    addProcess(true);
    adopt();
    item->forceQuit();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_EQ(fakes.processTable->signalsSent(),
              (std::vector<std::pair<pid_t, int>>{{pid, SIGTERM}, {pid, SIGKILL}}));

    addProcess(false);
    adopt();
    manager.checkProcessesAlive();
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    fakes.processTable->remove(pid);
    manager.checkProcessesAlive();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(item->pid());
}

} // namespace

namespace {

// An adopted process ends and a stranger gets its pid: the item sees its run end, and neither a stop nor a
// force quit reaches the stranger.
TEST(AdoptedPid, AReusedPidIsNeverTakenForTheRunNorSignalled) {
    platform::FakeServices fakes;
    constexpr pid_t pid = 4242;
    StartupManager manager;
    const auto item = scriptItem(QStringLiteral("adopted.sh"), "sleep 300\n");
    manager.setStartupItems({item});
    const auto adopt = [&] {
        platform::FakeProcessTable::Process script;
        script.info.pid = pid;
        script.info.arguments = {"/bin/sh", QFile::encodeName(item->path())};
        fakes.processTable->add(script);
        testsupport::itemState(*item).tracker().fetchProcessInfo(item->url(), item->type());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::running; }));
        ASSERT_EQ(item->pid(), pid);
        ASSERT_TRUE(item->adoptedProcess());
    };
    const auto reuse = [&] {
        platform::FakeProcessTable::Process stranger;
        stranger.info.pid = pid;
        stranger.info.arguments = {"sleep", "300"};
        fakes.processTable->add(stranger);
    };

    adopt();
    reuse();
    EXPECT_FALSE(item->hasLiveRun());
    {
        // The periodic check ends the run.
        testsupport::FakeTime time;
        manager.startProcessCheckTimer();
        time.advanceSeconds(10);
        EXPECT_EQ(item->status(), ExecutionStatus::terminated);
        EXPECT_FALSE(item->pid());
        EXPECT_FALSE(item->adoptedProcess());
    }

    adopt();
    reuse();
    Outcome stopped;
    item->stop(stopped.callback());
    EXPECT_EQ(stopped.result, true) << "the run had ended";
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);

    adopt();
    reuse();
    item->forceQuit();
    EXPECT_EQ(item->status(), ExecutionStatus::terminated);

    EXPECT_TRUE(fakes.processTable->signalsSent().empty());
    EXPECT_TRUE(fakes.processTable->hold(pid, std::nullopt)) << "the stranger still runs";
}

} // namespace
