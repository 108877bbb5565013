/*
 * Drives StartupManager through a controlled clock and the test workspace to fix how a launch is
 * sequenced: start delay, gap between items, name order, slicing of gap-free launches over
 * main-loop turns, adoption of running applications, and cancellation. It also covers stopAll's
 * side-by-side stop with a bounded wait, the periodic check of adopted process IDs, parsing and
 * fetching the login shell's environment, cleanup on quit per behavior setting, and when the shell
 * fetch may run. Tests write settings through keys before building the manager under test, and
 * time moves only when a test advances its clock or pumps the event loop, so expectations are tied
 * to exact milliseconds or turns.
 */
#include "Forgekit/Util/AsyncTask.h"
#include "RunStateFixtures.h"
#include "TestSupport.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeWorkspace.h"
#include "tests/app/engine/ItemStates.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>

using namespace dawnbox;
using namespace enginetests;
using forgekit::LogLevel;

namespace {

// An executable script outside the item folder.
QString executable(const QString& name, const QByteArray& content) {
    // The environment tests put the returned path into SHELL, so it is what their shell runs.
    return writeFileAt(testsupport::testRoot() + u'/' + name, content, true);
}

// Items opened through the workspace, one per name, each of whose starts takes 4 ms of `time`: three fit in
// a slice of a launch.
StartupManager::ItemList itemsStartingIn4Ms(testsupport::FakeTime& time,
                                            std::initializer_list<const char*> names) {
    StartupManager::ItemList items;
    for (const char* name : names) {
        items.push_back(otherItem(QString::fromLatin1(name)));
        // The lambda captures `time` by reference and has no context object, so the connection
        // lives as long as the item: the clock must outlive any end-time change, which is why
        // callers declare it before the items. Moving the clock inside the start is what makes
        // each start use up 4 ms of the running slice.
        QObject::connect(items.back().get(), &StartupItem::endTimeChanged,
                         [&time] { time.clock().advanceNanoseconds(4'000'000); });
    }
    return items;
}

class LaunchSequencingTests : public FakeWorkspaceTest {
protected:
    void SetUp() override {
        FakeWorkspaceTest::SetUp();
        // Debug output for the app's categories is switched on so tests can match debug-level log
        // lines such as the adoption messages.
        QLoggingCategory::setFilterRules(QStringLiteral("com.quietforge.Dawnbox.*.debug=true"));
        // Inlined delivery makes workspace opens complete inside the call that asks for them,
        // which the tests rely on when they check opened() right after launchStartupItems.
        workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
    }
    void TearDown() override {
        // Filter rules are reset before the base teardown so the debug switch does not carry into
        // other tests.
        QLoggingCategory::setFilterRules(QString());
        FakeWorkspaceTest::TearDown();
    }

    // URLs in the order the workspace opened them; tests compare whole vectors, so both order and
    // count matter.
    std::vector<QUrl> opened() const { return workspace->openedUrls(); }

