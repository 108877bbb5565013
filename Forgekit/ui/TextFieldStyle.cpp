/*
 * PaddedTextFieldStyle::apply attaches a PaddedTextFieldStyler to a QLineEdit, which the field
 * owns and which a dynamic property leads back to. The styler removes the frame, sets font and
 * margins, clears the base, and paints the rounded fill and shadow beneath the field through a
 * ViewFxEffect underlay. Whenever the optional shake binding changes, refresh sets a move between
 * positions 0 and 2, and a 16 ms timer turns elapsed time through ShakeAnimation::position and
 * ShakeEffect into the effect's offset. HelpTag is a caption widget placed by helpTagRect relative
 * to an anchor, following it through event filters on its ancestors and shown while its binding
 * holds and the anchor is visible.
 */
#include "Forgekit/ui/TextFieldStyle.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/ui/Animator.h"
#include "Forgekit/ui/Palette.h"
#include "Forgekit/ui/RoundBG.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/Theme.h"
#include "Forgekit/ui/ViewFx.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace forgekit {

namespace {

constexpr int frameMs = 16;
// The styler's address is stored on the field under this name, which is how of() finds it.
const char* const stylerProperty = "forgekitTextFieldStyler";

// The standard ease-in-out: the cubic Bézier (0.42, 0) (0.58, 1).
const QEasingCurve& easeInOut() {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve;
}

} // namespace

QPointF ShakeEffect::offset() const {
    // One unit of position is a full sine cycle: 0.25 gives −5, 0.75 gives +5, and 0, 1 and 2 give
    // no offset, so both resting positions leave the field in place.
    return QPointF(-5 * std::sin(2 * std::numbers::pi * position), 0);
}

QTransform ShakeEffect::effectValue(const QSizeF&) const {
    const QPointF shift = offset();
    return QTransform::fromTranslate(shift.x(), shift.y());
}

qreal ShakeAnimation::position(qreal from, qreal to, double elapsedSeconds) {
    const double leg = legSeconds();
    if (elapsedSeconds <= 0)
        return from;
    if (elapsedSeconds >= leg * repeatCount)
        return to;
    // The leg the time falls in; each leg eases over its own 0–1 fraction.
    const int round = static_cast<int>(elapsedSeconds / leg);
    const double progress = easeInOut().valueForProgress((elapsedSeconds - round * leg) / leg);
    // Even rounds run forwards, odd ones (the autoreverse) backwards.
    const double t = round % 2 == 0 ? progress : 1 - progress;
    // Before the start this gives `from` and after the last leg `to`; at 1.5 legs, for example,
    // round 1 eases to 0.5 and reverses to t = 0.5.
    return from + (to - from) * t;
}

QFont PaddedTextFieldStyle::font() const {
    return systemFont(size, FontWeight::medium);
}

QMarginsF PaddedTextFieldStyle::padding() const {
    // QMarginsF takes left, top, right, bottom, so the same values go on opposite sides.
    return QMarginsF(horizontalPadding, verticalPadding, horizontalPadding, verticalPadding);
}

Color PaddedTextFieldStyle::fillColor() {
    return Color::primary().opacity(0.1);
}

Color PaddedTextFieldStyle::shadowColor() {
    return nearBlack().opacity(0.1);
}

PaddedTextFieldStyler* PaddedTextFieldStyle::apply(QLineEdit* field) const {
    if (!field)
        return nullptr;
    // A field carries at most one styler: the previous one, found through the property, is deleted
    // first.
    delete PaddedTextFieldStyler::of(field);
    return new PaddedTextFieldStyler(field, *this);
}

