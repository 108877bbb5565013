#pragma once

#include "Forgekit/Util/PortalSettings.h"
#include "platform/MotionSettings.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <optional>

namespace platform {

/// The settings as a Linux desktop keeps them: reduced motion from the desktop portal's settings (the
/// freedesktop "reduced-motion" preference, or GNOME's "enable-animations" where only that is offered),
/// power saving from the power-profiles daemon on the system bus. Both are read asynchronously at start and
/// followed through their change signals; until an answer comes (or without a portal or daemon) they are
/// false.
class DesktopMotionSettings : public MotionSettings {
    Q_OBJECT
public:
    DesktopMotionSettings(const QDBusConnection& sessionBus = QDBusConnection::sessionBus(),
                          const QDBusConnection& systemBus = QDBusConnection::systemBus(),
                          QObject* parent = nullptr);

    bool accessibilityReduceMotion() const override;
    bool lowPowerMode() const override { return m_lowPower; }

    /// Whether a portal value asks to reduce motion: `group` and `key` name the setting; none when the
    /// setting is not one about motion or its value cannot be read.
    static std::optional<bool> reduceMotionFrom(const QString& group, const QString& key,
                                                const QVariant& value);

private Q_SLOTS:
    void powerPropertiesChanged(const QDBusMessage& message);

private:
    void readPortal(const QString& group, const QString& key);
    void portalSettingChanged(const QString& group, const QString& key, const QVariant& value);
    void readPowerProfile(int candidate);
    void takeMotion(const QString& group, bool reduce);
    void takeProfile(const QString& profile);

    forgekit::PortalSettings m_portal;
    QDBusConnection m_system;
    // The freedesktop preference wins over GNOME's where both answer.
    std::optional<bool> m_freedesktopReduce;
    std::optional<bool> m_gnomeReduce;
    bool m_lowPower = false;
};

} // namespace platform