    // Supplies the child processes that the process-check and cleanup tests attach to items.
    Children children;
};

TEST_F(LaunchSequencingTests, StartDelayThenOneItemEveryGapInNameOrder) {
    testsupport::FakeTime time;
    // Five seconds before the first item and two between items: with three items the opens fall at
    // 5000, 7000 and 9000 ms.
    keys::startupDelay().write(5);
    keys::delayBetweenItems().write(2);
    const auto a = otherItem(QStringLiteral("A"));
    const auto b = otherItem(QStringLiteral("b"));
    const auto c = otherItem(QStringLiteral("C"));
    StartupManager manager;
    // The list is passed in reverse, and mixed case checks that order ignores case: a plain byte
    // order would give A, C, b, but the timeline expects A, b, then C.
    manager.setStartupItems({c, b, a});

    // No argument, so the start delay comes from the setting written above.
    manager.launchStartupItems();
    EXPECT_TRUE(manager.launchInProgress());
    EXPECT_EQ(manager.launchWorkItems().size(), 1u);

    // Each row is an absolute time in ms and the URLs opened by then; the 4999/5000 and 6999/7000
    // pairs pin each step to the exact millisecond.
    const std::vector<std::pair<std::int64_t, std::vector<QUrl>>> timeline = {
        {4999, {}},
        {5000, {a->url()}},
        {6999, {a->url()}},
        {7000, {a->url(), b->url()}},
        {8999, {a->url(), b->url()}},
    };
    std::int64_t now = 0;
    for (const auto& [at, expected] : timeline) {
        // Advancing by the difference brings the clock to each absolute time in turn.
        time.advanceMs(at - now);
        now = at;
        SCOPED_TRACE(at);
        EXPECT_EQ(opened(), expected);
        EXPECT_TRUE(manager.launchInProgress());
    }
    // The work-item list only grows during this launch: one entry right after the call, four by
    // 8999 ms.
    EXPECT_EQ(manager.launchWorkItems().size(), 4u);
    // A rescan that drops an item does not keep its scheduled launch from starting it.
    manager.setStartupItems({a, b});
    // allLaunched is cleared here so the final check shows the end of the launch sets it again.
    manager.setAllLaunched(false);

    // At 9000 ms C's slot arrives; it is opened and succeeds even though it has left the item
    // list.
    time.advanceMs(1);
    EXPECT_EQ(opened(), (std::vector<QUrl>{a->url(), b->url(), c->url()}));
    EXPECT_EQ(c->status(), ExecutionStatus::succeeded);
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_TRUE(manager.allLaunched());
}

// A delay past any timer (1e308) would never end: every launch delay waits an hour at the most, and the log
// says so.
TEST_F(LaunchSequencingTests, DelaysPastAnHourWaitAnHourAndSaySo) {
    testsupport::FakeTime time;
    // Both settings far beyond the cap: the first item waits maximumLaunchDelaySeconds, and the
    // second another maximumLaunchDelaySeconds after it.
    keys::startupDelay().write(1e308);
    keys::delayBetweenItems().write(1e308);
    const auto a = otherItem(QStringLiteral("A"));
    const auto b = otherItem(QStringLiteral("b"));
    StartupManager manager;
    manager.setStartupItems({a, b});

    manager.launchStartupItems();
    // One second short of the cap nothing has opened; the next second opens A, so the cap is
    // applied exactly.
    time.advanceSeconds(keys::maximumLaunchDelaySeconds - 1);
    EXPECT_TRUE(opened().empty());
    time.advanceSeconds(1);
    EXPECT_EQ(opened(), std::vector<QUrl>{a->url()});
    time.advanceSeconds(keys::maximumLaunchDelaySeconds);
    EXPECT_EQ(opened(), (std::vector<QUrl>{a->url(), b->url()}));
    EXPECT_FALSE(manager.launchInProgress());
    // Each setting logs exactly one error; the expected text spells out 3600, so it matches only
    // while the cap is written as that many seconds.
    for (const char* setting : {"startupDelay", "delayBetweenItems"}) {
        const auto said = testsupport::logSink().matching(
            QStringLiteral(
                "The setting %1 of 1e+308 seconds is longer than a launch waits; waiting 3600 seconds")
                .arg(QString::fromLatin1(setting)),
            LogLevel::error);
        EXPECT_EQ(said.size(), 1u) << setting;
    }
}

TEST_F(LaunchSequencingTests, CancelStopsWhatHasNotStarted) {
    testsupport::FakeTime time;
    keys::delayBetweenItems().write(2);
    const auto a = otherItem(QStringLiteral("A"));
    const auto b = otherItem(QStringLiteral("b"));
    StartupManager manager;
    manager.setStartupItems({a, b});

    // During the start delay.
    manager.launchStartupItems(5);
    // The argument gives this launch a five-second start delay; cancelling at three seconds drops
    // all its pending work, and twenty more seconds open nothing.
    time.advanceSeconds(3);
    manager.cancelLaunchAndStop();
    EXPECT_TRUE(manager.launchWorkItems().empty());
    EXPECT_FALSE(manager.launchInProgress());
    time.advanceSeconds(20);
    EXPECT_TRUE(opened().empty());

    // Between two items.
    manager.launchStartupItems(1);
    // A one-second start delay opens A at one second; the two-second gap still holds b back, so
    // the cancel lands between the two items.
    time.advanceSeconds(1);
    EXPECT_EQ(opened(), std::vector<QUrl>{a->url()});
    manager.cancelLaunchAndStop();
    time.advanceSeconds(20);
    EXPECT_EQ(opened(), std::vector<QUrl>{a->url()});
    EXPECT_FALSE(manager.launchInProgress());
    // Cancelling leaves an unstarted item's status untouched.
    EXPECT_EQ(b->status(), ExecutionStatus::notStarted);
}

TEST_F(LaunchSequencingTests, WithoutGapEverythingStartsWithinTheCallAndNothingIsAdopted) {
    testsupport::FakeTime time;
    const auto running = workspace->addApplication(QStringLiteral("Mail"));
    const auto mail = appItem();
    const auto b = otherItem(QStringLiteral("b"));
    const auto a = otherItem(QStringLiteral("A"));
    const auto busy = otherItem(QStringLiteral("busy"));
    // An item already marked running is skipped by the launch, so only a and b are opened as URLs.
    testsupport::itemState(*busy).setStatus(ExecutionStatus::running);
    StartupManager manager;
    manager.setStartupItems({b, mail, busy, a});

    // Zero start delay and no gap setting: every item starts inside this call.
    manager.launchStartupItems(0);

    EXPECT_EQ(opened(), (std::vector<QUrl>{a->url(), b->url()}));
    // The application is opened (the workspace hands over the running one), not adopted.
    ASSERT_EQ(workspace->openRequests().size(), 1u);
    // The single open request is the application item's; the workspace answers it with the running
    // instance, so the item ends up holding that same object.
    EXPECT_EQ(mail->app(), running);
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Found already running app")).empty());
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_TRUE(manager.allLaunched());
    // Nothing is left on the scheduler, so no later turn will start or adopt anything.
    EXPECT_EQ(time.scheduler().pendingCount(), 0u);
}

// Without a gap a large folder starts at once, in name order, but in slices of the main loop's time: the
// window answers between them, and a cancel stops what has not started.
TEST_F(LaunchSequencingTests, WithoutGapALargeFolderStartsSliceBySlice) {
    testsupport::FakeTime time;
    const StartupManager::ItemList items = itemsStartingIn4Ms(time, {"g", "F", "e", "D", "c", "B", "a"});
    std::vector<QUrl> inNameOrder;
    // Reversing the list gives the expected name order a, B, c, D, e, F, g, which again ignores
    // case.
    for (auto item = items.rbegin(); item != items.rend(); ++item)
        inNameOrder.push_back((*item)->url());
    // Prefix of the expected order, used to check how many items have opened so far.
    const auto first = [&](std::size_t count) {
        return std::vector<QUrl>(inNameOrder.begin(),
                                 inNameOrder.begin() + static_cast<std::ptrdiff_t>(count));
    };
    StartupManager manager;
    manager.setStartupItems(items);

    // Each start takes 4 ms: two fit in a slice of 10 ms, a third would take it past its end.
    manager.launchStartupItems(0);
    EXPECT_EQ(opened(), first(2));
    // The remaining five items wait for later turns, so the launch is still in progress.
    EXPECT_TRUE(manager.launchInProgress());
    // Something the loop was asked to do after the call runs between the second slice and the third.
    std::optional<std::size_t> openedMeanwhile;
    // Posted after the call returned, so it runs behind the second slice, already queued, and
    // ahead of the third, queued only when the second runs: slices of 2, 2, 2 and 1 give 4 opened
    // at that point.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [&] { openedMeanwhile = opened().size(); }, Qt::QueuedConnection);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !manager.launchInProgress(); }));
    EXPECT_EQ(opened(), inNameOrder);
    EXPECT_EQ(openedMeanwhile, 4u);
    EXPECT_TRUE(manager.allLaunched());

    // Items already past notStarted are skipped by a launch, so statuses are reset to make all
    // seven eligible again.
    for (const auto& item : items)
        testsupport::itemState(*item).setStatus(ExecutionStatus::notStarted);
    // The first slice still opens two items within the call; the cancel right after it stops the
    // rest.
    manager.launchStartupItems(0);
    manager.cancelLaunchAndStop();
    EXPECT_FALSE(manager.launchInProgress());
    // Several turns of posted events give any leftover slice a chance to run; none does.
    for (int turn = 0; turn < 5; ++turn)
        QCoreApplication::sendPostedEvents();
    // Seven from the first launch plus the two opened by the cancelled launch's first slice.
    EXPECT_EQ(opened().size(), inNameOrder.size() + 2);
    // items.front() is g, last in name order, so it is among the items the cancel kept from
    // starting.
    EXPECT_EQ(items.front()->status(), ExecutionStatus::notStarted);
}

TEST_F(LaunchSequencingTests, WithGapRunningApplicationsAreAdopted) {
    testsupport::FakeTime time;
    keys::delayBetweenItems().write(2);
    // Only this application is marked to be hidden on launch; the other running one must stay
    // shown.
    keys::hideAppOnLaunch().write({{QStringLiteral("Mail"), true}});
    const auto launchDate = QDateTime(QDate(2026, 1, 15), QTime(8, 30));
    // Built with a known launch time so the adopted item's start time can be compared with it.
    const auto mailApp =
        std::make_shared<platform::FakeRunningApplication>(1200, QStringLiteral("Mail"), launchDate);
    workspace->addApplication(mailApp);
    const auto notesApp = workspace->addApplication(QStringLiteral("Notes"));
    const auto mail = appItem(QStringLiteral("Mail"));
    const auto notes = appItem(QStringLiteral("Notes"));
    const auto other = otherItem(QStringLiteral("x"));
    StartupManager manager;
    manager.setStartupItems({mail, notes, other});

    manager.launchStartupItems(0);

    // Adoption happens inside the call: the item takes the running application, a running status
    // and the application's own launch time as its start time.
    EXPECT_EQ(mail->app(), mailApp);
    EXPECT_EQ(mail->status(), ExecutionStatus::running);
    EXPECT_EQ(mail->startTime(), launchDate);
    EXPECT_EQ(mailApp->hideCount(), 1);
    EXPECT_EQ(notes->app(), notesApp);
    EXPECT_EQ(notesApp->hideCount(), 0);
    EXPECT_EQ(
        testsupport::logSink()
            .matching(QStringLiteral("Found already running app, not launching: ") + mailApp->description(),
                      LogLevel::debug)
            .size(),
        1u);
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Hiding already running app: ") + mailApp->description(),
                            LogLevel::debug)
                  .size(),
              1u);
    // The first launch comes on a later turn, not within the call.
    EXPECT_TRUE(opened().empty());
    EXPECT_TRUE(manager.launchInProgress());
    // One run of ready tasks opens the remaining item: the first launched item waits for a turn,
    // not for the gap.
    time.scheduler().runReady();
    EXPECT_EQ(opened(), std::vector<QUrl>{other->url()});
    // No open request at all: both application items were adopted, not opened.
    EXPECT_TRUE(workspace->openRequests().empty());
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_TRUE(manager.allLaunched());

    // The adopted application is watched: its end reaches the item.
    mailApp->setTerminated();
    // Ending the application reaches the item through the watch set up at adoption: it becomes
    // terminated and drops the application.
    EXPECT_EQ(mail->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(mail->app());
}

