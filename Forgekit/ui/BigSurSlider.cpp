/*
 * Implements the knob slider. Its parameters become bindings once, and pure helpers compute the
 * geometry, the value under the pointer and the scroll rule, which the widget wires to Qt events.
 * Drags and hovers report to the EnvState found above the widget, setting its draggingSlider and
 * hoveringSlider flags after 200 ms delays. Those delays are held in two work-item slots shared by
 * every slider in the process. Scrolling arrives through one application-wide event filter, whose
 * signal each hovered slider subscribes to with throttling. Painting reads every binding afresh; a
 * disabled slider is dimmed through an offscreen image and can show an animated enable button.
 */
#include "Forgekit/ui/BigSurSlider.h"

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Extensions/NumberFormatting.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/EnvState.h"
#include "Forgekit/ui/FlatButton.h"
#include "Forgekit/ui/HomekitSlider.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Symbols.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ViewFx.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

namespace forgekit {

namespace {

// Corner radius of the track clip; the focus ring uses one less so it sits inside.
constexpr qreal clipRadius = 20;
constexpr qreal knobShadowBlur = 5;
// Caps the knob shadow's opacity; below the cap the opacity equals the value, so the shadow fades
// in from 0.
constexpr qreal knobShadowMaxOpacity = 0.3;
// Added to each colour channel, i.e. 0.2 taken off, while some slider in the tree is dragged and
// this one is hovered.
constexpr qreal draggedKnobBrightness = -0.2;
constexpr qreal disabledContrast = 0.4;
constexpr qreal disabledSaturation = 0.4;
constexpr qreal imageSide = 12;
constexpr qreal markWidth = 3;

// Shared by every knob slider of the process; main thread only.
WorkItemPtr pendingDragStartItem;
WorkItemPtr pendingHoverStartItem;

// Empties the slot first, then cancels what it held; an empty slot is left as it is.
void cancelAndClear(WorkItemPtr& item) {
    if (auto taken = std::exchange(item, nullptr))
        taken->cancel();
}

// Cancels whatever the slot held before, so at most one pending item lives in each slot.
void replace(WorkItemPtr& slot, WorkItemPtr item) {
    cancelAndClear(slot);
    slot = std::move(item);
}

QColor brightened(const QColor& color, qreal amount) {
    const auto channel = [amount](float c) {
        return static_cast<float>(std::clamp(c + amount, 0.0, 1.0));
    };
    return QColor::fromRgbF(channel(color.redF()), channel(color.greenF()), channel(color.blueF()),
                            color.alphaF());
}

// A given binding wins; otherwise the plain value is wrapped in a constant binding.
template <class T>
Binding<T> orConstant(const std::optional<Binding<T>>& binding, T value) {
    return binding ? *binding : Binding<T>::constant(std::move(value));
}

} // namespace

BigSurSliderBindings BigSurSliderBindings::from(const BigSurSliderParams& params) {
    // The readable text colour on the plain color, or on paletteGold when none is set; used only
    // as the knob text's fallback.
    const Color contrastOnColor = params.color.value_or(paletteGold()).readableTextColor();
    // The constant fallback always holds a colour, so the knob falls back to the foreground colour
    // only when a given binding yields none.
    Binding<std::optional<Color>> knob =
        params.knobColorBinding ? *params.knobColorBinding
        : params.colorBinding
            ? *params.colorBinding
            : Binding<std::optional<Color>>::constant(params.knobColor.value_or(paletteGold()));
    return {
        orConstant(params.imageBinding, params.image),
        orConstant(params.colorBinding, params.color),
        orConstant(params.backgroundColorBinding,
                   params.backgroundColor.value_or(Color::primary().opacity(0.1))),
        std::move(knob),
        orConstant(params.knobTextColorBinding,
                   std::optional<Color>(params.knobTextColor.value_or(contrastOnColor))),
        Binding<Color>::constant(
            params.imgColor.value_or(params.color ? params.color->readableTextColor() : Color::black())),
        orConstant(params.showValue, false),
        orConstant(params.acceptsMouseEvents, true),
        orConstant(params.mark, 0.0f),
    };
}

// E.g. width 200, height 22, value 0.5: travel 178, knobX 89, fillWidth 89 + 11 = 100, the knob's
// centre. At exactly 1 the fill covers all 200 pixels.
BigSurSliderGeometry bigSurSliderGeometry(float percentage, qreal width, qreal height) {
    BigSurSliderGeometry geometry;
    geometry.travel = width - height;
    const float displayed = clampUnit(percentage);
    geometry.displayed = displayed;
    geometry.fillWidth = displayed == 1.0f ? width : geometry.displayed * geometry.travel + height / 2;
    geometry.knobX = geometry.displayed * geometry.travel;
    // The shadow and the text use the unclamped value, so a value of 0 or below gives no shadow.
    geometry.shadowOpacity = std::min<qreal>(percentage, knobShadowMaxOpacity);
    geometry.valueText = formattedString(percentage * 100);
    return geometry;
}

// E.g. x 50 on width 200 gives 0.25; positions beyond either edge clamp to 0 or 1.
float bigSurValueAt(qreal x, qreal width) {
    return clampUnit(static_cast<float>(x / width));
}

// E.g. mark 0.5 on a 200 × 22 slider gives 0.5 × 178 = 89.
qreal bigSurMarkX(float mark, qreal width, qreal height) {
    return static_cast<qreal>(std::clamp(mark, 0.0f, 1.0f)) * (width - height);
}

BigSurScrollOutcome bigSurScroll(const ScrollSample& sample, float percentage, bool hovering,
                                 bool hoveringSlider, bool dragging) {
    BigSurScrollOutcome outcome;
    const auto sdx = static_cast<float>(sample.scrollingDelta.x());
    const auto sdy = static_cast<float>(sample.scrollingDelta.y());
    // The value is left alone here. A phaseless event whose raw x and y deltas sum to 0 still ends
    // a drag, so the drag state clears once wheel input stops.
    if (!hovering || !hoveringSlider || sample.momentum) {
        if (sdx + sdy == 0 && sample.phase == ScrollPhase::none && dragging)
            outcome.dragging = false;
        return outcome;
    }
    const float dx = sample.invertedFromDevice ? -sdx : sdx;
    const float dy = sample.invertedFromDevice ? sdy : -sdy;
    const float delta = dx + dy;
    switch (sample.phase) {
    case ScrollPhase::began:
    case ScrollPhase::changed:
    case ScrollPhase::mayBegin:
        // Only changes are reported; an empty optional leaves the dragging state as it is.
        if (!dragging)
            outcome.dragging = true;
        break;
    case ScrollPhase::stationary:
    case ScrollPhase::ended:
    case ScrollPhase::cancelled:
        if (dragging)
            outcome.dragging = false;
        break;
    case ScrollPhase::none:
        if (dragging && delta == 0)
            outcome.dragging = false;
        break;
    }
    // E.g. a device-inverted event with delta (0, 10): dx 0, dy 10, delta 10, so 0.5 becomes 0.5 −
    // 0.1 = 0.4; without inversion dy is −10 and 0.5 becomes 0.6.
    outcome.percentage = clampUnit(percentage + delta / -100.0f);
    return outcome;
}

namespace {

// One filter for the whole application hands every scroll event, once (at its window), to the listeners of
// all knob sliders; other events cost one type check however many sliders listen. Never consumes an event.
// It lives as long as the application object (its child), outside any `Shared` on purpose: it holds nothing
// but the listeners of the sliders alive, which end their subscriptions themselves, so a reset would have
// nothing to let go of.
class WheelEventHub : public QObject {
public:
    // Created on first use as a child of the application; the QPointer turns null if that object
    // deletes it, and a new hub is made on the next call.
    static WheelEventHub& shared() {
        static QPointer<WheelEventHub> hub;
        if (!hub)
            hub = new WheelEventHub(qApp);
        return *hub;
    }

