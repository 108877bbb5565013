// A burst of changes in a watched item folder: a folder of N scripts is scanned and watched (with the
// watch's real latency of 3 seconds), then M new files are written as fast as possible. Prints the main
// thread's time for a scan of the folder (first and unchanged), how many rescans the burst caused and when,
// when the lists held every file of the folder, and the most background threads the process had meanwhile.
// Run by hand: FolderBurstBench [N [M [SPREAD]]]   (defaults: N = 1000, M = 100, the M files written within
// SPREAD milliseconds, 0: at once)

#include "BenchSupport.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/linux/LinuxServices.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace dawnbox;
using bench::millisecondsSince;
using bench::QuietSink;
using bench::SteadyClock;
using bench::threadCount;
using bench::threadCpuMilliseconds;

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int added = argc > 2 ? std::atoi(argv[2]) : 100;
    const int spreadMs = argc > 3 ? std::atoi(argv[3]) : 0;
    if (count < 0 || added <= 0 || spreadMs < 0) {
        std::fprintf(stderr, "usage: %s [N [M [SPREAD]]]\n", argv[0]);
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    forgekit::AppLogger::setSink(std::make_shared<QuietSink>());
    platform::installLinuxServices();

    const bench::PrivateHome home(QStringLiteral("dawnbox-bench"));
    const QString folder = home.itemFolder();
    if (!home.isValid() || !bench::writeSleepingScripts(folder, count))
        return 1;
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder));
    // A folder that has been there for a while, as a user's is (an entry changed within the last second is
    // always read again).
    QDeadlineTimer settle(1500);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    StartupManager manager;
    for (const char* which : {"first scan", "unchanged rescan", "unchanged rescan"}) {
        const auto started = SteadyClock::now();
        const double cpuBefore = threadCpuMilliseconds();
        manager.loadStartupItems();
        const double cpuMs = threadCpuMilliseconds() - cpuBefore;
        const double wallMs = millisecondsSince(started);
        while (manager.lookupsRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::printf("items %d: %s takes %.1f ms of main-thread CPU (%.1f ms wall)\n", count, which, cpuMs,
                    wallMs);
    }

    manager.watchItemFolder();
    std::vector<double> rescans;
    const auto burst = SteadyClock::now();
    QObject::connect(&manager, &StartupManager::startupItemsChanged,
                     [&] { rescans.push_back(millisecondsSince(burst)); });
    auto& pool = forgekit::BackgroundPool::global();
    pool.resetPeakThreadCount();
    long peakThreads = threadCount();

    for (int index = 0; index < added; ++index) {
        bench::writeSleepingScript(folder + QStringLiteral("/new-%1.sh").arg(index, 5, 10, QLatin1Char('0')));
        // A copy that takes its time: the main loop runs between the files.
        const double due = static_cast<double>(spreadMs) * (index + 1) / added;
        while (millisecondsSince(burst) < due)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    const double writtenMs = millisecondsSince(burst);

    const auto total = static_cast<std::size_t>(count + added);
    QDeadlineTimer deadline(30000);
    while (manager.startupItems().size() != total && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peakThreads = std::max(peakThreads, threadCount());
    }
    const double completeMs = millisecondsSince(burst);
    // Anything still coming from the burst comes within the watch's latency.
    QDeadlineTimer quiet(4000);
    while (!quiet.hasExpired() || manager.lookupsRunning()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        peakThreads = std::max(peakThreads, threadCount());
    }
    forgekit::FolderWatcher::stop(&manager);

    QStringList times;
    for (const double at : rescans)
        times << QString::number(at, 'f', 0);
    std::printf("burst of %d files written in %.1f ms: %zu rescans (at %s ms), lists equal to the folder at "
                "%.1f ms%s\n",
                added, writtenMs, rescans.size(), qPrintable(times.join(QStringLiteral(", "))), completeMs,
                manager.startupItems().size() == total ? "" : " (NEVER)");
    std::printf("threads: at most %zu in the pool, %ld in the process\n", pool.peakThreadCount(),
                peakThreads);
    return manager.startupItems().size() == total ? 0 : 1;
}
