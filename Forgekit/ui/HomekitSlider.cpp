/*
 * Implements the fill slider, a widget that shows a bound value from 0 to 1 as a fill rising from
 * the bottom of a rounded tile and edits it by pointer, scroll and keys. Each edit goes through
 * setPercentage, which writes the binding, moves the animated fill and reports to
 * UnitValueControl. Two animated values drive the look. m_look runs from 0 at rest to 1 when
 * active and sets both the scale effect and the fill tint. m_fillValue trails the bound value.
 * Scroll input is taken through throttlers created on enter and dropped on leave.
 */
#include "Forgekit/ui/HomekitSlider.h"

#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ViewFx.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace forgekit {

namespace {

constexpr double fillSeconds = 0.1;

// Linear blend per channel, clamped to 0...1: t 0 gives from, t 1 gives to.
QColor mixed(const QColor& from, const QColor& to, double t) {
    const auto channel = [t](float a, float b) {
        return static_cast<float>(std::clamp(a + (b - a) * t, 0.0, 1.0));
    };
    return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                            channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

// Channel-wise product, alpha included; multiplying by white leaves the colour as it is, which is
// the resting look.
QColor multiplied(const QColor& color, const QColor& by) {
    return QColor::fromRgbF(color.redF() * by.redF(), color.greenF() * by.greenF(),
                            color.blueF() * by.blueF(), color.alphaF() * by.alphaF());
}

} // namespace

float clampUnit(float value) {
    if (!(value > 0))
        return 0; // NaN included: a value that is no number never becomes the maximum
    return std::min(1.0f, value);
}

float homekitValueAt(qreal y, qreal height) {
    // A pointer at y 40 on a 160 tall tile gives 0.75. Above the tile it clamps to 1, below it to
    // 0.
    return clampUnit(static_cast<float>((height - y) / height));
}

float homekitScrolledValue(float percentage, qreal scrollingDeltaY, bool invertedFromDevice) {
    float delta = static_cast<float>(scrollingDeltaY);
    // With invertedFromDevice false, a delta of 5 gives percentage + 0.05; with it true,
    // percentage − 0.05.
    if (!invertedFromDevice)
        delta = -delta;
    return clampUnit(percentage + delta / -100.0f);
}

const Spring& homekitActiveSpring() {
    static const Spring spring{Spring::Kind::spring, 0.15, 0.85, 0.25};
    return spring;
}

const Spring& homekitRestingSpring() {
    static const Spring spring{Spring::Kind::spring, 0.5, 1.0, 0};
    return spring;
}

HomekitSlider::HomekitSlider(Binding<float> percentage, HomekitSliderParams params, QWidget* parent)
    : QWidget(parent)
    , m_percentage(std::move(percentage))
    , m_params(std::move(params))
    , m_fill(m_params.color.value_or(palettePeach()))
    , m_activeMultiply(m_params.hoverColor.value_or(palettePeach()))
    , m_look(new AnimatedValue(0, this))
    , m_fillValue(new AnimatedValue(m_percentage.get(), this))
    , m_effect(new ViewFxEffect(this)) {
    UnitValueControl::registerControl(this);
    setObjectName(QStringLiteral("homekitSlider"));
    setAccessibleName(QStringLiteral("Level"));
    setFocusPolicy(Qt::StrongFocus);
    // The size is fixed to the parameters rounded up, which is why sizeHint just returns size().
    setFixedSize(static_cast<int>(std::ceil(m_params.sliderWidth)),
                 static_cast<int>(std::ceil(m_params.sliderHeight)));
    setGraphicsEffect(m_effect);
    // Each step of the look animation pushes the scale into the graphics effect, from 1 at rest to
    // activeScale when active.
    connect(m_look, &AnimatedValue::valueChanged, this, [this] {
        ViewFx fx;
        fx.scale = currentScale();
        m_effect->setFx(fx);
        update();
    });
    connect(m_fillValue, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    // The observer is kept in m_bindingObserver, and each change to the binding calls refresh,
    // which animates the fill.
    m_bindingObserver = m_percentage.observe(this, [this] { refresh(); });
}

HomekitSlider::~HomekitSlider() = default;

qreal HomekitSlider::currentScale() const {
    // The scale is interpolated by the look value: at 0.5 it is 1.025.
    return 1 + (activeScale - 1) * m_look->value();
}

QColor HomekitSlider::currentMultiply() const {
    return mixed(Qt::white, m_activeMultiply.resolve(this), m_look->value());
}

qreal HomekitSlider::displayedValue() const {
    return m_fillValue->value();
}

QSize HomekitSlider::sizeHint() const {
    return size();
}

void HomekitSlider::refresh() {
    const double value = m_percentage.get();
    // A new animation starts only when the target changes, so repeated refreshes with the same
    // value do not restart the ease.
    if (value != m_fillValue->target())
        m_fillValue->animateTo(value, fillSeconds);
    update();
}

double HomekitSlider::unitValue() const {
    return m_percentage.get();
}

void HomekitSlider::setUnitValueByUser(double value) {
    // A disabled slider ignores these edits; the value is clamped before it is stored.
    if (isEnabled())
        setPercentage(clampUnit(static_cast<float>(value)));
}

void HomekitSlider::setPercentage(float value) {
    m_percentage.set(value);
    refresh();
    // The binding is written first so that refresh reads the new value; listeners are told last.
    UnitValueControl::valueChanged(this, value);
}

void HomekitSlider::enterActiveLook() {
    m_active = true;
    m_look->animateTo(1, homekitActiveSpring());
}

void HomekitSlider::enterRestingLook() {
    m_active = false;
    m_look->animateTo(0, homekitRestingSpring());
}

void HomekitSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(0, 0, m_params.sliderWidth, m_params.sliderHeight);
    // The clip keeps the background and fill inside the rounded corners; it is switched off only
    // for the focus ring.
    painter.setClipPath(roundedRectPath(tile, m_params.radius));
    painter.fillRect(tile, m_params.backgroundColor.resolve(this));

    // The fill height comes from the animated value, clamped to the tile: 0.25 on a 160 tall tile
    // fills the bottom 40 pixels.
    const qreal height = std::clamp(displayedValue(), 0.0, 1.0) * tile.height();
    const QRectF fill(tile.left(), tile.bottom() - height, tile.width(), height);
    painter.fillRect(fill, multiplied(m_fill.resolve(this), currentMultiply()));

    if (m_params.image) {
        const qreal side = m_params.imageSize;
        const QRectF symbol(tile.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
        painter.save();
        // Exclusion with translucent white makes the symbol contrast with whatever lies under it,
        // so it reads over both the fill and the background.
        painter.setCompositionMode(QPainter::CompositionMode_Exclusion);
        Symbols::paint(painter, *m_params.image, symbol, QColor::fromRgbF(1, 1, 1, 0.4f));
        painter.restore();
    }
    // The ring shows only for focus gained from the keyboard, inset a pixel with its radius
    // reduced to match.
    if (m_keyboardFocus && hasFocus()) {
        painter.setClipping(false);
        roundedRectangleStroke(painter, tile.adjusted(1, 1, -1, -1), std::max<qreal>(0, m_params.radius - 1),
                               focusRingColor(palette()), 2);
    }
}

void HomekitSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // The check keeps a press or move from restarting the spring while the slider is already
    // active.
    if (!m_active)
        enterActiveLook();
    setPercentage(homekitValueAt(event->position().y(), m_params.sliderHeight));
}

void HomekitSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    if (!m_active)
        enterActiveLook();
    setPercentage(homekitValueAt(event->position().y(), m_params.sliderHeight));
}

void HomekitSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Release returns to the resting look but still sets the value at the release point.
    enterRestingLook();
    setPercentage(homekitValueAt(event->position().y(), m_params.sliderHeight));
}

void HomekitSlider::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // One throttler per entry feeds handleScroll. leaveEvent clears them, so wheel events with
    // none held go to QWidget.
    m_subs.push_back(std::make_unique<Throttler<ScrollSample>>(
        scrollThrottleMs, [this](const ScrollSample& sample) { handleScroll(sample); }));
}

void HomekitSlider::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    enterRestingLook();
    // Leaving ends the adjustment and writes the clamped value back through setPercentage, which
    // also notifies listeners.
    setPercentage(clampUnit(m_percentage.get()));
    m_subs.clear();
}

void HomekitSlider::wheelEvent(QWheelEvent* event) {
    // No subscription held means the pointer has not entered, so the event goes to QWidget's
    // handler.
    if (m_subs.empty()) {
        QWidget::wheelEvent(event);
        return;
    }
    const ScrollSample sample = scrollSample(*event);
    for (const auto& sub : m_subs)
        sub->send(sample);
    event->accept();
}

void HomekitSlider::handleScroll(const ScrollSample& sample) {
    // Only a purely vertical scroll adjusts. Any horizontal component, or a sample with no
    // vertical delta, ends the adjustment as leaving does.
    if (sample.scrollingDelta.x() == 0 && sample.scrollingDelta.y() != 0) {
        if (!m_active)
            enterActiveLook();
        setPercentage(
            homekitScrolledValue(m_percentage.get(), sample.scrollingDelta.y(), sample.invertedFromDevice));
        return;
    }
    enterRestingLook();
    setPercentage(clampUnit(m_percentage.get()));
}

void HomekitSlider::keyPressEvent(QKeyEvent* event) {
    // valueForKey yields a value only for keys the slider handles; others go to QWidget.
    if (const auto value = valueForKey(event->key(), m_percentage.get()))
        setPercentage(*value);
    else
        QWidget::keyPressEvent(event);
}

void HomekitSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Records whether focus came from the keyboard, so focus from a click shows no ring.
    m_keyboardFocus = isKeyboardReason(event->reason());
    update();
}

void HomekitSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

} // namespace forgekit
