#include "Forgekit/frame/UserNotifications.h"

#include "Forgekit/Util/Dispatch.h"

#include <QPointer>

namespace forgekit {

using platform::NotificationCenter;

void postUserNotification(const QString& identifier, const QString& title, const QString& body) {
    const auto shared = NotificationCenter::shared();
    if (!shared)
        return;
    NotificationCenter& center = *shared;
    QPointer<NotificationCenter> guard(&center);
    center.getNotificationSettings([guard, identifier, title, body](NotificationCenter::Settings settings) {
        if (!guard)
            return;
        withNotificationAuthorization(settings, *guard, [identifier, title, body](NotificationCenter& c) {
            c.add(identifier, title, body);
        });
    });
}

void withNotificationAuthorization(const NotificationCenter::Settings& settings, NotificationCenter& center,
                                   std::function<void(NotificationCenter&)> action) {
    QPointer<NotificationCenter> guard(&center);
    if (!isMainThread()) {
        runOnMainAsync([settings, guard, action = std::move(action)] {
            if (guard)
                withNotificationAuthorization(settings, *guard, action);
        });
        return;
    }
    if (settings.alertsEnabled) {
        action(center);
        return;
    }
    center.requestAuthorization([guard, action = std::move(action)](bool granted) {
        if (granted && guard)
            action(*guard);
    });
}

void removeDeliveredUserNotifications(const QStringList& identifiers) {
    if (const auto center = NotificationCenter::shared())
        center->removeDelivered(identifiers);
}

} // namespace forgekit
