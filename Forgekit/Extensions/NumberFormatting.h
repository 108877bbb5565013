#pragma once

#include "Forgekit/Extensions/NumberConversions.h"

#include <QLocale>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace forgekit {

/// The settings of a cached number formatter, and its key in the process-wide cache.
struct NumberFormatting {
    int decimals = 0;                        ///< fraction digits shown (0: whole numbers)
    int padding = 0;                         ///< minimum integer digits (0: no padding)
    std::optional<QString> format;           ///< never set by the formatting operations; part of the key
    std::optional<QString> decimalSeparator; ///< instead of the locale's; only used with decimals above 0

    bool operator==(const NumberFormatting&) const = default;
};

/// Writes numbers with the settings it was made with, in the locale that was current then, without group
/// separators. Halves are rounded to even (0.125 with two decimals gives 0.12); values that are not finite
/// give no text.
class NumberFormatter {
public:
    explicit NumberFormatter(NumberFormatting settings, QLocale locale = QLocale());

    std::optional<QString> format(double value) const;
    /// The float's own value: 0.1f is written as 0.1, not as the double nearest to it.
    std::optional<QString> format(float value) const;

    const NumberFormatting& settings() const { return m_settings; }

private:
    std::optional<QString> formatRounded(double rounded) const;

    NumberFormatting m_settings;
    QLocale m_locale;
};

/// The formatter for `settings`, made on first use and kept for the life of the process. Thread-safe.
std::shared_ptr<const NumberFormatter> cachedNumberFormatter(const NumberFormatting& settings);

/// The value with `decimals` fraction digits (always shown when above 0, with `decimalSeparator` in place of
/// the locale's when given) and at least `padding` integer digits. A value the formatter cannot write (not
/// finite) falls back to the C format "%.<decimals>f".
QString formattedString(double value, std::uint8_t decimals = 0, std::uint8_t padding = 0,
                        const std::optional<QString>& decimalSeparator = std::nullopt);
QString formattedString(float value, std::uint8_t decimals = 0, std::uint8_t padding = 0,
                        const std::optional<QString>& decimalSeparator = std::nullopt);

/// The value rounded to `decimals` decimal places, halves away from zero, on its shortest decimal form (so
/// 2.675 rounds to 2.68 even though the nearest double lies below it). Negative `decimals` round to tens,
/// hundreds and so on. Values that are not finite come back unchanged; a result beyond the double range is
/// infinite.
double rounded(double value, std::int16_t decimals);
double rounded(float value, std::int16_t decimals);

/// value / whole × 100 with `decimals` fraction digits, then "%". A whole of 0 gives the infinite or NaN
/// text of formattedString.
QString percentString(double value, double whole, std::uint8_t decimals = 0);
QString percentString(float value, float whole, std::uint8_t decimals = 0);
template <Integer I>
QString percentString(I value, I whole, std::uint8_t decimals = 0) {
    return percentString(static_cast<double>(value), static_cast<double>(whole), decimals);
}

/// Two lower-case hexadecimal digits.
QString hexString(std::uint8_t byte);
/// The byte as its character when it is printable ASCII (32...126), else two lower-case hexadecimal digits.
QString characterOrHex(std::uint8_t byte);
/// The byte's share of 255 as a whole percentage, rounded half up, then "%": 0 gives "0%", 255 "100%".
QString percentString(std::uint8_t byte);

/// The eight bytes of the value, least significant first.
std::array<std::uint8_t, 8> byteArray(std::uint64_t value);

/// The remainder of value by modulus, moved into 0..<modulus: -1 modulo 5 is 4. None for a modulus of 0 or
/// below.
template <Integer I>
std::optional<I> positiveModulo(I value, I modulus) {
    if (modulus == I{0} || std::cmp_less(modulus, 0))
        return std::nullopt;
    const I remainder = static_cast<I>(value % modulus);
    if constexpr (std::is_signed_v<I>) {
        if (remainder < 0)
            return static_cast<I>(remainder + modulus);
    }
    return remainder;
}

/// The value in base 10.
template <Integer I>
QString decimalString(I value) {
    return QString::number(value);
}

} // namespace forgekit

template <>
struct std::hash<forgekit::NumberFormatting> {
    std::size_t operator()(const forgekit::NumberFormatting& key) const noexcept;
};
