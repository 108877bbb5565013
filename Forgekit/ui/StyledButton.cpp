/*
 * Implements a push button whose look comes entirely from a pluggable ButtonStyle, and a way to
 * apply one style to a whole widget subtree. Each button clones the style it is given. install
 * attaches the clone and replays the appeared and hover state, and refresh asks the style for its
 * underlay and effects before repainting. Hover input combines pointer presence with keyboard
 * focus and reaches the style only while the button is enabled. ButtonStyleScope walks a subtree
 * and follows children polished later, handing each button the style along with the scope's depth,
 * so deeper scopes and a button's own style win.
 */
#include "Forgekit/ui/StyledButton.h"

#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/GlyphText.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <climits>

namespace forgekit {

namespace {

// The gap between the leading symbol or icon and the text. Both labelSize and paintLabel use it,
// so measuring and drawing agree.
constexpr qreal labelSpacing = 5;

// Counts the widget and all its ancestors: a top-level widget has depth 1, and its direct child
// has depth 2.
int depthOf(const QWidget* widget) {
    int depth = 0;
    for (const QWidget* w = widget; w; w = w->parentWidget())
        ++depth;
    return depth;
}

// Keeps a style on a subtree: buttons polished inside it later get it too.
class ButtonStyleScope : public QObject {
public:
    // The scope is parented to `root`, so it, its cloned style and its filters last as long as the
    // subtree.
    ButtonStyleScope(QWidget* root, const ButtonStyle& style)
        : QObject(root)
        , m_style(style.clone())
        , m_depth(depthOf(root)) {
        adopt(root);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // ChildPolished arrives for each child polished under a watched widget, so buttons added
        // later, and their descendants, are adopted too.
        if (event->type() == QEvent::ChildPolished) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                adopt(child);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void adopt(QWidget* widget) {
        // Removing the filter before installing it keeps exactly one filter per widget when a
        // widget is adopted again.
        widget->removeEventFilter(this);
        widget->installEventFilter(this);
        if (auto* button = qobject_cast<StyledButton*>(widget))
            button->setInheritedStyle(*m_style, m_depth);
        for (QObject* child : widget->children()) {
            if (auto* w = qobject_cast<QWidget*>(child))
                adopt(w);
        }
    }

    std::unique_ptr<ButtonStyle> m_style;
    int m_depth;
};

} // namespace

HoverAnimation::~HoverAnimation() {
    // The AnimatedValue is parented to the button. If the button already deleted it, the QPointer
    // reads null, and deleting null does nothing.
    delete m_progress.data();
}

void HoverAnimation::attach(StyledButton& button) {
    // Reattaching replaces any previous animated value; the new one starts at the current hovering
    // state, so the progress does not jump.
    delete m_progress.data();
    m_progress = new AnimatedValue(m_hovering ? 1 : 0, &button);
    QObject::connect(m_progress.data(), &AnimatedValue::valueChanged, &button,
                     [&button] { button.refresh(); });
}

double HoverAnimation::progress() const {
    // Until attach is called there is no animation, and progress jumps straight to the target.
    if (!m_progress)
        return m_hovering ? 1 : 0;
    return m_progress->value();
}

void HoverAnimation::set(bool hovering, const Spring& spring) {
    // The target is recorded even without an animated value, so progress and a later attach start
    // from it.
    m_hovering = hovering;
    if (m_progress)
        m_progress->animateTo(hovering ? 1 : 0, spring);
}

void HoverAnimation::set(bool hovering, double easeOutSeconds) {
    m_hovering = hovering;
    if (m_progress)
        m_progress->animateTo(hovering ? 1 : 0, easeOutSeconds);
}

void HoverAnimation::setImmediately(bool hovering) {
    m_hovering = hovering;
    if (m_progress)
        m_progress->setImmediately(hovering ? 1 : 0);
}

// The ViewFxEffect is created once and kept for the button's whole life; styles only change what
// it draws. Press, release and toggle each call refresh so the style sees the new state.
StyledButton::StyledButton(QWidget* parent)
    : LiteralTextButton(parent)
    , m_effect(new ViewFxEffect(this)) {
    setGraphicsEffect(m_effect);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover);
    connect(this, &QAbstractButton::pressed, this, &StyledButton::refresh);
    connect(this, &QAbstractButton::released, this, &StyledButton::refresh);
    connect(this, &QAbstractButton::toggled, this, &StyledButton::refresh);
}

StyledButton::StyledButton(const QString& text, QWidget* parent)
    : StyledButton(parent) {
    setText(text);
}

StyledButton::StyledButton(const QString& text, const ButtonStyle& style, QWidget* parent)
    : StyledButton(text, parent) {
    setButtonStyle(style);
}

StyledButton::~StyledButton() = default;

void StyledButton::setButtonStyle(const ButtonStyle& style) {
    // INT_MAX outranks every inherited depth, so setInheritedStyle never replaces a style the
    // button was given directly.
    m_styleDepth = INT_MAX;
    install(style.clone());
}

void StyledButton::setInheritedStyle(const ButtonStyle& style, int depth) {
    // A shallower scope is ignored, and an equal or deeper one replaces the style. For example, a
    // button holding a depth-3 style ignores depth 2 but takes depth 3 or 5.
    if (depth < m_styleDepth)
        return;
    m_styleDepth = depth;
    install(style.clone());
}

void StyledButton::install(std::unique_ptr<ButtonStyle> style) {
    // Observers that the old style registered through refreshOnChange are dropped before the new
    // style attaches and registers its own.
    m_styleObservers.clear();
    m_style = std::move(style);
    m_style->attach(*this);
    setSizePolicy(m_style->sizePolicy());
    // Replays state the new style missed: it hears appeared if the button was already shown, and
    // hoverChanged(true) if hover input is on.
    if (m_appeared)
        m_style->appeared(*this);
    if (m_hoverInput)
        m_style->hoverChanged(*this, true);
    updateGeometry();
    refresh();
}

void StyledButton::setSymbol(const QString& symbol) {
    m_symbol = symbol;
    updateGeometry();
    update();
}

qreal StyledButton::symbolSide() const {
    const QFontInfo info(font());
    return Symbols::side(info.pixelSize());
}

void StyledButton::refresh() {
    if (m_style) {
        m_style->stateChanged(*this);
        const QMarginsF reach = m_style->underlayReach(*this);
        // The underlay callback is replaced only when the reach changes. It reads m_style at paint
        // time, so a newer style is used without resetting the callback.
        if (reach != m_reach) {
            m_reach = reach;
            m_effect->setUnderlay(
                [this](QPainter& painter, const QRectF& rect) {
                    if (m_style)
                        m_style->paintUnderlay(painter, rect, *this);
                },
                reach);
        }
        m_effect->setFx(m_style->effects(*this));
    }
    update();
}

QSize StyledButton::sizeHint() const {
    if (m_style)
        return m_style->sizeHint(*this);
    // Without a style, the hint is the label plus 16 px of width and 8 px of height.
    return labelSize(font()).toSize() + QSize(16, 8);
}

QSize StyledButton::minimumSizeHint() const {
    // The minimum equals the hint, so layouts never shrink the button below its full label.
    return sizeHint();
}

QSizeF StyledButton::labelSize(const QFont& labelFont) const {
    const QFontMetricsF metrics(labelFont);
    qreal width = 0;
    qreal height = 0;
    qreal leading = 0;
    // A symbol name that Symbols does not know falls back to the icon, as paintLabel does. For
    // example, a 16 px symbol and 40 px of text give 16 + 5 + 40 = 61 px wide.
    if (!m_symbol.isEmpty() && Symbols::has(m_symbol)) {
        leading = Symbols::side(QFontInfo(labelFont).pixelSize());
        height = leading;
    } else if (!icon().isNull()) {
        leading = iconSize().width();
        height = iconSize().height();
    }
    if (!text().isEmpty()) {
        width = std::ceil(glyphtext::width(labelFont, text()));
        height = std::max(height, std::ceil(metrics.height()));
    }
    if (leading > 0 && width > 0)
        width += labelSpacing;
    return QSizeF(width + leading, height);
}

QSize StyledButton::paddedLabelSize(const QFont& labelFont, qreal horizontalPadding, qreal verticalPadding,
                                    std::optional<qreal> minimumWidth,
                                    std::optional<qreal> minimumHeight) const {
    const QSizeF label = labelSize(labelFont);
    qreal width = label.width() + 2 * horizontalPadding;
    qreal height = label.height() + 2 * verticalPadding;
    // The minimums only raise the size. Fractional results round up: a label 60.2 wide with a
    // padding of 8 gives 76.2, so 77.
    if (minimumWidth)
        width = std::max(width, *minimumWidth);
    if (minimumHeight)
        height = std::max(height, *minimumHeight);
    return QSize(static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height)));
}