TEST_F(LaunchSequencingTests, WithGapAndOnlyRunningApplicationsNothingIsScheduled) {
    testsupport::FakeTime time;
    keys::delayBetweenItems().write(2);
    workspace->addApplication(QStringLiteral("Mail"));
    const auto mail = appItem();
    StartupManager manager;
    manager.setStartupItems({mail});

    manager.launchStartupItems(0);

    EXPECT_EQ(mail->status(), ExecutionStatus::running);
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_TRUE(manager.allLaunched());
    EXPECT_TRUE(manager.launchWorkItems().empty());
    // Every item was adopted inside the call, so the launch ends there: no work items, nothing
    // pending, allLaunched already true.
    EXPECT_EQ(time.scheduler().pendingCount(), 0u);
}

class StopAllTests : public LaunchSequencingTests {
protected:
    // A running application item that quits when asked, one that does not, and one that is not running.
    void SetUp() override {
        LaunchSequencingTests::SetUp();
        quitting = workspace->addApplication(QStringLiteral("Mail"));
        quittingItem = appItem(QStringLiteral("Mail"));
        testsupport::itemState(*quittingItem).setApp(quitting);
        testsupport::itemState(*quittingItem).setStatus(ExecutionStatus::running);
        stubborn = std::make_shared<StubbornApplication>();
        stubbornItem = appItem(QStringLiteral("Stubborn"));
        testsupport::itemState(*stubbornItem).setApp(stubborn);
        testsupport::itemState(*stubbornItem).setStatus(ExecutionStatus::running);
        finished = otherItem(QStringLiteral("done"));
        testsupport::itemState(*finished).setStatus(ExecutionStatus::succeeded);
        manager.setStartupItems({quittingItem, stubbornItem, finished});
        // allLaunched starts true so the tests can see the stop clear it.
        manager.setAllLaunched(true);
    }

