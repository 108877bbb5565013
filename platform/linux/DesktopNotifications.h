#pragma once

#include "platform/UserNotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

/// The desktop's notification server (org.freedesktop.Notifications on the session bus) as the notification
/// centre: posting under an identifier again replaces the notification the server still shows. Nothing waits
/// for the server. Without a server nothing is delivered and the log says so once. Alerts are enabled while
/// a server runs. Main thread.
class DesktopNotifications : public UserNotificationCenter {
    Q_OBJECT
public:
    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    explicit DesktopNotifications(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    /// Answers whether a server runs now.
    void getNotificationSettings(std::function<void(Settings)> answer) override;
    /// Asks the bus to start the server where one can be started; grants when a server answers then.
    void requestAuthorization(std::function<void(bool granted)> answer) override;
    void add(const QString& identifier, const QString& title, const QString& body) override;
    void removeDelivered(const QStringList& identifiers) override;

    /// The server's numbers of the notifications it shows, by identifier.
    const QHash<QString, uint>& delivered() const { return m_delivered; }

    /// The text the server gets for `body`: escaped when the server reads markup, as it is otherwise.
    static QString bodyText(const QString& body, bool serverReadsMarkup);

private Q_SLOTS:
    void notificationClosed(uint id, uint reason);

private:
    void withCapabilities(std::function<void(bool reachable)> then);
    void notify(const QString& identifier, const QString& title, const QString& body);
    void reportNoServer(const QString& detail);

    /// A post waiting for the server's answer to an earlier post under the same identifier.
    struct PendingPost {
        QString title;
        QString body;
    };

    QDBusConnection m_bus;
    QHash<QString, uint> m_delivered;
    // One post per identifier is in flight at a time, so that the next one can replace it by its number.
    QSet<QString> m_inFlight;
    QHash<QString, PendingPost> m_next;
    QSet<QString> m_removeOnArrival;
    std::optional<QStringList> m_capabilities;
    bool m_reportedNoServer = false;
};

} // namespace platform
