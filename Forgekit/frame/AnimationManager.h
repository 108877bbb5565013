#pragma once

#include "Forgekit/Extensions/AnimationPresets.h"
#include "Forgekit/Util/Setting.h"
#include "Forgekit/Util/TypedKey.h"
#include "platform/MotionSettings.h"

#include <QObject>
#include <array>
#include <memory>
#include <utility>
#include <variant>

namespace forgekit {

/// A change that takes `duration` seconds at an even pace (0: at once).
struct LinearAnimation {
    double duration = 0;
    bool operator==(const LinearAnimation&) const = default;
};

/// How views animate their changes: along a spring, or at an even pace.
using AnimationValue = std::variant<Spring, LinearAnimation>;

/// The animation speed the user chose.
enum class AnimationSpeed { fluid, snappy, instant };

constexpr std::array<std::pair<AnimationSpeed, const char*>, 3> enumRawValues(AnimationSpeed) {
    return {{{AnimationSpeed::fluid, "fluid"},
             {AnimationSpeed::snappy, "snappy"},
             {AnimationSpeed::instant, "instant"}}};
}

/// The speed's spring: fluid 0.4 s with damping 0.45, snappy 0.3 s with 0.65, instant an interactive
/// spring of 0.15 s with 0.7 and a blend of 0.25 s.
const Spring& animationFor(AnimationSpeed speed);
/// A factor that grows with the speed: 0.5, 1.25, 1.75.
double speedFactor(AnimationSpeed speed);

namespace keys {
/// The animation speed. Default snappy; a stored text that names no speed reads as the default.
const TypedKey<AnimationSpeed>& animationSpeed();
/// The application's switch for animations. Default true.
const TypedKey<bool>& allowAnimations();
/// Whether animations run while the machine saves power. Default false.
const TypedKey<bool>& allowAnimationsInLPM();
} // namespace keys

/// Whether views should reduce motion: when animations are not allowed while saving power and the machine
/// saves power, yes; otherwise as the desktop's accessibility setting says.
bool shouldReduceMotion(const platform::MotionSettings& system);
/// The same with the desktop's settings.
bool shouldReduceMotion();

/// The one animation preference of the application: the chosen speed's spring, or no animation when the
/// application's switch is off or the system asks to reduce motion. Views read `animation()` on the main
/// thread; it follows the settings keys on the next turn of the main loop and the desktop's changes 100 ms
/// after they settle. Every assignment of a value is sent as its change signal, equal values too, after the
/// manager's own reactions to it.
class AnimationManager : public QObject, public ObservableSettings {
    Q_OBJECT
public:
    /// How long the desktop's changes are gathered, in ms.
    static constexpr int systemChangeDebounceMs = 100;

    /// The shared manager, made on first use (main thread) with the desktop's settings.
    static AnimationManager& shared();

    explicit AnimationManager(
        std::shared_ptr<platform::MotionSettings> system = platform::MotionSettings::shared(),
        QObject* parent = nullptr);
    ~AnimationManager() override;

    Setting<AnimationSpeed> animationSpeed;

    const AnimationValue& animation() const { return m_animation.get(); }
    bool allowAnimationsInLPM() const { return m_allowAnimationsInLPM.get(); }
    /// Recomputes `reduceMotion` and `animation` (so does a change of the key).
    void setAllowAnimationsInLPM(bool allow) { m_allowAnimationsInLPM = allow; }
    bool reduceMotion() const { return m_reduceMotion.get(); }
    /// Recomputes `animation`.
    void setReduceMotion(bool reduce) { m_reduceMotion = reduce; }
    bool lowPowerMode() const { return m_lowPowerMode.get(); }
    /// Recomputes `reduceMotion` and `animation`.
    void setLowPowerMode(bool lowPower) { m_lowPowerMode = lowPower; }

    /// The speed's animation when the switch is on and motion is not reduced; otherwise no animation.
    void updateAnimation();
    void initObservers() override;

signals:
    void animationChanged(const forgekit::AnimationValue& animation);
    void allowAnimationsInLPMChanged(bool allow);
    void reduceMotionChanged(bool reduce);
    void lowPowerModeChanged(bool lowPower);

private:
    AnimationValue animationForSpeed(AnimationSpeed speed, bool allowed) const;

    // The values, as the settings bindings assign them.
    Observable<AnimationValue> m_animation;
    Observable<bool> m_allowAnimationsInLPM;
    Observable<bool> m_reduceMotion;
    Observable<bool> m_lowPowerMode;

    std::shared_ptr<platform::MotionSettings> m_system;
    SubscriptionBag m_sideEffects;
};

} // namespace forgekit