void StyledButton::paintLabel(QPainter& painter, const QRectF& rect, const QColor& color,
                              const QFont& labelFont) const {
    const QSizeF size = labelSize(labelFont);
    // The origin centres the whole label, symbol and text together, in `rect`.
    QPointF origin(rect.center().x() - size.width() / 2, rect.center().y() - size.height() / 2);
    const bool hasSymbol = !m_symbol.isEmpty() && Symbols::has(m_symbol);
    if (hasSymbol || !icon().isNull()) {
        const QSizeF leading = hasSymbol ? QSizeF(Symbols::side(QFontInfo(labelFont).pixelSize()),
                                                  Symbols::side(QFontInfo(labelFont).pixelSize()))
                                         : QSizeF(iconSize());
        // The symbol or icon is centred vertically on its own height, independently of the text.
        const QRectF area(QPointF(origin.x(), rect.center().y() - leading.height() / 2), leading);
        if (hasSymbol)
            Symbols::paint(painter, m_symbol, area, color, static_cast<QFont::Weight>(labelFont.weight()));
        else
            icon().paint(&painter, area.toAlignedRect(), Qt::AlignCenter,
                         isEnabled() ? QIcon::Normal : QIcon::Disabled);
        origin.rx() += leading.width() + (text().isEmpty() ? 0 : labelSpacing);
    }
    if (!text().isEmpty()) {
        // The text runs from after the leading item to the right edge, over the rect's full
        // height.
        const QRectF textRect(origin.x(), rect.top(), rect.right() - origin.x(), rect.height());
        glyphtext::draw(painter, textRect, Qt::AlignLeft, text(), labelFont, color);
    }
}

