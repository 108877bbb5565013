#pragma once

#include "Forgekit/Util/Observable.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/WorkItem.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace forgekit {

/// The date that stands for "never": 4001-01-01 00:00:00 UTC.
QDateTime distantFuture();

/// The milliseconds of an expiry given in seconds, rounded to the nearest whole number with halves away from
/// zero (2.5 -> 2500, 0.0125 -> 13, 0.0004 -> 0). Seconds must be finite and 0 or more: a negative or NaN
/// value is taken as 0 and +infinity or a value beyond the 64-bit range saturates, so a caller's mistake
/// gives an immediate or a never-ending expiry rather than undefined behaviour.
std::int64_t expiryMilliseconds(double seconds);

/// What both expiring values share: the pending fall-back (`task`) and its due date (`expiresAt`).
/// Every operation is meant for the main thread, where the fall-back also runs; `expireNow` alone may be
/// called from another thread and then waits for the main thread.
class ExpiringValueBase {
public:
    ExpiringValueBase(const ExpiringValueBase&) = delete;
    ExpiringValueBase& operator=(const ExpiringValueBase&) = delete;

    /// When the pending fall-back is due; `distantFuture()` when none was scheduled or the last setting had
    /// no expiry.
    const QDateTime& expiresAt() const { return m_expiresAt; }
    /// The pending fall-back as returned by `runOnMainAfterMs`. It stays held after running at its deadline.
    const WorkItemPtr& task() const { return m_task; }
    /// True while a fall-back is held and not cancelled, also once it has run at its deadline.
    bool hasPendingExpiry() const { return m_task && !m_task->isCancelled(); }

    /// Runs the held fall-back at once (when there is one that is not cancelled), then drops it.
    void expireNow();

protected:
    ExpiringValueBase();
    ~ExpiringValueBase();

    /// Stores `item` as the pending fall-back and cancels the one it replaces.
    void replaceTask(WorkItemPtr item);
    /// Drops the pending fall-back: nothing is scheduled any more and `expiresAt` is the distant future.
    void clearExpiry();
    /// Schedules `fallBack` on the main thread after `seconds`, replacing the pending one.
    void scheduleFallBack(double seconds, std::function<void()> fallBack);
    /// " (expires at <date>)" while a fall-back is pending, else empty.
    QString expirySuffix() const;

    /// Wraps `action` so that it keeps `self` alive until its first run (an object with a fall-back pending
    /// must not vanish before it falls back) and refers to it weakly afterwards. The held work item stays
    /// runnable by `expireNow` without keeping its owner alive forever through the owner's own `task`.
    template <class Self, class Action>
    static std::function<void()> holdingUntilFirstRun(const std::shared_ptr<Self>& self, Action action) {
        return [strong = self, weak = std::weak_ptr<Self>(self), action = std::move(action)]() mutable {
            std::shared_ptr<Self> target = strong ? std::exchange(strong, nullptr) : weak.lock();
            if (target)
                action(*target);
        };
    }

private:
    void expireNowOnMain();

    QDateTime m_expiresAt;
    WorkItemPtr m_task;
};

/// A Boolean that takes the opposite of the value it was given once its time is up. Observers hear of every
/// assignment, the automatic fall-back included. Always owned through `std::shared_ptr` (see `make`).
class ExpiringBool : public ExpiringValueBase, public std::enable_shared_from_this<ExpiringBool> {
    struct Private {
        explicit Private() = default;
    };

public:
    static std::shared_ptr<ExpiringBool> make(bool value = false) {
        return std::make_shared<ExpiringBool>(Private{}, value);
    }
    ExpiringBool(Private, bool value);

    bool value() const { return m_value.get(); }
    /// Assigns the value alone: a pending fall-back still runs at its deadline.
    void setValue(bool value) { m_value.set(value); }
    /// Calls `slot` with each new value after an assignment.
    [[nodiscard]] Subscription observe(Signal<bool>::Slot slot) const {
        return m_value.observe(std::move(slot));
    }
    /// Calls `slot` with the old value before an assignment.
    [[nodiscard]] Subscription observeWillChange(Signal<bool>::Slot slot) const {
        return m_value.observeWillChange(std::move(slot));
    }
    /// The values after each assignment, for composing with the rate-limiting helpers.
    const Signal<bool>& changed() const { return m_value.changed(); }

    /// Sets `value`; with `seconds`, the opposite of `value` is set once they have passed, replacing any
    /// pending fall-back; without, any pending fall-back is dropped.
    void set(bool value, std::optional<double> seconds = std::nullopt);
    void setTrue(double seconds) { set(true, seconds); }
    void setFalse(double seconds) { set(false, seconds); }
    /// Flips the value and, after `seconds`, flips whatever value it holds then.
    void toggle(double seconds);

    /// "true" or "false", followed by " (expires at <date>)" while a fall-back is pending.
    QString description() const;

private:
    Observable<bool> m_value;
};

/// An optional value that becomes empty once its time is up. Observers hear of every assignment, the
/// automatic fall-back included. Always owned through `std::shared_ptr` (see `make`).
template <class T>
class ExpiringOptional : public ExpiringValueBase, public std::enable_shared_from_this<ExpiringOptional<T>> {
    struct Private {
        explicit Private() = default;
    };

public:
    using Value = std::optional<T>;

    static std::shared_ptr<ExpiringOptional> make() { return std::make_shared<ExpiringOptional>(Private{}); }
    explicit ExpiringOptional(Private) {}

    const Value& value() const { return m_value.get(); }
    /// Assigns the value alone: a pending fall-back still runs at its deadline.
    void setValue(Value value) { m_value.set(std::move(value)); }
    [[nodiscard]] Subscription observe(typename Signal<Value>::Slot slot) const {
        return m_value.observe(std::move(slot));
    }
    [[nodiscard]] Subscription observeWillChange(typename Signal<Value>::Slot slot) const {
        return m_value.observeWillChange(std::move(slot));
    }
    const Signal<Value>& changed() const { return m_value.changed(); }

    /// Stores `item` as the pending fall-back (none included) and cancels the one it replaces.
    void setTask(WorkItemPtr item) { replaceTask(std::move(item)); }

    /// Sets `value`; with `seconds`, it expires after them (see `expireAfter`); without, any pending
    /// fall-back is dropped.
    void set(Value value, std::optional<double> seconds = std::nullopt) {
        m_value.set(std::move(value));
        if (seconds)
            expireAfter(*seconds);
        else
            clearExpiry();
    }

    /// Empties the value after `seconds`, replacing any pending fall-back. Does nothing while the value is
    /// empty (the pending fall-back and `expiresAt` stay as they were).
    void expireAfter(double seconds) {
        if (!m_value.get())
            return;
        scheduleFallBack(seconds, holdingUntilFirstRun(this->shared_from_this(), [](ExpiringOptional& self) {
                             self.m_value.set(Value());
                         }));
    }

    /// Without a value, stores `value` for one second; with one, keeps it and moves its expiry to one second
    /// from now. An empty `value` changes nothing.
    void setOrExtend(Value value) {
        if (!value)
            return;
        if (!m_value.get())
            set(std::move(value), 1.0);
        else
            expireAfter(1.0);
    }

    /// "nil" or the value's text, followed by " (expires at <date>)" while a fall-back is pending.
    QString description() const { return describe(m_value.get()) + expirySuffix(); }

private:
    Observable<Value> m_value;
};

} // namespace forgekit
