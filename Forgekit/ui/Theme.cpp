#include "Forgekit/ui/Theme.h"

#include "Forgekit/ui/Color.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QIconEngine>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTabBar>
#include <QToolTip>
#include <QWidget>
#include <algorithm>
#include <functional>
#include <optional>

namespace forgekit {

namespace {

const char* const preferredAppearanceProperty = "forgekitPreferredAppearance";

void repaintAll() {
    for (QWidget* widget : QApplication::allWidgets())
        widget->update();
}

// Keeps the application's palette and style in step with the system appearance. The desktop's palette is
// remembered before the dark one replaces it, so that the appearance service keeps judging the desktop's.
// It lives as long as the application object (its child), outside any `Shared` on purpose: the palette and
// style it set belong to the application and outlast a reset of the shared instances, and the desktop's
// palette it remembered cannot be read again once its own has replaced it.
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
        // A click is no use of the keyboard: the window's mark of keyboard focus goes (Qt keeps it until the
        // window closes), so that the focus a click moves on (the clicked control goes away) shows no ring.
        if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType())
            static_cast<QWidget*>(watched)->window()->setAttribute(Qt::WA_KeyboardFocusChange, false);
        // Escape puts away a tool tip that shows, wherever the keyboard is (Qt hides tool tips on a key only
        // on macOS), without moving the pointer or the focus; that key does nothing else.
        if (event->type() == QEvent::KeyPress && QToolTip::isVisible()) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
                QToolTip::hideText();
                return true;
            }
        }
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
            QApplication::setStyle(new KitStyle(base));
            m_styleBase = baseName;
            m_styled = true;
        }
        QApplication::setPalette(legiblePalette(dark ? darkPalette() : m_desktopPalette));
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
    // Placeholders stand for the fields' titles: legible, unlike disabled text.
    const QColor placeholder(0x9a, 0x97, 0x94);
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, QColor(0x33, 0x32, 0x30));
    palette.setColor(QPalette::ToolTipBase, QColor(0x3a, 0x38, 0x36));
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, QColor(0x3a, 0x38, 0x36));
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::BrightText, Qt::white);
    palette.setColor(QPalette::Light, QColor(0x4a, 0x48, 0x46));
    palette.setColor(QPalette::Midlight, QColor(0x40, 0x3e, 0x3c));
    palette.setColor(QPalette::Mid, QColor(0x24, 0x23, 0x22));
    palette.setColor(QPalette::Dark, QColor(0x18, 0x17, 0x16));
    palette.setColor(QPalette::Shadow, Qt::black);
    palette.setColor(QPalette::Highlight, QColor(0x3a, 0x72, 0xbe));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Link, QColor(0x7a, 0xb0, 0xf0));
    palette.setColor(QPalette::LinkVisited, QColor(0xb0, 0x90, 0xe0));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabledText);
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, disabledText);
    return palette;
}

QPalette legiblePalette(QPalette palette) {
    struct Pair {
        QPalette::ColorRole text;
        QPalette::ColorRole background;
    };
    static constexpr Pair texts[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::Text, QPalette::AlternateBase},
        {QPalette::ButtonText, QPalette::Button},
        {QPalette::ToolTipText, QPalette::ToolTipBase},
        {QPalette::PlaceholderText, QPalette::Base},
        {QPalette::Link, QPalette::Base},
        {QPalette::LinkVisited, QPalette::Base},
    };
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        for (const Pair& pair : texts) {
            const QColor background = palette.color(group, pair.background);
            palette.setColor(group, pair.text,
                             withContrast(palette.color(group, pair.text), background, textContrast));
        }
        // Highlighted text keeps its colour (white, mostly); the highlight gives way.
        const QColor text = palette.color(group, QPalette::HighlightedText);
        const QColor highlight = palette.color(group, QPalette::Highlight);
        if (contrastRatio(text, highlight) < textContrast)
            palette.setColor(group, QPalette::Highlight,
                             withContrast(highlight, composited(text, highlight), textContrast));
    }
    return palette;
}

