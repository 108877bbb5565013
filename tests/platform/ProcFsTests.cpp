#include "platform/linux/ProcFs.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QScopeGuard>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

using forgekit::FilePath;
using forgekit::Process;
using platform::ProcFs;

namespace {

std::shared_ptr<Process> startSleep(const QStringList& arguments, std::vector<std::string> environment) {
    return Process::launch(FilePath("/bin/sleep"), arguments, std::move(environment));
}

// A shell that keeps running with `name` as its $0 (and `argument` as $1 when given), starts nothing that
// could outlive it, and keeps away from the test's output.
constexpr const char* waitingCommand = testsupport::shellWaitUntilSignalled;
std::shared_ptr<Process> startShell(const QString& name, const QString& argument,
                                    std::vector<std::string> environment) {
    QStringList arguments = {QStringLiteral("-c"), QString::fromLatin1(waitingCommand), name};
    if (!argument.isEmpty())
        arguments << argument;
    return Process::launch(FilePath("/bin/sh"), arguments, std::move(environment),
                           forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
}

void end(const std::shared_ptr<Process>& process) {
    process->sendSignal(SIGKILL);
    process->waitUntilExit();
}

} // namespace

TEST(ProcFs, LaunchDateOfARealProcess) {
    const QDateTime before = QDateTime::currentDateTime();
    const auto process = startSleep({QStringLiteral("30")}, Process::currentEnvironmentEntries());
    ASSERT_TRUE(process);
    const auto launched = ProcFs::launchDate(process->pid());
    ASSERT_TRUE(launched);
    // Clock ticks are hundredths of a second; the boot time they count from is known to the second only.
    EXPECT_LE(std::abs(launched->secsTo(before)), 5);
    end(process);
    EXPECT_FALSE(ProcFs::launchDate(process->pid()));
}

TEST(ProcFs, ArgumentsAndEnvironmentAreReadAsBytes) {
    std::vector<std::string> environment = {"PLAIN=1", "__dawnbox_stdout=/tmp/caf\xc3\xa9/\xff\xfe/stdout",
                                            "EMPTY="};
    // An empty argument ($0 of the command) and one after it.
    const auto process = startShell(QString(), QStringLiteral("x"), environment);
    ASSERT_TRUE(process);
    const pid_t pid = process->pid();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !ProcFs::readArguments(pid).empty(); }));

    EXPECT_TRUE(ProcFs::exists(pid));
    EXPECT_EQ(ProcFs::owner(pid), ::geteuid());
    EXPECT_EQ(ProcFs::parent(pid), ::getpid());
    // The one read of the stat file tells the same.
    const auto stat = ProcFs::stat(pid);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->parent, ::getpid());
    EXPECT_EQ(stat->owner, ::geteuid());
    EXPECT_EQ(stat->startTicks, ProcFs::startTicks(pid));
    EXPECT_EQ(stat->command, "sh");
    EXPECT_FALSE(stat->kernelThread);
    EXPECT_NE(stat->argumentsStart, 0U);
    EXPECT_GT(stat->environmentStart, stat->argumentsStart);
    EXPECT_TRUE(stat->sameProgramAs(*ProcFs::stat(pid)));
    EXPECT_EQ(ProcFs::readArguments(pid),
              (std::vector<QByteArray>{"/bin/sh", "-c", waitingCommand, "", "x"}));
    std::vector<QByteArray> expectedEnvironment;
    for (const std::string& entry : environment)
        expectedEnvironment.emplace_back(entry.data(), static_cast<qsizetype>(entry.size()));
    EXPECT_EQ(ProcFs::readEnvironment(pid), expectedEnvironment);
    EXPECT_EQ(ProcFs::environmentValue(pid, "__dawnbox_stdout"),
              QByteArray("/tmp/caf\xc3\xa9/\xff\xfe/stdout"));
    EXPECT_FALSE(ProcFs::environmentValue(pid, "__dawnbox"));

    // The executable, the arguments and the environment, empty pieces left out.
    const QByteArray shell = QByteArray::fromStdString(std::filesystem::canonical("/bin/sh").string());
    std::vector<QByteArray> all = {shell, "/bin/sh", "-c", waitingCommand, "x"};
    all.insert(all.end(), expectedEnvironment.begin(), expectedEnvironment.end());
    EXPECT_EQ(ProcFs::readArgumentsAndEnvironment(pid), all);

    end(process);
    EXPECT_FALSE(ProcFs::exists(pid));
    EXPECT_TRUE(ProcFs::readArgumentsAndEnvironment(pid).empty());
    EXPECT_FALSE(ProcFs::startTicks(pid));
    EXPECT_FALSE(ProcFs::stat(pid));
    EXPECT_FALSE(ProcFs::exists(-1));
    EXPECT_FALSE(ProcFs::exists(0));
}

TEST(ProcFs, AZombieHasEnded) {
    // A child that nobody reaps (the process waiter reaps only what it started), as an orphan is while a
    // slow init has not come to it yet.
    pid_t pid = -1;
    char* argv[] = {const_cast<char*>("/bin/true"), nullptr};
    ASSERT_EQ(posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ), 0);
    const auto reap = qScopeGuard([&] { ::waitpid(pid, nullptr, 0); });
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid)).contains(") Z "); }));
    EXPECT_FALSE(ProcFs::exists(pid));
}
