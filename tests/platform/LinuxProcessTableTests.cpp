#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/Shared.h"
#include "TestSupport.h"
#include "platform/DesktopActivity.h"
#include "platform/LaunchAgentService.h"
#include "platform/MotionSettings.h"
#include "platform/SessionMonitor.h"
#include "platform/SharingServices.h"
#include "platform/UserNotificationCenter.h"
#include "platform/Workspace.h"
#include "platform/linux/FreedesktopTrash.h"
#include "platform/linux/LinuxProcessTable.h"
#include "platform/linux/LinuxServices.h"
#include "platform/linux/LinuxWorkspace.h"
#include "platform/linux/ProcFs.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <QScopeGuard>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>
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

    // Asked for one owner's processes, the table holds those alone.
    const auto own = table.snapshot({"MARK"}, false, ::geteuid());
    EXPECT_TRUE(find(own, pid));
    EXPECT_TRUE(std::all_of(own.begin(), own.end(),
                            [](const ProcessInfo& process) { return process.owner == ::geteuid(); }));
    EXPECT_TRUE(table.snapshot({}, false, static_cast<uid_t>(4'000'000'000)).empty());

    // The program's file, whatever name the process calls itself by.
    struct stat program {};
    ASSERT_EQ(::stat("/bin/sleep", &program), 0);
    EXPECT_EQ(table.executableFile(pid), forgekit::fileIdentity(program));

    child->sendSignal(SIGKILL);
    ASSERT_TRUE(child->waitUntilExit(5));
    EXPECT_FALSE(find(table.snapshot(), pid));
    EXPECT_FALSE(table.executableFile(pid));
}

// A caller who reads the table again and again says what it knows: the processes it tracks are neither read
// nor listed, and one it read before is neither read nor listed while it is the same process (its identity,
// which every process has of its own), the question telling that it is still there; any other process is
// read in full.
TEST(LinuxProcessTable, ASnapshotReadsOnlyWhatTheCallerDoesNotKnow) {
    std::vector<forgekit::ProcessPtr> children;
    for (const char* seconds : {"30", "31", "32"}) {
        children.push_back(Process::launch(FilePath("/bin/sleep"), {QString::fromLatin1(seconds)},
                                           {"MARK=known"}, forgekit::ProcessOutput::nullDevice(),
                                           forgekit::ProcessOutput::nullDevice()));
        ASSERT_TRUE(children.back());
    }
    const auto end = qScopeGuard([&] {
        for (const auto& child : children)
            child->sendSignal(SIGKILL);
    });
    for (const auto& child : children)
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return platform::ProcFs::readArguments(child->pid()).size() == 2; }));
    const pid_t tracked = children[0]->pid(), known = children[1]->pid(), fresh = children[2]->pid();

    LinuxProcessTable table;
    const auto first = table.snapshot({"MARK"}, false);
    std::set<std::uint64_t> identities;
    for (const pid_t pid : {tracked, known, fresh}) {
        ASSERT_TRUE(find(first, pid));
        identities.insert(find(first, pid)->identity);
    }
    EXPECT_EQ(identities.size(), 3u);
    EXPECT_FALSE(identities.count(0));
    const std::uint64_t identity = find(first, known)->identity;

    platform::KnownProcesses knowing;
    knowing.ignored = {tracked};
    std::set<pid_t> asked;
    knowing.holds = [&](pid_t pid, std::uint64_t askedIdentity) {
        asked.insert(pid);
        return pid == known && askedIdentity == identity;
    };
    const auto second = table.snapshotSkipping({"MARK"}, false, std::nullopt, knowing);
    EXPECT_FALSE(find(second, tracked));
    EXPECT_FALSE(asked.count(tracked));
    EXPECT_TRUE(asked.count(known));
    EXPECT_FALSE(find(second, known));
    const auto read = find(second, fresh);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->arguments, (std::vector<QByteArray>{"/bin/sleep", "32"}));
    EXPECT_EQ(read->environment, std::vector<QByteArray>{"MARK=known"});

    // Another identity is another process: it is read.
    knowing.holds = [&](pid_t pid, std::uint64_t askedIdentity) {
        return pid == known && askedIdentity == identity + 1;
    };
    const auto third = table.snapshotSkipping({"MARK"}, false, std::nullopt, knowing);
    ASSERT_TRUE(find(third, known));
    EXPECT_EQ(find(third, known)->arguments, (std::vector<QByteArray>{"/bin/sleep", "31"}));
}

