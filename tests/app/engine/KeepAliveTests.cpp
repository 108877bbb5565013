/*
 * Drives keep-alive through real items under a fake clock, fake scheduler, shared log sink and
 * fake workspace. Setting a status through testsupport::itemState records the end, reads the
 * stored keepAlive and keepAliveMode settings for the item's key, and may schedule a restart three
 * seconds ahead. The checks read the recorded termination timestamps, the info and fault log
 * lines, the scheduler's pending count and the give-up flag. Each test creates its FakeTime before
 * making items, so timestamps and scheduled restarts run on that clock.
 */
#include "RunStateFixtures.h"
#include "TestSupport.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeWorkspace.h"
#include "tests/app/engine/ItemStates.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::LogLevel;

namespace {

using testsupport::secondNs;

// Counts log entries at the given level whose text matches needle. The sink keeps entries until it
// is cleared, so the table loops clear it before each row to keep counts per row.
std::size_t loggedCount(const QString& needle, LogLevel level) {
    return testsupport::logSink().matching(needle, level).size();
}

using KeepAliveTests = FakeWorkspaceTest;

// One row of the decision table. make is a factory so that each row starts from a fresh item. A
// mode of none writes no keepAliveMode entry for the item.
struct DecisionCase {
    const char* label;
    std::function<StartupItemPtr()> make;
    ExecutionStatus previous;
    ExecutionStatus status;
    std::optional<KeepAliveMode> mode;
    bool counted; // the end reaches the crash-loop guard
};

// Each row runs twice, with the keep-alive switch on and off. An end that reaches the guard is
// recorded either way, but a restart is logged and scheduled only when the switch is on. For
// example, "script failed, onSuccess" records nothing, while "app quit while running, no mode"
// records one end and, with the switch on, leaves one pending restart.
TEST_F(KeepAliveTests, DecisionTable) {
    using S = ExecutionStatus;
    using M = KeepAliveMode;
    const std::function<StartupItemPtr()> script = [] {
        return scriptItem();
    };
    const std::function<StartupItemPtr()> binary = [] {
        return binaryItem();
    };
    const std::function<StartupItemPtr()> app = [] {
        return appItem();
    };
    const std::vector<DecisionCase> cases = {
        {"script failed, no mode", script, S::running, S::failed, std::nullopt, true},
        {"script failed, onFail", script, S::running, S::failed, M::onFail, true},
        {"script failed, onSuccess", script, S::running, S::failed, M::onSuccess, false},
        {"script failed, always", script, S::running, S::failed, M::always, true},
        {"script succeeded, no mode", script, S::running, S::succeeded, std::nullopt, false},
        {"script succeeded, onFail", script, S::running, S::succeeded, M::onFail, false},
        {"script succeeded, onSuccess", script, S::running, S::succeeded, M::onSuccess, true},
        {"script succeeded, always", script, S::running, S::succeeded, M::always, true},
        {"script terminated while running", script, S::running, S::terminated, M::always, false},
        {"script failed again (equal value)", script, S::failed, S::failed, std::nullopt, true},
        {"script running", script, S::notStarted, S::running, M::always, false},
        {"script not started", script, S::running, S::notStarted, M::always, false},
        {"binary failed, no mode", binary, S::running, S::failed, std::nullopt, true},
        {"binary terminated while running", binary, S::running, S::terminated, M::always, false},
        {"binary succeeded, always", binary, S::running, S::succeeded, M::always, true},
        {"app quit while running, onSuccess", app, S::running, S::terminated, M::onSuccess, true},
        {"app quit while running, no mode", app, S::running, S::terminated, std::nullopt, true},
        {"app terminated from not started", app, S::notStarted, S::terminated, M::always, false},
        {"app terminated from succeeded", app, S::succeeded, S::terminated, M::always, false},
        {"app failed, no mode", app, S::running, S::failed, std::nullopt, true},
        {"app succeeded, no mode", app, S::running, S::succeeded, std::nullopt, false},
        {"link failed", [] { return linkItem(); }, S::running, S::failed, M::always, false},
        {"shortcut failed", [] { return shortcutItem(); }, S::running, S::failed, M::always, false},
        {"other failed", [] { return otherItem(); }, S::running, S::failed, M::always, false},
    };

    for (const bool keepAliveOn : {true, false}) {
        for (const auto& row : cases) {
            SCOPED_TRACE(std::string(row.label) + (keepAliveOn ? " [keep-alive on]" : " [keep-alive off]"));
            testsupport::FakeTime time;
            testsupport::logSink().clear();
            const auto item = row.make();
            // Applications are keyed by their identifier, everything else by its path.
            const QString key = item->bundleIdentifier().value_or(item->path());
            // Both settings are written as whole maps, so entries from the previous row are
            // replaced rather than left behind.
            keys::keepAlive().write({{key, keepAliveOn}});
            std::map<QString, KeepAliveMode> modes;
            // Without an entry the item falls back to its default; the no-mode rows expect the
            // same outcomes as onFail.
            if (row.mode)
                modes.emplace(key, *row.mode);
            keys::keepAliveMode().write(modes);

            // The previous status is set while ends are ignored, so setting it up records nothing.
            // The flag is then cleared, so only the change to row.status is judged. Without this,
            // "script failed again" would record two ends instead of one.
            testsupport::itemState(*item).ignoreKeepAlive().set(true);
            testsupport::itemState(*item).setStatus(row.previous);
            testsupport::itemState(*item).ignoreKeepAlive().set(false);
            testsupport::itemState(*item).setStatus(row.status);

            EXPECT_EQ(item->terminationTimestamps().size(), row.counted ? 1u : 0u);
            const bool restarts = row.counted && keepAliveOn;
            EXPECT_EQ(loggedCount(QStringLiteral("Restarting ") + item->name() +
                                      QStringLiteral(" in 3 seconds due to keep alive setting."),
                                  LogLevel::info),
                      restarts ? 1u : 0u);
            // The one pending task is the restart that was scheduled three seconds ahead.
            EXPECT_EQ(time.scheduler().pendingCount(), restarts ? 1u : 0u);
        }
    }
}

// With ignoreKeepAlive set for 7.0, an end is not recorded. Once the fake clock has moved 7
// seconds, the flag reads false by itself and the next end is recorded.
TEST_F(KeepAliveTests, SuppressedWhileIgnoring) {
    testsupport::FakeTime time;
    const auto item = scriptItem();
    keys::keepAlive().write({{item->path(), true}});
    keys::keepAliveMode().write({{item->path(), KeepAliveMode::always}});
    testsupport::itemState(*item).ignoreKeepAlive().set(true, 7.0);
    testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
    EXPECT_TRUE(item->terminationTimestamps().empty());

    // Once the pause has run out, the next end counts again.
    time.advanceSeconds(7);
    EXPECT_FALSE(item->ignoreKeepAlive().value());
    testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
    EXPECT_EQ(item->terminationTimestamps().size(), 1u);
}

// Seeds earlier ends by their age and calls restartWithCrashLoopGuard directly; the guard appends
// now and then decides. "kept" includes the new end. "oldest exactly 30 s old" drops that end,
// leaving 4 + 1 = 5, and the restart goes ahead. At 30 s minus 1 ns the end stays, giving 6, which
// is refused. In "all old" only now remains.
TEST_F(KeepAliveTests, CrashLoopWindow) {
    struct Case {
        const char* label;
        std::vector<std::int64_t> agesNanoseconds; // of the ends recorded before this one
        bool refused;
        std::size_t kept;
    };
    const std::vector<Case> cases = {
        {"fifth end", {1 * secondNs, 2 * secondNs, 3 * secondNs, 4 * secondNs}, false, 5},
        {"sixth end", {1 * secondNs, 2 * secondNs, 3 * secondNs, 4 * secondNs, 5 * secondNs}, true, 6},
        {"seventh end",
         {1 * secondNs, 2 * secondNs, 3 * secondNs, 4 * secondNs, 5 * secondNs, 6 * secondNs},
         true,
         7},
        {"oldest exactly 30 s old",
         {30 * secondNs, 2 * secondNs, 3 * secondNs, 4 * secondNs, 5 * secondNs},
         false,
         5},
        {"oldest just under 30 s",
         {30 * secondNs - 1, 2 * secondNs, 3 * secondNs, 4 * secondNs, 5 * secondNs},
         true,
         6},
        {"all old",
         {31 * secondNs, 40 * secondNs, 50 * secondNs, 60 * secondNs, 70 * secondNs, 80 * secondNs},
         false,
         1},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.label);
        testsupport::FakeTime time;
        testsupport::logSink().clear();
        const auto item = scriptItem();
        keys::keepAlive().write({{item->path(), true}});
        // Ages are subtracted from the fake clock's own reading, so they are relative to the same
        // time the guard reads.
        const std::int64_t now = time.clock().monotonicNanoseconds();
        std::vector<std::int64_t> earlier;
        for (const auto age : row.agesNanoseconds)
            earlier.push_back(now - age);
        testsupport::itemState(*item).setTerminationTimestamps(earlier);

        testsupport::itemState(*item).keepAlive().restartWithCrashLoopGuard();

        EXPECT_EQ(item->terminationTimestamps().size(), row.kept);
        // The new end is appended last, so back() equals now whether the restart goes ahead or is
        // refused.
        EXPECT_EQ(item->terminationTimestamps().back(), now);
        // A refusal logs one fault and sets keepAliveGaveUp; otherwise a single "Restarting
        // run.sh" info line is logged instead.
        EXPECT_EQ(
            loggedCount(QStringLiteral("Crash loop detected for run.sh. Not restarting."), LogLevel::fault),
            row.refused ? 1u : 0u);
        EXPECT_EQ(loggedCount(QStringLiteral("Restarting run.sh"), LogLevel::info), row.refused ? 0u : 1u);
        EXPECT_EQ(item->keepAliveGaveUp(), row.refused);
    }
}

