// How long the main loop stalls while the engine launches a large item folder with no delays. A temporary
// folder of N scripts (each replaces itself by "sleep") is scanned; then all items are launched from within
// the main loop, as "Start all" does, and the benchmark prints the longest event the loop handled (and the
// most CPU time of the main thread one event took, which a busy machine does not stretch), the
// lateness of a timer that asks to run every 5 ms, and how long until every item was started and ran. Then
// twice as a start at login does it (the launch asked for at once after the scan, so that it waits for the
// scan's lookups): once while every item still runs (all are adopted, as after a relaunch), once with
// nothing running. Run by hand: LaunchStallBench [N]   (default 1000)

#include "BenchSupport.h"
#include "EngineBenchSupport.h"
#include "LoopProbe.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

using namespace dawnbox;
using bench::millisecondsSince;
using bench::ProbeApplication;
using bench::SteadyClock;
using bench::Ticker;

namespace {

// How often the probe looks over the items to tell whether all have started and run.
constexpr auto lookInterval = std::chrono::milliseconds(5);

bool allStarted(const StartupManager::ItemList& items) {
    return std::all_of(items.begin(), items.end(), [](const StartupItemPtr& item) {
        return item->status() != ExecutionStatus::notStarted;
    });
}

bool allRunning(const StartupManager::ItemList& items) {
    return std::all_of(items.begin(), items.end(), [](const StartupItemPtr& item) {
        return item->status() == ExecutionStatus::running && item->isRunning();
    });
}

// One launch of every item of the folder by `manager`, probed from the launch call until every item runs;
// `atOnce`: asked for right after the scan, before its lookups have ended. Gives the items, still running, or
// none when they did not all come to run.
std::optional<StartupManager::ItemList> measure(ProbeApplication& app, StartupManager& manager,
                                                const char* what, bool atOnce) {
    const auto scanStarted = SteadyClock::now();
    manager.loadStartupItems();
    const double scanMs = millisecondsSince(scanStarted);
    const auto items = manager.startupItems();
    if (!atOnce) {
        while (manager.lookupsRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    SteadyClock::time_point launched;
    double startedMs = -1;
    double runningMs = -1;
    Ticker ticker;
    app.longestEventMs = 0;
    app.longestEventCpuMs = 0;
    app.probing = true;
    // Asked for from within the loop, as the window's button or the launch at login does.
    QTimer::singleShot(0, [&] {
        launched = SteadyClock::now();
        manager.launchStartupItems(0);
    });
    QDeadlineTimer deadline(300000);
    // The items are looked over at most every few milliseconds: a look at each turn of the loop would itself
    // take the processor from the launch while the main thread has little else to do.
    SteadyClock::time_point lookedOver;
    while (!deadline.hasExpired()) {
        // Waits for the next event (the ticker's every 5 ms at least): the overload with a time limit never
        // waits, and a probe spinning on the loop would take the processor from the launch it measures.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        if (launched == SteadyClock::time_point() || SteadyClock::now() - lookedOver < lookInterval)
            continue;
        lookedOver = SteadyClock::now();
        if (startedMs < 0 && allStarted(items) && !manager.launchInProgress())
            startedMs = millisecondsSince(launched);
        if (startedMs >= 0 && allRunning(items)) {
            runningMs = millisecondsSince(launched);
            break;
        }
    }
    app.probing = false;
    std::printf(
        "%s, %zu items: scan %.1f ms; longest event of the main loop %.1f ms (most CPU in one event %.1f "
        "ms), "
        "a 5 ms timer late by at most %.1f ms; every item started after %.1f ms, running after %.1f ms\n",
        what, items.size(), scanMs, app.longestEventMs, app.longestEventCpuMs, ticker.longestLatenessMs(),
        startedMs, runningMs);
    std::fflush(stdout);
    if (runningMs < 0) {
        bench::endProcesses(items);
        return std::nullopt;
    }
    return items;
}

} // namespace

int main(int argc, char** argv) {
    const int count = bench::itemCountArgument(argc, argv, 1000);
    ProbeApplication app(argc, argv);
    bench::installQuietServices();

    // Everything the engine writes (settings, capture folders) stays in the temporary folder.
    const bench::PrivateHome home(QStringLiteral("dawnbox-stall"));
    const QString folder = home.itemFolder();
    if (!home.isValid() || !bench::writeSleepingScripts(folder, count))
        return 1;
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder));
    keys::startupDelay().write(0);
    keys::delayBetweenItems().write(0);

    std::printf("load average: %s\n", bench::loadAverage().constData());
    // Each pass has a manager of its own, kept to the end as the program keeps its one.
    std::vector<std::unique_ptr<StartupManager>> managers;
    const auto pass = [&](const char* what, bool atOnce) {
        managers.push_back(std::make_unique<StartupManager>());
        return measure(app, *managers.back(), what, atOnce);
    };
    const auto started = pass("\"Start all\" after the lookups", false);
    // As after a relaunch at login: everything runs already and is adopted.
    const auto adopted = started ? pass("login, every item running already", true) : std::nullopt;
    if (started)
        bench::endProcesses(*started);
    const auto atLogin = pass("login, nothing running", true);
    if (atLogin)
        bench::endProcesses(*atLogin);
    return started && adopted && atLogin ? 0 : 1;
}
