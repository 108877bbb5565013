// The item folder, its items and their runs together: scans and watch-driven rescans while items run, files
// that vanish between a scan and a launch, and an application launched through the real Linux workspace.

#include "LaunchTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/linux/LinuxServices.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcFs.h"
#include "tests/platform/WorkspaceTestSupport.h"

#include <algorithm>
#include <cstdlib>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using forgekit::LogLevel;
using testsupport::pumpUntil;

namespace {

// Returns null when no item has that name; callers check before use.
StartupItemPtr itemNamed(const StartupManager::ItemList& items, const QString& name) {
    const auto found = std::find_if(items.begin(), items.end(),
                                    [&](const StartupItemPtr& item) { return item->name() == name; });
    return found == items.end() ? nullptr : *found;
}

class ItemFolderTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        // Each test points the item-folder setting at its own folder, so loadStartupItems scans
        // only files the test wrote.
        keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
    }
    void TearDown() override {
        // Stops any watch that watchItemFolder started for the manager before the base teardown
        // runs.
        forgekit::FolderWatcher::stop(&manager);
        LaunchTest::TearDown();
    }

    /// Scans the folder and starts the item `name` found there.
    StartupItemPtr scanAndStart(const QString& name) {
        manager.loadStartupItems();
        const auto item = itemNamed(manager.startupItems(), name);
        // An EXPECT, not an ASSERT, so the function can still return; callers ASSERT on the
        // result.
        EXPECT_TRUE(item);
        if (item) {
            item->start();
            endAfterTest(item);
        }
        return item;
    }
};

TEST_F(ItemFolderTest, ARescanKeepsTheRunOfAnItemThatRuns) {
    writeItemFile(QStringLiteral("run.sh"), loopingScript);
    manager.loadStartupItems();
    // Waits for the first scan's lookups to end, so the item starts with no lookup pending for it.
    ASSERT_TRUE(pumpUntil([&] { return !manager.lookupsRunning(); }, 10000));
    const auto item = itemNamed(manager.startupItems(), QStringLiteral("run.sh"));
    ASSERT_TRUE(item);
    item->start();
    endAfterTest(item);
    const auto process = item->process();
    ASSERT_TRUE(process);
    const auto startTime = item->startTime();
    const auto output = item->stdoutFilePath();
    ASSERT_TRUE(output.has_value());

    writeItemFile(QStringLiteral("later.sh"), "exit 0\n");
    // The rescan sees a second file; the item that runs must come back as the same object, not a
    // new one.
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 2u);
    EXPECT_EQ(itemNamed(manager.startupItems(), QStringLiteral("run.sh")), item);
    EXPECT_TRUE(itemNamed(manager.scriptItems(), QStringLiteral("later.sh")));
    // An item that runs looks for nothing: the rescan leaves its run as it is, the same process and files.
    ASSERT_TRUE(pumpUntil([&] { return !manager.lookupsRunning(); }, 10000));
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(item->process(), process);
    // pid() stays empty: the rescan did not adopt the item's own child as a found instance.
    EXPECT_FALSE(item->pid()) << "its own run adopted as another";
    EXPECT_EQ(item->stdoutFilePath(), output);
    EXPECT_EQ(item->startTime(), startTime);
    EXPECT_TRUE(item->isRunning());
}

TEST_F(ItemFolderTest, TheFolderWatchRescansWhileAnItemRuns) {
    testsupport::FakeTime time;
    writeItemFile(QStringLiteral("watched.sh"), loopingScript);
    const auto item = scanAndStart(QStringLiteral("watched.sh"));
    ASSERT_TRUE(item);
    manager.watchItemFolder();
    const auto process = item->process();

    writeItemFile(QStringLiteral("added.sh"), "exit 0\n");
    ASSERT_TRUE(pumpUntil(
        [&] {
            // Each poll moves the fake clock 3.1 s ahead, so time-based waits in the watch pass
            // without real waiting.
            time.advanceMs(3100);
            return manager.startupItems().size() == 2;
        },
        10000));
    EXPECT_EQ(itemNamed(manager.startupItems(), QStringLiteral("watched.sh")), item);
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(item->process(), process);
}