// Keep-alive gives up on an item whatever its runs ended with, and says so until a start begins or the item
// is found running; an item not kept alive is never given up.
TEST_F(KeepAliveTests, AGiveUpStandsUntilTheItemStartsOrIsFoundRunning) {
    testsupport::FakeTime time;
    const auto item = scriptItem();
    const std::int64_t now = time.clock().monotonicNanoseconds();
    // Five ends within the last 30 seconds: the next end is the sixth.
    std::vector<std::int64_t> fiveEnds;
    for (int age = 5; age >= 1; --age)
        fiveEnds.push_back(now - age * secondNs);
    // With keep-alive off, the sixth end within the window does not give up, although it is still
    // recorded.
    testsupport::itemState(*item).setTerminationTimestamps(fiveEnds);
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
    EXPECT_FALSE(item->keepAliveGaveUp()) << "not kept alive";

    keys::keepAlive().write({{item->path(), true}});
    keys::keepAliveMode().write({{item->path(), KeepAliveMode::always}});
    // The previous end added a timestamp, so the list is reset to five and the coming end is the
    // sixth again.
    testsupport::itemState(*item).setTerminationTimestamps(fiveEnds);
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    // With mode always, even a success counts; the sixth end gives up and stores the reason as
    // launchFailure.
    testsupport::itemState(*item).setStatus(ExecutionStatus::succeeded);
    EXPECT_TRUE(item->keepAliveGaveUp());
    EXPECT_EQ(item->launchFailure(),
              QStringLiteral("Keep alive stopped: the item ended 6 times within 30 seconds"));
    // While a start is under way the give-up is not reported.
    testsupport::itemState(*item).setLaunching(true);
    EXPECT_FALSE(item->keepAliveGaveUp());
    testsupport::itemState(*item).setLaunching(false);

    // No time has passed, so this is the seventh end within the window and the guard refuses
    // again.
    testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
    EXPECT_TRUE(item->keepAliveGaveUp());
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);
    EXPECT_FALSE(item->keepAliveGaveUp());
}

