/*
 * Builds a row of checkable segment buttons held in an exclusive QButtonGroup. Each button paints
 * its own raised pill when chosen and a faint highlight under the mouse, while the control paints
 * the shared track, the dividers and the focus ring behind them. Clicks and the left and right
 * arrow keys both go through choose, which emits activated only when the index really changes.
 * setCurrentIndex on its own changes the choice silently. m_current is the index the control
 * paints and navigates from, and -1 means nothing is chosen.
 */
#include "Forgekit/ui/SegmentedControl.h"

#include "Forgekit/Extensions/Widgets/AccessibleRole.h"
#include "Forgekit/ui/Color.h"
#include "Forgekit/ui/LiteralTextButton.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace forgekit {

namespace {

class SegmentButton : public LiteralTextButton {
public:
    explicit SegmentButton(const QString& title, QWidget* parent)
        : LiteralTextButton(parent) {
        setText(title);
        setCheckable(true);
        // One of the segments is chosen: radio buttons to a screen reader (the group keeps them exclusive).
        setAutoExclusive(true);
        // Segments never hold focus: the control itself takes focus and moves the choice with the
        // arrow keys.
        setFocusPolicy(Qt::NoFocus);
        setFont(fonts::medium(11));
        setAttribute(Qt::WA_Hover);
    }

    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        // Pads the text by 8 on each side and 3 above and below; text 40 wide and 14 high gives
        // 56×20.
        return QSize(metrics.horizontalAdvance(text()) + 16, metrics.height() + 6);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = Appearance(appearanceOf(this)).isDark();
        // Inset by 1.5 on every side so the chosen pill sits inside the track's outline rather
        // than over it.
        const QRectF area = QRectF(rect()).adjusted(1.5, 1.5, -1.5, -1.5);
        if (isChecked()) {
            const QColor fill = dark ? QColor(255, 255, 255, 56) : QColor(255, 255, 255);
            paintShadow(painter, roundedRectPath(area, 4), QColor(0, 0, 0, 40), 2, QPointF(0, 0.5));
            roundedRectangleFill(painter, area, 4, fill);
        } else if (underMouse() && isEnabled()) {
            roundedRectangleFill(painter, area, 4, Color::primary().opacity(0.06).resolve(this));
        }
        QColor textColor = Color::primary().opacity(isChecked() ? 0.9 : 0.65).resolve(this);
        // A disabled segment halves whatever alpha it had, so 0.65 becomes 0.325.
        if (!isEnabled())
            textColor.setAlphaF(textColor.alphaF() * 0.5);
        painter.setPen(textColor);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

} // namespace

SegmentedControl::SegmentedControl(const std::vector<Segment>& segments, QWidget* parent)
    : QWidget(parent)
    , m_group(new QButtonGroup(this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_group->setExclusive(true);
    for (const Segment& description : segments) {
        auto* button = new SegmentButton(description.title, this);
        button->setObjectName(description.objectName);
        button->setAccessibleName(description.title);
        button->setToolTip(description.toolTip);
        // The index is taken before push_back, so each button's id in the group equals its
        // position in m_buttons.
        const int index = static_cast<int>(m_buttons.size());
        m_group->addButton(button, index);
        layout->addWidget(button);
        m_buttons.push_back(button);
        // By the time clicked fires the button has already checked itself; choose still sees the
        // old m_current and can tell whether the choice changed.
        connect(button, &QAbstractButton::clicked, this, [this, index] { choose(index); });
    }
    setFocusPolicy(Qt::StrongFocus);
    // Fixed: the control keeps the sum of its buttons' size hints and never stretches.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The group of the choices, named by the control's accessible name.
    setAccessibleRole(this, QAccessible::Grouping);
}

void SegmentedControl::setCurrentIndex(int index) {
    // Covers -1 and every index of a control with no segments.
    if (index < 0 || index >= count()) {
        // An exclusive group keeps one button on: let go of it to show no choice.
        m_current = -1;
        // An exclusive group refuses to uncheck its checked button, so exclusivity is lifted while
        // clearing and restored afterwards.
        m_group->setExclusive(false);
        for (QAbstractButton* button : m_buttons)
            button->setChecked(false);
        m_group->setExclusive(true);
        update();
        return;
    }
    m_current = index;
    m_buttons[static_cast<std::size_t>(index)]->setChecked(true);
    // Repaints the control so the dividers beside the old and new choice are redrawn.
    update();
}

QAbstractButton* SegmentedControl::segment(int index) const {
    return index >= 0 && index < count() ? m_buttons[static_cast<std::size_t>(index)] : nullptr;
}

void SegmentedControl::choose(int index) {
    // Compared before setCurrentIndex, which overwrites m_current.
    const bool changed = index != m_current;
    setCurrentIndex(index);
    if (changed)
        emit activated(index);
}

void SegmentedControl::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    roundedRectangleFill(painter, track, 5, Color::primary().opacity(0.07).resolve(this));
    roundedRectangleStroke(painter, track, 5, boundaryColor(palette()), 1);
    // Thin dividers between two segments that are both unchosen.
    painter.setPen(QPen(Color::primary().opacity(0.15).resolve(this), 1));
    for (int i = 1; i < count(); ++i) {
        // Skips both dividers beside the chosen segment. With 3 segments and index 1 chosen, both
        // i=1 and i=2 are skipped; with -1 every divider is drawn.
        if (i == m_current || i - 1 == m_current)
            continue;
        // The +0.5 centres the 1-wide line on a pixel column at the segment's left edge; it spans
        // 28% to 72% of the height.
        const qreal x = m_buttons[static_cast<std::size_t>(i)]->geometry().left() + 0.5;
        painter.drawLine(QPointF(x, height() * 0.28), QPointF(x, height() * 0.72));
    }
    if (showsKeyboardFocus(this))
        paintFocusRing(painter, QRectF(rect()), 5, focusRingColor(palette()));
}

void SegmentedControl::keyPressEvent(QKeyEvent* event) {
    // With nothing chosen (-1), Left does nothing here, but Right chooses segment 0.
    if (event->key() == Qt::Key_Left && m_current > 0) {
        choose(m_current - 1);
        return;
    }
    if (event->key() == Qt::Key_Right && m_current + 1 < count()) {
        choose(m_current + 1);
        return;
    }
    // Any other key, or an arrow at the end of the row, goes to QWidget's default handling.
    QWidget::keyPressEvent(event);
}

} // namespace forgekit
