/*
 * Posts, replaces and withdraws desktop notifications through the freedesktop notification server
 * on a D-Bus connection, with every call asynchronous and bounded by a timeout. A post first
 * learns the server's capabilities once (add, then withCapabilities, then notify), then sends
 * Notify with the number the server gave the last post under the same identifier, so the server
 * replaces that notification. Per identifier, m_inFlight, m_next and m_removeOnArrival keep one
 * Notify outstanding at a time: a later post or a removal asked for meanwhile waits for that
 * reply. m_delivered maps identifiers to server numbers and loses entries on removal or when
 * NotificationClosed names them.
 */
#include "platform/linux/DesktopNotifications.h"

#include "Forgekit/Util/DBusCall.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QPointer>
#include <QVariantMap>

namespace platform {

using forgekit::callDBusAsync;

const QString DesktopNotifications::serviceName = QStringLiteral("org.freedesktop.Notifications");
const QString DesktopNotifications::objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString DesktopNotifications::interfaceName = QStringLiteral("org.freedesktop.Notifications");

namespace {

// A server that does not answer within this time is taken as absent; nothing waits for it meanwhile.
constexpr int callTimeoutMs = 5000;
// The sound of the freedesktop sound theme for a new message.
const QString defaultSoundName = QStringLiteral("message-new-instant");

} // namespace

DesktopNotifications::DesktopNotifications(const QDBusConnection& bus, QObject* parent)
    : UserNotificationCenter(parent)
    , m_bus(bus) {
    if (m_bus.isConnected()) {
        // The empty service name matches the signal from whichever bus name owns the server;
        // without a connection nothing is subscribed and notificationClosed never runs.
        m_bus.connect(QString(), objectPath, interfaceName, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }
}

DesktopNotifications::~DesktopNotifications() = default;

QString DesktopNotifications::bodyText(const QString& body, bool serverReadsMarkup) {
    // Escaping keeps a body such as "a<b" from being read as markup by a server that advertises
    // body-markup: it becomes "a&lt;b".
    return serverReadsMarkup ? body.toHtmlEscaped() : body;
}

void DesktopNotifications::reportNoServer(const QString& detail) {
    // The flag is never cleared, so the log line appears once per object even when the server
    // comes and goes.
    if (m_reportedNoServer)
        return;
    m_reportedNoServer = true;
    forgekit::AppLogger::info(QStringLiteral("No notification server answers on the session bus; "
                                             "notifications are not shown"),
                              detail);
}

void DesktopNotifications::getNotificationSettings(std::function<void(Settings)> answer) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"));
    // The bus daemon is asked whether the name has an owner, so this query does not call the
    // server itself; an error, a timeout or an empty reply counts as not running.
    call << serviceName;
    callDBusAsync(m_bus, call, callTimeoutMs, this, [answer = std::move(answer)](const QDBusMessage& reply) {
        const bool running = reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
                             reply.arguments().first().toBool();
        answer(Settings{running});
    });
}

void DesktopNotifications::requestAuthorization(std::function<void(bool granted)> answer) {
    withCapabilities(std::move(answer));
}

void DesktopNotifications::withCapabilities(std::function<void(bool reachable)> then) {
    // Capabilities are cached after the first answer, so later posts skip the round trip; notify
    // resets the cache when a Notify fails.
    if (m_capabilities) {
        then(true);
        return;
    }
    // Calling the server starts it where the bus knows how to.
    const QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                             QStringLiteral("GetCapabilities"));
    callDBusAsync(m_bus, call, callTimeoutMs, this,
                  [this, then = std::move(then)](const QDBusMessage& reply) {
                      // An error or timeout leaves m_capabilities empty, so the next call asks the
                      // server again.
                      if (reply.type() != QDBusMessage::ReplyMessage) {
                          reportNoServer(reply.errorMessage());
                          then(false);
                          return;
                      }
                      // An empty reply still counts as reachable, with no capabilities, so bodies
                      // are then sent unescaped.
                      m_capabilities = reply.arguments().isEmpty() ? QStringList()
                                                                   : reply.arguments().first().toStringList();
                      then(true);
                  });
}

void DesktopNotifications::add(const QString& identifier, const QString& title, const QString& body) {
    withCapabilities([this, identifier, title, body](bool reachable) {
        if (reachable)
            notify(identifier, title, body);
    });
}

void DesktopNotifications::notify(const QString& identifier, const QString& title, const QString& body) {
    // While a Notify for this identifier awaits its reply, the new post replaces any earlier
    // waiting one (the latest title and body win) and cancels a removal asked for meanwhile.
    if (m_inFlight.contains(identifier)) {
        m_next.insert(identifier, PendingPost{title, body});
        m_removeOnArrival.remove(identifier);
        return;
    }
    m_inFlight.insert(identifier);

    QVariantMap hints{{QStringLiteral("sound-name"), defaultSoundName}};
    const QString desktopEntry = QGuiApplication::desktopFileName();
    if (!desktopEntry.isEmpty())
        hints.insert(QStringLiteral("desktop-entry"), desktopEntry);
    const bool readsMarkup = m_capabilities && m_capabilities->contains(QStringLiteral("body-markup"));

    QDBusMessage call =
        QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName, QStringLiteral("Notify"));
    // Replaces id 0 asks for a new notification, a stored number replaces the one shown; -1 leaves
    // the expiry to the server.
    call << QCoreApplication::applicationName() << m_delivered.value(identifier, 0u) << QString() << title
         << bodyText(body, readsMarkup) << QStringList() << hints << -1;
    callDBusAsync(m_bus, call, callTimeoutMs, this, [this, identifier](const QDBusMessage& reply) {
        m_inFlight.remove(identifier);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            m_delivered.insert(identifier, reply.arguments().first().toUInt());
        } else {
            // The server went away; the next post starts afresh.
            m_capabilities.reset();
            reportNoServer(reply.errorMessage());
        }
        // The two queues exclude each other: a later post cancels a removal and a removal drops a
        // waiting post, so at most one of the next two steps acts. The removal is done only now
        // because the number it needs has just arrived.
        if (m_removeOnArrival.remove(identifier))
            removeDelivered({identifier});
        if (m_next.contains(identifier)) {
            const PendingPost post = m_next.take(identifier);
            // Sent only now, the waiting post carries the number just stored and replaces the
            // notification instead of adding a second one.
            notify(identifier, post.title, post.body);
        }
    });
}

void DesktopNotifications::removeDelivered(const QStringList& identifiers) {
    for (const QString& identifier : identifiers) {
        m_next.remove(identifier);
        // A post still in flight has no number yet; the removal is remembered and carried out when
        // its reply arrives.
        if (m_inFlight.contains(identifier))
            m_removeOnArrival.insert(identifier);
        const auto found = m_delivered.constFind(identifier);
        if (found == m_delivered.constEnd())
            continue;
        QDBusMessage call = QDBusMessage::createMethodCall(serviceName, objectPath, interfaceName,
                                                           QStringLiteral("CloseNotification"));
        call << *found;
        // The entry is erased before the call and the reply is ignored, so a failed close is not
        // retried.
        m_delivered.erase(found);
        callDBusAsync(m_bus, call, callTimeoutMs, this, [](const QDBusMessage&) {});
    }
}

void DesktopNotifications::notificationClosed(uint id, uint) {
    // Every identifier mapped to the closed number is dropped, so the next post under it creates a
    // new notification; the reason is not used.
    for (auto it = m_delivered.begin(); it != m_delivered.end();) {
        if (it.value() == id)
            it = m_delivered.erase(it);
        else
            ++it;
    }
}

} // namespace platform
