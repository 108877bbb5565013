/*
 * Keeps one lazily made signal per notification name, shared between observers and posters. Both
 * observe and post go through signalFor, which holds the lock only while finding or creating the
 * signal, so observers run outside it and may observe or post in turn.
 */
#include "Forgekit/Util/NotificationCenter.h"

#include "Forgekit/Util/Shared.h"

namespace forgekit {

NotificationCenter& NotificationCenter::defaultCenter() {
    static const Shared<NotificationCenter> owner([] { return std::make_shared<NotificationCenter>(); });
    return owner.get();
}

std::shared_ptr<Signal<Notification>> NotificationCenter::signalFor(const QString& name) const {
    std::lock_guard lock(m_mutex);
    auto& signal = m_signals[name];
    if (!signal)
        signal = std::make_shared<Signal<Notification>>();
    return signal;
}

Subscription NotificationCenter::observe(const QString& name,
                                         std::function<void(const Notification&)> observer) const {
    // The subscription keeps the name's signal alive, so that it can always disconnect from it.
    auto signal = signalFor(name);
    // Held through a shared_ptr because Subscription is move-only and the std::function below
    // needs a copyable lambda.
    auto connection = std::make_shared<Subscription>(signal->connect(std::move(observer)));
    return Subscription([connection] { connection->cancel(); }, signal);
}

void NotificationCenter::post(const QString& name, const QVariantMap& userInfo) const {
    signalFor(name)->send(Notification{name, userInfo});
}

} // namespace forgekit
