#pragma once

#include <QVariant>
#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

// Width conversions between the floating-point types and the fixed-width integers. Where a value cannot be
// represented (not finite, or outside the target's range) the result is absent instead of undefined;
// conversions that clamp or make negative values 0 say so. "Truncated" is toward zero; "rounded" is to the
// nearest integer with halves away from zero. qreal is the graphics float (64 bits here), so the qreal
// forms are the double forms.

namespace forgekit {

template <class T>
concept Floating = std::same_as<T, float> || std::same_as<T, double>;

/// Any integer type except bool and the character types.
template <class T>
concept Integer =
    std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char8_t> &&
    !std::same_as<T, char16_t> && !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>;

namespace detail {

/// The whole number `whole` (already truncated or rounded) as `Target`, when it is finite and fits.
template <std::integral Target>
std::optional<Target> wholeAs(double whole) {
    // 2^digits is exact in a double; the range test happens before any conversion, so no value is undefined.
    constexpr int digits = std::numeric_limits<Target>::digits;
    const double upper = std::ldexp(1.0, digits);
    const double lower = std::is_signed_v<Target> ? -upper : 0.0;
    if (!(whole >= lower && whole < upper))
        return std::nullopt;
    return static_cast<Target>(whole);
}

} // namespace detail

// From the floating-point types.

template <Floating F>
std::optional<std::int64_t> asInt(F value) {
    return detail::wholeAs<std::int64_t>(std::trunc(static_cast<double>(value)));
}
template <Floating F>
std::optional<std::uint16_t> asUInt16(F value) {
    return detail::wholeAs<std::uint16_t>(std::trunc(static_cast<double>(value)));
}
template <Floating F>
std::optional<std::uint32_t> asUInt32(F value) {
    return detail::wholeAs<std::uint32_t>(std::trunc(static_cast<double>(value)));
}
template <Floating F>
std::optional<std::int16_t> asInt16(F value) {
    return detail::wholeAs<std::int16_t>(std::trunc(static_cast<double>(value)));
}
template <Floating F>
std::optional<std::int32_t> asInt32(F value) {
    return detail::wholeAs<std::int32_t>(std::trunc(static_cast<double>(value)));
}

/// Rounded, then clamped to 0...255. None only for a value that is not finite.
template <Floating F>
std::optional<std::uint8_t> asUInt8(F value) {
    if (!std::isfinite(value))
        return std::nullopt;
    const double rounded = std::round(static_cast<double>(value));
    return static_cast<std::uint8_t>(std::clamp(rounded, 0.0, 255.0));
}

/// Rounded and clamped to 0...255 as for asUInt8, then it must be at most 127: negative values give 0.
template <Floating F>
std::optional<std::int8_t> asInt8(F value) {
    const auto byte = asUInt8(value);
    if (!byte || *byte > 127)
        return std::nullopt;
    return static_cast<std::int8_t>(*byte);
}

template <Floating F>
std::optional<std::int64_t> roundedInt(F value) {
    return detail::wholeAs<std::int64_t>(std::round(static_cast<double>(value)));
}

/// Rounded, then an odd result moves one step further from zero: 3 becomes 4, -3 becomes -4.
template <Floating F>
std::optional<std::int64_t> evenInt(F value) {
    const auto rounded = roundedInt(value);
    if (!rounded || *rounded % 2 == 0)
        return rounded;
    if (*rounded > 0)
        return *rounded == std::numeric_limits<std::int64_t>::max() ? std::nullopt
                                                                    : std::optional(*rounded + 1);
    return *rounded - 1; // the minimum is even, so an odd negative value has room below it
}

/// The platform number object: a QVariant holding the value at its own width.
template <Floating F>
QVariant asNSNumber(F value) {
    return QVariant::fromValue(value);
}

inline double asDouble(float value) {
    return value;
}
inline qreal asCGFloat(float value) {
    return value;
}
/// Narrowing to the nearest float; values beyond the float range become infinite.
inline float asFloat(double value) {
    return static_cast<float>(value);
}

// From any integer type.

namespace detail {
/// Negative values become 0; values above the maximum are absent.
template <std::unsigned_integral Target, Integer I>
std::optional<Target> unsignedFrom(I value) {
    if (std::cmp_less(value, 0))
        return Target{0};
    if (!std::in_range<Target>(value))
        return std::nullopt;
    return static_cast<Target>(value);
}
template <std::signed_integral Target, Integer I>
std::optional<Target> signedFrom(I value) {
    if (!std::in_range<Target>(value))
        return std::nullopt;
    return static_cast<Target>(value);
}
} // namespace detail

template <Integer I>
std::optional<std::uint8_t> asUInt8(I value) {
    return detail::unsignedFrom<std::uint8_t>(value);
}
template <Integer I>
std::optional<std::uint16_t> asUInt16(I value) {
    return detail::unsignedFrom<std::uint16_t>(value);
}
template <Integer I>
std::optional<std::uint32_t> asUInt32(I value) {
    return detail::unsignedFrom<std::uint32_t>(value);
}
template <Integer I>
std::optional<std::uint64_t> asUInt64(I value) {
    return detail::unsignedFrom<std::uint64_t>(value);
}
/// The machine word, 64 bits.
template <Integer I>
std::optional<std::uint64_t> asUInt(I value) {
    return detail::unsignedFrom<std::uint64_t>(value);
}

template <Integer I>
std::optional<std::int8_t> asInt8(I value) {
    return detail::signedFrom<std::int8_t>(value);
}
template <Integer I>
std::optional<std::int16_t> asInt16(I value) {
    return detail::signedFrom<std::int16_t>(value);
}
template <Integer I>
std::optional<std::int64_t> asInt64(I value) {
    return detail::signedFrom<std::int64_t>(value);
}
template <Integer I>
std::optional<std::int64_t> asInt(I value) {
    return detail::signedFrom<std::int64_t>(value);
}

/// Clamped to the 32-bit range; absent only for an unsigned value beyond the 64-bit signed range.
template <Integer I>
std::optional<std::int32_t> asInt32(I value) {
    const auto wide = detail::signedFrom<std::int64_t>(value);
    if (!wide)
        return std::nullopt;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*wide, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

template <Integer I>
double asDouble(I value) {
    return static_cast<double>(value);
}
template <Integer I>
qreal asCGFloat(I value) {
    return static_cast<qreal>(value);
}
template <Integer I>
float asFloat(I value) {
    return static_cast<float>(value);
}
/// The platform number object, made from the value converted to a 64-bit float.
template <Integer I>
QVariant asNSNumber(I value) {
    return QVariant(static_cast<double>(value));
}

} // namespace forgekit