// Seven failures one second apart are all recorded with keep-alive off. The sixth end (six ends
// within 5 s) and the seventh (seven within 6 s) each trip the guard, giving two faults, yet
// nothing is restarted.
TEST_F(KeepAliveTests, EndsAreCountedWithKeepAliveOff) {
    testsupport::FakeTime time;
    const auto item = scriptItem();
    for (int end = 1; end <= 7; ++end) {
        testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
        time.advanceSeconds(1);
    }
    EXPECT_EQ(item->terminationTimestamps().size(), 7u);
    EXPECT_EQ(loggedCount(QStringLiteral("Crash loop detected for run.sh"), LogLevel::fault), 2u);
    EXPECT_EQ(loggedCount(QStringLiteral("Restarting"), LogLevel::info), 0u);
}

// The item is its entry: one whose file is gone leaves the list. A link whose target is gone has nothing
// left to run, so it is not started again either; but it is still an entry of the folder and stays, its run
// ended as it ended.
TEST_F(KeepAliveTests, ItemWhoseFileIsGoneIsNotRestarted) {
    testsupport::FakeTime time;
    const auto gone = scriptItem(QStringLiteral("gone.sh"));
    // Creates an executable target and a symlink to it, then builds the item while the link still
    // resolves, so it is typed as a script.
    ASSERT_TRUE(QFile::link(writeItemFile(QStringLiteral("target.sh"), "#!/bin/sh\n", true),
                            itemFolder() + QStringLiteral("/dangling.sh")));
    const auto dangling = itemAt(itemFolder() + QStringLiteral("/dangling.sh"));
    ASSERT_EQ(dangling->type(), StartupItemType::script);
    const auto kept = scriptItem(QStringLiteral("kept.sh"));
    manager.setStartupItems({gone, dangling, kept});
    // kept is not kept alive and only shows that unrelated entries stay in the lists.
    keys::keepAlive().write({{gone->path(), true}, {dangling->path(), true}});

    // Removes the first item's own file and the link's target; the link itself stays in the
    // folder.
    ASSERT_TRUE(QFile::remove(gone->path()));
    ASSERT_TRUE(QFile::remove(itemFolder() + QStringLiteral("/target.sh")));
    testsupport::itemState(*gone).setStatus(ExecutionStatus::failed);
    testsupport::itemState(*dangling).setStatus(ExecutionStatus::failed);

    // The item whose file is gone leaves both lists, while the dangling link stays with its failed
    // status.
    EXPECT_EQ(manager.startupItems(), (StartupManager::ItemList{dangling, kept}));
    EXPECT_EQ(manager.scriptItems(), (StartupManager::ItemList{dangling, kept}));
    EXPECT_EQ(dangling->status(), ExecutionStatus::failed);
    for (const auto& item : {gone, dangling}) {
        SCOPED_TRACE(item->name().toStdString());
        // Each item logs one "File does not exist" fault with its fully encoded URL and no
        // restart.
        EXPECT_EQ(
            loggedCount(QStringLiteral("File does not exist: ") + item->url().toString(QUrl::FullyEncoded),
                        LogLevel::fault),
            1u);
        EXPECT_EQ(loggedCount(QStringLiteral("Restarting ") + item->name(), LogLevel::info), 0u);
    }
    // Ten seconds is well past the 3-second restart delay; the link is still failed and has no
    // process.
    time.advanceSeconds(10);
    EXPECT_EQ(dangling->status(), ExecutionStatus::failed);
    EXPECT_FALSE(dangling->process());
}

