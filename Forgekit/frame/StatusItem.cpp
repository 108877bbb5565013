#include "Forgekit/frame/StatusItem.h"

#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Symbols.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QSystemTrayIcon>

namespace forgekit {

namespace {

// The application's own image of that name (resources, then the icon theme), else a bundled symbol of that
// name in the primary colour of the current appearance, else the application's icon, else a plain
// application symbol: the item always has an image.
QIcon iconNamed(const QString& name) {
    const QString resource = QStringLiteral(":/") + name;
    if (QFile::exists(resource))
        return QIcon(resource);
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    if (Symbols::isBundled(name))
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
        // A symbol drawn in the primary colour is drawn again in the new one.
        QObject::connect(&SystemAppearance::instance(), &SystemAppearance::changed, &m_icon, [this] {
            if (m_imageName)
                m_icon.setIcon(iconNamed(*m_imageName));
        });
    }

    bool hasButton() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
    bool isVisible() const override { return m_visible; }
    void setVisible(bool visible) override {
        m_visible = visible;
        update();
    }
    void setImage(const std::optional<QString>& imageName) override {
        m_imageName = imageName;
        m_icon.setIcon(imageName ? iconNamed(*imageName) : QIcon());
        update();
    }
    QIcon currentIcon() const override { return m_icon.icon(); }
    std::optional<QRect> buttonGeometry() const override {
        const QRect geometry = m_icon.geometry();
        return geometry.isEmpty() ? std::nullopt : std::optional<QRect>(geometry);
    }

private:
    // Qt warns about a tray icon shown without an image; an item without one stays out of the tray.
    void update() { m_icon.setVisible(m_visible && !m_icon.icon().isNull() && hasButton()); }

    QSystemTrayIcon m_icon;
    std::optional<QString> m_imageName;
    bool m_visible = true;
};

} // namespace

std::optional<QRect> StatusItem::anchorGeometry() const {
    if (!hasButton())
        return std::nullopt;
    return buttonGeometry().value_or(QRect(QCursor::pos(), QSize(1, 1)));
}

std::unique_ptr<StatusItem> StatusItem::systemTray() {
    return std::make_unique<SystemTrayStatusItem>();
}

} // namespace forgekit
