#include "Forgekit/Util/Clock.h"

#include <atomic>
#include <ctime>
#include <mutex>

namespace forgekit {

namespace {
std::mutex clockMutex;
std::shared_ptr<Clock> installedClock;
std::atomic<Clock*> activeClock{nullptr};

SystemClock& systemClock() {
    static SystemClock clock;
    return clock;
}
} // namespace

std::int64_t SystemClock::monotonicNanoseconds() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

QDateTime SystemClock::now() const {
    return QDateTime::currentDateTime();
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

} // namespace forgekit