    std::shared_ptr<platform::FakeRunningApplication> quitting;
    std::shared_ptr<StubbornApplication> stubborn;
    StartupItemPtr quittingItem;
    StartupItemPtr stubbornItem;
    StartupItemPtr finished;
    // Declared last, so it is destroyed first, before the items and applications it refers to.
    StartupManager manager;
};

TEST_F(StopAllTests, StopsRunningItemsSideBySideAndResetsTheOthers) {
    testsupport::FakeTime time;
    manager.stopAll();
    EXPECT_TRUE(manager.stopInProgress());
    // stopAll only creates and schedules the stop task; the task exists at once but has done
    // nothing yet.
    ASSERT_TRUE(manager.stopTask());
    // Nothing is touched within the call.
    EXPECT_EQ(quitting->terminateCount(), 0);
    EXPECT_EQ(finished->status(), ExecutionStatus::succeeded);

    // The first turn asks every running item to stop together and resets the already finished item
    // to notStarted; the quitting application ends at once, the stubborn one is left terminating.
    time.scheduler().runReady();
    EXPECT_EQ(quittingItem->status(), ExecutionStatus::terminated);
    EXPECT_EQ(stubborn->terminateCount, 1);
    EXPECT_TRUE(stubbornItem->isTerminating());
    EXPECT_EQ(finished->status(), ExecutionStatus::notStarted);
    EXPECT_TRUE(manager.stopInProgress());
    EXPECT_FALSE(manager.stopTask()->isFinished());

    // The stop waits 3000 ms for items still terminating: at 2999 it is still in progress, at 3000
    // it gives up.
    time.advanceMs(2999);
    EXPECT_TRUE(manager.stopInProgress());
    time.advanceMs(1);
    EXPECT_FALSE(manager.stopInProgress());
    EXPECT_FALSE(manager.allLaunched());
    EXPECT_TRUE(manager.stopTask()->isFinished());
    // Giving up leaves the stubborn item running with its terminating mark cleared.
    EXPECT_EQ(stubbornItem->status(), ExecutionStatus::running);
    EXPECT_FALSE(stubbornItem->isTerminating());
}

