/*
 * Measures and draws single-line text in which the open-box character is painted as a stroked
 * bracket, not the font's glyph. Both width and draw split the text at each drawn character into
 * runs of ordinary text. Runs are measured with the font metrics, and each box adds 0.78 em
 * rounded, so both functions agree on the total and draw can align from it. Sizes follow the
 * font's resolved pixel size.
 */
#include "Forgekit/ui/GlyphText.h"

#include <QFontInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace forgekit::glyphtext {

namespace {

constexpr char16_t openBox = u'\u23B5';

// QFontInfo gives the size the font resolves to in pixels, so a font set in points also yields a
// pixel em.
qreal emOf(const QFont& font) {
    return QFontInfo(font).pixelSize();
}

// The space key's open box: a bracket opening upwards, standing on the baseline.
qreal boxAdvance(const QFont& font) {
    return std::round(emOf(font) * 0.78);
}

void drawBox(QPainter& painter, const QPointF& baselineOrigin, const QFont& font, const QColor& color) {
    const qreal em = emOf(font);
    // The stroke is 7.5 % of em, 10 % at DemiBold or heavier, and at least one pixel: a 20-pixel
    // font gives 1.5, or 2 when bold.
    const qreal stroke = std::max<qreal>(1, em * (font.weight() >= QFont::DemiBold ? 0.1 : 0.075));
    // Each side is inset by 0.08 em plus half the stroke, so the pen stays inside the advance.
    // With em 20 and stroke 1.5 the advance is 16 and the bracket runs from x + 2.35 to x + 13.65.
    const qreal left = baselineOrigin.x() + em * 0.08 + stroke / 2;
    const qreal right = baselineOrigin.x() + boxAdvance(font) - em * 0.08 - stroke / 2;
    // Raised by half the stroke so the line's bottom edge sits on the baseline; the arms rise 0.3
    // em above it.
    const qreal bottom = baselineOrigin.y() - stroke / 2;
    const qreal top = bottom - em * 0.3;
    QPainterPath path;
    path.moveTo(left, top);
    path.lineTo(left, bottom);
    path.lineTo(right, bottom);
    path.lineTo(right, top);
    // Save and restore keep the box's pen, brush and antialiasing from reaching draw's text runs.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, stroke, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
    painter.restore();
}

} // namespace

bool isDrawn(QChar character) {
    return character.unicode() == openBox;
}

qreal width(const QFont& font, const QString& text) {
    const QFontMetricsF metrics(font);
    qreal total = 0;
    qsizetype start = 0;
    // The loop runs one past the end so the last run is flushed at i == size. At a drawn character
    // the run before it is counted, then the box, and the next run starts after it: "a⎵b" gives
    // advance("a") + box + advance("b").
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isDrawn(text.at(i))) {
            total += metrics.horizontalAdvance(text.mid(start, i - start));
            if (i < text.size())
                total += boxAdvance(font);
            start = i + 1;
        }
    }
    return total;
}

void draw(QPainter& painter, const QRectF& rect, Qt::Alignment alignment, const QString& text,
          const QFont& font, const QColor& color) {
    const QFontMetricsF metrics(font);
    const qreal total = width(font, text);
    qreal x = rect.left();
    if (alignment & Qt::AlignHCenter)
        x = rect.center().x() - total / 2;
    else if (alignment & Qt::AlignRight)
        x = rect.right() - total;
    // The baseline centres the metrics' line height vertically in rect.
    const qreal baseline = rect.center().y() - metrics.height() / 2 + metrics.ascent();
    painter.save();
    painter.setFont(font);
    painter.setPen(color);
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isDrawn(text.at(i))) {
            const QString run = text.mid(start, i - start);
            // Runs left empty by leading or adjacent boxes are skipped.
            if (!run.isEmpty()) {
                painter.drawText(QPointF(x, baseline), run);
                x += metrics.horizontalAdvance(run);
            }
            if (i < text.size()) {
                drawBox(painter, QPointF(x, baseline), font, color);
                x += boxAdvance(font);
            }
            start = i + 1;
        }
    }
    painter.restore();
}

} // namespace forgekit::glyphtext