    Signal<ScrollSample> events;

protected:
    // Widgets are not window-type, so the same wheel event delivered again to widgets is not
    // forwarded a second time.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Wheel && watched->isWindowType())
            events.send(scrollSample(*static_cast<QWheelEvent*>(event)));
        return false;
    }

private:
    // Filtering on qApp makes the hub see every event of every object in the application.
    explicit WheelEventHub(QObject* parent)
        : QObject(parent) {
        qApp->installEventFilter(this);
    }
};

} // namespace

// The initialisers follow the declaration order: m_bindings is built from the moved-in m_params,
// and the mark's AnimatedValue starts at the current mark, so the first refresh does not animate
// it.
BigSurSlider::BigSurSlider(Binding<float> percentage, BigSurSliderParams params, QWidget* parent)
    : QWidget(parent)
    , m_percentage(std::move(percentage))
    , m_params(std::move(params))
    , m_bindings(BigSurSliderBindings::from(m_params))
    , m_lastCursorPosition(QCursor::pos())
    , m_markPosition(new AnimatedValue(
          bigSurMarkX(m_bindings.mark.get(), m_params.sliderWidth, m_params.sliderHeight), this)) {
    UnitValueControl::registerControl(this);
    setObjectName(QStringLiteral("bigSurSlider"));
    setAccessibleName(QStringLiteral("Value"));
    setFocusPolicy(Qt::StrongFocus);
    // Rounded up from the fractional settings; sizeHint returns this same size.
    setFixedSize(static_cast<int>(std::ceil(m_params.sliderWidth)),
                 static_cast<int>(std::ceil(m_params.sliderHeight)));
    // Each step of the mark's spring repaints the slider.
    connect(m_markPosition, &AnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    // A change in any notifying binding, the value or a setting, runs refresh, which moves the
    // mark and repaints.
    m_bindingObserver = observeBindings(
        this, [this] { refresh(); }, m_percentage, m_bindings.image, m_bindings.color,
        m_bindings.backgroundColor, m_bindings.knobColor, m_bindings.knobTextColor, m_bindings.imgColor,
        m_bindings.showValue, m_bindings.acceptsMouseEvents, m_bindings.mark);

    // The button is made only when both a title and an action are given.
    if (m_params.enableText && m_params.enable) {
        // The button sits in a holder that scales it in and out.
        m_enableHolder = new QWidget(this);
        m_enableHolder->setObjectName(QStringLiteral("enableButtonHolder"));
        m_enableButton = new StyledButton(*m_params.enableText,
                                          FlatButtonStyle(FlatButton{.color = paletteRed().opacity(0.7),
                                                                     .textColor = Color::white(),
                                                                     .horizontalPadding = 6,
                                                                     .verticalPadding = 2}),
                                          m_enableHolder);
        m_enableButton->setObjectName(QStringLiteral("enableButton"));
        m_enableButton->setAccessibleName(*m_params.enableText);
        m_enableButton->setFont(systemFont(10, FontWeight::medium, FontDesign::rounded));
        connect(m_enableButton, &QAbstractButton::clicked, this, [this] {
            if (m_params.enable)
                m_params.enable();
        });
        // Sized to its hint but never larger than the slider, and centred by placing its holder in
        // the middle.
        const QSize button = m_enableButton->sizeHint().boundedTo(size());
        m_enableButton->setGeometry(QRect(QPoint(0, 0), button));
        m_enableHolder->setGeometry(
            QRect(QPoint((width() - button.width()) / 2, (height() - button.height()) / 2), button));
        // The effect scales the holder; m_enableScale drives the scale.
        auto* effect = new ViewFxEffect(m_enableHolder);
        m_enableHolder->setGraphicsEffect(effect);
        m_enableHolder->hide();
        m_enableScale = new AnimatedValue(0, this);
        // A spring undershoot below 0 is clamped. Once the target is 0 and the scale reaches 0 or
        // below, the holder is hidden, so an invisible button takes no clicks.
        connect(m_enableScale, &AnimatedValue::valueChanged, this, [this, effect](double scale) {
            ViewFx fx;
            fx.scale = std::max(0.0, scale);
            effect->setFx(fx);
            if (m_enableScale->target() == 0 && scale <= 0)
                m_enableHolder->hide();
        });
    }
}

BigSurSlider::~BigSurSlider() = default;

const WorkItemPtr& BigSurSlider::pendingDragStart() {
    return pendingDragStartItem;
}

const WorkItemPtr& BigSurSlider::pendingHoverStart() {
    return pendingHoverStartItem;
}

// True only while the holder is visible and heading to full scale, so a button shrinking away
// already counts as hidden.
bool BigSurSlider::isEnableButtonShown() const {
    return m_enableHolder && m_enableHolder->isVisibleTo(this) && m_enableScale->target() > 0;
}

qreal BigSurSlider::markPosition() const {
    return m_markPosition->value();
}

QSize BigSurSlider::sizeHint() const {
    return size();
}

// Both the acceptsMouseEvents binding and the widget's enabled state must allow input. This gates
// drags, keys, setUnitValueByUser and the start of hover tracking.
bool BigSurSlider::takesInput() const {
    return m_bindings.acceptsMouseEvents.get() && isEnabled();
}

EnvState* BigSurSlider::env() const {
    return EnvState::of(this);
}

// Subscribes again only when the EnvState above has changed; the subscription repaints on
// draggingSlider changes because the knob colour depends on that flag.
void BigSurSlider::observeEnv() {
    EnvState* state = env();
    if (state == m_observedEnv)
        return;
    m_observedEnv = state;
    m_envSubscription =
        state ? state->draggingSlider.observe([this](const bool&) { update(); }) : Subscription();
}

// The mark animates with fluidSpring only when its position differs from where it is already
// heading, so repeated refreshes do not restart the spring.
void BigSurSlider::refresh() {
    const qreal mark = bigSurMarkX(m_bindings.mark.get(), m_params.sliderWidth, m_params.sliderHeight);
    if (mark != m_markPosition->target())
        m_markPosition->animateTo(mark, fluidSpring());
    update();
}

double BigSurSlider::unitValue() const {
    return m_percentage.get();
}

// Clamped to 0...1, and ignored while input is off.
void BigSurSlider::setUnitValueByUser(double value) {
    if (takesInput())
        setPercentage(clampUnit(static_cast<float>(value)));
}

// Every user change lands here: pointer, scroll, keys and setUnitValueByUser.
void BigSurSlider::setPercentage(float value) {
    m_percentage.set(value);
    update();
    UnitValueControl::valueChanged(this, value);
}

void BigSurSlider::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(0, 0, m_params.sliderWidth, m_params.sliderHeight);
    // Clipping to the rounded track trims the fill and the knob at both ends.
    painter.setClipPath(roundedRectPath(track, clipRadius));
    painter.fillRect(track, m_bindings.backgroundColor.get().resolve(this));

    const BigSurSliderGeometry geometry =
        bigSurSliderGeometry(m_percentage.get(), m_params.sliderWidth, m_params.sliderHeight);
    if (isEnabled()) {
        paintValueLayers(painter, geometry);
    } else {
        // Dimmed as a whole; the track stays as it is.
        const qreal dpr = devicePixelRatioF();
        // Sized in device pixels so the dimmed layers stay sharp; cleared to transparent so the
        // track painted beneath shows through.
        QImage layers((track.size() * dpr).toSize(), QImage::Format_ARGB32_Premultiplied);
        layers.setDevicePixelRatio(dpr);
        layers.fill(Qt::transparent);
        {
            // The scope ends this painter before the image is filtered and drawn.
            QPainter layer(&layers);
            layer.setRenderHint(QPainter::Antialiasing);
            layer.setClipPath(roundedRectPath(track, clipRadius));
            paintValueLayers(layer, geometry);
        }
        ViewFx fx;
        fx.contrast = disabledContrast;
        fx.saturation = disabledSaturation;
        applyPixelFx(layers, fx);
        painter.drawImage(QPointF(0, 0), layers);
    }

    // Drawn only when focus came from the keyboard; inset by 1 pixel so the 2-pixel stroke stays
    // inside the clip.
    if (m_keyboardFocus && hasFocus()) {
        roundedRectangleStroke(painter, track.adjusted(1, 1, -1, -1), clipRadius - 1,
                               focusRingColor(palette()), 2);
    }
}

