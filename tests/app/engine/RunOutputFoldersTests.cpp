// The output folders of an item's runs: those of its latest runs stay, older ones go once their run ended.

#include "LaunchTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/ProcessUtil/CaptureFolders.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/BackgroundPool.h"
#include "app/engine/RunOutputFolders.h"

#include <QFileInfo>
#include <chrono>
#include <vector>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;

namespace {

const FilePath runsShell("/bin/sh");

FilePath runFolderOf(const forgekit::ProcessPtr& process) {
    return *forgekit::captureFolderOf(*process->stdoutFilePath());
}

bool runFolderExists(const FilePath& folder) {
    return QFileInfo::exists(folder.string());
}

// Lets the removals handed to the pool finish.
void settleRemovals() {
    EXPECT_TRUE(forgekit::BackgroundPool::global().waitUntilIdle(std::chrono::seconds(10)));
}

} // namespace

// Runs beyond the kept ones lose their folders once ended, oldest first; a run that still runs keeps its
// folder, whatever its age, until a later run finds it ended.
TEST_F(LaunchTest, RunsBeyondTheKeptOnesLoseTheirFoldersOnceEnded) {
    const auto longRun =
        forgekit::launchCapturingOutput(runsShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")});
    ASSERT_TRUE(longRun);
    endAfterTest(longRun);
    std::vector<forgekit::ProcessPtr> runs{longRun};
    {
        RunOutputFolders folders;
        folders.add(longRun);
        for (std::size_t i = 0; i < RunOutputFolders::keptRuns + 1; ++i) {
            auto run = forgekit::launchCapturingOutput(
                runsShell, {QStringLiteral("-c"), QStringLiteral("echo %1").arg(i)});
            ASSERT_TRUE(run);
            ASSERT_TRUE(run->waitUntilExit(20.0));
            runs.push_back(run);
            folders.add(run);
        }
        settleRemovals();
        // Seven runs: the still running first one stays, the two oldest ended ones go.
        EXPECT_TRUE(runFolderExists(runFolderOf(runs[0])));
        EXPECT_FALSE(runFolderExists(runFolderOf(runs[1])));
        EXPECT_FALSE(runFolderExists(runFolderOf(runs[2])));
        for (std::size_t i = 3; i < runs.size(); ++i)
            EXPECT_TRUE(runFolderExists(runFolderOf(runs[i]))) << i;
        EXPECT_EQ(folders.count(), RunOutputFolders::keptRuns);

        // Once it has ended, the next run lets it go.
        longRun->terminate();
        ASSERT_TRUE(longRun->waitUntilExit(20.0));
        auto next =
            forgekit::launchCapturingOutput(runsShell, {QStringLiteral("-c"), QStringLiteral("echo next")});
        ASSERT_TRUE(next);
        ASSERT_TRUE(next->waitUntilExit(20.0));
        runs.push_back(next);
        folders.add(next);
        settleRemovals();
        EXPECT_FALSE(runFolderExists(runFolderOf(runs[0])));
        EXPECT_TRUE(runFolderExists(runFolderOf(runs[3])));
        EXPECT_EQ(folders.count(), RunOutputFolders::keptRuns);
    }
    // An item that goes keeps the folders of its latest runs.
    settleRemovals();
    for (std::size_t i = 3; i < runs.size(); ++i)
        EXPECT_TRUE(runFolderExists(runFolderOf(runs[i]))) << i;
}

// An item's own runs keep the latest folders, the one "View output" shows among them; the folder of a
// process that the item found running and adopted is never its to remove.
TEST_F(LaunchTest, AnItemKeepsItsLatestRunsFoldersAndNeverAnAdoptedOnes) {
    const QString path = writeItemFile(QStringLiteral("quick.sh"), "echo run $$\n");
    const auto item = itemAt(path);
    const auto adopted =
        forgekit::launchCapturingOutput(runsShell, {QStringLiteral("-c"), QStringLiteral("exec sleep 60")});
    ASSERT_TRUE(adopted);
    endAfterTest(adopted);
    testsupport::itemState(*item).tracker().adoptProcess(adopted->pid());
    ASSERT_EQ(item->stdoutFilePath(), adopted->stdoutFilePath());
    adopted->terminate();
    ASSERT_TRUE(adopted->waitUntilExit(20.0));
    // The process check finds it gone.
    testsupport::itemState(*item).holdAdoptedProcess(nullptr, std::nullopt);
    testsupport::itemState(*item).setStatus(ExecutionStatus::terminated);

    std::vector<FilePath> folders;
    for (std::size_t i = 0; i < RunOutputFolders::keptRuns + 2; ++i) {
        item->start();
        endAfterTest(item);
        ASSERT_TRUE(waitForEnd(item));
        folders.push_back(*forgekit::captureFolderOf(*item->stdoutFilePath()));
    }
    settleRemovals();
    EXPECT_TRUE(runFolderExists(runFolderOf(adopted)));
    EXPECT_FALSE(runFolderExists(folders[0]));
    EXPECT_FALSE(runFolderExists(folders[1]));
    for (std::size_t i = 2; i < folders.size(); ++i)
        EXPECT_TRUE(runFolderExists(folders[i])) << i;
    EXPECT_TRUE(item->stdoutText().value_or(QString()).startsWith(QStringLiteral("run ")));
}

// A renamed item's runs are the new item's: counted together, the oldest of the previous name go first.
TEST_F(LaunchTest, ARenamedItemsRunsCountWithTheNewOnes) {
    const auto endedRun = [] {
        auto run =
            forgekit::launchCapturingOutput(runsShell, {QStringLiteral("-c"), QStringLiteral("exit 0")});
        EXPECT_TRUE(run && run->waitUntilExit(20.0));
        return run;
    };
    RunOutputFolders previous;
    RunOutputFolders renamed;
    std::vector<forgekit::ProcessPtr> runs;
    for (int i = 0; i < 4; ++i) {
        runs.push_back(endedRun());
        previous.add(runs.back());
    }
    runs.push_back(endedRun());
    renamed.add(runs.back());
    runs.push_back(endedRun());
    renamed.add(runs.back());
    renamed.takeOver(previous);
    settleRemovals();
    EXPECT_EQ(previous.count(), 0u);
    EXPECT_EQ(renamed.count(), RunOutputFolders::keptRuns);
    EXPECT_FALSE(runFolderExists(runFolderOf(runs[0])));
    for (std::size_t i = 1; i < runs.size(); ++i)
        EXPECT_TRUE(runFolderExists(runFolderOf(runs[i]))) << i;
}