// Parented to the field, so it is deleted along with the field.
PaddedTextFieldStyler::PaddedTextFieldStyler(QLineEdit* field, PaddedTextFieldStyle style)
    : QObject(field)
    , m_field(field)
    , m_style(std::move(style)) {
    field->setProperty(stylerProperty, QVariant::fromValue(static_cast<QObject*>(this)));
    field->setFrame(false);
    field->setFont(m_style.font());
    const QMarginsF padding = m_style.padding();
    // Whole pixels: the padding rounds up so that the text never touches the background's edge.
    field->setTextMargins(
        static_cast<int>(std::ceil(padding.left())), static_cast<int>(std::ceil(padding.top())),
        static_cast<int>(std::ceil(padding.right())), static_cast<int>(std::ceil(padding.bottom())));
    // The field draws no base of its own: the background is painted beneath it.
    QPalette palette = field->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    field->setPalette(palette);
    // Removes the macOS focus rectangle, which would be drawn around the frameless field.
    field->setAttribute(Qt::WA_MacShowFocusRect, false);

    // setGraphicsEffect gives the field ownership, deleting any effect it had before.
    m_effect = new ViewFxEffect(field);
    // The underlay checks this guard and paints nothing once the field is gone.
    const QPointer<QLineEdit> guarded(field);
    m_effect->setUnderlay(
        [guarded](QPainter& painter, const QRectF& rect) {
            if (!guarded)
                return;
            const QPainterPath shape = roundedRectPath(rect, PaddedTextFieldStyle::cornerRadius);
            // Resolved against the field, so the fill and shadow follow its appearance.
            const QColor fill = PaddedTextFieldStyle::fillColor().resolve(guarded.data());
            paintShadow(painter, shape, PaddedTextFieldStyle::shadowColor().resolve(guarded.data()),
                        PaddedTextFieldStyle::shadowBlur, QPointF(0, PaddedTextFieldStyle::shadowOffsetY),
                        fill.alphaF());
            painter.fillPath(shape, fill);
        },
        shadowReach(PaddedTextFieldStyle::shadowBlur, QPointF(0, PaddedTextFieldStyle::shadowOffsetY)));
    field->setGraphicsEffect(m_effect);

    m_timer.setTimerType(Qt::PreciseTimer);
    m_timer.setInterval(frameMs);
    connect(&m_timer, &QTimer::timeout, this, &PaddedTextFieldStyler::tick);
    m_lastShake = currentShake();
    // Starting at the resting position for the current value means creation shows no shake; only a
    // later change animates.
    m_position = m_lastShake ? 2 : 0;
    // refresh runs whenever the shake binding reports a change.
    m_bindingObserver = observeBindings(
        this, [this] { refresh(); }, m_style.shake);
}

PaddedTextFieldStyler* PaddedTextFieldStyler::of(const QLineEdit* field) {
    if (!field)
        return nullptr;
    return qobject_cast<PaddedTextFieldStyler*>(field->property(stylerProperty).value<QObject*>());
}

bool PaddedTextFieldStyler::currentShake() const {
    // With no shake binding this is always false, so the field never shakes.
    return m_style.shake && m_style.shake->get();
}

void PaddedTextFieldStyler::refresh() {
    const bool shake = currentShake();
    // A notification that leaves the value unchanged neither restarts nor alters a running shake.
    if (shake == m_lastShake)
        return;
    m_lastShake = shake;
    // A change mid-shake starts the next one from where the field is.
    m_from = m_position;
    // Either direction gives the same shake, since the offset repeats every unit of position.
    m_to = shake ? 2 : 0;
    // With animations instant, the field jumps to the end position, whose offset is zero.
    if (Animations::isInstant()) {
        m_timer.stop();
        applyPosition(m_to);
        return;
    }
    m_startNs = Clock::current().monotonicNanoseconds();
    m_timer.start();
}

void PaddedTextFieldStyler::tick() {
    const double elapsed = static_cast<double>(Clock::current().monotonicNanoseconds() - m_startNs) / 1e9;
    // Stopping does not skip the frame: past the end, position returns `to`, so the last frame
    // lands at rest.
    if (elapsed >= ShakeAnimation::totalSeconds())
        m_timer.stop();
    applyPosition(ShakeAnimation::position(m_from, m_to, elapsed));
}

void PaddedTextFieldStyler::applyPosition(qreal position) {
    m_position = position;
    const QPointF offset = ShakeEffect{position}.offset();
    if (m_effect) {
        // The fx is read back and only its offset changed, so its other settings stay as they
        // were.
        ViewFx fx = m_effect->fx();
        fx.offset = offset;
        m_effect->setFx(fx);
    }
    // Sent even without an effect, carrying the horizontal offset for listeners.
    emit shakeMoved(offset.x());
}

HelpTag::HelpTag(Binding<bool> isPresented, QString text, QSizeF offset, QWidget* parent)
    : QWidget(parent)
    , m_isPresented(std::move(isPresented))
    , m_text(std::move(text))
    , m_offset(offset) {
    setObjectName(QStringLiteral("helpTag"));
    setAccessibleName(m_text);
    // Clicks pass through to the widgets beneath, and the tag never takes focus.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    setFont(captionFont());
    resize(sizeHint());
    m_bindingObserver = m_isPresented.observe(this, [this] { refresh(); });
    // Shows or hides at once; until attach there is no anchor, so only the binding decides.
    refresh();
}

QFont HelpTag::captionFont() {
    return systemFont(fontSize, FontWeight::medium, FontDesign::rounded);
}

QSize HelpTag::sizeHint() const {
    const QFontMetricsF metrics(font());
    // Text advance and metric height plus padding on both sides, each rounded up to whole pixels.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text) + 2 * horizontalPadding)),
                 static_cast<int>(std::ceil(metrics.height() + 2 * verticalPadding)));
}

void HelpTag::refresh() {
    // Without an anchor only the binding decides; with one, a hidden anchor also hides the tag.
    const bool shown = m_isPresented.get() && (!m_anchor || m_anchor->isVisible());
    if (shown) {
        place();
        show();
        raise();
    } else {
        hide();
    }
}

