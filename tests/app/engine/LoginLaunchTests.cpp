// The launch at login and its record: kept while the launch runs, gone when it ends, and read back by the
// run that replaces the program after a crash, which finishes the launch on its schedule and starts no item
// twice.

#include "RunStateFixtures.h"
#include "TestSupport.h"
#include "app/engine/LoginLaunchRecord.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/fake/FakeWorkspace.h"
#include "tests/app/engine/ItemStates.h"

#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>
#include <map>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using forgekit::LogLevel;

namespace {

using testsupport::secondNs;

class LoginLaunchTest : public FakeWorkspaceTest {
protected:
    void SetUp() override {
        FakeWorkspaceTest::SetUp();
        workspace->setDelivery(platform::FakeWorkspace::Delivery::inlined);
        a = otherItem(QStringLiteral("A"));
        b = otherItem(QStringLiteral("b"));
        c = otherItem(QStringLiteral("C"));
        d = otherItem(QStringLiteral("d"));
        manager.setStartupItems({d, c, b, a});
    }

    std::int64_t now() { return time.clock().monotonicNanoseconds(); }

    /// Advances in steps of 250 ms for `seconds`, noting the second (from `origin`) at which each item
    /// was opened from now on.
    std::map<QString, double> openTimes(std::int64_t origin, double seconds) {
        std::map<QString, double> times;
        std::size_t seen = workspace->openedUrls().size();
        const auto note = [&] {
            const auto opened = workspace->openedUrls();
            for (; seen < opened.size(); ++seen)
                times[opened[seen].fileName()] = static_cast<double>(now() - origin) / secondNs;
        };
        time.scheduler().runReady();
        note();
        for (int step = 0; step < seconds * 4; ++step) {
            time.advanceMs(250);
            note();
        }
        return times;
    }

    static bool exists(const FilePath& path) { return QFileInfo::exists(path.string()); }

    testsupport::FakeTime time;
    FilePath record{testsupport::testRoot() + QStringLiteral("/login-launch")};
    StartupItemPtr a, b, c, d;
};

TEST_F(LoginLaunchTest, TheRecordFollowsTheLaunchAndGoesWhenItEnds) {
    keys::startupDelay().write(5);
    keys::delayBetweenItems().write(2);
    const std::int64_t begun = now();
    manager.launchStartupItemsAtLogin(record);

    auto progress = LoginLaunchRecord::readOwn(record);
    ASSERT_TRUE(progress);
    EXPECT_EQ(*progress, (LoginLaunchProgress{begun, 5 * secondNs, std::nullopt, 0, {}}));

    time.advanceMs(7000);
    progress = LoginLaunchRecord::readOwn(record);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->itemsFrom, begun + 5 * secondNs);
    EXPECT_EQ(progress->gap, 2 * secondNs);
    EXPECT_EQ(progress->started, (std::set<std::string>{a->filePath().native(), b->filePath().native()}));

    time.advanceMs(4000);
    EXPECT_EQ(workspace->openedUrls().size(), 4u);
    EXPECT_FALSE(exists(record));
    EXPECT_FALSE(manager.launchInProgress());

    // A cancelled launch is over too: a crash after it brings nothing back.
    manager.launchStartupItemsAtLogin(record);
    time.advanceMs(1000);
    ASSERT_TRUE(exists(record));
    manager.cancelLaunchAndStop();
    EXPECT_FALSE(exists(record));
    EXPECT_FALSE(manager.finishLoginLaunch(record));
    time.advanceMs(20000);
    EXPECT_EQ(workspace->openedUrls().size(), 4u);

    // A launch from the window ("Start all") keeps no record.
    manager.launchStartupItems(0);
    EXPECT_FALSE(exists(record));
}

