// Launches N long-running scripts of a temporary item folder through the engine, as at login with no delays,
// and prints the time from the launch call until every item runs and until every child has started its own
// program; then, as after a relaunch, has a fresh manager scan the folder of N running items and prints the
// scan's main-thread time, the time of its process lookups, what they adopted and the background threads
// they took; last the engine's peak resident memory and its CPU use while it tracks them all, idle.
// Run by hand: EngineLaunchBench [--idle SECONDS] [N ...]   (defaults: --idle 30, N = 100 1000)
// With several sizes, each runs in a process of its own, so that the peak memory is that size's alone.

#include "BenchSupport.h"
#include "EngineBenchSupport.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/BackgroundPool.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/linux/LinuxServices.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace dawnbox;
using bench::millisecondsSince;
using bench::QuietSink;
using bench::SteadyClock;
using bench::threadCount;
using bench::threadCpuMilliseconds;

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& value) {
        return static_cast<double>(value.tv_sec) + static_cast<double>(value.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The high-water mark of this process's resident memory, in kibibytes.
long peakResidentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLong();
    }
    return -1;
}

void pumpFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool allRunning(const StartupManager::ItemList& items) {
    for (const auto& item : items) {
        if (item->status() != ExecutionStatus::running || !item->isRunning())
            return false;
    }
    return true;
}

// Every item's child runs its own program (the scripts replace themselves by "sleep").
bool allInOwnProgram(const StartupManager::ItemList& items) {
    for (const auto& item : items) {
        const auto& process = item->process();
        if (!process)
            return false;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process->pid()));
        if (!cmdline.open(QIODevice::ReadOnly) || !cmdline.readAll().startsWith("sleep"))
            return false;
    }
    return true;
}

int runOne(int count, int idleSeconds) {
    // Everything the engine writes (settings, capture folders) stays in the temporary folder.
    const bench::PrivateHome home(QStringLiteral("dawnbox-bench"));
    const QString folder = home.itemFolder();
    if (!home.isValid() || !bench::writeSleepingScripts(folder, count))
        return 1;
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder));
    keys::startupDelay().write(0);
    keys::delayBetweenItems().write(0);

    auto& manager = StartupManager::shared();
    manager.loadStartupItems();
    const auto items = manager.startupItems();
    if (static_cast<int>(items.size()) != count) {
        std::fprintf(stderr, "scanned %zu items, expected %d\n", items.size(), count);
        return 1;
    }

    const auto started = SteadyClock::now();
    manager.launchStartupItems();
    const double callMs = millisecondsSince(started);
    QDeadlineTimer deadline(120000);
    while (!allRunning(items) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double runningMs = millisecondsSince(started);
    const bool running = allRunning(items);
    while (!allInOwnProgram(items) && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    const double ownProgramMs = millisecondsSince(started);
    std::printf("items %d: launch call %.1f ms, all running after %.1f ms, every child in its own program "
                "after %.1f ms%s\n",
                count, callMs, runningMs, ownProgramMs, running ? "" : " (NOT ALL RUNNING)");
    std::fflush(stdout);

    // As after a relaunch: a fresh manager scans the folder of running items and looks for each one.
    auto& pool = forgekit::BackgroundPool::global();
    pool.resetPeakThreadCount();
    long peakThreads = threadCount();
    StartupManager relaunched;
    const auto scanStarted = SteadyClock::now();
    const double scanCpuBefore = threadCpuMilliseconds();
    relaunched.loadStartupItems();
    const double scanCpuMs = threadCpuMilliseconds() - scanCpuBefore;
    const double scanMs = millisecondsSince(scanStarted);
    while (relaunched.lookupsRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        peakThreads = std::max(peakThreads, threadCount());
    }
    const double lookupsMs = millisecondsSince(scanStarted);
    int adopted = 0;
    for (const auto& item : relaunched.startupItems()) {
        const auto original = std::find_if(items.begin(), items.end(), [&](const StartupItemPtr& candidate) {
            return candidate->filePath() == item->filePath();
        });
        if (original != items.end() && (*original)->process() && item->pid() == (*original)->process()->pid())
            ++adopted;
    }
    std::printf("items %d: relaunch scan %.1f ms of main-thread CPU (%.1f ms wall); its lookups done after "
                "%.1f ms, %d of %d adopted, at most %zu pool threads (%ld threads in all)\n",
                count, scanCpuMs, scanMs, lookupsMs, adopted, count, pool.peakThreadCount(), peakThreads);
    std::fflush(stdout);

    const double cpuBefore = cpuSeconds();
    const auto idleStart = SteadyClock::now();
    pumpFor(idleSeconds * 1000);
    const double idleWall = std::chrono::duration<double>(SteadyClock::now() - idleStart).count();
    const double idleCpu = cpuSeconds() - cpuBefore;
    const bool stillRunning = allRunning(items);
    std::printf("items %d: peak resident memory %.1f MiB\n", count,
                static_cast<double>(peakResidentKiB()) / 1024.0);
    std::printf("items %d: CPU while idle %.3f s over %.1f s (%.2f %%)%s\n", count, idleCpu, idleWall,
                idleWall > 0 ? 100.0 * idleCpu / idleWall : 0.0, stillRunning ? "" : " (some items ended)");
    std::fflush(stdout);

    bench::endProcesses(items);
    return running ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    int idleSeconds = 30;
    std::vector<int> counts;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--idle") == 0 && index + 1 < argc) {
            idleSeconds = std::atoi(argv[++index]);
        } else {
            const int count = std::atoi(argv[index]);
            if (count <= 0) {
                std::fprintf(stderr, "usage: %s [--idle SECONDS] [N ...]\n", argv[0]);
                return 2;
            }
            counts.push_back(count);
        }
    }
    if (counts.empty())
        counts = {100, 1000};

    if (counts.size() > 1) {
        int failures = 0;
        for (const int count : counts) {
            const std::string idle = std::to_string(idleSeconds);
            const std::string size = std::to_string(count);
            char* arguments[] = {argv[0], const_cast<char*>("--idle"), const_cast<char*>(idle.c_str()),
                                 const_cast<char*>(size.c_str()), nullptr};
            pid_t pid = -1;
            if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, arguments, environ) != 0) {
                std::fprintf(stderr, "cannot run size %d\n", count);
                ++failures;
                continue;
            }
            int status = 0;
            waitpid(pid, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                ++failures;
        }
        return failures == 0 ? 0 : 1;
    }

    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    forgekit::AppLogger::setSink(std::make_shared<QuietSink>());
    platform::installLinuxServices();
    return runOne(counts.front(), idleSeconds);
}
