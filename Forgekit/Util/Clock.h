#pragma once

#include <QDateTime>
#include <cstdint>
#include <memory>

namespace forgekit {

/// The program's source of time. Delays, windows and run times use the monotonic reading; only what is shown
/// as a date uses the wall clock. Tests install a fake through `Clock::setCurrent`.
class Clock {
public:
    virtual ~Clock() = default;
    /// Monotonic time in nanoseconds since an arbitrary start (boot for the real clock).
    virtual std::int64_t monotonicNanoseconds() const = 0;
    /// The wall-clock date.
    virtual QDateTime now() const = 0;

    std::int64_t monotonicMilliseconds() const { return monotonicNanoseconds() / 1'000'000; }
    double monotonicSeconds() const { return static_cast<double>(monotonicNanoseconds()) / 1e9; }

    /// The clock in use; the real one unless a test installed another.
    static Clock& current();
    /// Installs `clock` (nullptr restores the real clock).
    static void setCurrent(std::shared_ptr<Clock> clock);
};

class SystemClock : public Clock {
public:
    std::int64_t monotonicNanoseconds() const override;
    QDateTime now() const override;
};

} // namespace forgekit
