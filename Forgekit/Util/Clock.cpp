/*
 * Implements the system clock and the switchable current clock: `setCurrent` keeps the installed
 * clock alive in a shared pointer under a mutex and publishes its raw pointer atomically, so
 * `current` reads it without locking and otherwise falls back to the system clock.
 */
#include "Forgekit/Util/Clock.h"

#include "Forgekit/Util/Shared.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace forgekit {

namespace {
std::mutex clockMutex;
std::shared_ptr<Clock> installedClock;
std::atomic<Clock*> activeClock{nullptr};
// Back to the system clock.
const SharedReset resetClock([] { Clock::setCurrent(nullptr); });

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
} // namespace

std::int64_t SystemClock::monotonicNanoseconds() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole seconds scaled to nanoseconds plus the nanosecond part; a 64-bit count of nanoseconds
    // spans about 292 years.
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
}

PreciseDate SystemClock::preciseNow() const {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return PreciseDate::fromNanosecondsSinceEpoch(static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 +
                                                  ts.tv_nsec);
}

QDateTime PreciseDate::toDateTime() const {
    // Floor division: an instant before 1970 must not round towards it.
    std::int64_t milliseconds = m_nanoseconds / 1'000'000;
    // For -1,500,000 ns, division gives -1 with remainder -500,000, so milliseconds becomes -2,
    // the floor of -1.5.
    if (m_nanoseconds % 1'000'000 < 0)
        --milliseconds;
    return QDateTime::fromMSecsSinceEpoch(milliseconds);
}

Clock& Clock::current() {
    if (auto* clock = activeClock.load())
        return *clock;
    return systemClock();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex);
    installedClock = std::move(clock);
    activeClock.store(installedClock.get());
}

double secondsSince(const QDateTime& date) {
    return static_cast<double>(date.msecsTo(Clock::current().now())) / 1000.0;
}

double secondsUntil(const QDateTime& date) {
    return static_cast<double>(Clock::current().now().msecsTo(date)) / 1000.0;
}

} // namespace forgekit
