#pragma once

#include "Forgekit/Util/Dispatch.h"

#include <QObject>
#include <functional>
#include <utility>

namespace forgekit {

class AnimatedValue;

/// Calls back once an animated value has reached its target. The animation writes each value it passes
/// through into `animatableData`; every write of a value equal to `targetValue` queues one call of the
/// completion on the main loop (never within the write). Creating the observer calls nothing. Main thread.
template <class T>
class AnimationCompletionObserverModifier {
public:
    AnimationCompletionObserverModifier(T observedValue, std::function<void()> completion)
        : m_animatableData(observedValue)
        , m_targetValue(std::move(observedValue))
        , m_completion(std::move(completion)) {}

    const T& animatableData() const { return m_animatableData; }
    void setAnimatableData(T value) {
        m_animatableData = std::move(value);
        notifyCompletionIfFinished();
    }

    const T& targetValue() const { return m_targetValue; }
    /// A new target, as when the view is built again with another observed value.
    void setTargetValue(T value) { m_targetValue = std::move(value); }

private:
    void notifyCompletionIfFinished() {
        if (m_animatableData == m_targetValue && m_completion)
            runOnMainActor(m_completion);
    }

    T m_animatableData;
    T m_targetValue;
    std::function<void()> m_completion;
};

/// Calls `completion` (queued on the main loop) each time `value` arrives at the target it animates to.
/// The observer belongs to `value`; deleting it stops the calls.
QObject* onAnimationCompleted(AnimatedValue* value, std::function<void()> completion);

} // namespace forgekit
