#pragma once

// What the benchmarks share: wall and CPU time, the process's threads, a log that says nothing, and a
// temporary home with an item folder of scripts.

#include "Forgekit/Util/AppLogger.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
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

// The load averages as /proc/loadavg tells them.
inline QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

// A temporary folder for one run that holds the XDG folders and TMPDIR, so that everything the engine writes
// (settings, capture folders, records) stays in it, and an empty item folder. Says so and is not valid when
// it cannot be made.
class PrivateHome {
public:
    // The folder is made in the system's temporary folder, its name `prefix` and a random ending.
    explicit PrivateHome(const QString& prefix)
        : m_root(QDir::tempPath() + u'/' + prefix + QStringLiteral("-XXXXXX")) {
        if (!m_root.isValid()) {
            std::fprintf(stderr, "cannot create a temporary folder\n");
            return;
        }
        for (const char* name :
             {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "TMPDIR"}) {
            const QString path = m_root.path() + u'/' + QString::fromLatin1(name);
            QDir().mkpath(path);
            qputenv(name, QFile::encodeName(path));
        }
        QDir().mkpath(itemFolder());
    }

    bool isValid() const { return m_root.isValid(); }
    QString itemFolder() const { return m_root.path() + QStringLiteral("/Startup"); }

private:
    QTemporaryDir m_root;
};

// Writes an executable script at `path` that replaces itself by a long sleep; says which and gives false when
// it cannot.
inline bool writeSleepingScript(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    file.write("#!/bin/sh\nexec sleep 100000\n");
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// `count` such scripts in `folder`, named "item-00000.sh" and on; false at the first that cannot be written.
inline bool writeSleepingScripts(const QString& folder, int count) {
    for (int index = 0; index < count; ++index) {
        if (!writeSleepingScript(folder + QStringLiteral("/item-%1.sh").arg(index, 5, 10, QLatin1Char('0'))))
            return false;
    }
    return true;
}

} // namespace bench
