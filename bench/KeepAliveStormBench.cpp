// How the engine keeps many items alive when they all end at once. A temporary folder of N scripts, each
// kept alive (mode "on fail"), is scanned and launched as "Start all" does; every script waits on one FIFO
// and exits with status 1 when its writer goes. Once all of them wait there, the writer goes: all N fail
// together, and keep-alive is due to start each again 3 seconds later (the new runs wait at the FIFO for a
// writer that does not come, so they keep running). The benchmark prints how late the last restart came
// after it was due, and the longest event of the main loop from the end of the runs to the last restart (and
// the CPU time of the main thread, in all and in one event at most, which a busy machine does not stretch).
// Beforehand it prints the pace of the machine itself: how long N processes of such a script take to start
// with nothing of Dawnbox around them, which bounds how soon N restarts can be done. Its last line:
//   N items restarted: latest X ms after due, longest main-loop event Y ms
// Run by hand: KeepAliveStormBench [N]   (default 2000)

#include "BenchSupport.h"
#include "EngineBenchSupport.h"
#include "Forgekit/Util/SettingsStore.h"
#include "LoopProbe.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace dawnbox;
using bench::millisecondsSince;
using bench::ProbeApplication;
using bench::SteadyClock;
using bench::Ticker;

namespace {

constexpr double restartDelayMs = 3000;
// As many as the engine has for restarts (`StartupManager::restartThreads`).
constexpr int bareStartThreads = 4;

// `count` scripts in `folder` that wait for the FIFO at `fifo` to lose its last writer and then fail.
bool writeFailingScripts(const QString& folder, const QString& fifo, int count) {
    const QByteArray script = "#!/bin/sh\nread line < '" + QFile::encodeName(fifo) + "'\nexit 1\n";
    for (int index = 0; index < count; ++index) {
        QFile file(folder + QStringLiteral("/item-%1.sh").arg(index, 5, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return false;
        }
        file.close();
        if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
            return false;
    }
    return true;
}

// Whether the process `pid` holds the file `path` open.
bool holdsOpen(pid_t pid, const QString& path) {
    const QString folder = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : QDir(folder).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        if (QFile::symLinkTarget(folder + u'/' + fd) == path)
            return true;
    }
    return false;
}

// The pace of the machine itself, to hold the restarts against: how many milliseconds `threads` threads take
// to start `count` processes of a script like the items' (one that ends at once) with posix_spawn, which
// like the engine waits for each child's exec, and nothing else.
double bareStartsMs(const QString& folder, int count, int threads) {
    const QByteArray script = QFile::encodeName(folder + QStringLiteral("/bare.sh"));
    QFile file(QFile::decodeName(script));
    if (!file.open(QIODevice::WriteOnly) || file.write("#!/bin/sh\nexit 1\n") < 0)
        return -1;
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    std::vector<pid_t> children(static_cast<std::size_t>(count), -1);
    std::atomic<int> next{0};
    const auto started = SteadyClock::now();
    std::vector<std::thread> starters;
    for (int thread = 0; thread < threads; ++thread) {
        starters.emplace_back([&] {
            char* const argv[] = {const_cast<char*>(script.constData()), nullptr};
            for (int index = next++; index < count; index = next++)
                ::posix_spawn(&children[static_cast<std::size_t>(index)], script.constData(), nullptr,
                              nullptr, argv, environ);
        });
    }
    for (auto& thread : starters)
        thread.join();
    const double ms = millisecondsSince(started);
    for (const pid_t child : children) {
        if (child > 0)
            ::waitpid(child, nullptr, 0);
    }
    return ms;
}

// Runs the main loop until `done` holds or `milliseconds` have passed; whether it held.
template <class Condition>
bool runUntil(Condition done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    // Waits for the next event (this one at least every 20 ms): a probe spinning on the loop would take the
    // processor from what it measures.
    QTimer wake;
    wake.start(20);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void endAll(const StartupManager::ItemList& items) {
    // Nothing is to come back once it is ended.
    keys::keepAlive().write({});
    bench::endProcesses(items);
}

// The storm of `count` items whose folder is in `home`; whether every item was restarted.
bool measure(ProbeApplication& app, const bench::PrivateHome& home, int count) {
    const QString folder = home.itemFolder();
    const QString fifo = QFileInfo(folder).canonicalPath() + QStringLiteral("/storm.fifo");
    if (!home.isValid() || ::mkfifo(QFile::encodeName(fifo).constData(), 0600) != 0 ||
        !writeFailingScripts(folder, fifo, count))
        return false;
    // Open for reading and writing, which never waits: the scripts' reads find a writer and wait for data.
    const int writer = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_CLOEXEC);
    if (writer < 0) {
        std::fprintf(stderr, "cannot open the FIFO: %s\n", std::strerror(errno));
        return false;
    }
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder));
    keys::startupDelay().write(0);
    keys::delayBetweenItems().write(0);
    std::printf("load average before: %s\n", bench::loadAverage().constData());

    StartupManager manager;
    manager.loadStartupItems();
    runUntil([&] { return !manager.lookupsRunning(); }, 60000);
    const auto items = manager.startupItems();
    std::map<QString, bool> keepAlive;
    for (const auto& item : items)
        keepAlive[item->path()] = true;
    keys::keepAlive().write(keepAlive);

    std::printf("the machine: %d processes of a script started with posix_spawn from %d threads in %.0f ms\n",
                count, bareStartThreads,
                bareStartsMs(QFileInfo(folder).absolutePath(), count, bareStartThreads));
    const auto launched = SteadyClock::now();
    QTimer::singleShot(0, [&] { manager.launchStartupItems(0); });
    const auto allWaiting = [&] {
        return std::all_of(items.begin(), items.end(), [&](const StartupItemPtr& item) {
            return item->status() == ExecutionStatus::running && item->holdsLiveProcess() &&
                   holdsOpen(item->process()->pid(), fifo);
        });
    };
    if (!runUntil(allWaiting, 120000 + 100 * count)) {
        std::fprintf(stderr, "the items did not all start\n");
        endAll(items);
        return false;
    }
    std::printf("%zu items started and waiting after %.0f ms\n", items.size(), millisecondsSince(launched));

    // For each item, after the end of the runs: when the engine saw its run end, when its start began, and
    // when it ran a new process again (its restart).
    std::vector<double> endSeenAfterMs(items.size(), -1);
    std::vector<double> startBeganAfterMs(items.size(), -1);
    std::vector<double> restartedAfterMs(items.size(), -1);
    std::size_t restarted = 0;
    SteadyClock::time_point ended;
    std::vector<QMetaObject::Connection> connections;
    for (std::size_t index = 0; index < items.size(); ++index) {
        const StartupItemPtr& item = items[index];
        connections.push_back(QObject::connect(
            item.get(), &StartupItem::statusChanged, item.get(),
            [&, index, item = item.get(), before = item->process()] {
                if (endSeenAfterMs[index] < 0 && item->status() == ExecutionStatus::failed)
                    endSeenAfterMs[index] = millisecondsSince(ended);
                if (restartedAfterMs[index] < 0 && item->status() == ExecutionStatus::running &&
                    item->process() && item->process() != before) {
                    restartedAfterMs[index] = millisecondsSince(ended);
                    ++restarted;
                }
            }));
        connections.push_back(QObject::connect(
            item.get(), &StartupItem::launchingChanged, item.get(), [&, index, item = item.get()] {
                if (startBeganAfterMs[index] < 0 && endSeenAfterMs[index] >= 0 && item->launching())
                    startBeganAfterMs[index] = millisecondsSince(ended);
            }));
    }

    Ticker ticker;
    app.longestEventMs = 0;
    app.longestEventCpuMs = 0;
    app.probing = true;
    const double cpuBefore = bench::threadCpuMilliseconds();
    ended = SteadyClock::now();
    ::close(writer);
    const bool all = runUntil([&] { return restarted == items.size(); }, 120000 + 100 * count);
    app.probing = false;
    const double cpuMs = bench::threadCpuMilliseconds() - cpuBefore;
    for (const auto& connection : connections)
        QObject::disconnect(connection);

    const auto sorted = [](const std::vector<double>& all) {
        std::vector<double> times;
        for (const double ms : all) {
            if (ms >= 0)
                times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        return times;
    };
    const std::vector<double> endsSeen = sorted(endSeenAfterMs);
    const std::vector<double> startsBegun = sorted(startBeganAfterMs);
    const std::vector<double> times = sorted(restartedAfterMs);
    if (!endsSeen.empty() && !startsBegun.empty())
        std::printf(
            "after the end of the runs: the engine saw the first end at %.0f ms and the last at %.0f ms; "
            "the first start began at %.0f ms and the last at %.0f ms\n",
            endsSeen.front(), endsSeen.back(), startsBegun.front(), startsBegun.back());
    const double latest = times.empty() ? -1 : times.back() - restartDelayMs;
    if (!times.empty())
        std::printf(
            "restarts after the end: first %.0f ms, median %.0f ms, last %.0f ms (due at %.0f ms); "
            "CPU of the main thread meanwhile %.0f ms, most in one event %.1f ms; a 5 ms timer late by "
            "at most %.1f ms\n",
            times.front(), times[times.size() / 2], times.back(), restartDelayMs, cpuMs,
            app.longestEventCpuMs, ticker.longestLatenessMs());
    std::printf("load average after: %s\n", bench::loadAverage().constData());
    endAll(items);
    std::printf("%zu items restarted: latest %.0f ms after due, longest main-loop event %.1f ms\n",
                times.size(), latest, app.longestEventMs);
    return all;
}

} // namespace

int main(int argc, char** argv) {
    const int count = bench::itemCountArgument(argc, argv, 2000);
    ProbeApplication app(argc, argv);
    bench::installQuietServices();

    // Everything the engine writes (settings, capture folders) stays in the temporary folder.
    const bench::PrivateHome home(QStringLiteral("dawnbox-storm"));
    const bool all = measure(app, home, count);
    // The settings reach their file now, before the folder goes, not from a later write that would make it
    // again.
    forgekit::SettingsStore::setStandard(nullptr);
    return all ? 0 : 1;
}