TEST_F(StopAllTests, CancelledBeforeItBeganTouchesNothing) {
    testsupport::FakeTime time;
    manager.stopAll();
    // Cancelling before the task's first turn means it never touches an item, yet allLaunched
    // already reads false.
    manager.cancelLaunchAndStop();
    EXPECT_FALSE(manager.stopInProgress());
    time.advanceSeconds(5);
    EXPECT_EQ(quitting->terminateCount(), 0);
    EXPECT_EQ(stubborn->terminateCount, 0);
    EXPECT_EQ(quittingItem->status(), ExecutionStatus::running);
    EXPECT_EQ(finished->status(), ExecutionStatus::succeeded);
    EXPECT_FALSE(manager.stopInProgress());
    EXPECT_FALSE(manager.allLaunched());
    ASSERT_TRUE(manager.stopTask());
    // The task object remains and reports cancelled.
    EXPECT_TRUE(manager.stopTask()->isCancelled());
}

TEST_F(StopAllTests, CancelledWhileWaitingGivesUpAtOnce) {
    testsupport::FakeTime time;
    manager.stopAll();
    // By 500 ms the stubborn item has been asked and the stop is inside its wait.
    time.advanceMs(500);
    manager.cancelLaunchAndStop();
    EXPECT_FALSE(manager.stopInProgress());
    EXPECT_TRUE(stubbornItem->isTerminating());
    // Forcing the flag back on checks that the cancelled task's own end, run on the next turn,
    // still clears it along with the terminating mark.
    manager.setStopInProgress(true);

    time.scheduler().runReady();
    EXPECT_FALSE(stubbornItem->isTerminating());
    EXPECT_EQ(stubbornItem->status(), ExecutionStatus::running);
    EXPECT_FALSE(manager.stopInProgress()) << "the task's end sets it false again";
    EXPECT_FALSE(manager.allLaunched());
}

TEST(StopAllWithoutItems, EndsAtOnce) {
    testsupport::FakeTime time;
    StartupManager manager;
    manager.setAllLaunched(true);
    manager.stopAll();
    // With no items there is nothing to wait for, so the first turn finishes the task and clears
    // both flags.
    time.scheduler().runReady();
    EXPECT_FALSE(manager.stopInProgress());
    EXPECT_FALSE(manager.allLaunched());
    EXPECT_TRUE(manager.stopTask()->isFinished());
}

TEST_F(LaunchSequencingTests, ProcessCheckEndsAdoptedPidsThatAreGone) {
    testsupport::FakeTime time;
    const auto gone = children.ended();
    // An exited child and a running one supply the process IDs the items below are given.
    const auto alive = children.sleeper();

    const auto adoptedGone = scriptItem(QStringLiteral("gone.sh"));
    // This item holds only a process ID, no process or application object.
    testsupport::itemState(*adoptedGone).setPid(gone->pid());
    const auto adoptedAlive = scriptItem(QStringLiteral("alive.sh"));
    testsupport::itemState(*adoptedAlive).setPid(alive->pid());
    // Items holding a process or an application object are left to those.
    const auto withProcess = scriptItem(QStringLiteral("process.sh"));
    testsupport::itemState(*withProcess).setProcess(gone);
    testsupport::itemState(*withProcess).setPid(gone->pid());
    const auto withApp = appItem();
    testsupport::itemState(*withApp).setApp(workspace->addApplication(QStringLiteral("Mail")));
    testsupport::itemState(*withApp).setPid(gone->pid());
    // A launched child that has ended gives way to a process adopted since.
    const auto alsoGone = children.ended();
    // Its process object belongs to one ended child but its ID to another, so the check treats the
    // ID as adopted and tests it.
    const auto superseded = scriptItem(QStringLiteral("superseded.sh"));
    testsupport::itemState(*superseded).setProcess(gone);
    testsupport::itemState(*superseded).setPid(alsoGone->pid());
    const StartupManager::ItemList items{adoptedGone, adoptedAlive, withProcess, withApp, superseded};
    for (const auto& item : items)
        testsupport::itemState(*item).setStatus(ExecutionStatus::running);

    StartupManager manager;
    manager.setStartupItems(items);
    // A fresh manager does not create the timer by itself; startProcessCheckTimer does.
    EXPECT_FALSE(manager.processCheckTimer()) << "a manager of its own checks nothing until told";
    manager.startProcessCheckTimer();
    ASSERT_TRUE(manager.processCheckTimer());

    // The first check fires at exactly 10000 ms.
    time.advanceMs(9999);
    EXPECT_EQ(adoptedGone->status(), ExecutionStatus::running);
    time.advanceMs(1);
    EXPECT_EQ(adoptedGone->status(), ExecutionStatus::terminated);
    // An adopted item whose process is gone is marked terminated with its ID cleared and no end
    // time or exit code recorded.
    EXPECT_FALSE(adoptedGone->pid());
    EXPECT_FALSE(adoptedGone->endTime());
    EXPECT_FALSE(adoptedGone->exitCode());
    EXPECT_EQ(adoptedAlive->status(), ExecutionStatus::running);
    EXPECT_EQ(adoptedAlive->pid(), alive->pid());
    EXPECT_EQ(withProcess->status(), ExecutionStatus::running);
    EXPECT_EQ(withProcess->pid(), gone->pid());
    EXPECT_EQ(withApp->status(), ExecutionStatus::running);
    EXPECT_EQ(superseded->status(), ExecutionStatus::terminated);
    EXPECT_FALSE(superseded->pid());

    // It keeps checking every 10 seconds.
    alive->sendSignal(SIGKILL);
    // The child must have exited before the next check, or the 20-second tick would still find it
    // alive.
    ASSERT_TRUE(alive->waitUntilExit(5));
    // The next tick, at 20 s, catches the newly dead ID.
    time.advanceSeconds(10);
    EXPECT_EQ(adoptedAlive->status(), ExecutionStatus::terminated);
}

