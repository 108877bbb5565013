/*
 * Draws a ring of eight spokes and moves the darkest one on by one spoke every 80 ms while the
 * widget is shown. The timer starts in showEvent and stops in hideEvent, so a hidden spinner does
 * not repaint.
 */
#include "Forgekit/ui/ProgressSpinner.h"

#include "Forgekit/ui/Color.h"

#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace forgekit {

ProgressSpinner::ProgressSpinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
    , m_timer(new QTimer(this)) {
    setFixedSize(side, side);
    // Clicks pass through to whatever lies beneath the spinner.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(tr("In progress"));
    m_timer->setInterval(80);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // The step cycles 0 to 7 and picks the spoke drawn darkest.
        m_step = (m_step + 1) % 8;
        update();
    });
}

QSize ProgressSpinner::sizeHint() const {
    return QSize(m_side, m_side);
}

void ProgressSpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor base = Color::primary().resolve(this);
    const QPointF centre = QRectF(rect()).center();
    // One pixel is kept clear at the edge. For the default side of 14, outer is 6 and inner is
    // 2.7.
    const qreal outer = m_side / 2.0 - 1;
    const qreal inner = outer * 0.45;
    QPen pen;
    // The pen is never thinner than 1.5. At side 14 it is 1.75.
    pen.setWidthF(std::max(1.5, m_side / 8.0));
    pen.setCapStyle(Qt::RoundCap);
    for (int i = 0; i < 8; ++i) {
        // The newest spoke is the darkest; the others fade behind it.
        const int age = (m_step - i + 8) % 8;
        QColor color = base;
        // Age 0 keeps the full alpha; age 7 keeps 1 − 0.77 = 0.23 of it.
        color.setAlphaF(base.alphaF() * (1.0 - age * 0.11));
        pen.setColor(color);
        painter.setPen(pen);
        const qreal angle = i * M_PI / 4;
        // Spoke 0 points straight up, and the spokes step clockwise by 45° because screen y grows
        // downwards.
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(centre + direction * inner, centre + direction * outer);
    }
}

void ProgressSpinner::showEvent(QShowEvent*) {
    m_timer->start();
}

void ProgressSpinner::hideEvent(QHideEvent*) {
    m_timer->stop();
}

} // namespace forgekit