TEST_F(ItemFolderTest, AFileRemovedBetweenScanAndStartFails) {
    const QString script = writeItemFile(QStringLiteral("gone.sh"), "exit 0\n");
    const QString tool = writeItemFile(QStringLiteral("gone-tool"), "#!/bin/sh\nexit 0\n", true);
    const QString binary = itemFolder() + QStringLiteral("/gone-binary");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), binary));
    manager.loadStartupItems();
    const auto items = manager.startupItems();
    ASSERT_EQ(items.size(), 3u);
    // The files go after the scan, so the items exist while their files do not.
    for (const QString& path : {script, tool, binary})
        ASSERT_TRUE(QFile::remove(path));

    // Through its interpreter: the interpreter fails to read it.
    const auto viaInterpreter = itemNamed(items, QStringLiteral("gone.sh"));
    viaInterpreter->start();
    endAfterTest(viaInterpreter);
    ASSERT_TRUE(waitForEnd(viaInterpreter));
    EXPECT_EQ(viaInterpreter->status(), ExecutionStatus::failed);
    EXPECT_NE(viaInterpreter->exitCode(), 0);

    // As itself: nothing can be started.
    for (const auto& name : {QStringLiteral("gone-tool"), QStringLiteral("gone-binary")}) {
        SCOPED_TRACE(name.toStdString());
        const auto item = itemNamed(items, name);
        // Clears the log so the check below sees only this start's entries.
        testsupport::logSink().clear();
        item->start();
        // The failure is immediate: no wait, and no process object is ever made.
        EXPECT_EQ(item->status(), ExecutionStatus::failed);
        EXPECT_FALSE(item->process());
        // The entry names the cause.
        EXPECT_TRUE(logged(LogLevel::fault, QStringLiteral("Failed to launch process for ") +
                                                item->url().toString(QUrl::FullyEncoded) +
                                                QStringLiteral(": Cannot start ") + item->path() +
                                                QStringLiteral(": No such file or directory")));
    }
}

// Applications through the real workspace: desktop entries in the test's own XDG folders.
class RealWorkspaceAppTest : public platformtests::WorkspaceTestFolders {
protected:
    void SetUp() override {
        WorkspaceTestFolders::SetUp();
        // Installs the Linux services so Workspace::shared() is a LinuxWorkspace. If the cast
        // fails, the early-end watch keeps its own length.
        platform::installLinuxServices();
        // A short watch of a launch's first moments, so that a test can end an application after it.
        if (const auto workspace =
                std::dynamic_pointer_cast<platform::LinuxWorkspace>(platform::Workspace::shared()))
            workspace->setEarlyEndMillisecondsForTesting(50);
    }
    void TearDown() override {
        // The fixture application writes its pid first thing: it is ended even when the test stopped early.
        bool ok = false;
        // toInt fails on a missing or empty marker, and then no pid is ended.
        const pid_t started =
            QString::fromUtf8(testsupport::readFile(marker().string())).trimmed().toInt(&ok);
        if (ok)
            endAfterTest(started);
        WorkspaceTestFolders::TearDown();
    }

    /// Where the fixture application writes its pid.
    static FilePath marker() { return root() / "started"; }

    /// An item that links to the entry "<id>.desktop", as a user adds an installed application.
    StartupItemPtr linkedItem(const QString& id, const FilePath& entry) {
        const FilePath link = FilePath(itemFolder()) / (id + QStringLiteral(".desktop"));
        // The item must be a symlink to the entry; the item is still returned if linking fails,
        // and the EXPECT reports it.
        EXPECT_EQ(::symlink(entry.native().c_str(), link.native().c_str()), 0);
        return StartupItem::create(itemURL(link));
    }
};

