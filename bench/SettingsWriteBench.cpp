// What a settings write costs the thread that makes it, and how many times it writes the file: a store of
// settings-sized content (30 keys) in the given folder takes single writes a while apart, then a burst of
// writes back to back, and then lets a second and a half pass for the file to follow. The time of each
// `set` is measured on the writing thread (wall and CPU); the file's replacements are counted through the
// atomic write's test seam. Run by hand: SettingsWriteBench [folder] [single writes] [burst]

#include "BenchSupport.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/SettingsStore.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using bench::millisecondsSince;
using bench::SteadyClock;
using bench::threadCpuMilliseconds;

namespace {

double percentile(std::vector<double> values, int percent) {
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * static_cast<std::size_t>(percent) / 100)];
}

// Runs the main loop for `ms` (the folder watch and the deferred writes run meanwhile).
void pumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    forgekit::AppLogger::setSink(std::make_shared<bench::QuietSink>());
    QTemporaryDir temporary;
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : temporary.path();
    const int singles = argc > 2 ? std::max(1, std::atoi(argv[2])) : 100;
    const int burst = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1000;
    const QString path = folder + QStringLiteral("/settings-write-bench/settings.json");
    QFile::remove(path);

    auto fileWrites = std::make_shared<std::atomic<int>>(0);
    forgekit::setAtomicWriteFailureForTesting(
        [fileWrites, path](forgekit::AtomicWriteStep step, const forgekit::FilePath& written) {
            if (step == forgekit::AtomicWriteStep::rename && written.string() == path)
                ++*fileWrites;
            return 0;
        });

    {
        forgekit::SettingsStore store(path);
        // About the size of a user's settings: the keys of the program, with a few per-item dictionaries.
        for (int key = 0; key < 30; ++key) {
            QJsonObject items;
            for (int item = 0; item < 3; ++item)
                items.insert(QStringLiteral("/home/user/Startup/item-%1.sh").arg(item), item % 2 == 0);
            store.set(QStringLiteral("key%1").arg(key), items);
        }
        pumpFor(1500);

        std::vector<double> wall;
        std::vector<double> cpu;
        const int writesBefore = *fileWrites;
        for (int i = 0; i < singles; ++i) {
            const auto start = SteadyClock::now();
            const double cpuStart = threadCpuMilliseconds();
            store.set(QStringLiteral("delayBetweenItems"), static_cast<double>(i));
            cpu.push_back(threadCpuMilliseconds() - cpuStart);
            wall.push_back(millisecondsSince(start));
            pumpFor(20);
        }
        pumpFor(1500);
        std::printf("single writes (%d, 20 ms apart): median %.3f ms, 95th percentile %.3f ms on the writing "
                    "thread (CPU median %.3f ms); the file written %d times\n",
                    singles, percentile(wall, 50), percentile(wall, 95), percentile(cpu, 50),
                    *fileWrites - writesBefore);

        const int burstWritesBefore = *fileWrites;
        const auto burstStart = SteadyClock::now();
        const double burstCpuStart = threadCpuMilliseconds();
        for (int i = 0; i < burst; ++i)
            store.set(QStringLiteral("startupDelay"), static_cast<double>(i));
        const double burstCpu = threadCpuMilliseconds() - burstCpuStart;
        const double burstWall = millisecondsSince(burstStart);
        pumpFor(1500);
        std::printf(
            "a burst of %d writes: %.1f ms on the writing thread (%.4f ms each, CPU %.1f ms); the file "
            "written %d times\n",
            burst, burstWall, burstWall / burst, burstCpu, *fileWrites - burstWritesBefore);
    }
    forgekit::setAtomicWriteFailureForTesting(nullptr);
    QDir(folder + QStringLiteral("/settings-write-bench")).removeRecursively();
    return 0;
}
