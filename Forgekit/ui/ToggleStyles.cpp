/*
 * Maps each toggle style's state to a symbol name, and implements SymbolToggle, a checkable button
 * that paints that symbol followed by its text. The style variant decides three things: which name
 * the checked state maps to, the symbol's side (the checkbox's scale, else medium) and the gap
 * before the label. sizeHint and paintEvent share symbolSide and spacing, and both leave
 * focusMargin on each side, so the painted content fits the hinted size. The focus handlers record
 * whether focus came from the keyboard, and only then is a focus ring drawn.
 */
#include "Forgekit/ui/ToggleStyles.h"

#include "Forgekit/ui/Theme.h"

#include <QFocusEvent>
#include <QPainter>
#include <cmath>

namespace forgekit {

namespace {
// The framework's default spacing between a symbol and its label; the detail toggle sets 3.
constexpr qreal defaultSpacing = 6;
constexpr qreal detailSpacing = 3;
// Room on every side for the ring of keyboard focus.
constexpr int focusMargin = 2;
} // namespace

QString CheckboxToggleStyle::symbolName(bool on) const {
    const QString word = style == Style::square ? QStringLiteral("square") : QStringLiteral("circle");
    return on ? QStringLiteral("checkmark.") + word + QStringLiteral(".fill") : word;
}

QString DetailToggleStyle::symbolName(bool on) const {
    QString name = on ? QStringLiteral("arrowtriangle.up") : QStringLiteral("arrowtriangle.down");
    if (style == Style::square)
        name += QStringLiteral(".square");
    else if (style == Style::circle)
        name += QStringLiteral(".circle");
    return name + QStringLiteral(".fill");
}

// Checkable, so clicks flip isChecked, which is the toggle's value. StrongFocus accepts focus from
// both Tab and click, and the fixed policy keeps the widget at its sizeHint.
SymbolToggle::SymbolToggle(const QString& text, const Style& style, QWidget* parent)
    : LiteralTextButton(parent)
    , m_style(style) {
    setText(text);
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A new style can change the symbol's size and the gap, so the geometry is re-queried before the
// repaint.
void SymbolToggle::setToggleStyle(const Style& style) {
    m_style = style;
    updateGeometry();
    update();
}

QString SymbolToggle::currentSymbol() const {
    // std::visit dispatches to the active style's symbolName with the current checked state.
    return std::visit([this](const auto& style) { return style.symbolName(isChecked()); }, m_style);
}

qreal SymbolToggle::symbolSide() const {
    // The side follows the font's pixel size; only the checkbox style brings its own scale.
    const qreal pixelSize = QFontInfo(font()).pixelSize();
    if (const auto* checkbox = std::get_if<CheckboxToggleStyle>(&m_style))
        return Symbols::side(pixelSize, checkbox->scale);
    return Symbols::side(pixelSize, SymbolScale::medium);
}

qreal SymbolToggle::spacing() const {
    return std::holds_alternative<DetailToggleStyle>(m_style) ? detailSpacing : defaultSpacing;
}

// Example: a 20-pixel side, spacing 6 and a 40-pixel label 16 high give 66 by 20, plus 4 each way:
// 70×24.
QSize SymbolToggle::sizeHint() const {
    const QFontMetricsF metrics(font());
    const qreal side = symbolSide();
    qreal width = side;
    // Without text there is no gap either, so an unlabelled toggle is only as wide as its symbol.
    if (!text().isEmpty())
        width += spacing() + metrics.horizontalAdvance(text());
    const qreal height = std::max(side, metrics.height());
    // Room around for the keyboard-focus ring.
    return QSize(static_cast<int>(std::ceil(width)) + 2 * focusMargin,
                 static_cast<int>(std::ceil(height)) + 2 * focusMargin);
}

void SymbolToggle::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Content stays inside focusMargin; the focus ring is drawn on the full rect, in the room left
    // around it.
    const QRectF area = QRectF(rect()).adjusted(focusMargin, focusMargin, -focusMargin, -focusMargin);
    QColor labelColor =
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText);
    QColor symbolColor = labelColor;
    if (const auto* checkbox = std::get_if<CheckboxToggleStyle>(&m_style); checkbox && checkbox->color)
        symbolColor = checkbox->color->resolve(this);
    // When disabled, the symbol's alpha is halved on top of the disabled palette colour; the label
    // gets only the palette colour.
    if (!isEnabled())
        symbolColor.setAlphaF(symbolColor.alphaF() * 0.5f);
    const qreal side = symbolSide();
    // The symbol is left-aligned and vertically centred in the content area.
    Symbols::paint(painter, currentSymbol(), QRectF(area.left(), area.center().y() - side / 2, side, side),
                   symbolColor);
    if (!text().isEmpty()) {
        painter.setPen(labelColor);
        // The text starts after the symbol and the style's gap.
        painter.drawText(area.adjusted(side + spacing(), 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text());
    }
    // The ring shows only for keyboard focus, so a click does not draw it.
    if (hasFocus() && m_keyboardFocus)
        paintFocusRing(painter, QRectF(rect()), 4, focusRingColor(palette()));
}

void SymbolToggle::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Tab, Backtab and shortcut focus count as keyboard focus; any other reason clears the flag.
    m_keyboardFocus =
        reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason || reason == Qt::ShortcutFocusReason;
    update();
}

void SymbolToggle::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

} // namespace forgekit
