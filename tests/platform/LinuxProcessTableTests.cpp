#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "TestSupport.h"
#include "platform/LaunchAgentService.h"
#include "platform/Services.h"
#include "platform/Workspace.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcFs.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

using forgekit::FilePath;
using forgekit::Process;
using platform::LinuxProcessTable;
using platform::ProcessInfo;

namespace {

std::optional<ProcessInfo> find(const std::vector<ProcessInfo>& processes, pid_t pid) {
    const auto found = std::find_if(processes.begin(), processes.end(),
                                    [pid](const ProcessInfo& info) { return info.pid == pid; });
    return found == processes.end() ? std::nullopt : std::optional<ProcessInfo>(*found);
}

} // namespace

TEST(LinuxProcessTable, ASnapshotHoldsEveryProcessWithItsFacts) {
    const auto child =
        Process::launch(FilePath("/bin/sleep"), {QStringLiteral("30")}, {"OTHER=1", "MARK=snapshot"},
                        forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(child);
    const pid_t pid = child->pid();
    // The child shows its own arguments once it has started its program.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return platform::ProcFs::readArguments(pid).size() == 2; }));

    LinuxProcessTable table;
    const auto processes = table.snapshot({"MARK"});
    const auto info = find(processes, pid);
    ASSERT_TRUE(info);
    // Of the environment only what was asked for; the start as /proc tells it.
    EXPECT_EQ(info->environment, std::vector<QByteArray>{"MARK=snapshot"});
    ASSERT_TRUE(info->started);
    EXPECT_LE(std::abs(info->started->msecsTo(QDateTime::currentDateTime())), 2000);
    ASSERT_TRUE(table.startTime(pid));
    EXPECT_LE(std::abs(info->started->msecsTo(*table.startTime(pid))), 5);
    EXPECT_TRUE(find(table.snapshot(), pid)->environment.empty());
    EXPECT_EQ(info->parent, ::getpid());
    EXPECT_EQ(info->owner, ::geteuid());
    EXPECT_EQ(info->arguments, (std::vector<QByteArray>{"/bin/sleep", "30"}));
    EXPECT_EQ(info->executable, FilePath(std::filesystem::canonical("/bin/sleep").string()));
    EXPECT_EQ(info->startTicks, platform::ProcFs::startTicks(pid));
    EXPECT_TRUE(find(processes, ::getpid()));
    EXPECT_EQ(table.environment(pid), (std::vector<QByteArray>{"OTHER=1", "MARK=snapshot"}));

    // Signals reach the one process named, never a group.
    EXPECT_FALSE(table.sendSignal(0, 0));
    EXPECT_FALSE(table.sendSignal(-1, 0));
    EXPECT_TRUE(table.sendSignal(pid, SIGKILL));
    ASSERT_TRUE(child->waitUntilExit(5));
    EXPECT_EQ(child->terminationStatus(), SIGKILL);
    EXPECT_FALSE(table.exists(pid));
    EXPECT_FALSE(find(table.snapshot(), pid));
}

TEST(LinuxServices, OneCallInstallsEveryService) {
    forgekit::BundleInfoProvider::setShared(nullptr);
    platform::installLinuxServices();
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::LinuxWorkspace>(platform::Workspace::shared()));
    EXPECT_TRUE(std::dynamic_pointer_cast<LinuxProcessTable>(platform::ProcessTable::shared()));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<platform::XdgAutostartAgent>(platform::LaunchAgentService::shared()));
    // The foundation learns of other applications through the platform.
    EXPECT_TRUE(forgekit::BundleInfoProvider::shared());
    forgekit::BundleInfoProvider::setShared(nullptr);
}
