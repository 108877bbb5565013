#include "platform/linux/DesktopMotionSettings.h"

#include "platform/linux/DBusCall.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <array>

namespace platform {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString freedesktopGroup = QStringLiteral("org.freedesktop.appearance");
const QString freedesktopKey = QStringLiteral("reduced-motion");
const QString gnomeGroup = QStringLiteral("org.gnome.desktop.interface");
const QString gnomeKey = QStringLiteral("enable-animations");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString powerSaverProfile = QStringLiteral("power-saver");
constexpr int callTimeoutMs = 2000;

struct PowerProfilesService {
    const char* service;
    const char* path;
};
// The daemon's current name first, then the one older releases (Debian 12's) use.
constexpr std::array<PowerProfilesService, 2> powerProfilesServices{{
    {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles"},
    {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles"},
}};

QVariant unwrapped(QVariant value) {
    while (value.canConvert<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QByteArray messageSlot(const char* name) {
    return QByteArray::number(QSLOT_CODE) + QMetaObject::normalizedSignature(name);
}

} // namespace

DesktopMotionSettings::DesktopMotionSettings(const QDBusConnection& sessionBus,
                                             const QDBusConnection& systemBus, QObject* parent)
    : MotionSettings(parent)
    , m_session(sessionBus)
    , m_system(systemBus) {
    if (m_session.isConnected()) {
        m_session.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"),
                          this, messageSlot("portalSettingChanged(QDBusMessage)").constData());
        readPortal(freedesktopGroup, freedesktopKey);
        readPortal(gnomeGroup, gnomeKey);
    }
    readPowerProfile(0);
}

bool DesktopMotionSettings::accessibilityReduceMotion() const {
    return m_freedesktopReduce.value_or(m_gnomeReduce.value_or(false));
}

std::optional<bool> DesktopMotionSettings::reduceMotionFrom(const QString& group, const QString& key,
                                                            const QVariant& value) {
    const QVariant plain = unwrapped(value);
    if (group == freedesktopGroup && key == freedesktopKey) {
        bool ok = false;
        const uint preference = plain.toUInt(&ok);
        return ok ? std::optional<bool>(preference == 1) : std::nullopt;
    }
    if (group == gnomeGroup && key == gnomeKey && plain.typeId() == QMetaType::Bool)
        return !plain.toBool();
    return std::nullopt;
}

void DesktopMotionSettings::readPortal(const QString& group, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    callDBusAsync(m_session, call, callTimeoutMs, this, [this, group, key](const QDBusMessage& reply) {
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return;
        if (const std::optional<bool> reduce = reduceMotionFrom(group, key, reply.arguments().first()))
            takeMotion(group, *reduce);
    });
}

void DesktopMotionSettings::portalSettingChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 3)
        return;
    const QString group = arguments.at(0).toString();
    if (const std::optional<bool> reduce =
            reduceMotionFrom(group, arguments.at(1).toString(), arguments.at(2)))
        takeMotion(group, *reduce);
}

void DesktopMotionSettings::takeMotion(const QString& group, bool reduce) {
    (group == freedesktopGroup ? m_freedesktopReduce : m_gnomeReduce) = reduce;
    emit accessibilityDisplayOptionsChanged();
}

void DesktopMotionSettings::readPowerProfile(int candidate) {
    if (candidate >= static_cast<int>(powerProfilesServices.size()))
        return;
    const QString service = QString::fromLatin1(powerProfilesServices[candidate].service);
    const QString path = QString::fromLatin1(powerProfilesServices[candidate].path);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    call << service << QStringLiteral("ActiveProfile");
    callDBusAsync(
        m_system, call, callTimeoutMs, this, [this, candidate, service, path](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                readPowerProfile(candidate + 1);
                return;
            }
            m_system.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                             messageSlot("powerPropertiesChanged(QDBusMessage)").constData());
            takeProfile(unwrapped(reply.arguments().first()).toString());
        });
}

void DesktopMotionSettings::powerPropertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    if (arguments.size() < 2)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto found = changed.constFind(QStringLiteral("ActiveProfile"));
    if (found != changed.constEnd())
        takeProfile(unwrapped(*found).toString());
}

void DesktopMotionSettings::takeProfile(const QString& profile) {
    m_lowPower = profile == powerSaverProfile;
    emit powerStateChanged();
}

} // namespace platform
