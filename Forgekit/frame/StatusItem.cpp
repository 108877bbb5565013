#include "Forgekit/frame/StatusItem.h"

#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Symbols.h"

#include <QApplication>
#include <QFile>
#include <QSystemTrayIcon>

namespace forgekit {

namespace {

// The application's own image of that name (resources, then the icon theme), else a bundled symbol of that
// name, else the application's icon, else a plain application symbol: the item always has an image.
QIcon iconNamed(const QString& name) {
    const QString resource = QStringLiteral(":/") + name;
    if (QFile::exists(resource))
        return QIcon(resource);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    if (Symbols::has(name))
        return Symbols::icon(name, Color::primary().resolved());
    if (!QApplication::windowIcon().isNull())
        return QApplication::windowIcon();
    return Symbols::icon(QStringLiteral("app.dashed"), Color::primary().resolved());
}

class SystemTrayStatusItem : public StatusItem {
public:
    SystemTrayStatusItem() {
        QObject::connect(&m_icon, &QSystemTrayIcon::activated,
                         [this](QSystemTrayIcon::ActivationReason reason) {
                             if (reason == QSystemTrayIcon::Trigger)
                                 m_clicked.send();
                         });
    }

    bool hasButton() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool isVisible() const override { return m_visible; }
    void setVisible(bool visible) override {
        m_visible = visible;
        update();
    }
    void setImage(const std::optional<QString>& imageName) override {
        m_icon.setIcon(imageName ? iconNamed(*imageName) : QIcon());
        update();
    }
    std::optional<QRect> buttonGeometry() const override {
        const QRect geometry = m_icon.geometry();
        return geometry.isEmpty() ? std::nullopt : std::optional<QRect>(geometry);
    }

private:
    // Qt warns about a tray icon shown without an image; an item without one stays out of the tray.
    void update() { m_icon.setVisible(m_visible && !m_icon.icon().isNull() && hasButton()); }

    QSystemTrayIcon m_icon;
    bool m_visible = true;
};

} // namespace

std::unique_ptr<StatusItem> StatusItem::systemTray() {
    return std::make_unique<SystemTrayStatusItem>();
}

} // namespace forgekit
