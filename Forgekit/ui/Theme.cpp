#include "Forgekit/ui/Theme.h"

#include "Forgekit/ui/Color.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QTabBar>
#include <QWidget>

namespace forgekit {

namespace {

const char* const preferredAppearanceProperty = "forgekitPreferredAppearance";

void repaintAll() {
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

// Keeps the application's palette and style in step with the system appearance. The desktop's palette is
// remembered before the dark one replaces it, so that the appearance service keeps judging the desktop's.
class ThemeController : public QObject {
public:
    ThemeController() {
        auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
        m_lightStyleName = app->style()->name();
        m_desktopPalette = QApplication::palette();
        SystemAppearance& appearance = SystemAppearance::instance();
        appearance.setFallbackPalette(m_desktopPalette);
        QObject::connect(&appearance, &SystemAppearance::changed, this, [this] { apply(); });
        app->installEventFilter(this);
        apply();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_applying && watched == QCoreApplication::instance() &&
            event->type() == QEvent::ApplicationPaletteChange) {
            // Someone else (the platform theme) set a palette: it is the desktop's from now on.
            m_desktopPalette = QApplication::palette();
            SystemAppearance::instance().setFallbackPalette(m_desktopPalette);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void apply() {
        m_applying = true;
        const bool dark = SystemAppearance::instance().isDark();
        const QString baseName = dark ? QStringLiteral("Fusion") : m_lightStyleName;
        if (!m_styled || m_styleBase != baseName) {
            QStyle* base = QStyleFactory::create(baseName);
            if (!base)
                base = QStyleFactory::create(QStringLiteral("Fusion"));
            QApplication::setStyle(new NoFocusRingStyle(base));
            m_styleBase = baseName;
            m_styled = true;
        }
        QApplication::setPalette(dark ? darkPalette() : m_desktopPalette);
        m_applying = false;
        repaintAll();
    }

    QString m_lightStyleName;
    QString m_styleBase;
    bool m_styled = false;
    QPalette m_desktopPalette;
    bool m_applying = false;
};

} // namespace

AppearanceName currentAppearance() {
    return SystemAppearance::instance().appearance().name();
}

AppearanceName appearanceOf(const QWidget* widget) {
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const QVariant preferred = w->property(preferredAppearanceProperty);
        if (preferred.isValid())
            return static_cast<AppearanceName>(preferred.toInt());
    }
    return currentAppearance();
}

void setPreferredAppearance(QWidget* widget, std::optional<AppearanceName> appearance) {
    widget->setProperty(preferredAppearanceProperty,
                        appearance ? QVariant(static_cast<int>(*appearance)) : QVariant());
    widget->update();
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->update();
}

QPalette darkPalette() {
    QPalette palette;
    const QColor window(0x2b, 0x2a, 0x29);
    const QColor base(0x1f, 0x1e, 0x1d);
    const QColor text(0xf2, 0xee, 0xeb);
    const QColor disabledText(0x80, 0x7d, 0x7a);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x32, 0x30));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x38, 0x36));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, disabledText);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x38, 0x36));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x48, 0x46));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x3e, 0x3c));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x23, 0x22));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x17, 0x16));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x40, 0x81, 0xd6));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x7a, 0xb0, 0xf0));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x90, 0xe0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

void NoFocusRingStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                     const QWidget* widget) const {
    if (element == PE_FrameFocusRect &&
        (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QTabBar*>(widget)))
        return;
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void installTheme() {
    static QPointer<ThemeController> controller;
    if (controller)
        return;
    controller = new ThemeController;
    controller->setParent(QCoreApplication::instance());
}

} // namespace forgekit