TEST(ShellEnvironment, ParseTable) {
    struct Case {
        const char* output;
        forgekit::ProcessEnvironment expected;
    };
    // Rules the rows encode: each line splits at its first = after any leading = signs, so B==2
    // keeps =2 and ==KEY=a=b gives KEY with a=b; lines with no name, no = or an empty value are
    // dropped; blank lines are skipped; a repeated name keeps its last value; spaces inside a
    // value are kept.
    const std::vector<Case> cases = {
        {"A=1\nB==2\n=C=3\nD=\nE",
         {{QStringLiteral("A"), QStringLiteral("1")},
          {QStringLiteral("B"), QStringLiteral("=2")},
          {QStringLiteral("C"), QStringLiteral("3")}}},
        {"PATH=/bin\n\n\nHOME=/home/u",
         {{QStringLiteral("PATH"), QStringLiteral("/bin")},
          {QStringLiteral("HOME"), QStringLiteral("/home/u")}}},
        {"X=1\nX=2", {{QStringLiteral("X"), QStringLiteral("2")}}},
        // A value over several lines keeps its first; a continuation line with "=" is a variable of its own.
        {"MULTI=first\nsecond line\nthird=line",
         {{QStringLiteral("MULTI"), QStringLiteral("first")},
          {QStringLiteral("third"), QStringLiteral("line")}}},
        {"==KEY=a=b", {{QStringLiteral("KEY"), QStringLiteral("a=b")}}},
        {"K= spaced value ", {{QStringLiteral("K"), QStringLiteral(" spaced value ")}}},
        {"", {}},
        {"=\n==\nnothing", {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.output);
        EXPECT_EQ(parseShellEnvironment(QString::fromUtf8(row.output)), row.expected);
    }
}

TEST(ShellEnvironment, FetchFromTheLoginShell) {
    // A stand-in shell that shows how it was called and ends its output with white space.
    const QString shell = executable(QStringLiteral("fakeshell"),
                                     "#!/bin/sh\nprintf 'ARGS=%s\\n\\nB==2\\nLAST=x  \\n\\n' \"$*\"\n");
    // SHELL points at this script for the test's scope.
    testsupport::EnvironmentOverride variable("SHELL", QFile::encodeName(shell));
    StartupManager manager;
    manager.fetchShellEnvironment();
    ASSERT_TRUE(manager.shellEnv());
    // ARGS shows the shell is run as a login shell with -l and made to run printenv via -c. LAST
    // loses its trailing spaces and the blank lines after it because the output's trailing white
    // space is dropped before parsing; the parser alone keeps spaces, as the K row of ParseTable
    // shows.
    EXPECT_EQ(*manager.shellEnv(), (forgekit::ProcessEnvironment{
                                       {QStringLiteral("ARGS"), QStringLiteral("-l -c /usr/bin/printenv")},
                                       {QStringLiteral("B"), QStringLiteral("=2")},
                                       {QStringLiteral("LAST"), QStringLiteral("x")}}));
    // A successful fetch logs no failure.
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
}

TEST(ShellEnvironment, RealLoginShellCarriesItsOwnOutputFiles) {
    // A real /bin/sh run as a login shell must yield a usable environment.
    testsupport::EnvironmentOverride variable("SHELL", QByteArray("/bin/sh"));
    StartupManager manager;
    manager.fetchShellEnvironment();
    ASSERT_TRUE(manager.shellEnv());
    EXPECT_TRUE(manager.shellEnv()->count(QStringLiteral("PATH")));
    // The expected name is taken from forgekit::Process::stdoutVariable, so the check follows that
    // constant.
    EXPECT_TRUE(manager.shellEnv()->count(QString::fromLatin1(forgekit::Process::stdoutVariable)));
}

TEST(ShellEnvironment, FailuresLeaveItUnset) {
    struct Case {
        const char* label;
        std::optional<QByteArray> shell;
        const char* message;
    };
    // Prints only white space, which leaves nothing to parse and so counts as a failure.
    const QString silent = executable(QStringLiteral("silent"), "#!/bin/sh\nprintf '  \\n'\n");
    const QString garbage = executable(QStringLiteral("garbage"), "#!/bin/sh\nprintf 'A=\\377\\n'\n");
    const std::vector<Case> cases = {
        {"no SHELL", std::nullopt, "SHELL environment variable not found"},
        {"blank output", QFile::encodeName(silent), "Failed to get environment variables from shell"},
        {"output that is no UTF-8", QFile::encodeName(garbage),
         "Failed to get environment variables from shell"},
        {"no such program", QByteArray("/nonexistent/shell"),
         "Failed to get environment variables from shell"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        // The sink is cleared per case so each expects exactly one fault line of its own.
        testsupport::logSink().clear();
        testsupport::EnvironmentOverride variable("SHELL", row.shell);
        StartupManager manager;
        manager.fetchShellEnvironment();
        EXPECT_FALSE(manager.shellEnv());
        EXPECT_EQ(testsupport::logSink().matching(QString::fromLatin1(row.message), LogLevel::fault).size(),
                  1u);
    }
}

TEST_F(LaunchSequencingTests, CleanupMatrix) {
    struct Case {
        std::vector<CleanupBehavior> behaviors;
        bool appAsked;
        bool scriptEnded;
        bool shortcutEnded;
    };
    using B = CleanupBehavior;
    const std::vector<Case> cases = {
        {{}, false, false, false},
        {{B::quitApps}, true, false, false},
        {{B::terminateProcesses}, false, true, false},
        {{B::stopShortcuts}, false, false, true},
        {{B::quitApps, B::terminateProcesses, B::stopShortcuts}, true, true, true},
    };
    for (std::size_t index = 0; index < cases.size(); ++index) {
        SCOPED_TRACE(index);
        const auto& row = cases[index];
        keys::onCleanup().write(row.behaviors);
        // Settings and every object are rebuilt per row, so the terminate count and the children
        // start fresh.
        const auto application = workspace->addApplication(QStringLiteral("Mail"));
        const auto app = appItem();
        testsupport::itemState(*app).setApp(application);
        const auto script = scriptItem();
        testsupport::itemState(*script).setProcess(children.sleeper());
        const auto shortcut = shortcutItem();
        testsupport::itemState(*shortcut).setProcess(children.sleeper());
        const StartupManager::ItemList items{app, script, shortcut};
        for (const auto& item : items)
            testsupport::itemState(*item).setStatus(ExecutionStatus::running);
        StartupManager manager;
        manager.setStartupItems(items);

        manager.cleanUpOnQuit();

        EXPECT_EQ(application->terminateCount(), row.appAsked ? 1 : 0);
        // A child expected to live is waited on for only 0.2 s, which keeps the rows quick while
        // still showing it was not ended.
        EXPECT_EQ(script->process()->waitUntilExit(row.scriptEnded ? 5 : 0.2), row.scriptEnded);
        EXPECT_EQ(shortcut->process()->waitUntilExit(row.shortcutEnded ? 5 : 0.2), row.shortcutEnded);
        // Cleanup only sends requests; it leaves every status as running.
        for (const auto& item : items)
            EXPECT_EQ(item->status(), ExecutionStatus::running);
    }
}

// The login shell's programs would compete with the start-up and the first items for the processor: once
// started, a manager asks the shell only when a launch without a start delay has started its items (the
// first of items a gap apart), at once for a launch after a start delay, and at the latest half a second
// after it was started.
TEST_F(LaunchSequencingTests, TheLoginShellIsAskedOnceTheLaunchNoLongerNeedsTheProcessor) {
    // Without SHELL each fetch fails at once with a log line, which is how the test sees that it
    // ran.
    testsupport::EnvironmentOverride noShell("SHELL", std::nullopt);
    struct Case {
        const char* name;
        double startDelay;
        double gap;
        bool launch;
        bool cancel;
        // Whether the shell is asked by the time the launch call returns, and once the time below has passed.
        bool askedAfterTheCall;
        std::int64_t laterMs;
        bool askedLater;
    };
    // Without a launch the fetch waits for its 500 ms limit; a launch without delays asks once its
    // item has started inside the call; a start delay asks at once; with a gap the first item
    // comes on a later turn and the ask follows it; a cancel asks at once.
    const Case cases[] = {
        {"no launch, before the latest moment", 0, 0, false, false, false, 499, false},
        {"no launch, at the latest moment", 0, 0, false, false, false, 500, true},
        {"a launch without delays", 0, 0, true, false, true, 0, true},
        {"a launch after a start delay", 5, 0, true, false, true, 0, true},
        {"a launch with a gap, before its first item", 0, 2, true, false, false, 0, true},
        {"a launch cancelled before its first item", 0, 2, true, true, true, 0, true},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        testsupport::FakeTime time;
        keys::startupDelay().write(row.startDelay);
        keys::delayBetweenItems().write(row.gap);
        const auto item = otherItem(QStringLiteral("A"));
        StartupManager manager;
        manager.setStartupItems({item});
        // The log sink is shared across rows, so the count before this row is kept and the row
        // waits for one line more.
        const std::size_t askedBefore =
            testsupport::logSink().matching(QStringLiteral("SHELL environment variable")).size();
        manager.start();
        // start makes the fetch due but does not run it yet.
        EXPECT_TRUE(manager.shellFetchDue());
        if (row.launch)
            manager.launchStartupItems();
        if (row.cancel)
            manager.cancelLaunchAndStop();
        EXPECT_EQ(!manager.shellFetchDue(), row.askedAfterTheCall);
        // Never before the first item of a launch that starts its items at once.
        const bool itemsAtOnce = row.launch && row.startDelay == 0 && !row.cancel;
        // Due exactly while the item has not started: the ask never comes before the first item.
        if (itemsAtOnce) {
            EXPECT_EQ(manager.shellFetchDue(), item->status() == ExecutionStatus::notStarted);
        }
        // Advancing by 0 ms still runs what is ready, which is how the gap row's first item starts
        // and the ask follows it.
        time.advanceMs(row.laterMs);
        EXPECT_EQ(!manager.shellFetchDue(), row.askedLater);
        if (itemsAtOnce) {
            EXPECT_NE(item->status(), ExecutionStatus::notStarted);
        }
        // The fetch runs in the background; without a login shell it gives up at once. A cancel begins one
        // still due, and each ends before its manager goes.
        manager.cancelLaunchAndStop();
        // Waiting for this row's log line makes sure the background fetch has ended before the
        // manager is destroyed at the end of the iteration.
        EXPECT_TRUE(testsupport::pumpUntil([&] {
            return testsupport::logSink().matching(QStringLiteral("SHELL environment variable")).size() >
                   askedBefore;
        }));
    }
}

// A launch in several slices asks the shell only once its last slice has started its items.
TEST_F(LaunchSequencingTests, TheLoginShellWaitsForEverySliceOfALaunch) {
    testsupport::EnvironmentOverride noShell("SHELL", std::nullopt);
    testsupport::FakeTime time;
    const StartupManager::ItemList items = itemsStartingIn4Ms(time, {"a", "b", "c", "d", "e", "f", "g"});
    StartupManager manager;
    manager.setStartupItems(items);
    // The same seven 4 ms items as the slicing test: two open within the call and the rest over
    // later turns.
    manager.start();

    manager.launchStartupItems(0);
    EXPECT_EQ(opened().size(), 2u);
    EXPECT_TRUE(manager.shellFetchDue());
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        // Checked on every pump: the fetch stays due for exactly as long as the launch runs.
        EXPECT_EQ(manager.shellFetchDue(), manager.launchInProgress());
        return !manager.launchInProgress();
    }));
    EXPECT_EQ(opened().size(), items.size());
    EXPECT_FALSE(manager.shellFetchDue());
    EXPECT_TRUE(testsupport::pumpUntil([] {
        return !testsupport::logSink().matching(QStringLiteral("SHELL environment variable")).empty();
    }));
}

// The application's manager checks nothing and asks no shell until the program starts it (the test main lets
// go of it after the test).
TEST(SharedManager, ChecksProcessesAndAsksTheShellOnceStarted) {
    // Removing SHELL first makes the shared manager's fetch fail at once instead of running a real
    // shell.
    testsupport::EnvironmentOverride noShell("SHELL", std::nullopt);
    StartupManager& manager = StartupManager::shared();
    EXPECT_FALSE(manager.processCheckTimer());
    // A short pump shows nothing runs on its own before start.
    testsupport::pumpFor(20);
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("SHELL")).empty());

    manager.start();
    // start creates the process-check timer and queues the shell fetch.
    const auto timer = manager.processCheckTimer();
    EXPECT_TRUE(timer);
    // The fetch runs in the background; without a login shell it gives up at once.
    ASSERT_TRUE(testsupport::pumpUntil([] {
        return !testsupport::logSink().matching(QStringLiteral("SHELL environment variable")).empty();
    }));
    // A second start keeps the same timer rather than making another.
    manager.start();
    EXPECT_EQ(manager.processCheckTimer(), timer) << "started once";
}

} // namespace