// The relaunched run goes on by the interrupted launch's own schedule: the start delay counts from when the
// launch began, each item keeps its time or starts at once when that has passed, and two items stay the
// delay between items apart. What the launch had started is not started again.
TEST_F(LoginLaunchTest, ARelaunchFinishesTheInterruptedLaunchOnItsSchedule) {
    keys::startupDelay().write(5);
    keys::delayBetweenItems().write(2);
    struct Case {
        const char* name;
        bool scheduled;      // the launch had scheduled its items (A at 5 s, b at 7 s, ...)
        int started;         // of A, b, C, d in this order
        double relaunchedAt; // seconds after the launch began
        std::map<QString, double> expected;
    };
    const Case cases[] = {
        {"during the start delay",
         false,
         0,
         2,
         {{QStringLiteral("A"), 5},
          {QStringLiteral("b"), 7},
          {QStringLiteral("C"), 9},
          {QStringLiteral("d"), 11}}},
        {"between two items", true, 2, 7.5, {{QStringLiteral("C"), 9}, {QStringLiteral("d"), 11}}},
        {"after the times of the rest", true, 2, 12, {{QStringLiteral("C"), 12}, {QStringLiteral("d"), 14}}},
        {"after the last start", true, 4, 12, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::int64_t begun = now();
        {
            // What the run that crashed left behind.
            const auto interrupted = LoginLaunchRecord::begin(record, begun, 5 * secondNs);
            ASSERT_TRUE(interrupted);
            if (c.scheduled)
                interrupted->noteSchedule(begun + 5 * secondNs, 2 * secondNs);
            const StartupItemPtr order[] = {a, b, this->c, d};
            for (int i = 0; i < c.started; ++i)
                interrupted->noteStarting(order[i]->filePath());
        }
        time.clock().advanceNanoseconds(static_cast<std::int64_t>(c.relaunchedAt * secondNs));

        ASSERT_TRUE(manager.finishLoginLaunch(record));
        EXPECT_EQ(openTimes(begun, 20), c.expected);
        EXPECT_FALSE(exists(record));
        EXPECT_FALSE(manager.launchInProgress());
        EXPECT_TRUE(manager.allLaunched());
        EXPECT_EQ(testsupport::logSink()
                      .matching(QStringLiteral("Relaunched after a crash: finishing the launch at login"))
                      .back()
                      .arguments.back(),
                  QString::number(c.started));
        for (const auto& item : {a, b, this->c, d})
            testsupport::itemState(*item).setStatus(ExecutionStatus::notStarted);
    }
}

TEST_F(LoginLaunchTest, WithoutGapTheRestStartsAtOnceAfterWhatIsLeftOfTheStartDelay) {
    keys::startupDelay().write(5);
    const std::int64_t begun = now();
    {
        const auto interrupted = LoginLaunchRecord::begin(record, begun, 5 * secondNs);
        interrupted->noteSchedule(begun + 5 * secondNs, 0);
        interrupted->noteStarting(a->filePath());
    }
    time.clock().advanceNanoseconds(6 * secondNs);
    ASSERT_TRUE(manager.finishLoginLaunch(record));
    // The first of the rest has its head start.
    EXPECT_EQ(workspace->openedUrls(), std::vector<QUrl>{b->url()});
    time.advanceMs(StartupManager::loginHeadStartMs);
    EXPECT_EQ(workspace->openedUrls(), (std::vector<QUrl>{b->url(), c->url(), d->url()}));
    EXPECT_FALSE(exists(record));

    // Interrupted during its start delay: the rest of the delay, then everything.
    const std::int64_t later = now();
    LoginLaunchRecord::begin(record, later, 5 * secondNs);
    time.clock().advanceNanoseconds(1 * secondNs);
    for (const auto& item : {a, b, c, d})
        testsupport::itemState(*item).setStatus(ExecutionStatus::notStarted);
    ASSERT_TRUE(manager.finishLoginLaunch(record));
    time.advanceMs(4000 - 1);
    EXPECT_EQ(workspace->openedUrls().size(), 3u);
    time.advanceMs(1);
    EXPECT_EQ(workspace->openedUrls().size(), 4u);
    time.advanceMs(StartupManager::loginHeadStartMs);
    EXPECT_EQ(workspace->openedUrls().size(), 7u);
    EXPECT_FALSE(manager.launchInProgress());
}

// At login the first item has the processors to itself for a moment: the rest start a little later, and a
// cancel meanwhile keeps them from starting. A launch from the window has no such head start.
TEST_F(LoginLaunchTest, WithoutGapTheFirstItemStartsAheadOfTheRest) {
    manager.launchStartupItemsAtLogin(record);
    EXPECT_EQ(workspace->openedUrls(), std::vector<QUrl>{a->url()});
    EXPECT_TRUE(manager.launchInProgress());
    ASSERT_TRUE(exists(record));
    time.advanceMs(StartupManager::loginHeadStartMs - 1);
    EXPECT_EQ(workspace->openedUrls().size(), 1u);
    time.advanceMs(1);
    EXPECT_EQ(workspace->openedUrls(), (std::vector<QUrl>{a->url(), b->url(), c->url(), d->url()}));
    EXPECT_FALSE(manager.launchInProgress());
    EXPECT_TRUE(manager.allLaunched());
    EXPECT_FALSE(exists(record));

    for (const auto& item : {a, b, c, d})
        testsupport::itemState(*item).setStatus(ExecutionStatus::notStarted);
    manager.launchStartupItemsAtLogin(record);
    manager.cancelLaunchAndStop();
    time.advanceMs(1000);
    EXPECT_EQ(workspace->openedUrls().size(), 5u);
    EXPECT_EQ(b->status(), ExecutionStatus::notStarted);
    EXPECT_FALSE(exists(record));

    for (const auto& item : {a, b, c, d})
        testsupport::itemState(*item).setStatus(ExecutionStatus::notStarted);
    manager.launchStartupItems(0);
    EXPECT_EQ(workspace->openedUrls().size(), 9u);
}

TEST_F(LoginLaunchTest, OnlyAWholeRecordOfThisProcessCounts) {
    const auto own = LoginLaunchRecord::begin(record, 10, 20);
    own->noteSchedule(30, 40);
    own->noteStarting(FilePath(QStringLiteral("/items/with\nline break and 100%")));
    const QByteArray whole = testsupport::readFile(record.string());
    auto progress = LoginLaunchRecord::readOwn(record);
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->started, std::set<std::string>{"/items/with\nline break and 100%"});

    const auto withContent = [&](const QByteArray& content) {
        QFile file(record.string());
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        return LoginLaunchRecord::readOwn(record);
    };
    // A line that a crash cut short was not written: its item counts as not started.
    progress = withContent(whole + "starting /items/cut");
    ASSERT_TRUE(progress);
    EXPECT_EQ(progress->started.size(), 1u);

    QByteArray otherProcess = whole;
    otherProcess.replace(LoginLaunchRecord::processIdentity(), "00000000-0000-0000-0000-000000000000 1 1");
    EXPECT_FALSE(withContent(otherProcess));
    EXPECT_FALSE(withContent(whole + "something else\n"));
    EXPECT_FALSE(withContent(whole.left(whole.indexOf("begun"))));
    EXPECT_FALSE(withContent(QByteArray()));
    QFile::remove(record.string());
    EXPECT_FALSE(LoginLaunchRecord::readOwn(record));
}

