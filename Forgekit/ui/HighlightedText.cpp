#include "Forgekit/ui/HighlightedText.h"

#include "Forgekit/Extensions/TextHelpers.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace forgekit {

std::vector<TextSegment> highlightedSegments(const QString& text, std::vector<int> indices) {
    const std::vector<qsizetype> bounds = detail::characterBoundaries(text);
    const int n = static_cast<int>(bounds.size()) - 1;
    std::erase_if(indices, [n](int i) { return i < 0 || i >= n; });
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());

    std::vector<TextSegment> segments;
    segments.reserve(2 * indices.size() + 1);
    const auto plain = [&](int from, int to) {
        if (from < to)
            segments.push_back({text.mid(bounds[from], bounds[to] - bounds[from]), false});
    };
    const auto mark = [&](int i) {
        segments.push_back({text.mid(bounds[i], bounds[i + 1] - bounds[i]), true});
    };
    if (indices.empty()) {
        plain(0, n);
        return segments;
    }
    // Each offset closes the plain run before it; the last one also gives the rest of the text.
    int cursor = 0;
    for (const int i : indices) {
        plain(cursor, i);
        mark(i);
        cursor = i + 1;
    }
    plain(cursor, n);
    return segments;
}

HighlightedText::HighlightedText(QString text, std::vector<int> indices, Color highlightColor,
                                 QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_segments(highlightedSegments(m_text, std::move(indices)))
    , m_highlightColor(std::move(highlightColor)) {
    setObjectName(QStringLiteral("highlightedText"));
    setAccessibleName(m_text);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal HighlightedText::layOut(QTextLayout& layout, qreal width) const {
    QString joined;
    QList<QTextLayout::FormatRange> formats;
    const QColor highlight = m_highlightColor.resolve(this);
    for (const TextSegment& segment : m_segments) {
        if (segment.highlighted) {
            QTextLayout::FormatRange range;
            range.start = static_cast<int>(joined.size());
            range.length = static_cast<int>(segment.text.size());
            range.format.setForeground(highlight);
            formats << range;
        }
        joined += segment.text;
    }
    layout.setText(joined);
    layout.setFont(font());
    QTextOption option;
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    const QFontMetricsF metrics(font());
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        if (width >= 0)
            line.setLineWidth(width);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return std::max(y, metrics.height());
}

QSize HighlightedText::sizeHint() const {
    QTextLayout layout;
    const qreal height = layOut(layout, -1);
    return QSize(static_cast<int>(std::ceil(layout.maximumWidth())), static_cast<int>(std::ceil(height)));
}

QSize HighlightedText::minimumSizeHint() const {
    return QSize(0, static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
}

int HighlightedText::heightForWidth(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

void HighlightedText::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

void HighlightedText::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace forgekit
