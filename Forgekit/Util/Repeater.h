#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace forgekit {

namespace detail {
struct RepeaterState;
} // namespace detail

/// Runs an action every so many seconds on a thread's event loop, until a tick limit or a time-out ends it,
/// or until it is stopped or destroyed. The first tick comes one interval after construction; ticks keep to
/// their schedule, and ticks missed while the loop was busy are skipped, not run late in a burst.
///
/// Ticks, the action and the finish callback run on the thread of `runLoop` (the constructing thread when
/// none is given); `stop()` belongs on that thread too. On the main thread the timing goes through Clock and
/// MainScheduler, so tests can drive it with a fake clock.
class Repeater {
public:
    struct Parameters {
        /// The interval; intervals below 0.1 ms (and not-a-number) count as 0.1 ms.
        double seconds = 1;
        /// How many times the action runs; 0 or less means no limit. The tick that runs the action for the
        /// last time also finishes the repeater.
        std::int64_t times = 0;
        /// A label; without one, "every <seconds> seconds for <times> times".
        std::optional<QString> name{};
        /// Seconds from construction after which the next tick finishes the repeater instead of acting.
        std::optional<double> timeout{};
        /// Allowed lateness of ticks in seconds; above 0, loops other than the main one use a coarse timer.
        std::optional<double> tolerance{};
        QObject* runLoop = nullptr;
        /// Called when the tick limit or the time-out ends the repeater (not when it is stopped by hand).
        std::function<void()> onFinish{};
        /// Called when the repeater is destroyed.
        std::function<void()> onCancel{};
        std::function<void()> action{};
    };

    explicit Repeater(Parameters parameters);
    ~Repeater();
    Repeater(const Repeater&) = delete;
    Repeater& operator=(const Repeater&) = delete;

    /// Ends the ticks for good; a stopped repeater is not restarted.
    void stop();

    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    bool isStopped() const;
    void setOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

private:
    std::shared_ptr<detail::RepeaterState> m_state;
    std::unique_ptr<QObject> m_ownLoopContext;
    std::function<void()> m_onCancel;
    QString m_name;
};

} // namespace forgekit
