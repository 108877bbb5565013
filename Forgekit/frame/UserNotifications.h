#pragma once

#include "platform/UserNotificationCenter.h"

#include <QString>
#include <QStringList>
#include <functional>

// Notifications handed to the desktop's notification server.

namespace forgekit {

/// Shows a notification with the default sound, replacing the one shown earlier under `identifier`. With no
/// notification server nothing is shown and nothing waits.
void postUserNotification(const QString& identifier, const QString& title, const QString& body);

/// Runs `action` with `center` when the settings allow alerts; otherwise asks for permission (on this
/// desktop: that a server can be started) and runs it only when that is granted. Called from another thread,
/// it continues on the main thread.
void withNotificationAuthorization(const platform::UserNotificationCenter::Settings& settings,
                                   platform::UserNotificationCenter& center,
                                   std::function<void(platform::UserNotificationCenter&)> action);

/// Closes the shown notifications of these identifiers; identifiers never shown are ignored.
void removeDeliveredUserNotifications(const QStringList& identifiers);

} // namespace forgekit