TEST_F(RealWorkspaceAppTest, AnAppRunsFromItsDesktopEntryUntilItQuits) {
    const QString identifier = uniqueIdentifier(QStringLiteral("dawnbox-fixture"));
    // The pid is written to a ".part" file and then renamed into place, so the marker never
    // appears with a partial pid.
    const FilePath program = writeScript(
        root() / "fixture-app.sh", "echo $$ > '" + marker().string().toUtf8() + "'.part\nmv '" +
                                       marker().string().toUtf8() + "'.part '" + marker().string().toUtf8() +
                                       "'\n" + testsupport::shellWaitUntilSignalled + '\n');
    const FilePath entry =
        writeEntry(identifier, "Type=Application\nExec=" + program.string().toUtf8() + "\n");
    const auto item = linkedItem(identifier, entry);
    ASSERT_EQ(item->type(), StartupItemType::app);
    EXPECT_EQ(item->bundleIdentifier(), identifier);

    item->start();
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    // The application's process shows up later, not at start(), so the test pumps until app() is
    // set.
    ASSERT_TRUE(pumpUntil([&] { return item->app() != nullptr; }, 10000));
    const auto app = item->app();
    endAfterTest(app->pid());
    EXPECT_EQ(item->status(), ExecutionStatus::running);
    EXPECT_EQ(app->bundleIdentifier(), identifier);
    ASSERT_TRUE(item->startTime().has_value());
    // The start time must lie within 5 s of now.
    EXPECT_LE(std::abs(item->startTime()->secondsTo(QDateTime::currentDateTime())), 5);
    EXPECT_FALSE(item->endTime().has_value());
    ASSERT_TRUE(pumpUntil([&] { return marker().exists(); }));
    EXPECT_EQ(testsupport::readFile(marker().string()).trimmed().toInt(), app->pid());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("No bundle ID")).empty());

    // A fresh item adopts the instance that runs.
    const auto fresh = StartupItem::create(item->url());
    // A new item learns of the running instance only through its tracker's lookup, started here by
    // hand.
    testsupport::itemState(*fresh).tracker().fetchProcessInfo(fresh->url(), fresh->type());
    ASSERT_TRUE(pumpUntil([&] { return fresh->app() != nullptr; }, 10000));
    EXPECT_EQ(fresh->app()->pid(), app->pid());
    EXPECT_EQ(fresh->status(), ExecutionStatus::running);

    // Past the first moments of the launch, whose end would be the launch's outcome.
    testsupport::pumpFor(500);
    ASSERT_TRUE(app->terminate());
    ASSERT_TRUE(pumpUntil([&] { return item->status() == ExecutionStatus::terminated; }, 10000));
    EXPECT_TRUE(item->endTime().has_value());
    EXPECT_FALSE(item->app());
    // The adopting item sees the same end, becoming terminated too.
    ASSERT_TRUE(pumpUntil([&] { return fresh->status() == ExecutionStatus::terminated; }, 10000));
}

TEST_F(RealWorkspaceAppTest, AnAppWhoseEntryIsGoneFails) {
    const QString identifier = uniqueIdentifier(QStringLiteral("dawnbox-gone"));
    const FilePath entry = writeEntry(identifier, "Type=Application\nExec=/bin/true\n");
    const auto item = linkedItem(identifier, entry);
    ASSERT_EQ(item->type(), StartupItemType::app);
    // The item was typed as an app while its entry existed; removing it leaves a dangling link,
    // and the start then fails on its own later.
    ASSERT_TRUE(QFile::remove(entry.string()));

    item->start();
    ASSERT_TRUE(pumpUntil([&] { return item->status() == ExecutionStatus::failed; }, 10000));
    EXPECT_FALSE(
        testsupport::logSink()
            .matching(QStringLiteral("Failed to open app ") + item->url().toString(QUrl::FullyEncoded),
                      LogLevel::fault)
            .empty());
}

} // namespace