void BigSurSlider::paintValueLayers(QPainter& painter, const BigSurSliderGeometry& geometry) {
    const qreal height = m_params.sliderHeight;
    const QColor foreground = palette().color(QPalette::WindowText);

    const Color fill = m_bindings.color.get().value_or(palettePeach());
    painter.fillRect(QRectF(0, 0, geometry.fillWidth, height), fill.resolve(this));

    if (const auto image = m_bindings.image.get()) {
        const Color imageColor = m_bindings.imgColor.get();
        // The symbol's centre sits 3 pixels in plus half of height − 7, e.g. height 22 gives
        // (10.5, 11).
        const qreal frame = height - 7;
        const QPointF centre(3 + frame / 2, height / 2);
        QColor color = imageColor.resolve(this);
        // Light image colours keep 90 % of their alpha, dark ones 60 %.
        color.setAlphaF(color.alphaF() * (imageColor.isLight() ? 0.9f : 0.6f));
        Symbols::paint(painter, *image,
                       QRectF(centre - QPointF(imageSide / 2, imageSide / 2), QSizeF(imageSide, imageSide)),
                       color);
    }

    const QRectF knob(geometry.knobX, 0, height, height);
    QPainterPath circle;
    circle.addEllipse(knob);
    if (geometry.shadowOpacity > 0) {
        QColor shadow = nearBlack().resolve(this);
        shadow.setAlphaF(static_cast<float>(geometry.shadowOpacity));
        paintShadow(painter, circle, shadow, knobShadowBlur, QPointF(-1, 0));
    }
    // Without a knob colour the knob takes the palette's window text colour.
    QColor knobColor = m_bindings.knobColor.get() ? m_bindings.knobColor.get()->resolve(this) : foreground;
    const EnvState* state = m_observedEnv;
    // Darkened only on the hovered slider while some slider in the same tree is being dragged.
    if (state && state->draggingSlider.get() && isHovering())
        knobColor = brightened(knobColor, draggedKnobBrightness);
    painter.fillPath(circle, knobColor);

    if (m_bindings.showValue.get()) {
        const auto textColor = m_bindings.knobTextColor.get();
        painter.setPen(textColor ? textColor->resolve(this) : foreground);
        painter.setFont(systemFont(8, FontWeight::medium, FontDesign::monospaced));
        painter.drawText(knob, Qt::AlignCenter, geometry.valueText);
    }

    // A mark of 0 or below draws nothing; the bar's x comes from the animation, so it glides to a
    // new mark.
    if (m_bindings.mark.get() > 0) {
        const QRectF bar(m_markPosition->value(), 2.5, markWidth, height - 5);
        roundedRectangleFill(painter, bar, 1, paletteRed().opacity(0.7).resolve(this));
    }
}

