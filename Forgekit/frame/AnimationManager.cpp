/*
 * Maps the user's animation speed to a spring or a speed factor, declares the three settings keys
 * with their defaults, and implements the shared AnimationManager. The manager keeps four
 * observable values: the current animation, the low-power allowance, reduce-motion and low-power
 * mode. The constructor seeds them from the keys and the platform's motion settings, then
 * registers reactions. A change of reduce-motion recomputes the animation, and a change of the
 * allowance or of low-power mode first derives reduce-motion again. initObservers then binds the
 * keys to these values and debounces the desktop's accessibility and power notifications into
 * them.
 */
#include "Forgekit/frame/AnimationManager.h"

#include "Forgekit/Util/RateLimit.h"
#include "Forgekit/Util/Shared.h"

namespace forgekit {

const Spring& animationFor(AnimationSpeed speed) {
    switch (speed) {
    case AnimationSpeed::fluid:
        return fluidSpring();
    case AnimationSpeed::snappy:
        return snappySpring();
    case AnimationSpeed::instant:
        return instantSpring();
    }
    // Reached only for a value outside the three enumerators, such as one cast from an integer; it
    // falls back to snappy, the key's default.
    return snappySpring();
}

double speedFactor(AnimationSpeed speed) {
    switch (speed) {
    case AnimationSpeed::fluid:
        return 0.5;
    case AnimationSpeed::snappy:
        return 1.25;
    case AnimationSpeed::instant:
        return 1.75;
    }
    // The same fallback as animationFor: an out-of-range speed gets snappy's factor.
    return 1.25;
}

namespace keys {

const TypedKey<AnimationSpeed>& animationSpeed() {
    // A function-local static, built once on the first call and returned by reference afterwards;
    // the other keys follow the same pattern.
    static const TypedKey<AnimationSpeed> key(QStringLiteral("animationSpeed"), AnimationSpeed::snappy);
    return key;
}

const TypedKey<bool>& allowAnimations() {
    static const TypedKey<bool> key(QStringLiteral("allowAnimations"), true);
    return key;
}

const TypedKey<bool>& allowAnimationsInLPM() {
    static const TypedKey<bool> key(QStringLiteral("allowAnimationsInLPM"), false);
    return key;
}

} // namespace keys

// Worked cases: low power on with the allowance false gives true whatever accessibility says; with
// the allowance true, or low power off, the accessibility setting alone decides. The key is read
// again on each call.
bool shouldReduceMotion(const platform::MotionSettings& system) {
    if (!keys::allowAnimationsInLPM().read() && system.lowPowerMode())
        return true;
    return system.accessibilityReduceMotion();
}

bool shouldReduceMotion() {
    return shouldReduceMotion(*platform::MotionSettings::shared());
}

AnimationManager& AnimationManager::shared() {
    // The static owner is built on the first call, with a factory that makes a manager from the
    // constructor's default arguments.
    static const Shared<AnimationManager> owner([] { return std::make_shared<AnimationManager>(); });
    return owner.get();
}

AnimationManager::AnimationManager(std::shared_ptr<platform::MotionSettings> system, QObject* parent)
    : QObject(parent)
    , animationSpeed(keys::animationSpeed())
    , m_system(std::move(system)) {
    // The first values are set without their side effects.
    const bool reduce = m_system->accessibilityReduceMotion() || m_system->lowPowerMode();
    // Animations are allowed only when the application's switch is on and shouldReduceMotion,
    // which weighs the low-power allowance, says no.
    m_animation.set(animationForSpeed(keys::animationSpeed().read(),
                                      keys::allowAnimations().read() && !shouldReduceMotion(*m_system)));
    m_allowAnimationsInLPM.set(keys::allowAnimationsInLPM().read());
    m_reduceMotion.set(reduce);
    m_lowPowerMode.set(m_system->lowPowerMode());

    m_sideEffects.push_back(m_reduceMotion.observe([this](const bool&) { updateAnimation(); }));
    // Assigning m_reduceMotion also runs the reaction registered just above, so the animation is
    // recomputed through it and once more here, from the same inputs.
    const auto recompute = [this](const bool&) {
        m_reduceMotion = shouldReduceMotion(*m_system);
        updateAnimation();
    };
    m_sideEffects.push_back(m_allowAnimationsInLPM.observe(recompute));
    m_sideEffects.push_back(m_lowPowerMode.observe(recompute));
    // The change signals follow the manager's own reactions.
    m_sideEffects.push_back(
        m_animation.observe([this](const AnimationValue& value) { emit animationChanged(value); }));
    m_sideEffects.push_back(m_allowAnimationsInLPM.observe(
        [this](const bool& value) { emit allowAnimationsInLPMChanged(value); }));
    m_sideEffects.push_back(
        m_reduceMotion.observe([this](const bool& value) { emit reduceMotionChanged(value); }));
    m_sideEffects.push_back(
        m_lowPowerMode.observe([this](const bool& value) { emit lowPowerModeChanged(value); }));
    // Bindings and desktop observers start only after the values and reactions exist, so their
    // first deliveries find every reaction in place.
    initObservers();
}

AnimationManager::~AnimationManager() {
    // The bindings and debounced observers capture this, so they are dropped before the reactions
    // they feed.
    observers.clear();
    m_sideEffects.clear();
}

AnimationValue AnimationManager::animationForSpeed(AnimationSpeed speed, bool allowed) const {
    // No animation is expressed as a zero-length linear change, so views still receive an
    // AnimationValue they can apply.
    if (!allowed)
        return LinearAnimation{0};
    return animationFor(speed);
}

void AnimationManager::updateAnimation() {
    // Both keys are read fresh, while reduce-motion comes from the manager's own value, which a
    // caller may have set directly.
    m_animation =
        animationForSpeed(keys::animationSpeed().read(), keys::allowAnimations().read() && !m_reduceMotion);
}

void AnimationManager::initObservers() {
    bind<AnimationManager, AnimationSpeed, AnimationValue>(
        keys::animationSpeed(), &AnimationManager::m_animation,
        SettingTransformer<AnimationSpeed, AnimationValue>{
            [this](const AnimationSpeed& speed) {
                // The changed speed is combined with the switch and reduce-motion as they stand
                // when the key changes.
                return animationForSpeed(speed, keys::allowAnimations().read() && !m_reduceMotion);
            },
            {}});
    bind<AnimationManager, bool, AnimationValue>(
        keys::allowAnimations(), &AnimationManager::m_animation,
        SettingTransformer<bool, AnimationValue>{[this](const bool& allowed) {
                                                     return animationForSpeed(keys::animationSpeed().read(),
                                                                              allowed && !m_reduceMotion);
                                                 },
                                                 {}});
    // A direct binding: its change runs the recompute reaction, which derives reduce-motion and
    // then the animation.
    bind<AnimationManager, bool>(keys::allowAnimationsInLPM(), &AnimationManager::m_allowAnimationsInLPM);

    // Desktop notifications are gathered for systemChangeDebounceMs; when they settle,
    // reduce-motion is set from the accessibility setting alone, and its reaction recomputes the
    // animation.
    observers.push_back(
        debounce(m_system.get(), &platform::MotionSettings::accessibilityDisplayOptionsChanged,
                 systemChangeDebounceMs, [this] { m_reduceMotion = m_system->accessibilityReduceMotion(); }));
    // Setting low-power mode runs the recompute reaction, so reduce-motion is derived through
    // shouldReduceMotion, not copied from the desktop.
    observers.push_back(debounce(m_system.get(), &platform::MotionSettings::powerStateChanged,
                                 systemChangeDebounceMs,
                                 [this] { m_lowPowerMode = m_system->lowPowerMode(); }));
}

} // namespace forgekit
