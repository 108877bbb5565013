#pragma once

#include <cmath>
#include <functional>
#include <numbers>
#include <type_traits>
#include <utility>

namespace forgekit {

/// A spring animation as the UI kit's animator reads it: how long one oscillation takes (`response`, in
/// seconds), how strongly it is damped (`dampingFraction`: 1 settles without overshoot, less bounces), and
/// for how long a new target is blended into a running animation (`blendDuration`, in seconds).
struct Spring {
    enum class Kind {
        spring,            ///< a plain spring
        interactiveSpring, ///< tuned for following direct input
    };

    Kind kind = Kind::spring;
    double response = 0;
    double dampingFraction = 0;
    double blendDuration = 0;

    /// The spring constant for a unit mass: (2π / response)².
    double stiffness() const { return std::pow(2 * std::numbers::pi / response, 2); }
    /// The damping coefficient for a unit mass: 4π × dampingFraction / response.
    double damping() const { return 4 * std::numbers::pi * dampingFraction / response; }

    bool operator==(const Spring&) const = default;
};

// The shared presets, each one value made on first use (thread-safe) and never changed. quickSpring and
// instantSpring have the same parameters and are two separate values.

/// Buttons, toggles and key recorders.
const Spring& quickSpring();
/// The "instant" animation speed; slider transitions.
const Spring& instantSpring();
/// The "snappy" animation speed.
const Spring& snappySpring();
/// The "fluid" animation speed; slider transitions.
const Spring& fluidSpring();
const Spring& bouncySpring();

/// `transform(view)` when `condition()` holds, otherwise the view unchanged; the transform is not called
/// then. Both alternatives have the view's type.
template <class View, class Condition, class Transform>
requires std::is_invocable_r_v<bool, Condition&> && std::is_invocable_r_v<View, Transform&, View>
    View applyIf(View view, Condition&& condition, Transform&& transform) {
    if (std::invoke(condition))
        return std::invoke(transform, std::move(view));
    return view;
}

} // namespace forgekit