// A left press already sets the value under the pointer, so a click makes the knob jump there.
void BigSurSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    dragChanged(event->position().x());
}

void BigSurSlider::mouseMoveEvent(QMouseEvent* event) {
    // Moves without the left button held are passed on.
    if (!(event->buttons() & Qt::LeftButton)) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    dragChanged(event->position().x());
}

void BigSurSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    dragEnded(event->position().x());
}

// The first drag event schedules draggingSlider after dragStartMs. A second event, while that item
// is still pending, cancels it and sets the flag at once. So a real drag sets the flag on its
// first move, and a short press sets it only if it lasts 200 ms. The slot is shared by all
// sliders.
void BigSurSlider::dragChanged(qreal x) {
    if (!takesInput())
        return;
    if (EnvState* state = env(); state && !state->draggingSlider.get()) {
        if (auto pending = std::exchange(pendingDragStartItem, nullptr)) {
            pending->cancel();
            state->draggingSlider = true;
        } else {
            // The QPointer lets the item skip an EnvState deleted in the meantime.
            replace(pendingDragStartItem, runOnMainAfterMs(dragStartMs, [state = QPointer<EnvState>(state)] {
                        if (state)
                            state->draggingSlider = true;
                    }));
        }
    }
    setPercentage(bigSurValueAt(x, m_params.sliderWidth));
}

