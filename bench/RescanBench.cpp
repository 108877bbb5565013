// What a rescan costs when one file is added to a large item folder whose other entries have not changed (and
// settled) and run: the items are started first, as after a start at login, and ended at the end. It prints
// the main thread's time for the scan and for the main window's item list to follow (wall and CPU), the CPU
// time of every thread of the program from the scan's start to the end of its lookups, and, with --strace,
// every system call of the rescan on every thread (the scan and its lookups, up to their end; waits left
// out), from a trace of this process taken for that one rescan: how many in all, how many of them read /proc
// (a path in /proc, or a name looked up in a folder of /proc that is open: "openat(<fd>, "PID")"), and so
// how many each entry costs with /proc and beside it, with the calls made most. Run by hand:
//   RescanBench [--strace] [--idle] [N] [rounds]     (defaults: N = 1000 scripts, 10 rounds)
// With --idle the items are not started. The strace figure needs strace installed; this process attaches it
// to itself (it runs as the same user).

#include "ListBenchSupport.h"
#include "app/engine/StartupManager.h"
#include "app/ui/ItemListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

using namespace dawnbox;

namespace {

void report(const char* what, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    std::printf("%-44s median %7.2f ms, min %7.2f ms, max %7.2f ms\n", what, samples[samples.size() / 2],
                samples.front(), samples.back());
}

// The CPU time of every thread of this process, in milliseconds.
double processCpuMilliseconds() {
    timespec time{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

// Waits on the main loop (without waking it while nothing happens) until the latest scan's lookups have
// ended, at most a minute.
bool waitForLookups(StartupManager& manager) {
    if (!manager.lookupsRunning())
        return true;
    QEventLoop loop;
    QObject::connect(&manager, &StartupManager::lookupsFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
    return !manager.lookupsRunning();
}

// Whether a tracer is attached to this process (its main thread).
bool traced() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:"))
            return line.mid(10).trimmed().toInt() != 0;
    }
    return false;
}

// Adds one file and rescans, as the folder's watch would, with the list following on the main loop; gives the
// main thread's wall and CPU time for the scan and for the list, and waits for the lookups to end.
struct Round {
    double scanMs = 0, scanCpuMs = 0, listMs = 0, listCpuMs = 0, allCpuMs = 0;
};
Round rescanWithOneNewFile(StartupManager& manager, ItemListView& list, const QString& folder, int round) {
    bench::writeSleepingScript(folder + QStringLiteral("/new-%1.sh").arg(round, 4, 10, QLatin1Char('0')));
    Round figures;
    QElapsedTimer timer;
    timer.start();
    const double allCpu = processCpuMilliseconds();
    double cpu = bench::threadCpuMilliseconds();
    manager.loadStartupItems();
    figures.scanMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    figures.scanCpuMs = bench::threadCpuMilliseconds() - cpu;
    timer.start();
    cpu = bench::threadCpuMilliseconds();
    list.flush();
    QApplication::processEvents();
    figures.listMs = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    figures.listCpuMs = bench::threadCpuMilliseconds() - cpu;
    waitForLookups(manager);
    figures.allCpuMs = processCpuMilliseconds() - allCpu;
    return figures;
}

// Starts every item and waits until each runs its program (sleep); false when they do not within a minute.
bool startAll(StartupManager& manager) {
    manager.launchStartupItems(0);
    QElapsedTimer timer;
    timer.start();
    const auto allRun = [&manager] {
        for (const auto& item : manager.startupItems()) {
            if (!item->holdsLiveProcess())
                return false;
            QFile comm(QStringLiteral("/proc/%1/comm").arg(item->process()->pid()));
            if (!comm.open(QIODevice::ReadOnly) || !comm.readAll().startsWith("sleep"))
                return false;
        }
        return true;
    };
    while (timer.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!manager.launchInProgress() && allRun())
            return true;
    }
    std::fprintf(stderr, "the items did not all start within a minute\n");
    return false;
}

// Ends what the items run (each leads a group of its own).
void endAll(StartupManager& manager) {
    for (const auto& item : manager.startupItems()) {
        if (item->holdsLiveProcess())
            item->process()->sendSignal(SIGKILL);
    }
}

// One rescan under `strace -f`, and what the trace counts.
void traceOneRescan(StartupManager& manager, ItemListView& list, const QString& folder, std::size_t entries) {
    const std::string trace = (folder + QStringLiteral("/../rescan.trace")).toStdString();
    const std::string pid = std::to_string(::getpid());
    std::vector<const char*> argv{"strace",      "-f", "-y",        "-qq",  "-o",
                                  trace.c_str(), "-p", pid.c_str(), nullptr};
    pid_t tracer = -1;
    if (posix_spawnp(&tracer, "strace", nullptr, nullptr, const_cast<char* const*>(argv.data()), environ) !=
        0) {
        std::printf("strace cannot be started\n");
        return;
    }
    for (int waited = 0; waited < 500 && !traced(); ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // strace attaches to the threads one by one; let it finish with all of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ::getppid(); // the mark where the rescan begins
    rescanWithOneNewFile(manager, list, folder, 9999);
    ::getppid(); // and where it ends
    ::kill(tracer, SIGINT);
    ::waitpid(tracer, nullptr, 0);

    QFile file(QString::fromStdString(trace));
    if (!file.open(QIODevice::ReadOnly)) {
        std::printf("no trace\n");
        return;
    }
    bool inside = false;
    long calls = 0, proc = 0;
    std::map<QByteArray, long> byName;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.contains("getppid()")) {
            inside = !inside;
            continue;
        }
        // A call that another thread's interrupted is one call in two lines.
        if (!inside || line.isEmpty() || line.contains("resumed>") || line.contains("+++") ||
            line.contains("---"))
            continue;
        // Waits (the main loop's, the pool's) are no work of the rescan's.
        if (line.contains(" poll(") || line.contains(" futex(") || line.contains(" epoll_wait("))
            continue;
        ++calls;
        // A path in /proc, or a name looked up in an open folder of /proc (strace -y shows "5</proc>").
        if (line.contains("/proc/") || line.contains("</proc>")) {
            ++proc;
            continue;
        }
        // "pid name(arguments...": the call's name.
        const qsizetype space = line.indexOf(' ');
        const qsizetype open = line.indexOf('(', space);
        if (space > 0 && open > space)
            ++byName[line.mid(space + 1, open - space - 1).trimmed()];
    }
    std::printf(
        "one rescan, every thread: %ld system calls, %ld of them on /proc; per entry %.2f, %.2f beside "
        "/proc (%zu entries)\n",
        calls, proc, static_cast<double>(calls) / static_cast<double>(entries),
        static_cast<double>(calls - proc) / static_cast<double>(entries), entries);
    std::vector<std::pair<long, QByteArray>> names;
    for (const auto& [name, count] : byName)
        names.emplace_back(count, name);
    std::sort(names.rbegin(), names.rend());
    std::printf("  beside /proc, the most made:");
    for (std::size_t index = 0; index < std::min<std::size_t>(8, names.size()); ++index)
        std::printf(" %s %ld", names[index].second.constData(), names[index].first);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    bool strace = false;
    bool idle = false;
    std::vector<int> numbers;
    for (int index = 1; index < argc; ++index) {
        if (std::strcmp(argv[index], "--strace") == 0)
            strace = true;
        else if (std::strcmp(argv[index], "--idle") == 0)
            idle = true;
        else
            numbers.push_back(std::max(1, std::atoi(argv[index])));
    }
    const int count = numbers.size() > 0 ? numbers[0] : 1000;
    const int rounds = numbers.size() > 1 ? numbers[1] : 10;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::installQuietListServices();

