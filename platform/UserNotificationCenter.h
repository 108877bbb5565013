#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

namespace platform {

/// The desktop's notification centre: notifications are known by the caller's identifiers, and posting one
/// again replaces the one still shown. Every call is asynchronous and answers on the main thread. Main
/// thread.
class UserNotificationCenter : public QObject {
    Q_OBJECT
public:
    /// What the desktop allows.
    struct Settings {
        bool alertsEnabled = false;
    };

    using QObject::QObject;

    /// Answers whether notifications can be shown now.
    virtual void getNotificationSettings(std::function<void(Settings)> answer) = 0;
    /// Asks the desktop to allow notifications; answers whether it does.
    virtual void requestAuthorization(std::function<void(bool granted)> answer) = 0;
    /// Shows a notification with the default sound, replacing the one shown under `identifier`.
    virtual void add(const QString& identifier, const QString& title, const QString& body) = 0;
    /// Closes the notifications shown under these identifiers; unknown ones are ignored.
    virtual void removeDelivered(const QStringList& identifiers) = 0;

    /// The centre installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<UserNotificationCenter> shared();
    /// Installs `center` (nullptr: none).
    static void setShared(std::shared_ptr<UserNotificationCenter> center);
};

} // namespace platform
