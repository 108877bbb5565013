/*
 * Lays one content widget inside a QScrollArea by hand. makeFrame puts the content in a
 * transparent frame that the area scrolls without scroll bars, and routes the content's layout
 * requests to the area. On a resize or such a request, a view measures the content with extentOf
 * and gets the frame size and content rectangle from verticalScrollLayout; horizontalScrollLayout
 * transposes into it. HScrollView also keeps its offset, full width and visible width in its state
 * and derives from them the opacity of a trailing fade, which reads that state by reference.
 */
#include "Forgekit/ui/ScrollViews.h"

#include "Forgekit/ui/Shapes.h"

#include <QApplication>
#include <QEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>

namespace forgekit {

namespace {

// The fade reaches full strength once 40 or more points of content lie hidden past the trailing
// edge.
constexpr qreal fadeReach = 40;

int clampExtent(int value, int minimum, int maximum) {
    // The minimum wins when the maximum is below it: clampExtent(50, 100, 80) gives 100.
    return std::min(std::max(value, minimum), std::max(minimum, maximum));
}

// The content's extents for a scroll view that scrolls along `axis`, given the visible cross extent.
ScrollContentExtent extentOf(const QWidget* content, Qt::Orientation axis, int visibleCross) {
    ScrollContentExtent extent;
    const QSizePolicy policy = content->sizePolicy();
    if (axis == Qt::Vertical) {
        extent.minimumCross = content->minimumWidth();
        extent.maximumCross = content->maximumWidth();
        const int width = clampExtent(visibleCross, extent.minimumCross, extent.maximumCross);
        // A content without height-for-width, or one that answers −1, falls back to its size hint.
        int height = content->hasHeightForWidth() ? content->heightForWidth(width) : -1;
        if (height < 0)
            height = content->sizeHint().height();
        // The length is at least the minimum size hint, then held within the content's minimum and
        // maximum height.
        extent.length = clampExtent(std::max(height, content->minimumSizeHint().height()),
                                    content->minimumHeight(), content->maximumHeight());
        // A content with an expanding policy along the scroll axis is stretched to the frame's
        // full length by the layout functions.
        extent.fillsLength = policy.verticalPolicy() & QSizePolicy::ExpandFlag;
    } else {
        extent.minimumCross = content->minimumHeight();
        extent.maximumCross = content->maximumHeight();
        // Sideways, the length does not depend on the visible height; only the size hints and
        // limits count.
        extent.length = clampExtent(std::max(content->sizeHint().width(), content->minimumSizeHint().width()),
                                    content->minimumWidth(), content->maximumWidth());
        extent.fillsLength = policy.horizontalPolicy() & QSizePolicy::ExpandFlag;
    }
    return extent;
}

// The frame that holds the content inside the scroll area: transparent, as large as the scrolled area.
QWidget* makeFrame(QScrollArea* area, QWidget* content) {
    auto* frame = new QWidget;
    frame->setObjectName(QStringLiteral("scrollFrame"));
    content->setParent(frame);
    area->setWidget(frame);
    // The frame is not resizable because layoutContent sizes the frame and content itself.
    area->setWidgetResizable(false);
    frame->setAutoFillBackground(false);
    area->viewport()->setAutoFillBackground(false);
    area->setFrameShape(QFrame::NoFrame);
    // The bars are hidden but still hold the scroll position, which the horizontal view reads and
    // sets.
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The area's eventFilter sees the content's LayoutRequest and lays the content out again.
    content->installEventFilter(area);
    content->show();
    return frame;
}

// Draws the trailing fade of a horizontal scroll view; clicks and scrolls pass through it.
class TrailingFade : public QWidget {
public:
    TrailingFade(const HScrollViewState& state, QWidget* parent)
        : QWidget(parent)
        , m_state(state) {
        setObjectName(QStringLiteral("trailingFade"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        // With no colour or an opacity of zero, nothing is drawn.
        if (!m_state.gradientColor || m_state.gradientOpacity <= 0)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(std::min<qreal>(1, m_state.gradientOpacity));
        const QRectF area = rect();
        const QColor color = m_state.gradientColor->resolve(this);
        QColor clear = color;
        clear.setAlphaF(0);
        const qreal y = area.center().y();
        // The gradient runs from the right edge in full colour to 80% of the width, where it is
        // clear. Past that point it pads with clear, so only the trailing fifth is tinted.
        QLinearGradient gradient(QPointF(area.right(), y), QPointF(area.left() + 0.8 * area.width(), y));
        gradient.setColorAt(0, color);
        gradient.setColorAt(1, clear);
        if (m_state.gradientRadius > 0)
            painter.fillPath(roundedRectPath(area, m_state.gradientRadius), gradient);
        else
            painter.fillRect(area, gradient);
    }

private:
    // The fade refers to the owning view's state, so a new gradientOpacity shows at the next
    // update without copying.
    const HScrollViewState& m_state;
};

} // namespace

ScrollContentLayout verticalScrollLayout(const QSize& visible, const ScrollContentExtent& content) {
    const int width = std::max(0, visible.width());
    // The frame is never shorter than the view, so short content is centred within the visible
    // height.
    const int frameHeight = std::max(std::max(0, visible.height()), content.length);
    const int contentWidth = clampExtent(width, content.minimumCross, content.maximumCross);
    // For visible 300×200 and content of length 120 that does not fill: the content width is 300
    // (within unbounded limits) and the rectangle is (0, 40, 300, 120).
    const int contentHeight = content.fillsLength ? frameHeight : content.length;
    return {QSize(width, frameHeight), QRect((width - contentWidth) / 2, (frameHeight - contentHeight) / 2,
                                             contentWidth, contentHeight)};
}

ScrollContentLayout horizontalScrollLayout(const QSize& visible, const ScrollContentExtent& content) {
    // Visible 200×50 becomes 50×200, is laid out as a vertical scroll, and the frame and rectangle
    // are swapped back. A length of 500 gives a frame of 500×50.
    const ScrollContentLayout turned = verticalScrollLayout(visible.transposed(), content);
    const QRect& c = turned.content;
    return {turned.frame.transposed(), QRect(c.y(), c.x(), c.height(), c.width())};
}

qreal fadeOpacity(qreal fullWidth, qreal offset, qreal width) {
    // remaining is the content still hidden past the trailing edge. With full 500, offset −380 and
    // width 100, 20 remains and the opacity is 0.5; at offset −400 it is 0.
    const qreal remaining = fullWidth + offset - width;
    const qreal capped = std::min(fadeReach, remaining);
    return capped <= 0 ? 0 : capped / fadeReach;
}

VScrollView::VScrollView(QWidget* content, QWidget* parent)
    : QScrollArea(parent)
    , m_content(content) {
    setObjectName(QStringLiteral("vScrollView"));
    m_frame = makeFrame(this, content);
}

void VScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    layoutContent();
}

bool VScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        layoutContent();
    return QScrollArea::eventFilter(watched, event);
}

void VScrollView::layoutContent() {
    const QSize visible = viewport()->size();
    const ScrollContentLayout layout =
        verticalScrollLayout(visible, extentOf(m_content, Qt::Vertical, visible.width()));
    m_frame->resize(layout.frame);
    m_content->setGeometry(layout.content);
}

HScrollView::HScrollView(QWidget* content, HScrollViewState state, QWidget* parent)
    : QScrollArea(parent)
    , m_state(std::move(state))
    , m_content(content) {
    setObjectName(QStringLiteral("hScrollView"));
    m_frame = makeFrame(this, content);
    m_fade = new TrailingFade(m_state, this);
    // With no gradient colour, the fade stays hidden for the view's whole life.
    m_fade->setVisible(m_state.gradientColor.has_value());
    // Raised so the fade is drawn over the viewport and its content.
    m_fade->raise();
    // The offset is the negated scroll value, as fadeOpacity expects.
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) { setOffset(-value); });
}

