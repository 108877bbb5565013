#pragma once

#include <QHashFunctions>
#include <QString>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

// Linear interpolation and its inverse, mapping between ranges (linear or along a power curve) and clamping.
// The double forms also serve qreal, which is a double on every platform we build for. A range is given as
// (low, high); nothing here clamps unless it says so, so values outside the source range map outside the
// target range.

namespace forgekit {

/// How a number is written: digits after the point, and the minimum number of digits before it.
struct Formatting {
    std::int64_t decimals = 0;
    std::int64_t padding = 0;

    bool operator==(const Formatting&) const = default;
};

inline size_t qHash(const Formatting& formatting, size_t seed = 0) {
    return qHashMulti(seed, formatting.decimals, formatting.padding);
}

/// t × (b − a) + a.
inline double lerp(double t, double a, double b) {
    return t * (b - a) + a;
}
inline float lerp(float t, float a, float b) {
    return t * (b - a) + a;
}

/// (v − a) ÷ (b − a); for an empty range (b equal to a) the result is a itself, not 0.
inline double invlerp(double v, double a, double b) {
    return b == a ? a : (v - a) / (b - a);
}
inline float invlerp(float v, float a, float b) {
    return b == a ? a : (v - a) / (b - a);
}

/// `value` mapped from `from` onto `to` linearly. An empty source range uses its low end as the factor (see
/// `invlerp`).
inline double mapRange(double value, std::pair<double, double> from, std::pair<double, double> to) {
    const double t = invlerp(value, from.first, from.second);
    return (to.second - to.first) * t + to.first;
}
inline float mapRange(float value, std::pair<float, float> from, std::pair<float, float> to) {
    const float t = invlerp(value, from.first, from.second);
    return (to.second - to.first) * t + to.first;
}

/// `value` mapped from `from` onto `to` along the curve t^(1 ÷ exponent). A negative factor raised to a
/// fractional power gives not-a-number.
inline double mapRangeCurved(double value, std::pair<double, double> from, std::pair<double, double> to,
                             double exponent) {
    const double t = invlerp(value, from.first, from.second);
    return to.first + (to.second - to.first) * std::pow(t, 1.0 / exponent);
}
inline float mapRangeCurved(float value, std::pair<float, float> from, std::pair<float, float> to,
                            float exponent) {
    const float t = invlerp(value, from.first, from.second);
    return to.first + (to.second - to.first) * std::pow(t, 1.0f / exponent);
}

namespace detail {
/// A double converted to an integer type, truncating toward zero. A result the type cannot hold (not finite,
/// or out of range) has no meaningful value; it saturates at the type's bounds (not-a-number gives 0) rather
/// than being undefined.
template <std::integral I>
I truncatedInteger(double value) {
    if (std::isnan(value))
        return I{0};
    if (value <= static_cast<double>(std::numeric_limits<I>::lowest()))
        return std::numeric_limits<I>::lowest();
    // The maximum of a 64-bit type rounds up to 2^63 (or 2^64) as a double, so compare with >=.
    if (value >= static_cast<double>(std::numeric_limits<I>::max()))
        return std::numeric_limits<I>::max();
    return static_cast<I>(value);
}
} // namespace detail

/// The integer form: computed in double, the result truncated toward zero.
template <std::integral I>
I mapRange(I value, std::pair<I, I> from, std::pair<I, I> to) {
    return detail::truncatedInteger<I>(mapRange(
        static_cast<double>(value), {static_cast<double>(from.first), static_cast<double>(from.second)},
        {static_cast<double>(to.first), static_cast<double>(to.second)}));
}
template <std::integral I>
I mapRangeCurved(I value, std::pair<I, I> from, std::pair<I, I> to, double exponent) {
    return detail::truncatedInteger<I>(mapRangeCurved(
        static_cast<double>(value), {static_cast<double>(from.first), static_cast<double>(from.second)},
        {static_cast<double>(to.first), static_cast<double>(to.second)}, exponent));
}

namespace detail {
QString floatingDescription(double value);
QString floatingDescription(float value);
QString floatingDescription(long double value);
void printEqualRangeEnds(const QString& fromLow);
} // namespace detail

/// `value` mapped from [fromLow, fromHigh] onto [toLow, toHigh], clamped to the target's ends. When the
/// source range is empty, prints "fromLow and fromHigh are both equal to <fromLow>" to standard output and
/// returns `value` unchanged.
template <std::floating_point F>
F mapNumber(F value, F fromLow, F fromHigh, F toLow, F toHigh) {
    if (fromLow == fromHigh) {
        detail::printEqualRangeEnds(detail::floatingDescription(fromLow));
        return value;
    }
    if (value >= fromHigh)
        return toHigh;
    if (value <= fromLow)
        return toLow;
    return (value - fromLow) * (toHigh - toLow) / (fromHigh - fromLow) + toLow;
}

/// max(lower, min(value, upper)): the upper bound applies first, so with lower above upper the result is
/// lower. Not-a-number stays not-a-number.
inline double clamp(double value, double lower, double upper) {
    if (std::isnan(value))
        return value;
    const double capped = upper < value ? upper : value;
    return capped < lower ? lower : capped;
}
inline float clamp(float value, float lower, float upper) {
    if (std::isnan(value))
        return value;
    const float capped = upper < value ? upper : value;
    return capped < lower ? lower : capped;
}
/// The same rule for any ordered type.
template <std::totally_ordered T>
T clamp(const T& value, const T& lower, const T& upper) {
    const T& capped = upper < value ? upper : value;
    return capped < lower ? lower : capped;
}

} // namespace forgekit

template <>
struct std::hash<forgekit::Formatting> {
    std::size_t operator()(const forgekit::Formatting& formatting) const noexcept {
        return qHash(formatting);
    }
};
