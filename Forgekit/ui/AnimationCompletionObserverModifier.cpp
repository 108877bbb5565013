/*
 * On each valueChanged of the AnimatedValue, a lambda tied to a holder object parented to that
 * value passes the current target, then the new value, to a shared observer, which queues the
 * completion whenever the two match.
 */
#include "Forgekit/ui/AnimationCompletionObserverModifier.h"

#include "Forgekit/ui/Animator.h"

namespace forgekit {

QObject* onAnimationCompleted(AnimatedValue* value, std::function<void()> completion) {
    auto* holder = new QObject(value);
    auto observer =
        std::make_shared<AnimationCompletionObserverModifier<double>>(value->value(), std::move(completion));
    QObject::connect(value, &AnimatedValue::valueChanged, holder, [value, observer](double current) {
        observer->setTargetValue(value->target());
        observer->setAnimatableData(current);
    });
    return holder;
}

} // namespace forgekit