// A record that cannot be kept is no reason not to launch; a record that misses a started item would have
// it started twice after a crash, so one whose writes fail goes at once.
TEST_F(LoginLaunchTest, ALaunchWhoseRecordCannotBeWrittenLaunchesAllTheSame) {
    {
        const testsupport::ScopedAtomicWriteFailure full(forgekit::AtomicWriteStep::write, ENOSPC);
        manager.launchStartupItemsAtLogin(record);
    }
    time.advanceMs(StartupManager::loginHeadStartMs);
    EXPECT_EQ(workspace->openedUrls().size(), 4u);
    EXPECT_FALSE(exists(record));
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Cannot keep the record of the launch at login"), LogLevel::error)
                  .size(),
              1u);
}

TEST_F(LoginLaunchTest, ARecordThatRunsOutOfRoomIsDropped) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString folder = testsupport::testRoot() + QStringLiteral("/small");
    if (const auto problem = testsupport::mountTmpfs(folder, 64))
        GTEST_SKIP() << *problem;
    const FilePath path(folder + QStringLiteral("/login-launch"));
    const auto kept = LoginLaunchRecord::begin(path, 1, 2);
    ASSERT_TRUE(kept);
    testsupport::fillFileSystem(folder);
    // Lines until the file needs room the file system no longer has.
    const std::string longPath = "/items/" + std::string(1000, 'x');
    for (int i = 0; i < 100 && kept->isOpen(); ++i)
        kept->noteStarting(FilePath(longPath + std::to_string(i)));
    EXPECT_FALSE(kept->isOpen());
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(
        testsupport::logSink()
            .matching(QStringLiteral("The record of the launch at login cannot be written"), LogLevel::error)
            .size(),
        1u);
}

} // namespace
