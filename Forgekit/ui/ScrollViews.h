#pragma once

#include "Forgekit/ui/Color.h"

#include <QRect>
#include <QScrollArea>
#include <QSize>
#include <optional>

namespace forgekit {

/// Where a scroll view puts its content: a frame as large as the scrolled area, and the content inside it.
struct ScrollContentLayout {
    QSize frame;
    QRect content;
    bool operator==(const ScrollContentLayout&) const = default;
};

/// The content's extents a scroll view lays out with: its wanted length along the scrolling axis (for the
/// visible cross extent), its smallest and largest cross extent, and whether it fills all the length it gets.
struct ScrollContentExtent {
    int length = 0;
    int minimumCross = 0;
    int maximumCross = QWIDGETSIZE_MAX;
    bool fillsLength = false;
};

/// A vertical scroll view's layout in a `visible` area: the frame is exactly as wide as the area and at least
/// as tall; the content gets the area's width (within its own limits) and its wanted height, or the frame's
/// height when it fills; it is centred in the frame both ways.
ScrollContentLayout verticalScrollLayout(const QSize& visible, const ScrollContentExtent& content);
/// The same turned: exactly as tall as the area, at least as wide.
ScrollContentLayout horizontalScrollLayout(const QSize& visible, const ScrollContentExtent& content);

/// The opacity of a horizontal scroll view's trailing fade: the points of content beyond the trailing edge
/// (`fullWidth` + `offset` − `width`), up to 40, over 40; 0 once the end is in view or the content fits.
qreal fadeOpacity(qreal fullWidth, qreal offset, qreal width);

/// A scroll view for content taller than its area: the content is exactly as wide as the visible area and at
/// least as tall (short content is centred; content whose vertical size policy expands fills the height).
/// No scroll bars are shown; the wheel, touchpad and keyboard scroll it.
class VScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit VScrollView(QWidget* content, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContent();

    QWidget* m_frame;
    QWidget* m_content;
};

/// The values a horizontal scroll view starts with, in the order of its initialiser. The three measurements
/// and the opacity are replaced as soon as the view is laid out.
struct HScrollViewState {
    qreal gradientOpacity = 1;
    qreal scrollViewFullWidth = 0;
    qreal scrollViewWidth = 0;
    /// The content's leading x relative to the view: 0 at rest, negative once scrolled towards the end.
    qreal scrollViewOffset = 0;
    /// The colour of the trailing fade; none draws no fade.
    std::optional<Color> gradientColor{};
    /// The corner radius the fade is clipped to; 0 or less leaves it unclipped.
    qreal gradientRadius = 0;
};

/// A scroll view for content wider than its area: the content is exactly as tall as the visible area and at
/// least as wide. Over its trailing fifth it can draw a fade in a chosen colour that disappears as the end of
/// the content comes into view; the fade never takes a click or a scroll. A vertical wheel scrolls it
/// sideways. No scroll bars are shown.
class HScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit HScrollView(QWidget* content, HScrollViewState state = {}, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    const HScrollViewState& state() const { return m_state; }
    /// The widget that draws the fade over the content.
    QWidget* fade() const { return m_fade; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutContent();
    void setOffset(qreal offset);
    void setFullWidth(qreal fullWidth);
    void setWidth(qreal width);
    void updateFade();

    HScrollViewState m_state;
    QWidget* m_frame;
    QWidget* m_content;
    QWidget* m_fade;
};

} // namespace forgekit
