#include "Forgekit/frame/UserNotifications.h"

#include "Forgekit/Util/Dispatch.h"

#include <QPointer>

namespace forgekit {

using platform::DesktopNotifications;

void postUserNotification(const QString& identifier, const QString& title, const QString& body) {
    DesktopNotifications& center = DesktopNotifications::shared();
    QPointer<DesktopNotifications> guard(&center);
    center.getNotificationSettings([guard, identifier, title, body](DesktopNotifications::Settings settings) {
        if (!guard)
            return;
        withNotificationAuthorization(settings, *guard, [identifier, title, body](DesktopNotifications& c) {
            c.add(identifier, title, body);
        });
    });
}

void withNotificationAuthorization(const DesktopNotifications::Settings& settings,
                                   DesktopNotifications& center,
                                   std::function<void(DesktopNotifications&)> action) {
    QPointer<DesktopNotifications> guard(&center);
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
    DesktopNotifications::shared().removeDelivered(identifiers);
}

} // namespace forgekit
