#include "Forgekit/ui/SymbolButton.h"

#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"

#include <QPainter>

namespace forgekit {

SymbolButton::SymbolButton(const QString& symbol, const Color& color, int side, QWidget* parent)
    : QAbstractButton(parent)
    , m_symbol(symbol)
    , m_color(color)
    , m_side(side) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void SymbolButton::setColor(const Color& color) {
    m_color = color;
    update();
}

QSize SymbolButton::sizeHint() const {
    return QSize(m_side + 6, m_side + 4);
}

void SymbolButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (isChecked() || isDown())
        roundedRectangleFill(painter, area, 4, Color::primary().opacity(0.1).resolve(this));
    QColor color = m_color.resolve(this);
    const qreal opacity = !isEnabled() ? 0.4 : m_hovering || isChecked() ? 1.0 : 0.75;
    color.setAlphaF(color.alphaF() * opacity);
    const QRectF symbol(QPointF(0, 0), QSizeF(m_side, m_side));
    Symbols::paint(painter, m_symbol, symbol.translated(area.center() - symbol.center()), color);
    // Only the keyboard brings the focus here (a click does not), but the focus also passes on to here when
    // the focused control goes away after a click: the ring only while the keyboard moved it.
    if (showsKeyboardFocus(this))
        paintFocusRing(painter, QRectF(rect()), 4, focusRingColor(palette()));
}

void SymbolButton::enterEvent(QEnterEvent* event) {
    m_hovering = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SymbolButton::leaveEvent(QEvent* event) {
    m_hovering = false;
    update();
    QAbstractButton::leaveEvent(event);
}

} // namespace forgekit