// A process is held through a pidfd, only while it is the process that started when the caller says; signals
// go through the handle alone and stop once the process is gone.
TEST(LinuxProcessTable, AHeldProcessIsTheOneThatStartedThen) {
    LinuxProcessTable table;
    const auto child =
        Process::launch(FilePath("/bin/sleep"), {QStringLiteral("30")}, {},
                        forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
    ASSERT_TRUE(child);
    const auto ticks = platform::ProcFs::startTicks(child->pid());
    ASSERT_TRUE(ticks);
    EXPECT_EQ(child->startTicks(), ticks);

    // Another start means another process: the pid went to it.
    EXPECT_FALSE(table.hold(child->pid(), *ticks + 1));
    EXPECT_FALSE(table.hold(child->pid(), *ticks - 1));
    EXPECT_FALSE(table.hold(0, std::nullopt));
    EXPECT_FALSE(table.hold(-1, std::nullopt));
    const auto held = table.hold(child->pid(), *ticks);
    ASSERT_TRUE(held);
    const auto now = table.hold(child->pid(), std::nullopt);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->startTicks(), *ticks);
    EXPECT_EQ(held->pid(), child->pid());
    EXPECT_FALSE(held->hasEnded());

    EXPECT_TRUE(held->sendSignal(SIGKILL));
    ASSERT_TRUE(child->waitUntilExit(5));
    EXPECT_EQ(child->terminationStatus(), SIGKILL);
    // Reaped: the handle sees the end and reaches nothing, whoever has the pid now.
    EXPECT_TRUE(held->hasEnded());
    EXPECT_TRUE(now->hasEnded());
    EXPECT_FALSE(held->sendSignal(0));
    EXPECT_FALSE(table.hold(child->pid(), *ticks));
}

// A real reuse of a pid, in a pid namespace where the next pid can be chosen: the handle of the process that
// ended neither takes the new one for it nor signals it.
TEST(LinuxProcessTable, AHeldProcessWhosePidIsReusedIsNeverReached) {
    const FilePath unshare("/usr/bin/unshare");
    const QStringList inNamespace{QStringLiteral("--user"), QStringLiteral("--map-root-user"),
                                  QStringLiteral("--pid"), QStringLiteral("--fork"),
                                  QStringLiteral("--mount-proc")};
    const auto probe =
        forgekit::runProcess(unshare, inNamespace + QStringList{QStringLiteral("/bin/true")}, 30.0);
    if (!probe.success)
        GTEST_SKIP() << "no user and pid namespaces of our own here: "
                     << probe.errorString().value_or(QStringLiteral("unshare cannot run")).toStdString();

    const auto run =
        forgekit::runProcess(unshare, inNamespace + QStringList{QStringLiteral(PID_REUSE_HELPER_PATH)}, 60.0);
    ASSERT_TRUE(run.process);
    if (run.process->terminationStatus() == 77)
        GTEST_SKIP() << run.errorString().value_or(QString()).toStdString();
    EXPECT_TRUE(run.success) << run.errorString().value_or(QString()).toStdString();
}

TEST(LinuxServices, OneCallInstallsEveryService) {
    const auto installed = [] {
        const bool each[] = {
            platform::Workspace::shared() != nullptr, platform::ProcessTable::shared() != nullptr,
            platform::LaunchAgentService::shared() != nullptr, platform::Trash::shared() != nullptr,
            platform::SessionMonitor::shared() != nullptr, platform::SharingServices::shared() != nullptr,
            platform::DesktopActivity::shared() != nullptr, platform::MotionSettings::shared() != nullptr,
            platform::UserNotificationCenter::shared() != nullptr,
            // The foundation learns of other applications through the platform.
            forgekit::BundleInfoProvider::shared() != nullptr};
        return std::count(std::begin(each), std::end(each), true);
    };
    forgekit::resetInstalledServices();
    EXPECT_EQ(installed(), 0);
    platform::installLinuxServices();
    EXPECT_EQ(installed(), 10);
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::LinuxWorkspace>(platform::Workspace::shared()));
    EXPECT_TRUE(std::dynamic_pointer_cast<LinuxProcessTable>(platform::ProcessTable::shared()));
    EXPECT_TRUE(
        std::dynamic_pointer_cast<platform::XdgAutostartAgent>(platform::LaunchAgentService::shared()));
    EXPECT_TRUE(std::dynamic_pointer_cast<platform::FreedesktopTrash>(platform::Trash::shared()));
    // Every one goes with the reset of every shared instance too, each holder having registered its own.
    forgekit::resetSharedInstances();
    EXPECT_EQ(installed(), 0);
}
