#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariant>
#include <functional>
#include <optional>

namespace forgekit {

/// The one client of the desktop portal's settings (`org.freedesktop.portal.Settings` of
/// `org.freedesktop.portal.Desktop`) on one bus: reads a setting without waiting (Read) and follows the
/// portal's SettingChanged signal. Every value comes without the variants that older portals wrap it in.
/// Without a connected bus it reads none and reports no change. Main thread.
class PortalSettings : public QObject {
    Q_OBJECT
public:
    /// The value of a setting; none when there is none to be had.
    using Answer = std::function<void(std::optional<QVariant>)>;

    explicit PortalSettings(const QDBusConnection& bus, QObject* parent = nullptr);
    ~PortalSettings() override;

    /// Asks for `key` of `group` and hands its value to `answer` on the main thread while this client lives:
    /// none when the portal answers with an error or not within `timeoutMs`, or when there is no bus (then
    /// on a later turn of the loop, never within the call).
    void read(const QString& group, const QString& key, int timeoutMs, Answer answer);

signals:
    /// The portal announced `value` as the new value of `key` in `group`.
    void settingChanged(const QString& group, const QString& key, const QVariant& value);

private Q_SLOTS:
    void portalSettingChanged(const QDBusMessage& message);

private:
    QDBusConnection m_bus;
};

} // namespace forgekit
