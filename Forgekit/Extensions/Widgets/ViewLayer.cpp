/*
 * Gives a widget a painted rounded background and animated content transitions through a ViewLayer
 * child object. The layer filters the view's events: on Paint it fills the rounded rectangle
 * before the view paints itself, and it keeps its colour and radius in step with the view's "bg"
 * and "radius" dynamic properties in both directions, with m_mirroring hiding its own writes. Each
 * transition gets a TransitionOverlay that grabs the old content at once, grabs the new content
 * one loop turn later, and repaints both pictures as the animation's value changes; the animation
 * finishing removes the overlay.
 */
#include "Forgekit/Extensions/Widgets/ViewLayer.h"

#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "Forgekit/Util/Dispatch.h"

#include <QDynamicPropertyChangeEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QVariantAnimation>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace forgekit {

namespace {

const char* const bgProperty = "bg";
const char* const radiusProperty = "radius";

// Covers the view during a transition and paints the old and the new content at the current progress.
class TransitionOverlay : public QWidget {
public:
    // Grabbing in the initialiser captures the content as it is before the caller changes it.
    TransitionOverlay(QWidget* view, TransitionType type, TransitionSubtype subtype)
        : QWidget(view)
        , m_type(type)
        , m_subtype(subtype)
        , m_old(view->grab()) {
        // The overlay lets mouse events through to the view beneath and is raised above the view's
        // other children to cover them.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setGeometry(view->rect());
        raise();
        show();
    }

    void captureNew() {
        // Hidden during the grab so the overlay's own picture is not part of the new content.
        hide();
        m_new = parentWidget()->grab();
        show();
    }

    void setProgress(double progress) {
        m_progress = progress;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The direction the moving content travels: from the left means moving right, (1, 0);
        // fromBottom falls through to (0, -1).
        const QPointF direction = [this] {
            switch (m_subtype) {
            case TransitionSubtype::fromLeft:
                return QPointF(1, 0);
            case TransitionSubtype::fromRight:
                return QPointF(-1, 0);
            case TransitionSubtype::fromTop:
                return QPointF(0, 1);
            case TransitionSubtype::fromBottom:
                break;
            }
            return QPointF(0, -1);
        }();
        // One full view length along that direction. Example: width 300 from the left gives (300,
        // 0); moveIn at p 0.25 draws the new content at x -225, reaching 0 at p 1.
        const QPointF span(direction.x() * width(), direction.y() * height());
        const double p = m_progress;
        switch (m_type) {
        case TransitionType::fade:
            painter.drawPixmap(0, 0, m_new);
            // The new content lies fully opaque beneath while the old one on top fades from
            // opacity 1 to 0.
            painter.setOpacity(1 - p);
            painter.drawPixmap(0, 0, m_old);
            break;
        case TransitionType::moveIn:
            painter.drawPixmap(0, 0, m_old);
            painter.drawPixmap(-span * (1 - p), m_new);
            break;
        case TransitionType::push:
            // Both pictures move together: the old one leaves by span·p while the new one comes in
            // from -span.
            painter.drawPixmap(span * p, m_old);
            painter.drawPixmap(-span * (1 - p), m_new);
            break;
        case TransitionType::reveal:
            painter.drawPixmap(0, 0, m_new);
            // The new content stays in place and the old one slides off over it.
            painter.drawPixmap(span * p, m_old);
            break;
        }
    }

private:
    TransitionType m_type;
    TransitionSubtype m_subtype;
    QPixmap m_old;
    QPixmap m_new;
    double m_progress = 0;
};

} // namespace

ViewLayer::ViewLayer(QWidget* view)
    : QObject(view)
    , m_view(view) {
    setObjectName(QStringLiteral("ViewLayer"));
    view->installEventFilter(this);
    // The view gets both properties at once, so a layer's values are readable by name from the
    // start.
    mirrorProperties();
}

