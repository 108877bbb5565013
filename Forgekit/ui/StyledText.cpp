/*
 * StyledText keeps its text as a vector of runs that every insertion passes through append, which
 * drops empty runs and merges a run into its neighbour when font and colour match. The styling
 * methods return a new text built the same way, filling in a font or colour only where a run has
 * none, so runs that become alike merge. StyledTextLabel turns the runs into a single QTextLayout
 * with one format range per styled run. sizeHint, heightForWidth and paintEvent each build a fresh
 * layout through layOut, so they always measure and paint the current text, font and width.
 */
#include "Forgekit/ui/StyledText.h"

#include <QEvent>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace forgekit {

StyledText::StyledText(const QString& text) {
    // Goes through append, so an empty string gives no run and isEmpty() is true.
    append(TextRun{text});
}

StyledText::StyledText(const char* text)
    : StyledText(QString::fromUtf8(text)) {}

QString StyledText::plainText() const {
    QString text;
    for (const TextRun& run : m_runs)
        text += run.text;
    return text;
}

void StyledText::append(TextRun run) {
    if (run.text.isEmpty())
        return;
    // Merging keeps the invariant that runs() has no two neighbours of one style: "Size " and
    // "12", both without font or colour, become the single run "Size 12".
    if (!m_runs.empty() && m_runs.back().font == run.font && m_runs.back().color == run.color) {
        m_runs.back().text += run.text;
        return;
    }
    m_runs.push_back(std::move(run));
}

StyledText& StyledText::operator+=(const StyledText& other) {
    // Appending run by run lets the last run of this text merge with the first of `other` when
    // their styles match.
    for (const TextRun& run : other.m_runs)
        append(run);
    return *this;
}

StyledText StyledText::font(const QFont& font) const {
    StyledText styled;
    // Each run is copied, so this text stays unchanged; a run that gains the font may then match
    // its neighbour and merge, as "a" (no font) and "b" (font F) under font(F) become one run
    // "ab".
    for (TextRun run : m_runs) {
        if (!run.font)
            run.font = font;
        styled.append(std::move(run));
    }
    return styled;
}

StyledText StyledText::foregroundColor(const Color& color) const {
    StyledText styled;
    for (TextRun run : m_runs) {
        if (!run.color)
            run.color = color;
        styled.append(std::move(run));
    }
    return styled;
}

// Every helper goes through font(), so it too styles only the runs without a font of their own.
StyledText StyledText::mono(qreal size, FontWeight weight) const {
    return font(fonts::mono(size, weight));
}
StyledText StyledText::rounded(qreal size, FontWeight weight) const {
    return font(fonts::rounded(size, weight));
}
StyledText StyledText::serif(qreal size, FontWeight weight) const {
    return font(fonts::serif(size, weight));
}
StyledText StyledText::ultraLight(qreal size) const {
    return font(fonts::ultraLight(size));
}
StyledText StyledText::thin(qreal size) const {
    return font(fonts::thin(size));
}
StyledText StyledText::light(qreal size) const {
    return font(fonts::light(size));
}
StyledText StyledText::regular(qreal size) const {
    return font(fonts::regular(size));
}
StyledText StyledText::medium(qreal size) const {
    return font(fonts::medium(size));
}
StyledText StyledText::semibold(qreal size) const {
    return font(fonts::semibold(size));
}
StyledText StyledText::bold(qreal size) const {
    return font(fonts::bold(size));
}
StyledText StyledText::heavy(qreal size) const {
    return font(fonts::heavy(size));
}
StyledText StyledText::black(qreal size) const {
    return font(fonts::black(size));
}

StyledTextLabel::StyledTextLabel(StyledText text, QWidget* parent)
    : QWidget(parent)
    , m_text(std::move(text)) {
    setObjectName(QStringLiteral("styledText"));
    setAccessibleName(m_text.plainText());
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets a layout ask heightForWidth for the wrapped height at a given width.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StyledTextLabel::setText(StyledText text) {
    m_text = std::move(text);
    setAccessibleName(m_text.plainText());
    // The size hint depends on the text, so the layout is asked to recompute before the repaint.
    updateGeometry();
    update();
}

void StyledTextLabel::setAlignment(Qt::Alignment alignment) {
    m_alignment = alignment;
    // Alignment only places lines within the width and changes no size, so a repaint is enough.
    update();
}

qreal StyledTextLabel::layOut(QTextLayout& layout, qreal width) const {
    QString joined;
    QList<QTextLayout::FormatRange> formats;
    for (const TextRun& run : m_text.runs()) {
        // A run with neither font nor colour gets no range, so it is drawn in the layout's font
        // (the label's) and the painter's pen.
        if (run.font || run.color) {
            QTextLayout::FormatRange range;
            // The start is the run's offset in the joined text before it is added: for "Size "
            // then a bold "12", the range starts at 5 with length 2.
            range.start = static_cast<int>(joined.size());
            range.length = static_cast<int>(run.text.size());
            if (run.font)
                range.format.setFont(*run.font);
            if (run.color)
                range.format.setForeground(run.color->resolve(this));
            formats << range;
        }
        joined += run.text;
    }
    layout.setText(joined);
    layout.setFont(font());
    QTextOption option(m_alignment);
    // A negative width means unbounded: no wrapping, and each line gets the largest widget width.
    option.setWrapMode(width < 0 ? QTextOption::NoWrap : QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.setFormats(formats);
    qreal y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A line takes the heights of its runs' fonts only once it is given a width.
        line.setLineWidth(width >= 0 ? width : QWIDGETSIZE_MAX);
        line.setPosition(QPointF(0, y));
        // Lines are stacked top to bottom; the running total is the paragraph's height.
        y += line.height();
    }
    layout.endLayout();
    // An empty text creates no line, so the height falls back to one line of the label's font.
    return std::max(y, QFontMetricsF(font()).height());
}

QSize StyledTextLabel::sizeHint() const {
    QTextLayout layout;
    // Laid out unwrapped, the width is the layout's widest line, rounded up to whole pixels.
    const qreal height = layOut(layout, -1);
    return QSize(static_cast<int>(std::ceil(layout.maximumWidth())), static_cast<int>(std::ceil(height)));
}

QSize StyledTextLabel::minimumSizeHint() const {
    // A zero minimum width lets layouts shrink the label and wrap it, but never below one line's
    // height.
    return QSize(0, static_cast<int>(std::ceil(QFontMetricsF(font()).height())));
}

int StyledTextLabel::heightForWidth(int width) const {
    QTextLayout layout;
    return static_cast<int>(std::ceil(layOut(layout, width)));
}

void StyledTextLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Runs without a colour of their own take this pen, the palette's text colour.
    painter.setPen(palette().color(QPalette::WindowText));
    QTextLayout layout;
    layOut(layout, width());
    layout.draw(&painter, QPointF(0, 0));
}

void StyledTextLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // A new font changes the measured sizes, so the layout is told to ask for them again.
    if (event->type() == QEvent::FontChange)
        updateGeometry();
}

} // namespace forgekit
