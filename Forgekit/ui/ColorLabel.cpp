/*
 * Draws one line of text in a Color resolved for the label at paint time, so an appearance change
 * needs only a repaint. measure caches both size hints from the font and text and runs again on
 * every text or font change, and painting elides the text to the label's current width.
 */
#include "Forgekit/ui/ColorLabel.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace forgekit {

ColorLabel::ColorLabel(const QFont& font, const Color& color, Qt::TextElideMode elide, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_elide(elide) {
    setFont(font);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Measured here so the hints are valid before any text is set: empty text gives a hint one
    // pixel wide and one line high.
    measure();
}

void ColorLabel::setText(const QString& text) {
    // Equal text returns early, sparing the measuring and a layout pass.
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    measure();
    updateGeometry();
    update();
}

void ColorLabel::measure() {
    const QFontMetrics metrics(font());
    m_hint = QSize(metrics.boundingRect(QRect(), Qt::TextSingleLine, m_text).width() + 1, metrics.height());
    // Room for a few characters and the ellipsis.
    m_minimumHint =
        QSize(std::min(m_hint.width(), metrics.horizontalAdvance(QStringLiteral("MMM…"))), metrics.height());
}

void ColorLabel::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // setFont raises FontChange, so the cached hints follow every font change.
        measure();
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void ColorLabel::setColor(const Color& color) {
    if (color == m_color)
        return;
    m_color = color;
    // Repaint only: the colour does not affect the size.
    update();
}

QSize ColorLabel::sizeHint() const {
    return m_hint;
}

QSize ColorLabel::minimumSizeHint() const {
    return m_minimumHint;
}

void ColorLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(m_color.resolve(this));
    const QFontMetrics metrics(font());
    // A name may hold line breaks and tabs: it still shows on one line.
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(m_text, m_elide, width(), Qt::TextSingleLine));
}

} // namespace forgekit
