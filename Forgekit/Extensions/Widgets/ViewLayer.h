#pragma once

#include "Forgekit/Extensions/Widgets/Transition.h"

#include <QColor>
#include <QEasingCurve>
#include <QObject>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>

class QWidget;

namespace forgekit {

/// What a layer-backed view has in addition to its own painting: a background colour, a corner radius for
/// that background, and transitions between its old and new content. A view has a layer once `ensure` made
/// one (setting its background or radius does); the layer belongs to the view.
///
/// The values are mirrored in the view's dynamic properties "bg" and "radius", so they can also be read and,
/// once the view has a layer, written by name through QObject::property and setProperty.
class ViewLayer : public QObject {
    Q_OBJECT
public:
    /// The view's layer, or none.
    static ViewLayer* of(const QWidget* view);
    /// The view's layer, made when it has none.
    static ViewLayer* ensure(QWidget* view);

    std::optional<QColor> backgroundColor() const { return m_background; }
    void setBackgroundColor(std::optional<QColor> color);
    float cornerRadius() const { return m_radius; }
    void setCornerRadius(float radius);

    /// Plays `transition` (as `makeTransition` makes it) from what the view shows now to what it shows after
    /// the current turn of the main loop: its progress runs from its start value to its end value (parts of
    /// the whole course, held within 0...1) along its easing curve, for its duration. The layer takes the
    /// animation. A running transition with the same non-empty key is replaced.
    void addTransition(std::unique_ptr<TransitionAnimation> transition, const QString& key);
    /// The number of transitions running.
    int runningTransitionCount() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    explicit ViewLayer(QWidget* view);
    void mirrorProperties();

    QWidget* m_view;
    std::optional<QColor> m_background;
    float m_radius = 0;
    bool m_mirroring = false;
    std::map<QString, QPointer<QWidget>> m_transitions;
    int m_anonymousTransitions = 0;
};

/// The view's background colour; none when it has no layer or no colour.
std::optional<QColor> bg(const QWidget* view);
/// Gives the view a layer and sets its background colour (none clears it). Off the main thread the change
/// is posted to the main loop and happens there, if the view still exists then.
void setBg(QWidget* view, std::optional<QColor> color);
/// The view's corner radius; none when it has no layer.
std::optional<float> radius(const QWidget* view);
/// Gives the view a layer and sets the corner radius of its background (none sets 0). Main thread.
void setRadius(QWidget* view, std::optional<float> radius);

/// Adds a transition made with these values (see `makeTransition`) to the view's layer under `key` (see
/// ViewLayer::addTransition); a view without a layer is left alone. Main thread.
void transition(QWidget* view, TransitionType type, TransitionSubtype subtype, const QEasingCurve& timing,
                const QString& key, double duration, float startProgress = 0, float endProgress = 1);

} // namespace forgekit
