#pragma once

#include "Forgekit/Util/Observable.h"

#include <QString>
#include <QVariantMap>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace forgekit {

/// A notification as posted: its name and what the poster attached.
struct Notification {
    QString name;
    QVariantMap userInfo;
};

/// Notifications by name within the process. Posting calls the name's observers synchronously on the
/// posting thread, in the order they were added; an observer may add or drop observers while it runs.
class NotificationCenter {
public:
    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    /// The process-wide centre.
    static NotificationCenter& defaultCenter();

    /// Calls `observer` for every later post of `name`, until the subscription ends.
    [[nodiscard]] Subscription observe(const QString& name,
                                       std::function<void(const Notification&)> observer) const;
    void post(const QString& name, const QVariantMap& userInfo = {}) const;

private:
    std::shared_ptr<Signal<Notification>> signalFor(const QString& name) const;

    mutable std::mutex m_mutex;
    mutable std::map<QString, std::shared_ptr<Signal<Notification>>> m_signals;
};

} // namespace forgekit