QColor boundaryColor(const QPalette& palette) {
    const QColor line = palette.color(QPalette::WindowText);
    const QColor window = palette.color(QPalette::Window);
    const QColor surroundings[] = {window, palette.color(QPalette::Base), palette.color(QPalette::Button)};
    const auto faded = [&](int twentieths) {
        QColor color = line;
        color.setAlphaF(static_cast<float>(std::min(20, twentieths) / 20.0));
        return composited(color, window);
    };
    const auto standsOut = [&](const QColor& color) {
        return std::all_of(std::begin(surroundings), std::end(surroundings), [&](const QColor& around) {
            return contrastRatio(color, around) >= boundaryContrast;
        });
    };
    // The faintest in twentieths that stands out, and one more, so that a boundary on a faintly tinted
    // group stands out too.
    for (int step = 1; step <= 20; ++step) {
        if (standsOut(faded(step)))
            return faded(step + 1);
    }
    return line;
}

QColor focusRingColor(const QPalette& palette) {
    QColor color = palette.color(QPalette::Highlight);
    for (const QPalette::ColorRole around : {QPalette::Window, QPalette::Base})
        color = withContrast(color, palette.color(around), boundaryContrast);
    return color;
}

void paintFocusRing(QPainter& painter, const QRectF& rect, qreal radius, const QColor& color) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    painter.restore();
}

bool showsKeyboardFocus(const QWidget* widget) {
    return widget && widget->hasFocus() && widget->window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void KitStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const {
    switch (element) {
    case PE_FrameFocusRect:
        if (qobject_cast<const QAbstractButton*>(widget) || qobject_cast<const QTabBar*>(widget)) {
            // No ring after a click; a visible one when the keyboard brought the focus.
            if (option->state & State_KeyboardFocusChange)
                paintFocusRing(*painter, QRectF(option->rect).adjusted(-2, -1, 2, 1), 4,
                               focusRingColor(option->palette));
            return;
        }
        break;
    case PE_IndicatorCheckBox:
    case PE_IndicatorRadioButton: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(boundaryColor(option->palette), 1));
        painter->setBrush(Qt::NoBrush);
        const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -1.5, -1.5);
        if (element == PE_IndicatorRadioButton)
            painter->drawEllipse(box);
        else
            painter->drawRoundedRect(box, 2, 2);
        painter->restore();
        return;
    }
    case PE_FrameLineEdit: {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        const bool focused = option->state & State_HasFocus;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QColor color = focused ? focusRingColor(option->palette) : boundaryColor(option->palette);
        painter->setPen(QPen(color, focused ? 2 : 1));
        painter->setBrush(Qt::NoBrush);
        const qreal inset = focused ? 1 : 0.5;
        painter->drawRoundedRect(QRectF(option->rect).adjusted(inset, inset, -inset, -inset), 2, 2);
        painter->restore();
        return;
    }
    default:
        break;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void KitStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                           const QWidget* widget) const {
    QProxyStyle::drawControl(element, option, painter, widget);
    // The base styles draw a push button that has the focus as they draw the default one (the highlight in
    // its outline): the keyboard's focus gets a ring of its own inside the outline, on every push button.
    if (element == CE_PushButtonBevel && (option->state & State_HasFocus) &&
        (option->state & State_KeyboardFocusChange))
        paintFocusRing(*painter, QRectF(option->rect).adjusted(2, 2, -2, -2), 3,
                       focusRingColor(option->palette));
}

namespace {

// An icon made when first used.
class DeferredIconEngine : public QIconEngine {
public:
    explicit DeferredIconEngine(std::function<QIcon()> make)
        : m_make(std::move(make)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon().availableSizes(mode, state);
    }
    bool isNull() override { return icon().isNull(); }
    QString key() const override { return QStringLiteral("ForgekitDeferredIcon"); }
    QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

private:
    const QIcon& icon() {
        if (!m_icon)
            m_icon = m_make();
        return *m_icon;
    }

    std::function<QIcon()> m_make;
    std::optional<QIcon> m_icon;
};

} // namespace

QIcon KitStyle::standardIcon(StandardPixmap standardIcon, const QStyleOption* option,
                             const QWidget* widget) const {
    if (standardIcon != SP_ToolBarHorizontalExtensionButton &&
        standardIcon != SP_ToolBarVerticalExtensionButton)
        return QProxyStyle::standardIcon(standardIcon, option, widget);
    // Without the option and widget, which may be gone by then; these icons depend on neither.
    return QIcon(new DeferredIconEngine([style = QPointer<const KitStyle>(this), standardIcon] {
        return style ? style->QProxyStyle::standardIcon(standardIcon) : QIcon();
    }));
}

void installTheme() {
    static QPointer<ThemeController> controller;
    if (controller)
        return;
    controller = new ThemeController;
    controller->setParent(QCoreApplication::instance());
}

} // namespace forgekit
