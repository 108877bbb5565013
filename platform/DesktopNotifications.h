#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

/// The desktop's notification server (org.freedesktop.Notifications on the session bus), as a notification
/// centre: notifications are known by the caller's identifiers, and posting one again replaces the one the
/// server still shows. Every call is asynchronous and answers on the main thread; nothing waits for the
/// server. Without a server nothing is delivered and the log says so once. Main thread.
class DesktopNotifications : public QObject {
    Q_OBJECT
public:
    /// What the server allows: alerts are enabled while a server runs.
    struct Settings {
        bool alertsEnabled = false;
    };

    static const QString serviceName;
    static const QString objectPath;
    static const QString interfaceName;

    explicit DesktopNotifications(const QDBusConnection& bus = QDBusConnection::sessionBus(),
                                  QObject* parent = nullptr);
    ~DesktopNotifications() override;

    /// The centre on the session bus, made on first use.
    static DesktopNotifications& shared();
    /// Installs `center` for `shared` (nullptr makes a new session-bus one on next use).
    static void setShared(std::shared_ptr<DesktopNotifications> center);

    /// Answers whether a server runs now.
    void getNotificationSettings(std::function<void(Settings)> answer);
    /// Asks the bus to start the server where one can be started; grants when a server answers then.
    void requestAuthorization(std::function<void(bool granted)> answer);
    /// Shows a notification with the default sound, replacing the one shown under `identifier`.
    void add(const QString& identifier, const QString& title, const QString& body);
    /// Closes the notifications shown under these identifiers; unknown ones are ignored.
    void removeDelivered(const QStringList& identifiers);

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
