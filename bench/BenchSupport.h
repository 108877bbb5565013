#pragma once

// What the benchmarks share: wall and CPU time, the process's threads, and a log that says nothing.

#include "Forgekit/Util/AppLogger.h"

#include <QByteArray>
#include <QFile>
#include <chrono>
#include <ctime>

namespace bench {

using SteadyClock = std::chrono::steady_clock;

// The run's messages (one per item and scan) would otherwise go to the user's journal.
class QuietSink : public forgekit::LogSink {
public:
    void write(const forgekit::LogEntry&) override {}
};

// The threads of this process now.
inline long threadCount() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("Threads:"))
            return line.mid(8).trimmed().toLong();
    }
    return -1;
}

inline double millisecondsSince(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// The CPU time this thread has used, in milliseconds: its work, whatever else the machine runs meanwhile.
inline double threadCpuMilliseconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1e3 + static_cast<double>(time.tv_nsec) / 1e6;
}

} // namespace bench