void StyledButton::paintEvent(QPaintEvent*) {
    // Nothing at all is painted while no style is installed.
    if (!m_style)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    m_style->paint(painter, *this);
    // The ring appears only for focus that the keyboard moved, never after a click.
    if (m_keyboardFocus && hasFocus())
        paintFocusRing(painter, QRectF(rect()), 5, focusRingColor(palette()));
}

void StyledButton::enterEvent(QEnterEvent* event) {
    QAbstractButton::enterEvent(event);
    m_pointerInside = true;
    updateHoverInput();
}

void StyledButton::leaveEvent(QEvent* event) {
    QAbstractButton::leaveEvent(event);
    m_pointerInside = false;
    updateHoverInput();
}

void StyledButton::changeEvent(QEvent* event) {
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Hover input does not survive a disabled spell: the pointer must come back first.
        if (!isEnabled())
            m_hoverInput = false;
        // The style hears the change before refresh asks it for new effects.
        if (m_style)
            m_style->enabledChanged(*this, isEnabled());
        refresh();
    } else if (event->type() == QEvent::FontChange) {
        updateGeometry();
    }
}

void StyledButton::showEvent(QShowEvent* event) {
    QAbstractButton::showEvent(event);
    // Only the first show counts, so a style hears appeared once per button unless a new style is
    // installed.
    if (!m_appeared) {
        m_appeared = true;
        if (m_style)
            m_style->appeared(*this);
        refresh();
    }
}

void StyledButton::focusInEvent(QFocusEvent* event) {
    QAbstractButton::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    // Qt hands the focus on with a Tab reason also when the focused control goes away after a click: only
    // the window's mark says that the keyboard moved it.
    m_keyboardFocus = (reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                       reason == Qt::ShortcutFocusReason) &&
                      window()->testAttribute(Qt::WA_KeyboardFocusChange);
    updateHoverInput();
}

void StyledButton::focusOutEvent(QFocusEvent* event) {
    QAbstractButton::focusOutEvent(event);
    m_keyboardFocus = false;
    updateHoverInput();
}

void StyledButton::keyPressEvent(QKeyEvent* event) {
    // Return and Enter without modifiers click with the pressed look shown. Every other key, Space
    // included, goes to QAbstractButton.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        event->modifiers() == Qt::NoModifier) {
        animateClick();
        event->accept();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

void StyledButton::mousePressEvent(QMouseEvent* event) {
    // A click ends the keyboard-focus look, so the ring and hover state drop at once.
    if (m_keyboardFocus) {
        m_keyboardFocus = false;
        updateHoverInput();
    }
    QAbstractButton::mousePressEvent(event);
}

void StyledButton::updateHoverInput() {
    // Changes are ignored while disabled, so a style only ever hears hoverChanged while the button
    // is enabled.
    if (!isEnabled())
        return;
    const bool input = m_pointerInside || m_keyboardFocus;
    // Only transitions reach the style: hovering while already keyboard-focused does not send a
    // second true.
    if (input == m_hoverInput)
        return;
    m_hoverInput = input;
    if (m_style)
        m_style->hoverChanged(*this, input);
    refresh();
}

void applyButtonStyle(QWidget* subtree, const ButtonStyle& style) {
    // The scope is parented to `subtree` and deleted with it; nothing else keeps the pointer.
    new ButtonStyleScope(subtree, style);
}

} // namespace forgekit
