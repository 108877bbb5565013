/*
 * Builds the stepper from two StyledButtons in the flat button style, stacked without a gap over a
 * rounded background, all sharing one fill fixed at construction. Clicks go through press to the
 * optional handler, and so do Up and Down keys caught by an event filter on either button.
 * Keyboard presses also hold the button down for keyPressFlashMs through a delayed work item. The
 * same filter raises the entered or keyboard-focused button above the other. The size hint adds
 * room for hover enlargement, and placeButtons recentres the column on every resize.
 */
#include "Forgekit/ui/UpDownButtons.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <cmath>

namespace forgekit {

namespace {
// What FlatButton scales a hovered button by.
constexpr qreal hoverScale = 1.05;
} // namespace

// Order matters: m_fill must be set before makeButton copies it into both buttons, and
// applyStacking and placeButtons need both buttons to exist.
UpDownButtons::UpDownButtons(qreal radius, qreal size, std::optional<Color> color, Color textColor,
                             PressHandler onPress, QWidget* parent)
    : QWidget(parent)
    , m_radius(radius)
    , m_size(size)
    , m_color(std::move(color))
    , m_textColor(std::move(textColor))
    , m_onPress(std::move(onPress))
    , m_fill(m_color.value_or(palettePeach())) {
    setObjectName(QStringLiteral("upDownButtons"));
    setAccessibleName(tr("Stepper"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_plus = makeButton(ButtonDirection::up);
    m_minus = makeButton(ButtonDirection::down);
    // Focus given to the pair lands on plus, and Tab then moves on to minus.
    setFocusProxy(m_plus);
    setTabOrder(m_plus, m_minus);
    // Applies the initial order, downZ 2 over upZ 1, so minus starts on top.
    applyStacking();
    // The widget is sized first, because placeButtons centres the buttons on the current rect.
    resize(sizeHint());
    placeButtons();
}

UpDownButtons::UpDownButtons(PressHandler onPress, QWidget* parent)
    : UpDownButtons(defaultRadius, defaultSize, std::nullopt, Color::black(), std::move(onPress), parent) {}

// Cancels a pending flash end; the callback's QPointer check would also skip it once the widget is
// gone.
UpDownButtons::~UpDownButtons() {
    if (m_flashEnd)
        m_flashEnd->cancel();
}

// Each button is a square of m_size with the shared fill and radius and empty text; the symbol
// carries the sign.
StyledButton* UpDownButtons::makeButton(ButtonDirection direction) {
    const bool up = direction == ButtonDirection::up;
    FlatButton params;
    params.color = m_fill;
    params.textColor = m_textColor;
    params.width = m_size;
    params.height = m_size;
    params.radius = m_radius;
    auto* button = new StyledButton(QString(), FlatButtonStyle(params), this);
    button->setSymbol(up ? QStringLiteral("plus") : QStringLiteral("minus"));
    button->setFont(symbolFont());
    button->setObjectName(up ? QStringLiteral("upDownButtons.plus") : QStringLiteral("upDownButtons.minus"));
    button->setAccessibleName(up ? tr("Increase") : tr("Decrease"));
    // The filter lets this widget see each button's enter, focus and key events before the button
    // does.
    button->installEventFilter(this);
    connect(button, &QAbstractButton::clicked, this, [this, direction] { press(direction); });
    return button;
}

QFont UpDownButtons::symbolFont() const {
    return systemFont(m_size / 3, FontWeight::black);
}

void UpDownButtons::press(ButtonDirection direction) {
    // The handler is optional and may hold an empty function; in either case a press does nothing.
    if (m_onPress && *m_onPress)
        (*m_onPress)(direction);
}

// A disabled pair ignores keyboard presses altogether.
void UpDownButtons::pressByKey(ButtonDirection direction) {
    if (!isEnabled())
        return;
    StyledButton* button = direction == ButtonDirection::up ? m_plus : m_minus;
    // A flash still showing on the other button ends at once, so only one button looks pressed.
    if (m_flashing && m_flashing != button) {
        m_flashing->setDown(false);
        m_flashing->refresh();
    }
    m_flashing = button;
    button->setDown(true);
    button->refresh();
    // A repeated press restarts the timer instead of adding another, so a held key keeps the
    // button down until keyPressFlashMs after the last repeat.
    if (m_flashEnd)
        m_flashEnd->cancel();
    // The delayed callback holds a QPointer, so it does nothing if the pair has been destroyed by
    // then.
    const QPointer<UpDownButtons> self(this);
    m_flashEnd = runOnMainAfterMs(keyPressFlashMs, [self] {
        if (!self || !self->m_flashing)
            return;
        self->m_flashing->setDown(false);
        self->m_flashing->refresh();
        self->m_flashing = nullptr;
    });
    // The handler runs after the button shows its press.
    press(direction);
}

// Only the relative order of the two values matters: applyStacking raises whichever button has the
// higher value.
void UpDownButtons::bringToFront(ButtonDirection direction) {
    if (direction == ButtonDirection::up) {
        m_upZ = 2;
        m_downZ = 1;
    } else {
        m_upZ = 1;
        m_downZ = 2;
    }
    applyStacking();
}

void UpDownButtons::applyStacking() {
    if (m_upZ > m_downZ)
        m_plus->raise();
    else
        m_minus->raise();
}

bool UpDownButtons::eventFilter(QObject* watched, QEvent* event) {
    // Events on any watched object other than the two buttons go straight to the base filter.
    const bool plus = watched == m_plus;
    if (!plus && watched != m_minus)
        return QWidget::eventFilter(watched, event);
    const ButtonDirection direction = plus ? ButtonDirection::up : ButtonDirection::down;
    switch (event->type()) {
    case QEvent::Enter:
        bringToFront(direction);
        break;
    case QEvent::FocusIn: {
        // A button reached with the keyboard shows its hover look, so it comes to the front as well.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
            reason == Qt::ShortcutFocusReason)
            bringToFront(direction);
        break;
    }
    case QEvent::KeyPress: {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The keypad modifier is masked, so the keypad's arrow keys count too; any other modifier,
        // such as Shift with Up, passes through.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            pressByKey(key->key() == Qt::Key_Up ? ButtonDirection::up : ButtonDirection::down);
            // The event is consumed, so the button itself never sees the arrow key.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

// The room is half the growth of the larger of the stack's width and one button's height. For
// example, 80 pixels grow by 4 when hovered, 2 on each side, and the room is that amount rounded
// up.
int UpDownButtons::hoverRoom() const {
    const QSize stack = stackSize();
    return static_cast<int>(std::ceil(std::max(stack.width(), stack.height() / 2) * (hoverScale - 1) / 2));
}

// Takes the wider button's width and the sum of both heights, matching the gapless column that
// placeButtons lays out.
QSize UpDownButtons::stackSize() const {
    const QSize plus = m_plus->sizeHint();
    const QSize minus = m_minus->sizeHint();
    return QSize(std::max(plus.width(), minus.width()), plus.height() + minus.height());
}

QSize UpDownButtons::sizeHint() const {
    // The background may be larger than the buttons' hints, so the hint covers whichever is
    // larger, plus hover room on every side.
    const QSize background(static_cast<int>(std::ceil(m_size)), static_cast<int>(std::ceil(2 * m_size)));
    const int room = hoverRoom();
    return background.expandedTo(stackSize()) + QSize(2 * room, 2 * room);
}

QSize UpDownButtons::minimumSizeHint() const {
    return sizeHint();
}

QRectF UpDownButtons::backgroundRect() const {
    const QSizeF background(m_size, 2 * m_size);
    const QPointF centre = QRectF(rect()).center();
    return QRectF(centre - QPointF(background.width() / 2, background.height() / 2), background);
}

// Positions are rounded but sizes are not, so minus sits exactly plus.height() below plus, with no
// overlap and no seam.
void UpDownButtons::placeButtons() {
    const QSize plus = m_plus->sizeHint();
    const QSize minus = m_minus->sizeHint();
    const QPointF centre = QRectF(rect()).center();
    // A column without spacing, centred on the background.
    const qreal top = centre.y() - (plus.height() + minus.height()) / 2.0;
    m_plus->setGeometry(static_cast<int>(std::lround(centre.x() - plus.width() / 2.0)),
                        static_cast<int>(std::lround(top)), plus.width(), plus.height());
    m_minus->setGeometry(static_cast<int>(std::lround(centre.x() - minus.width() / 2.0)),
                         static_cast<int>(std::lround(top)) + plus.height(), minus.width(), minus.height());
}

void UpDownButtons::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The base handler runs first, so rect() already has the new size when the buttons are placed.
    placeButtons();
}

void UpDownButtons::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Only the background is painted here; the child buttons paint themselves above it.
    roundedRectangleFill(painter, backgroundRect(), m_radius, m_fill.resolve(this));
}

} // namespace forgekit
