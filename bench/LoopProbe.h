#pragma once

// What tells how long the main loop could not answer: an application that times every event it delivers,
// and a timer that asks to run every 5 ms and notes how late it ran.

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace bench {

// The application, timing every event it delivers (a timer, a queued call, a socket's news): the longest is
// the longest time the loop could not answer anything else.
class ProbeApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        if (!probing)
            return QGuiApplication::notify(receiver, event);
        QElapsedTimer timer;
        timer.start();
        const std::int64_t cpuBefore = threadCpuNanoseconds();
        const bool result = QGuiApplication::notify(receiver, event);
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        const double cpuMs = static_cast<double>(threadCpuNanoseconds() - cpuBefore) / 1e6;
        longestEventCpuMs = std::max(longestEventCpuMs, cpuMs);
        if (ms > longestEventMs) {
            longestEventMs = ms;
            if (std::getenv("STALL_DEBUG"))
                std::fprintf(stderr, "event %d to %s: %.1f ms (CPU %.1f ms)\n", int(event->type()),
                             receiver->metaObject()->className(), ms, cpuMs);
        }
        return result;
    }
    bool probing = false;
    double longestEventMs = 0;
    /// The most CPU time of the main thread that one event took: what the event costs, without the time
    /// that other processes of a busy machine held the thread off its core.
    double longestEventCpuMs = 0;

private:
    static std::int64_t threadCpuNanoseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    }
};

// A timer that asks to fire every 5 ms, and how much later than that it fired at most.
class Ticker : public QObject {
public:
    Ticker() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(tickMs);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (m_last.isValid())
                m_longestLatenessMs =
                    std::max(m_longestLatenessMs, static_cast<double>(m_last.nsecsElapsed()) / 1e6 - tickMs);
            m_last.start();
        });
        m_timer.start();
    }
    double longestLatenessMs() const { return m_longestLatenessMs; }

private:
    static constexpr int tickMs = 5;
    QTimer m_timer;
    QElapsedTimer m_last;
    double m_longestLatenessMs = 0;
};

} // namespace bench