void HelpTag::attach(QWidget* anchor, Qt::Alignment alignment) {
    m_anchor = anchor;
    m_alignment = alignment;
    // Watching is renewed before refresh, so the anchor's new ancestors are followed from the
    // start.
    watchAncestors();
    refresh();
}

void HelpTag::watchAncestors() {
    for (const QPointer<QWidget>& widget : m_watched) {
        // Filters go off the old chain first; widgets already destroyed are skipped through their
        // null pointers.
        if (widget)
            widget->removeEventFilter(this);
    }
    m_watched.clear();
    // The anchor and every widget around it up to its window: any of them moving moves the anchor, and any of
    // them moving into another window takes the anchor along.
    for (QWidget* widget = m_anchor; widget; widget = widget->parentWidget()) {
        widget->installEventFilter(this);
        m_watched.emplace_back(widget);
        // The window is watched too, but nothing above it.
        if (widget->isWindow())
            break;
    }
}

void HelpTag::place() {
    resize(sizeHint());
    if (!m_anchor)
        return;
    QRectF viewRect(QPointF(0, 0), QSizeF(m_anchor->size()));
    // The anchor's rect is expressed in the tag's parent coordinates only when that parent
    // contains the anchor; otherwise it stays at the origin.
    if (parentWidget() && parentWidget()->isAncestorOf(m_anchor))
        viewRect.moveTopLeft(QPointF(m_anchor->mapTo(parentWidget(), QPoint(0, 0))));
    const QRectF rect = helpTagRect(viewRect, QSizeF(size()), m_alignment, m_offset);
    // Rounded to whole pixels, since widgets are positioned on integer coordinates.
    move(QPoint(static_cast<int>(std::lround(rect.x())), static_cast<int>(std::lround(rect.y()))));
    raise();
}

bool HelpTag::eventFilter(QObject* watched, QEvent* event) {
    // Only watched widgets' events are handled; the tag's own pass straight through.
    if (watched != this) {
        switch (event->type()) {
        case QEvent::Move:
        case QEvent::Resize:
            // A hidden tag is not placed; refresh places it again before showing it.
            if (isVisible())
                place();
            break;
        case QEvent::Show:
        case QEvent::Hide:
            // Only the anchor's own showing or hiding changes whether the tag appears.
            if (watched == m_anchor.data())
                refresh();
            break;
        case QEvent::ParentChange:
            if (m_anchor && m_anchor->window() != parentWidget())
                setParent(m_anchor->window());
            watchAncestors();
            refresh();
            break;
        default:
            break;
        }
    }
    // The event is never consumed, so watched widgets still receive it.
    return QWidget::eventFilter(watched, event);
}

void HelpTag::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF rect = QRectF(this->rect());
    const AppearanceName appearance = appearanceOf(this);
    paintRoundBG(painter, rect, RoundBG{radius, verticalPadding, horizontalPadding, whiteOrBlack(), 0, false},
                 appearance);
    // The rounded background's foreground: the primary colour.
    painter.setFont(font());
    painter.setPen(Color::primary().resolve(appearance));
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, m_text);
    // Inset by half a pixel so the 1-pixel line falls on whole pixels.
    roundedRectangleStroke(painter, rect.adjusted(0.5, 0.5, -0.5, -0.5), radius,
                           Color::black().opacity(0.1).resolve(appearance), 1);
}

QRectF helpTagRect(const QRectF& viewRect, const QSizeF& tagSize, Qt::Alignment alignment,
                   const QSizeF& offset) {
    // Centred by default; left or right aligns the tag inside the view: with a view 0–100 wide and
    // a 40-wide tag, centred gives 30 and right gives 60.
    qreal x = viewRect.center().x() - tagSize.width() / 2;
    if (alignment & Qt::AlignLeft)
        x = viewRect.left();
    else if (alignment & Qt::AlignRight)
        x = viewRect.right() - tagSize.width();
    qreal y = viewRect.center().y() - tagSize.height() / 2;
    if (alignment & Qt::AlignTop)
        y = viewRect.top();
    else if (alignment & Qt::AlignBottom)
        y = viewRect.bottom() - tagSize.height();
    // The offset is added after alignment, shifting the tag from its aligned spot.
    return QRectF(QPointF(x + offset.width(), y + offset.height()), tagSize);
}

HelpTag* helpTag(QWidget* view, Binding<bool> isPresented, Qt::Alignment alignment, const QString& text,
                 QSizeF offset) {
    if (!view)
        return nullptr;
    // Parented to the view's window, so the tag can overlap the view's siblings; attach then
    // follows the view and places the tag.
    auto* tag = new HelpTag(std::move(isPresented), text, offset, view->window());
    tag->attach(view, alignment);
    return tag;
}

} // namespace forgekit
