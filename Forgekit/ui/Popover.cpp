/*
 * Places and shows a frameless popup window that holds a shadowed card next to an anchor.
 * popoverGeometry computes the card's screen rectangle from the anchor, size, edge and screen
 * area. Popover records the anchor (a view with an optional rect, or a screen rect) and the edge;
 * open() marks it shown, sizes it, places it and shows it. setShown keeps m_shown in step with the
 * window, refreshes the PopoverViews inside and emits shownChanged, which shownBinding passes on.
 * Show and hide events call setShown too, so a close by an outside click or Escape updates the
 * same state.
 */
#include "Forgekit/ui/Popover.h"

#include "Forgekit/Util/QtSignal.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/PopoverView.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QVBoxLayout>

namespace forgekit {

namespace {

// Integer halving: a 100-wide popover on an anchor at 100 that is 40 wide starts at 100 + (40 −
// 100) / 2 = 70.
int centredStart(int anchorStart, int anchorLength, int length) {
    return anchorStart + (anchorLength - length) / 2;
}

// An area of zero or negative length leaves the start alone. Example: start 950, length 100, area
// 0 to 1000 gives min(950, 900) = 900.
int clampStart(int start, int length, int areaStart, int areaLength) {
    if (areaLength <= 0)
        return start;
    // Too large for the area: its start edge stays on the area.
    return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

} // namespace

QRect popoverGeometry(const QRect& anchor, const QSize& size, PopoverEdge preferredEdge, const QRect& screen,
                      int gap) {
    const bool vertical = preferredEdge == PopoverEdge::top || preferredEdge == PopoverEdge::bottom;
    // The room on each side of the anchor along the axis the popover opens on.
    const int before = vertical ? anchor.top() - screen.top() - gap : anchor.left() - screen.left() - gap;
    const int after =
        vertical ? screen.bottom() - anchor.bottom() - gap : screen.right() - anchor.right() - gap;
    const int needed = vertical ? size.height() : size.width();
    bool atEnd = preferredEdge == PopoverEdge::bottom || preferredEdge == PopoverEdge::right;
    // With an empty screen area nothing is flipped or clamped.
    if (!screen.isEmpty()) {
        const int preferredRoom = atEnd ? after : before;
        const int otherRoom = atEnd ? before : after;
        // Flips only when the preferred side is short and the other is roomier. Preferring bottom
        // with 50 below, 300 above and 200 needed opens on top; when both sides are short, the
        // roomier one wins.
        if (preferredRoom < needed && otherRoom > preferredRoom)
            atEnd = !atEnd;
    }
    QRect rect(QPoint(), size);
    if (vertical) {
        rect.moveLeft(centredStart(anchor.left(), anchor.width(), size.width()));
        // The +1 steps past QRect's inclusive bottom: an anchor at top 100 with height 20 has
        // bottom 119, so with gap 6 the popover starts at 126.
        rect.moveTop(atEnd ? anchor.bottom() + 1 + gap : anchor.top() - gap - size.height());
    } else {
        rect.moveTop(centredStart(anchor.top(), anchor.height(), size.height()));
        rect.moveLeft(atEnd ? anchor.right() + 1 + gap : anchor.left() - gap - size.width());
    }
    // Clamping comes last and can push the popover over its anchor when neither side has room.
    if (!screen.isEmpty()) {
        rect.moveLeft(clampStart(rect.left(), size.width(), screen.left(), screen.width()));
        rect.moveTop(clampStart(rect.top(), size.height(), screen.top(), screen.height()));
    }
    return rect;
}

PopoverFrame::PopoverFrame(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("popover.frame"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin);
    layout->setSpacing(0);
}

void PopoverFrame::setContent(QWidget* content) {
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

QRect PopoverFrame::cardRect() const {
    return rect().marginsRemoved(QMargins(shadowMargin, shadowMargin, shadowMargin, shadowMargin));
}

void PopoverFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const AppearanceName appearance = appearanceOf(this);
    const QPainterPath card = roundedRectPath(QRectF(cardRect()), radius);
    paintShadow(painter, card, QColor::fromRgbF(0, 0, 0, drawsDarkSide(appearance) ? 0.5f : 0.22f), 10,
                QPointF(0, 3));
    // The popover's sheet: nearly opaque, a little lighter than a window in both appearances.
    static const Color sheet =
        adaptiveColor(Color(QColor(0xfb, 0xfa, 0xf9)), Color(QColor(0x35, 0x34, 0x33)).opacity(0.98));
    painter.fillPath(card, sheet.resolve(appearance));
    // The stroke is inset half a pixel, with the radius reduced to match, so the 1-pixel line
    // falls inside the card.
    roundedRectangleStroke(painter, QRectF(cardRect()).adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5,
                           Color::primary().opacity(0.12).resolve(appearance), 1);
}

// Qt::Popup makes Qt close the window on a click outside it; the card draws its own shadow in
// place of the system's.
Popover::Popover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
    , m_frame(new PopoverFrame) {
    setObjectName(QStringLiteral("popover"));
    setAccessibleName(tr("Popover"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_frame);
}

void Popover::setContentWidget(QWidget* content) {
    m_frame->setContent(content);
}

QWidget* Popover::contentWidget() const {
    return m_frame->content();
}

void Popover::showRelativeTo(QWidget* view, std::optional<QRect> rect, PopoverEdge preferredEdge) {
    m_anchor = view;
    m_anchorRect = rect;
    m_screenAnchor.reset();
    m_edge = preferredEdge;
    if (view && view->screen())
        setScreen(view->screen());
    open();
}

void Popover::showRelativeToScreenRect(const QRect& screenRect, PopoverEdge preferredEdge) {
    m_anchor = nullptr;
    m_anchorRect.reset();
    m_screenAnchor = screenRect;
    m_edge = preferredEdge;
    // When no screen lies under the rectangle's centre, the window keeps its current screen.
    if (QScreen* screen = QGuiApplication::screenAt(screenRect.center()))
        setScreen(screen);
    open();
}

void Popover::open() {
    // The content is made before the window opens, so that the popover opens at its size.
    setShown(true);
    adjustSize();
    place();
    // An already visible popover is not shown again, only resized and moved. Raising and
    // activating it lets it take keys such as Escape.
    if (!isVisible())
        show();
    raise();
    activateWindow();
}

Binding<bool> Popover::shownBinding() {
    // The guard lets the binding outlive the popover: it then reads false, ignores writes and
    // observes nothing.
    const QPointer<Popover> guarded(this);
    return Binding<bool>(
        [guarded] { return guarded && guarded->isShown(); },
        [guarded](const bool& shown) {
            if (!guarded || shown == guarded->isShown())
                return;
            // Reopens at the last anchor. A popover never opened has no anchor, so place centres
            // it on its screen.
            if (shown && guarded->m_screenAnchor)
                guarded->showRelativeToScreenRect(*guarded->m_screenAnchor, guarded->m_edge);
            else if (shown)
                guarded->showRelativeTo(guarded->m_anchor, guarded->m_anchorRect, guarded->m_edge);
            else
                guarded->hide();
        },
        [guarded](std::function<void()> onChange) {
            return guarded ? connectSignal(guarded.data(), &Popover::shownChanged,
                                           [onChange = std::move(onChange)](bool) { onChange(); })
                           : Subscription();
        });
}

void Popover::setShown(bool shown) {
    // Both open and showEvent call this, so the check keeps the views from refreshing and the
    // signal from firing twice.
    if (shown == m_shown)
        return;
    m_shown = shown;
    for (PopoverView* view : findChildren<PopoverView*>())
        view->refresh();
    emit shownChanged(shown);
}

void Popover::place() {
    const QSize size = sizeHint().expandedTo(minimumSizeHint());
    const QMargins shadow(PopoverFrame::shadowMargin, PopoverFrame::shadowMargin, PopoverFrame::shadowMargin,
                          PopoverFrame::shadowMargin);
    // The card, not the whole window, is placed, so the gap and clamping measure the card. The
    // shadow margin is added back afterwards and may reach past the screen edge. Example: a 224 ×
    // 124 window has a 200 × 100 card.
    const QSize cardSize = size.shrunkBy(shadow);
    QRect anchor;
    QRect screenArea;
    if (m_anchor) {
        // A rect given in view coordinates is mapped to the screen; without one, the whole view is
        // the anchor.
        const QRect local = m_anchorRect.value_or(m_anchor->rect());
        anchor = QRect(m_anchor->mapToGlobal(local.topLeft()), local.size());
        if (QScreen* screen = m_anchor->screen())
            screenArea = screen->availableGeometry();
    } else if (m_screenAnchor) {
        anchor = *m_screenAnchor;
        QScreen* screen = QGuiApplication::screenAt(anchor.center());
        if (!screen)
            screen = this->screen();
        if (screen)
            screenArea = screen->availableGeometry();
    } else if (QScreen* screen = this->screen()) {
        screenArea = screen->availableGeometry();
        // With no anchor at all, a zero-size anchor at the screen area's centre centres the
        // popover there.
        anchor = QRect(screenArea.center(), QSize(0, 0));
    }
    setGeometry(popoverGeometry(anchor, cardSize, m_edge, screenArea).marginsAdded(shadow));
}

void Popover::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Covers a plain show() that did not go through open.
    setShown(true);
}

void Popover::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Closed by a click elsewhere, by Escape or by the caller.
    setShown(false);
}

// Escape hides the window, and hideEvent then clears the shown state.
void Popover::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        hide();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace forgekit