// The guard is driven for two link items, and other's last shared pointer is dropped before the
// delay ends. The scheduled restart holds its item weakly, so only first opens a URL.
TEST_F(KeepAliveTests, RestartIsScheduledThreeSecondsLaterAndHoldsTheItemWeakly) {
    testsupport::FakeTime time;
    auto first = linkItem();
    auto other = linkItem(QStringLiteral("other.url"));
    keys::keepAlive().write({{first->path(), true}, {other->path(), true}});
    keys::keepAliveMode().write(
        {{first->path(), KeepAliveMode::always}, {other->path(), KeepAliveMode::always}});
    // Links are never kept alive; drive the guard itself, as keep-alive would for a script.
    testsupport::itemState(*first).keepAlive().restartWithCrashLoopGuard();
    testsupport::itemState(*other).keepAlive().restartWithCrashLoopGuard();
    other.reset();

    // At 2999 ms nothing has opened; the single open happens at exactly 3000 ms.
    time.advanceMs(2999);
    EXPECT_TRUE(workspace->openedUrls().empty());
    time.advanceMs(1);
    ASSERT_EQ(workspace->openedUrls().size(), 1u);
    EXPECT_EQ(workspace->openedUrls().front(), QUrl(QStringLiteral("https://example.com/")));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return first->status() == ExecutionStatus::succeeded; }));
}