// Cancels any pending start, sets the final value and clears the flag, so a quick click never
// reports dragging.
void BigSurSlider::dragEnded(qreal x) {
    if (!takesInput())
        return;
    cancelAndClear(pendingDragStartItem);
    setPercentage(bigSurValueAt(x, m_params.sliderWidth));
    if (EnvState* state = env())
        state->draggingSlider = false;
}

void BigSurSlider::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hoverChanged(true);
}

void BigSurSlider::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hoverChanged(false);
}

// Hover state, the signal, the enable button and the repaint update even while input is off; only
// the tree's flags and scroll listening need takesInput.
void BigSurSlider::hoverChanged(bool hovering) {
    m_hovering = hovering;
    emit hoveringChanged(hovering);
    updateEnableButton();
    update();
    if (!takesInput())
        return;
    if (hovering) {
        // Remembered so hoverCheck can require the pointer to have moved.
        m_lastCursorPosition = QCursor::pos();
        // One slot for all sliders: entering another slider replaces this pending check.
        replace(pendingHoverStartItem, runOnMainAfterMs(hoverCheckMs, [self = QPointer<BigSurSlider>(this)] {
                    if (self)
                        self->hoverCheck();
                }));
        // The listener captures this and receives scrolls from anywhere at most every
        // scrollThrottleMs; bigSurScroll's hover checks decide which samples move this slider.
        if (!m_scrollListener.isActive()) {
            m_scrollListener = throttle(WheelEventHub::shared().events, scrollThrottleMs,
                                        [this](const ScrollSample& sample) { handleScroll(sample); });
        }
        return;
    }
    // Leaving cancels the pending hover check, whichever slider made it, and clears the tree's
    // scroll target.
    cancelAndClear(pendingHoverStartItem);
    if (EnvState* state = env())
        state->hoveringSlider = false;
}