    const bench::PrivateHome home(QStringLiteral("dawnbox-rescan"));
    if (!bench::useFolderOfScripts(home, count))
        return 1;
    const QString folder = home.itemFolder();
    // A scan reads again what changed within the last second or so: the entries settle first.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));

    StartupManager manager;
    manager.loadStartupItems();
    waitForLookups(manager);
    if (!idle && !startAll(manager)) {
        endAll(manager);
        return 1;
    }
    ItemListView list(&manager);
    list.resize(640, 700);
    list.show();
    list.flush();
    QApplication::processEvents();
    // The scan after the entries settled, which keeps what they said.
    manager.loadStartupItems();
    waitForLookups(manager);

    std::printf("%d entries (%s), a rescan after one new file, %d rounds; load average %s\n", count,
                idle ? "none running" : "all running", rounds, bench::loadAverage().constData());
    std::vector<double> scan, scanCpu, listWall, listCpu, allCpu;
    for (int round = 0; round < rounds; ++round) {
        const Round figures = rescanWithOneNewFile(manager, list, folder, round);
        scan.push_back(figures.scanMs);
        scanCpu.push_back(figures.scanCpuMs);
        listWall.push_back(figures.listMs);
        listCpu.push_back(figures.listCpuMs);
        allCpu.push_back(figures.allCpuMs);
    }
    report("main thread, the scan (wall)", scan);
    report("main thread, the scan (CPU)", scanCpu);
    report("main thread, the list follows (wall)", listWall);
    report("main thread, the list follows (CPU)", listCpu);
    report("every thread, until the lookups end (CPU)", allCpu);
    if (strace)
        traceOneRescan(manager, list, folder, manager.startupItems().size());
    endAll(manager);
    return 0;
}