// An app that quit by itself gets a restart scheduled. A stop during the 3-second pause reports
// success but does not cancel the restart, which opens the app once and leaves it running.
TEST_F(KeepAliveTests, StopDuringThePauseBeforeTheRestartDoesNotPreventIt) {
    testsupport::FakeTime time;
    const auto item = appItem();
    keys::keepAlive().write({{QStringLiteral("Mail"), true}});
    workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
    const auto application = workspace->addApplication(QStringLiteral("Mail"));
    testsupport::itemState(*item).setApp(application);
    testsupport::itemState(*item).setStatus(ExecutionStatus::running);

    application->setTerminated(); // the application quits by itself
    // The app is detached before the terminated status, as after a real quit, so the change is
    // judged as running to terminated.
    testsupport::itemState(*item).setApp(nullptr);
    testsupport::itemState(*item).setStatus(ExecutionStatus::terminated);
    ASSERT_EQ(loggedCount(QStringLiteral("Restarting Mail.desktop in 3 seconds"), LogLevel::info), 1u);

    Outcome stopped;
    item->stop(stopped.callback());
    EXPECT_EQ(stopped.result, true);

    time.advanceSeconds(3);
    EXPECT_EQ(workspace->openRequests().size(), 1u);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
}

// A real script that keeps failing: started again 3 seconds after each end until the sixth end within
// 30 seconds, then left alone.
TEST_F(KeepAliveTests, FailingScriptIsRestartedUntilTheCrashLoopGuardStopsIt) {
    // Runs a script that exits with 1 and lets keep-alive restart it. Runs are three seconds
    // apart, so all six fit in the 30-second window. The sixth end is refused, which gives 6 runs,
    // 5 restart lines and one crash-loop fault.
    testsupport::FakeTime time;
    const auto item = scriptItem(QStringLiteral("crash.sh"), "exit 1\n");
    keys::keepAlive().write({{item->path(), true}});
    manager.setStartupItems({item});

    int runs = 0;
    std::optional<forgekit::ProcessPtr> lastProcess;
    item->start();
    for (;;) {
        ASSERT_TRUE(item->process());
        // Each restart must spawn a new child, not reuse the previous process.
        ASSERT_NE(lastProcess, item->process()) << "a new process for each run";
        lastProcess = item->process();
        ++runs;
        ASSERT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::failed; }, 10000));
        EXPECT_EQ(item->exitCode(), 1);
        // No pending task means the guard refused the restart, which ends the loop.
        if (time.scheduler().pendingCount() == 0)
            break;
        time.advanceSeconds(3);
        // The restart's child starts off the main loop, as a launch's do, and reaches the item later.
        EXPECT_TRUE(item->spawnUnderWay());
        EXPECT_TRUE(item->launching());
        ASSERT_TRUE(testsupport::pumpUntil([&] { return !item->spawnUnderWay(); }, 10000));
        // Bounds the loop in case the guard never stops the restarts.
        ASSERT_LE(runs, 6);
    }
    EXPECT_EQ(runs, 6);
    EXPECT_EQ(loggedCount(QStringLiteral("Restarting crash.sh"), LogLevel::info), 5u);
    EXPECT_EQ(
        loggedCount(QStringLiteral("Crash loop detected for crash.sh. Not restarting."), LogLevel::fault),
        1u);
    // With no restart pending, ten more seconds bring no new run and the last process stays in
    // place.
    time.advanceSeconds(10);
    EXPECT_EQ(item->status(), ExecutionStatus::failed);
    EXPECT_EQ(item->process(), *lastProcess);
}

} // namespace
