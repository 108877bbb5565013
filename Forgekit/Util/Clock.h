#pragma once

#include <QDateTime>
#include <cstdint>
#include <memory>

namespace forgekit {

/// A wall-clock instant to the nanosecond. QDateTime keeps milliseconds only, which is too coarse for the run
/// time of a short run. A QDateTime converts to it implicitly (a date is a date, with more precision).
class PreciseDate {
public:
    constexpr PreciseDate() = default;
    PreciseDate(const QDateTime& date) // NOLINT: converts implicitly
        : m_nanoseconds(date.toMSecsSinceEpoch() * 1'000'000) {}

    static constexpr PreciseDate fromNanosecondsSinceEpoch(std::int64_t nanoseconds) {
        PreciseDate date;
        date.m_nanoseconds = nanoseconds;
        return date;
    }

    constexpr std::int64_t nanosecondsSinceEpoch() const { return m_nanoseconds; }
    /// The instant to the millisecond (the sub-millisecond part dropped, towards the past), in local time.
    QDateTime toDateTime() const;
    /// Seconds from this instant to `later`; negative when `later` is earlier.
    constexpr double secondsTo(const PreciseDate& later) const {
        return static_cast<double>(later.m_nanoseconds - m_nanoseconds) / 1e9;
    }
    constexpr PreciseDate addingNanoseconds(std::int64_t nanoseconds) const {
        return fromNanosecondsSinceEpoch(m_nanoseconds + nanoseconds);
    }

    constexpr auto operator<=>(const PreciseDate&) const = default;

private:
    std::int64_t m_nanoseconds = 0;
};

/// The program's source of time. Delays, windows and run times use the monotonic reading; only what is shown
/// as a date uses the wall clock. Tests install a fake through `Clock::setCurrent`.
class Clock {
public:
    virtual ~Clock() = default;
    /// Monotonic time in nanoseconds since an arbitrary start (boot for the real clock).
    virtual std::int64_t monotonicNanoseconds() const = 0;
    /// The wall-clock date.
    virtual QDateTime now() const = 0;
    /// The wall-clock date to the nanosecond, where the clock can tell (else that of `now`).
    virtual PreciseDate preciseNow() const { return now(); }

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
    PreciseDate preciseNow() const override;
};

/// Seconds from `date` to now (positive for a date in the past).
double secondsSince(const QDateTime& date);
/// Seconds from now to `date` (positive for a date in the future).
double secondsUntil(const QDateTime& date);

} // namespace forgekit