void BigSurSlider::hoverCheck() {
    // A pointer that has not moved since the hover began does not make the slider the scroll target.
    if (QCursor::pos() == m_lastCursorPosition)
        return;
    // Runs hoverCheckMs after entry; the flag follows whether this slider is still hovered then.
    if (EnvState* state = env())
        state->hoveringSlider = isHovering();
}

// Without an EnvState, samples do nothing; outcome fields left empty change nothing.
void BigSurSlider::handleScroll(const ScrollSample& sample) {
    EnvState* state = env();
    if (!state)
        return;
    const BigSurScrollOutcome outcome = bigSurScroll(
        sample, m_percentage.get(), isHovering(), state->hoveringSlider.get(), state->draggingSlider.get());
    if (outcome.dragging)
        state->draggingSlider = *outcome.dragging;
    if (outcome.percentage)
        setPercentage(*outcome.percentage);
}

void BigSurSlider::wheelEvent(QWheelEvent* event) {
    // The scroll listener moves the value; an event meant for the slider goes no further.
    const EnvState* state = m_observedEnv;
    // Accepting keeps the event from reaching parents such as a scroll area, so they do not scroll
    // while the slider moves.
    if (isHovering() && state && state->hoveringSlider.get()) {
        event->accept();
        return;
    }
    QWidget::wheelEvent(event);
}

void BigSurSlider::keyPressEvent(QKeyEvent* event) {
    if (!takesInput()) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Keys that valueForKey does not map are passed on to QWidget.
    if (const auto value = valueForKey(event->key(), m_percentage.get()))
        setPercentage(*value);
    else
        QWidget::keyPressEvent(event);
}

void BigSurSlider::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Remembered so the focus ring appears after keyboard focus but not after a click.
    m_keyboardFocus = isKeyboardReason(event->reason());
    update();
}

void BigSurSlider::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_keyboardFocus = false;
    update();
}

void BigSurSlider::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Enabling or disabling restores the button's pressability and shows or hides it; a reparent
    // while visible looks for the EnvState again.
    if (event->type() == QEvent::EnabledChange) {
        keepEnableButtonPressable();
        updateEnableButton();
    } else if (event->type() == QEvent::ParentChange && isVisible()) {
        observeEnv(); // another tree may inject another state
    }
}

void BigSurSlider::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    observeEnv();
}

void BigSurSlider::keepEnableButtonPressable() {
    // Qt disables every child of a disabled widget; the enable button exists to be pressed exactly then.
    if (!m_enableButton || isEnabled())
        return;
    // Clearing WA_Disabled on the holder and the button enables them under a disabled parent; the
    // button is then refreshed so it redraws.
    m_enableHolder->setAttribute(Qt::WA_Disabled, false);
    m_enableButton->setAttribute(Qt::WA_Disabled, false);
    m_enableButton->refresh();
}

void BigSurSlider::updateEnableButton() {
    if (!m_enableButton)
        return;
    // Shown only while disabled and hovered. Returns early when the target and visibility already
    // match, so repeated events do not restart the animation.
    const bool show = !isEnabled() && isHovering();
    const double target = show ? 1 : 0;
    if (m_enableScale->target() == target && (show == m_enableHolder->isVisibleTo(this)))
        return;
    // Shown before scaling up; hiding waits until the scale reaches 0 in the valueChanged handler.
    if (show)
        m_enableHolder->show();
    m_enableScale->animateTo(target, instantSpring());
}

} // namespace forgekit