ViewLayer* ViewLayer::of(const QWidget* view) {
    return view ? view->findChild<ViewLayer*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

ViewLayer* ViewLayer::ensure(QWidget* view) {
    if (!view)
        return nullptr;
    if (auto* layer = of(view))
        return layer;
    return new ViewLayer(view);
}

void ViewLayer::setBackgroundColor(std::optional<QColor> color) {
    // An invalid colour counts as no colour.
    if (color && !color->isValid())
        color.reset();
    m_background = color;
    mirrorProperties();
    m_view->update();
}

void ViewLayer::setCornerRadius(float radius) {
    // NaN, infinite or negative radii become 0.
    m_radius = std::isfinite(radius) ? std::max(radius, 0.0f) : 0.0f;
    mirrorProperties();
    m_view->update();
}

void ViewLayer::mirrorProperties() {
    // setProperty delivers DynamicPropertyChange synchronously; the flag makes eventFilter ignore
    // these writes instead of feeding them back into the setters. An invalid QVariant removes the
    // "bg" property.
    m_mirroring = true;
    m_view->setProperty(bgProperty, m_background ? QVariant(*m_background) : QVariant());
    m_view->setProperty(radiusProperty, QVariant(m_radius));
    m_mirroring = false;
}

void ViewLayer::addTransition(std::unique_ptr<TransitionAnimation> transition, const QString& key) {
    if (!transition)
        return;
    // Each call without a key gets a new numbered slot, so keyless transitions never replace one
    // another.
    const QString slot = key.isEmpty() ? QStringLiteral("\n%1").arg(++m_anonymousTransitions) : key;
    // The replaced overlay goes later and its animation, its child, with it.
    if (auto previous = m_transitions[slot])
        previous->deleteLater();

    auto* overlay = new TransitionOverlay(m_view, transition->type(), transition->subtype());
    overlay->setObjectName(QStringLiteral("transition"));
    m_transitions[slot] = overlay;
    // Progress is held within 0 to 1, with NaN and infinity taken as 0: a value of 1.3 draws as 1.
    const auto progress = [](const QVariant& value) {
        const double p = value.toDouble();
        return std::isfinite(p) ? std::clamp(p, 0.0, 1.0) : 0.0;
    };
    TransitionAnimation* animation = transition.release();
    // The overlay owns the animation, so deleting the overlay also ends the animation.
    animation->setParent(overlay);
    // Shows the start state at once, before the animation begins on the next loop turn.
    overlay->setProgress(progress(animation->startValue()));
    connect(animation, &QVariantAnimation::valueChanged, overlay,
            [overlay, progress](const QVariant& value) { overlay->setProgress(progress(value)); });
    // A slot is erased only while it still holds this overlay, so a replacement under the same key
    // stays listed.
    connect(animation, &QVariantAnimation::finished, this, [this, slot, overlay] {
        if (auto it = m_transitions.find(slot); it != m_transitions.end() && it->second == overlay)
            m_transitions.erase(it);
        overlay->deleteLater();
    });
    // The caller changes the content after this call: the new content is known on the next turn of the loop.
    QTimer::singleShot(0, overlay, [overlay, animation] {
        overlay->captureNew();
        // Starting only after the new content is grabbed keeps the first frames from painting an
        // empty picture.
        animation->start();
    });
}

int ViewLayer::runningTransitionCount() const {
    // Entries whose overlay is already gone do not count.
    return int(std::count_if(m_transitions.begin(), m_transitions.end(),
                             [](const auto& entry) { return !entry.second.isNull(); }));
}

bool ViewLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_view)
        return false;
    // The filter runs before the view's own paint handler, so the background lies beneath what the
    // view draws; antialiasing smooths the rounded corners.
    if (event->type() == QEvent::Paint && m_background) {
        QPainter painter(m_view);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(*m_background);
        painter.drawRoundedRect(QRectF(m_view->rect()), m_radius, m_radius);
    } else if (event->type() == QEvent::DynamicPropertyChange && !m_mirroring) {
        const QByteArray name = static_cast<QDynamicPropertyChangeEvent*>(event)->propertyName();
        if (name == bgProperty) {
            const QVariant value = m_view->property(bgProperty);
            // A removed property or a value that is no colour clears the background.
            setBackgroundColor(value.canConvert<QColor>() ? std::optional(value.value<QColor>())
                                                          : std::nullopt);
        } else if (name == radiusProperty) {
            // A value that is no number reads as 0.
            setCornerRadius(m_view->property(radiusProperty).toFloat());
        }
    }
    return false;
}

std::optional<QColor> bg(const QWidget* view) {
    const auto* layer = ViewLayer::of(view);
    // Reading never creates a layer.
    return layer ? layer->backgroundColor() : std::nullopt;
}

void setBg(QWidget* view, std::optional<QColor> color) {
    if (!view)
        return;
    // Off the main thread the call is posted there and repeated if the view still exists by then.
    if (!isMainThread()) {
        runOnMainAsync([view = QPointer<QWidget>(view), color] {
            if (view)
                setBg(view, color);
        });
        return;
    }
    ViewLayer::ensure(view)->setBackgroundColor(color);
}

std::optional<float> radius(const QWidget* view) {
    const auto* layer = ViewLayer::of(view);
    return layer ? std::optional(layer->cornerRadius()) : std::nullopt;
}

void setRadius(QWidget* view, std::optional<float> radius) {
    // A null view gives no layer, and the call does nothing.
    if (auto* layer = ViewLayer::ensure(view))
        layer->setCornerRadius(radius.value_or(0));
}

void transition(QWidget* view, TransitionType type, TransitionSubtype subtype, const QEasingCurve& timing,
                const QString& key, double duration, float startProgress, float endProgress) {
    // Only an existing layer plays transitions; none is created here.
    if (auto* layer = ViewLayer::of(view))
        layer->addTransition(makeTransition(type, subtype, timing, duration, startProgress, endProgress),
                             key);
}

} // namespace forgekit
