/*
 * Keeps two desktop preferences current over D-Bus: reduced motion from portal settings on the
 * session bus, and the active power profile from the power-profiles daemon on the system bus. The
 * constructor subscribes to portal changes, then starts asynchronous reads of both motion keys and
 * of the profile. Read answers and later change notifications all pass through reduceMotionFrom or
 * takeProfile, which store the value and emit the matching change signal. The profile read tries
 * each daemon name in turn and moves on only when a call fails or returns no value.
 */
#include "platform/linux/DesktopMotionSettings.h"

#include "Forgekit/Util/DBusCall.h"

#include <QDBusArgument>
#include <QDBusMetaType>
#include <array>

namespace platform {

namespace {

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

} // namespace

DesktopMotionSettings::DesktopMotionSettings(const QDBusConnection& sessionBus,
                                             const QDBusConnection& systemBus, QObject* parent)
    : MotionSettings(parent)
    , m_portal(sessionBus)
    , m_system(systemBus) {
    // Connected before any read starts, so a change sent while a read is pending still arrives.
    connect(&m_portal, &forgekit::PortalSettings::settingChanged, this,
            &DesktopMotionSettings::portalSettingChanged);
    // Without a session bus both motion values stay unset, and accessibilityReduceMotion gives
    // false.
    if (sessionBus.isConnected()) {
        readPortal(freedesktopGroup, freedesktopKey);
        readPortal(gnomeGroup, gnomeKey);
    }
    readPowerProfile(0);
}

bool DesktopMotionSettings::accessibilityReduceMotion() const {
    // An answered freedesktop value wins even when false: freedesktop false and GNOME true give
    // false.
    return m_freedesktopReduce.value_or(m_gnomeReduce.value_or(false));
}

std::optional<bool> DesktopMotionSettings::reduceMotionFrom(const QString& group, const QString& key,
                                                            const QVariant& value) {
    const QVariant plain = forgekit::plainDBusValue(value);
    if (group == freedesktopGroup && key == freedesktopKey) {
        bool ok = false;
        // The preference is a number, and only 1 means reduce, so 0 or 2 give false. A value that
        // is not an unsigned integer gives none.
        const uint preference = plain.toUInt(&ok);
        return ok ? std::optional<bool>(preference == 1) : std::nullopt;
    }
    // GNOME's key enables animation, so its meaning is inverted: enable-animations false gives
    // reduce true.
    if (group == gnomeGroup && key == gnomeKey && plain.typeId() == QMetaType::Bool)
        return !plain.toBool();
    return std::nullopt;
}

void DesktopMotionSettings::readPortal(const QString& group, const QString& key) {
    // The group and key are captured by value because the callback runs after this call returns. A
    // missing answer leaves the stored value unset.
    m_portal.read(group, key, callTimeoutMs, [this, group, key](const std::optional<QVariant>& value) {
        if (!value)
            return;
        if (const std::optional<bool> reduce = reduceMotionFrom(group, key, *value))
            takeMotion(group, *reduce);
    });
}

void DesktopMotionSettings::portalSettingChanged(const QString& group, const QString& key,
                                                 const QVariant& value) {
    if (const std::optional<bool> reduce = reduceMotionFrom(group, key, value))
        takeMotion(group, *reduce);
}

void DesktopMotionSettings::takeMotion(const QString& group, bool reduce) {
    (group == freedesktopGroup ? m_freedesktopReduce : m_gnomeReduce) = reduce;
    emit accessibilityDisplayOptionsChanged();
}

void DesktopMotionSettings::readPowerProfile(int candidate) {
    // Once past the last name, no daemon is followed and m_lowPower keeps its value.
    if (candidate >= static_cast<int>(powerProfilesServices.size()))
        return;
    const QString service = QString::fromLatin1(powerProfilesServices[candidate].service);
    const QString path = QString::fromLatin1(powerProfilesServices[candidate].path);
    QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, propertiesInterface, QStringLiteral("Get"));
    // Properties.Get takes an interface name and a property name; the service name also serves as
    // the interface name.
    call << service << QStringLiteral("ActiveProfile");
    forgekit::callDBusAsync(
        m_system, call, callTimeoutMs, this, [this, candidate, service, path](const QDBusMessage& reply) {
            if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
                readPowerProfile(candidate + 1);
                return;
            }
            // Only the daemon that answered is followed for later profile changes.
            m_system.connect(service, path, propertiesInterface, QStringLiteral("PropertiesChanged"), this,
                             forgekit::dbusSlot("powerPropertiesChanged(QDBusMessage)").constData());
            takeProfile(forgekit::plainDBusValue(reply.arguments().first()).toString());
        });
}

void DesktopMotionSettings::powerPropertiesChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // PropertiesChanged carries the interface name first and the map of changed properties second.
    if (arguments.size() < 2)
        return;
    const QVariantMap changed = qdbus_cast<QVariantMap>(arguments.at(1));
    const auto found = changed.constFind(QStringLiteral("ActiveProfile"));
    if (found != changed.constEnd())
        takeProfile(forgekit::plainDBusValue(*found).toString());
}

void DesktopMotionSettings::takeProfile(const QString& profile) {
    // Only "power-saver" counts as low power; any other profile name gives false.
    m_lowPower = profile == powerSaverProfile;
    emit powerStateChanged();
}

} // namespace platform
