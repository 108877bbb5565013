/*
 * Posts and removes desktop notifications through the shared notification center, when there is
 * one. A post first reads the center's settings, then goes through withNotificationAuthorization,
 * which moves to the main thread when needed and either acts at once or asks for permission first.
 * Each asynchronous step holds a QPointer guard, so if the center is destroyed before a callback
 * runs, the action is dropped.
 */
#include "Forgekit/frame/UserNotifications.h"

#include "Forgekit/Util/Dispatch.h"

#include <QPointer>

namespace forgekit {

using platform::UserNotificationCenter;

void postUserNotification(const QString& identifier, const QString& title, const QString& body) {
    const auto shared = UserNotificationCenter::shared();
    if (!shared)
        return;
    UserNotificationCenter& center = *shared;
    QPointer<UserNotificationCenter> guard(&center);
    center.getNotificationSettings([guard, identifier, title,
                                    body](UserNotificationCenter::Settings settings) {
        if (!guard)
            return;
        withNotificationAuthorization(settings, *guard, [identifier, title, body](UserNotificationCenter& c) {
            c.add(identifier, title, body);
        });
    });
}

void withNotificationAuthorization(const UserNotificationCenter::Settings& settings,
                                   UserNotificationCenter& center,
                                   std::function<void(UserNotificationCenter&)> action) {
    QPointer<UserNotificationCenter> guard(&center);
    // Off the main thread, the same call is queued to run again on the main thread with the same
    // settings, and only if the center still exists then.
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
    // Without alerts, the action waits for the answer and runs only if it is granted and the
    // center still exists; a refusal drops it without a word.
    center.requestAuthorization([guard, action = std::move(action)](bool granted) {
        if (granted && guard)
            action(*guard);
    });
}

void removeDeliveredUserNotifications(const QStringList& identifiers) {
    if (const auto center = UserNotificationCenter::shared())
        center->removeDelivered(identifiers);
}

} // namespace forgekit
