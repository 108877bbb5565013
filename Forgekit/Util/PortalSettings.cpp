/*
 * Wraps the desktop portal's Settings interface on one D-Bus connection. The constructor
 * subscribes to SettingChanged and the destructor unsubscribes, both only when the bus is
 * connected. read sends an asynchronous Read call with a timeout and turns any reply that is not a
 * method return, or that has no arguments, into no value. Incoming signals pass through
 * portalSettingChanged, which re-emits them as settingChanged with the value unwrapped by
 * plainDBusValue.
 */
#include "Forgekit/Util/PortalSettings.h"

#include "Forgekit/Util/DBusCall.h"

namespace forgekit {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString settingChangedSignal = QStringLiteral("SettingChanged");
// The slot takes the whole message and checks the arguments itself, so that a portal sending other types is
// ignored.
constexpr const char* settingChangedSlot = "portalSettingChanged(QDBusMessage)";

} // namespace

PortalSettings::PortalSettings(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus) {
    if (m_bus.isConnected())
        m_bus.connect(portalService, portalPath, settingsInterface, settingChangedSignal, this,
                      dbusSlot(settingChangedSlot).constData());
}

PortalSettings::~PortalSettings() {
    // The disconnect names the same service, path, interface, signal and slot as the connect in
    // the constructor, since only a matching call removes that subscription.
    if (m_bus.isConnected())
        m_bus.disconnect(portalService, portalPath, settingsInterface, settingChangedSignal, this,
                         dbusSlot(settingChangedSlot).constData());
}

void PortalSettings::read(const QString& group, const QString& key, int timeoutMs, Answer answer) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // The callback owns its own copy of `answer`, so the caller's function object need not outlive
    // the call.
    callDBusAsync(m_bus, call, timeoutMs, this, [answer = std::move(answer)](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            answer(std::nullopt);
        else
            answer(plainDBusValue(reply.arguments().first()));
    });
}

void PortalSettings::portalSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // SettingChanged carries group, key and value; a message with any other argument count is
    // dropped without a signal.
    if (arguments.size() != 3)
        return;
    emit settingChanged(arguments[0].toString(), arguments[1].toString(), plainDBusValue(arguments[2]));
}

} // namespace forgekit
