/*
 * Draws the status panel's window-control row: a close button whose painting and hover fade come
 * from a private ButtonStyle, and two plainly painted circles. All three take their colours from
 * semaphoreLook, resolved against each widget's appearance at paint time. The event override
 * shifts a frame given by a layout up and to the left by the overhang, and resizeEvent lays the
 * three circles out from left to right inside whatever frame results.
 */
#include "Forgekit/frame/Semaphore.h"

#include "Forgekit/frame/ForgekitAppDelegate.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/StyledButton.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"

#include <QPainter>
#include <algorithm>

namespace forgekit {

namespace {

const QString xmarkSymbol = QStringLiteral("xmark");

// The kit's standard grey, the same in both appearances.
const Color& standardGray() {
    static const Color gray = Color::hex(0x8E8E93);
    return gray;
}

QRectF circleRect(const QWidget& widget) {
    const QRectF bounds(widget.rect());
    // The circle never exceeds circleSide and shrinks to the widget's shorter side, centred in the
    // bounds: a 20 by 10 widget gets a 10-wide circle at (5, 0).
    const qreal side = std::min<qreal>(Semaphore::circleSide, std::min(bounds.width(), bounds.height()));
    return QRectF(bounds.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
}

void paintCircle(QPainter& painter, const QRectF& rect, const QColor& color) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(rect);
}

// The close circle in the plain button style: the label alone, no background of its own.
class CloseCircleStyle : public ButtonStyle {
public:
    std::unique_ptr<ButtonStyle> clone() const override { return std::make_unique<CloseCircleStyle>(); }
    void attach(StyledButton& button) override { m_hover.attach(button); }
    QSize sizeHint(const StyledButton&) const override {
        return QSize(Semaphore::circleSide, Semaphore::circleSide);
    }
    void paint(QPainter& painter, const StyledButton& button) const override {
        // The hover animation's progress doubles as the mark's opacity; semaphoreLook clamps it.
        const SemaphoreLook look = semaphoreLook(appearanceOf(&button), m_hover.progress());
        const QRectF circle = circleRect(button);
        paintCircle(painter, circle, look.close);
        // A fully faded mark is not painted at all.
        if (look.xmark.alpha() == 0)
            return;
        // The drawing's cross spans 11 of its 24 units: at this side it is as large as a bold 8-point mark.
        const qreal side = Semaphore::xmarkPointSize * 1.5;
        const QRectF square(circle.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        Symbols::paint(painter, xmarkSymbol, square, look.xmark, QFont::Bold);
    }
    // Entering starts the fade towards shown and leaving towards hidden, each over fadeSeconds.
    void hoverChanged(StyledButton&, bool inside) override { m_hover.set(inside, Semaphore::fadeSeconds); }

    bool hovering() const { return m_hover.hovering(); }
    // The value reported through Semaphore::xmarkOpacity stays within 0...1 whatever the animation
    // returns.
    double progress() const { return std::clamp(m_hover.progress(), 0.0, 1.0); }

private:
    HoverAnimation m_hover;
};

// One of the two grey circles.
class IdleCircle : public QWidget {
public:
    explicit IdleCircle(QWidget* parent)
        : QWidget(parent) {
        setFixedSize(Semaphore::circleSide, Semaphore::circleSide);
        setFocusPolicy(Qt::NoFocus);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // An idle circle needs only the idle colour, so the mark's opacity is passed as 0.
        paintCircle(painter, circleRect(*this), semaphoreLook(appearanceOf(this), 0).idle);
    }
};

const CloseCircleStyle* closeStyle(const StyledButton* button) {
    // The cast holds only while the button keeps the CloseCircleStyle set in the constructor;
    // xVisible and xmarkOpacity depend on it, so closeButton() must not be given another style.
    return static_cast<const CloseCircleStyle*>(button->buttonStyle());
}

} // namespace

SemaphoreLook semaphoreLook(std::optional<AppearanceName> appearance, double xmarkOpacity) {
    // Example: 0.5 makes the mark black at 0.4 opacity; 1.7 is clamped to 1, giving 0.8. The idle
    // grey is at 0.3 in every case.
    const double opacity = std::clamp(xmarkOpacity, 0.0, 1.0);
    return SemaphoreLook{paletteRed().resolve(appearance),
                         Color::black().opacity(0.8 * opacity).resolve(appearance),
                         standardGray().opacity(0.3).resolve(appearance)};
}

Semaphore::Semaphore(QWidget* parent)
    : QWidget(parent)
    , m_close(new StyledButton(this))
    , m_second(new IdleCircle(this))
    , m_third(new IdleCircle(this)) {
    setObjectName(QStringLiteral("semaphore"));
    setAccessibleName(tr("Window controls"));
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    m_close->setObjectName(QStringLiteral("semaphore.close"));
    m_close->setAccessibleName(tr("Close"));
    // The close circle's look and its hover tracking come entirely from this style.
    m_close->setButtonStyle(CloseCircleStyle());
    m_close->setFocusPolicy(Qt::NoFocus);
    m_second->setObjectName(QStringLiteral("semaphore.second"));
    m_third->setObjectName(QStringLiteral("semaphore.third"));

    // The delegate is looked up at click time; with no delegate or no status bar the click does
    // nothing.
    connect(m_close, &QAbstractButton::clicked, this, [] {
        ForgekitAppDelegate* delegate = ForgekitAppDelegate::sharedAppDelegate();
        if (StatusBarPanel* statusBar = delegate ? delegate->statusBar() : nullptr)
            statusBar->hidePopover();
    });
    // Gives the row its size before any layout sets one.
    resize(sizeHint());
}

bool Semaphore::xVisible() const {
    return closeStyle(m_close)->hovering();
}

double Semaphore::xmarkOpacity() const {
    return closeStyle(m_close)->progress();
}

QSize Semaphore::rowSize() {
    // 3 times 14 plus 2 times 8 gives 58 by 14.
    return QSize(3 * circleSide + 2 * spacing, circleSide);
}

QSize Semaphore::sizeHint() const {
    // In a layout the row asks for 58 - 8 by 14 - 8, that is 50 by 6; event then grows the given
    // frame back by the overhang.
    return isWindow() ? rowSize() : rowSize() - QSize(overhang, overhang);
}

QSize Semaphore::minimumSizeHint() const {
    return sizeHint();
}

bool Semaphore::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    // A frame given from outside (by a layout, mostly) is where the row's footprint goes: the row itself
    // stands `overhang` up and to the left of it. Frames the row gave itself are left alone.
    if ((event->type() == QEvent::Move || event->type() == QEvent::Resize) && !isWindow() &&
        geometry() != m_placed) {
        // Example: a layout sets (20, 30, 50, 6) and the row moves to (12, 22, 58, 14). That
        // setGeometry sends Move and Resize again, but the geometry now equals m_placed, so it is
        // not shifted a second time.
        const QRect frame = geometry();
        m_placed =
            QRect(frame.topLeft() - QPoint(overhang, overhang), frame.size() + QSize(overhang, overhang));
        setGeometry(m_placed);
    }
    return handled;
}

void Semaphore::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Vertically centred; max keeps the top at 0 when the widget is shorter than a circle.
    const int top = std::max(0, (height() - circleSide) / 2);
    int left = 0;
    // The circles sit at x = 0, 22 and 44, each 14 wide with 8 between them.
    for (QWidget* circle : {static_cast<QWidget*>(m_close), m_second, m_third}) {
        circle->setGeometry(left, top, circleSide, circleSide);
        left += circleSide + spacing;
    }
}

} // namespace forgekit