void HScrollView::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    m_fade->setGeometry(rect());
    layoutContent();
}

void HScrollView::wheelEvent(QWheelEvent* event) {
    // A mouse wheel turns only vertically: with nothing to scroll that way, it scrolls sideways, forward
    // towards the start. A touchpad scrolls sideways by itself, so its vertical movement is left to the
    // views around; so is a wheel turn at the end of the content.
    const QPoint angle = event->angleDelta();
    QScrollBar* bar = horizontalScrollBar();
    if (event->pixelDelta().isNull() && verticalScrollBar()->maximum() == 0 &&
        std::abs(angle.y()) > std::abs(angle.x())) {
        const int before = bar->value();
        // A notch turned forward (a positive y angle) lowers the value, moving towards the start
        // by the single step times the desktop's lines.
        bar->setValue(before - angle.y() * bar->singleStep() * QApplication::wheelScrollLines() / 120);
        // If the bar did not move, at either end, the event stays unaccepted and goes on to the
        // parent.
        event->setAccepted(bar->value() != before);
        return;
    }
    QScrollArea::wheelEvent(event);
}

bool HScrollView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        layoutContent();
    return QScrollArea::eventFilter(watched, event);
}

void HScrollView::layoutContent() {
    const QSize visible = viewport()->size();
    const ScrollContentLayout layout =
        horizontalScrollLayout(visible, extentOf(m_content, Qt::Horizontal, visible.height()));
    m_frame->resize(layout.frame);
    m_content->setGeometry(layout.content);
    // The measurements in the order the view reports them: offset, full width, visible width.
    setOffset(-horizontalScrollBar()->value());
    setFullWidth(layout.frame.width());
    setWidth(visible.width());
}

void HScrollView::setOffset(qreal offset) {
    m_state.scrollViewOffset = offset;
    updateFade();
}

void HScrollView::setFullWidth(qreal fullWidth) {
    m_state.scrollViewFullWidth = fullWidth;
    updateFade();
}

void HScrollView::setWidth(qreal width) {
    m_state.scrollViewWidth = width;
    updateFade();
}

void HScrollView::updateFade() {
    const qreal opacity =
        fadeOpacity(m_state.scrollViewFullWidth, m_state.scrollViewOffset, m_state.scrollViewWidth);
    // Each setter calls this, so one layout pass can reach it three times. Repainting only on a
    // real change keeps that cheap.
    if (opacity == m_state.gradientOpacity)
        return;
    m_state.gradientOpacity = opacity;
    m_fade->update();
}

} // namespace forgekit
