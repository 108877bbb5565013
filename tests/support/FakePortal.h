#pragma once

// The settings of a desktop portal (org.freedesktop.portal.Settings of org.freedesktop.portal.Desktop) for a
// test, on its private bus: Read answers the values set here (wrapped twice, as older portals answer; an
// empty text for a setting it does not have), and `announce` sends SettingChanged.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <atomic>
#include <gtest/gtest.h>

namespace testsupport {

class FakePortal : public QDBusVirtualObject {
public:
    static inline const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString interface = QStringLiteral("org.freedesktop.portal.Settings");

    explicit FakePortal(const QDBusConnection& bus)
        : m_bus(bus) {
        m_bus.registerVirtualObject(path, this);
        m_bus.registerService(service);
    }
    ~FakePortal() override {
        m_bus.unregisterService(service);
        m_bus.unregisterObject(path);
    }

    /// The value of each setting, by group and key. Set before the portal is asked.
    QMap<QPair<QString, QString>, QVariant> values;
    /// How many times Read was called.
    std::atomic<int> reads{0};

    void announce(const QString& group, const QString& key, const QVariant& value) {
        QDBusMessage signal = QDBusMessage::createSignal(path, interface, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        ASSERT_TRUE(m_bus.send(signal));
    }

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QVariantList arguments = message.arguments();
        if (message.interface() != interface || message.member() != QStringLiteral("Read") ||
            arguments.size() != 2)
            return false;
        ++reads;
        const QVariant value = values.value({arguments[0].toString(), arguments[1].toString()}, QString());
        return connection.send(
            message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(value))))));
    }

private:
    QDBusConnection m_bus;
};

} // namespace testsupport
