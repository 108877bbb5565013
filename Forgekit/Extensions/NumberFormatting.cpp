/*
 * Rounds and writes numbers by their decimal digits rather than their binary value. A finite value
 * is split into its shortest round-trip digits, those are rounded to a count of fraction digits
 * (halves to even when formatting, away from zero in `rounded`), and the result is read back as a
 * double. `NumberFormatter` writes that double through its locale, then pads the integer part with
 * zeros and swaps in a custom separator. `cachedNumberFormatter` shares one formatter per settings
 * value under a mutex.
 */
#include "Forgekit/Extensions/NumberFormatting.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

namespace forgekit {

namespace {

enum class Halves { awayFromZero, toEven };

// A finite value as its shortest round-trip decimal digits: value = ±digits × 10^exponent.
struct DecimalDigits {
    bool negative = false;
    // Digits are stored with no sign or point: -12.5 is kept as negative, "125", exponent -1.
    std::string digits;
    int exponent = 0;
};

template <class F>
DecimalDigits decimalDigits(F value) {
    char buffer[64];
    // This is the scientific form of the shortest round-trip text: 0.125 gives "1.25e-01", so
    // digits "125" with two fraction digits and exponent -1 - 2 = -3.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    // The form is [-]d[.ddd]e±xx.
    DecimalDigits result;
    const char* p = buffer;
    if (*p == '-') {
        result.negative = true;
        ++p;
    }
    int fractionDigits = 0;
    bool inFraction = false;
    for (; p < end && *p != 'e'; ++p) {
        if (*p == '.') {
            inFraction = true;
            continue;
        }
        result.digits.push_back(*p);
        if (inFraction)
            ++fractionDigits;
    }
    int exponent = 0;
    // Skips the 'e' and a '+' sign, which `from_chars` does not accept; a '-' is parsed with the
    // number.
    std::from_chars(p + (*(p + 1) == '+' ? 2 : 1), end, exponent);
    result.exponent = exponent - fractionDigits;
    return result;
}

// Rounds the digits so that none remains below 10^-decimals.
void roundDigits(DecimalDigits& number, int decimals, Halves halves) {
    // Counts the trailing digits that lie below 10^-decimals: for 125e-3 and two decimals, -2 -
    // (-3) = 1 digit, "5", is dropped.
    const long long drop = -static_cast<long long>(decimals) - number.exponent;
    if (drop <= 0)
        return;
    const auto length = static_cast<long long>(number.digits.size());
    // Every digit lies below the first kept place, so the first dropped digit is an implicit 0 and
    // the value rounds to zero; the sign stays, giving -0 for small negatives.
    if (drop > length) {
        number.digits = "0";
        number.exponent = -decimals;
        return;
    }
    std::string kept = number.digits.substr(0, static_cast<std::size_t>(length - drop));
    const std::string dropped = number.digits.substr(static_cast<std::size_t>(length - drop));
    bool up = false;
    if (dropped[0] > '5') {
        up = true;
    } else if (dropped[0] == '5') {
        const bool exactHalf = dropped.find_first_not_of('0', 1) == std::string::npos;
        if (!exactHalf || halves == Halves::awayFromZero)
            up = true;
        else
            up = !kept.empty() && (kept.back() - '0') % 2 == 1;
    }
    if (kept.empty())
        kept = "0";
    if (up) {
        int i = static_cast<int>(kept.size()) - 1;
        // Carries through trailing nines and adds a leading 1 when all were nines, so "99" becomes
        // "100".
        while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9')
            kept[static_cast<std::size_t>(i--)] = '0';
        if (i < 0)
            kept.insert(kept.begin(), '1');
        else
            ++kept[static_cast<std::size_t>(i)];
    }
    number.digits = kept;
    number.exponent = -decimals;
}

double toDouble(const DecimalDigits& number) {
    const std::string text = number.digits + "e" + std::to_string(number.exponent);
    double value = 0;
    const auto [ptr, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value alone here: decide between overflow and underflow ourselves.
        const bool overflow = number.digits != "0" && number.exponent > 0;
        value = overflow ? std::numeric_limits<double>::infinity() : 0.0;
    }
    return number.negative ? -value : value;
}

template <class F>
double roundedTo(F value, int decimals, Halves halves) {
    if (!std::isfinite(value))
        return static_cast<double>(value);
    DecimalDigits number = decimalDigits(value);
    roundDigits(number, decimals, halves);
    return toDouble(number);
}

} // namespace

NumberFormatter::NumberFormatter(NumberFormatting settings, QLocale locale)
    : m_settings(std::move(settings))
    , m_locale(std::move(locale)) {
    // Without group separators, the text before the point holds only the sign and digits, which
    // the padding count relies on.
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

std::optional<QString> NumberFormatter::format(double value) const {
    if (!std::isfinite(value))
        return std::nullopt;
    // Negative decimals count as 0, and halves go to even, so 2.5 with no decimals is written "2".
    return formatRounded(roundedTo(value, std::max(m_settings.decimals, 0), Halves::toEven));
}

std::optional<QString> NumberFormatter::format(float value) const {
    if (!std::isfinite(value))
        return std::nullopt;
    return formatRounded(roundedTo(value, std::max(m_settings.decimals, 0), Halves::toEven));
}

std::optional<QString> NumberFormatter::formatRounded(double rounded) const {
    if (!std::isfinite(rounded))
        return std::nullopt;
    const int decimals = std::max(m_settings.decimals, 0);
    // The rounded value is the double nearest to a number with `decimals` fraction digits, so writing it with
    // that many digits gives exactly that number. A negative zero is written as 0.
    QString text = m_locale.toString(rounded == 0.0 ? 0.0 : rounded, 'f', decimals);
    const QString localePoint = m_locale.decimalPoint();
    const qsizetype pointAt = decimals > 0 ? text.lastIndexOf(localePoint) : -1;
    if (m_settings.padding > 0) {
        const QString minus = m_locale.negativeSign();
        // Zeros go after the minus sign: -5 with padding 3 becomes "-005", and 7.25 becomes
        // "007.25".
        const qsizetype start = rounded < 0 && text.startsWith(minus) ? minus.size() : 0;
        const qsizetype integerDigits = (pointAt >= 0 ? pointAt : text.size()) - start;
        if (integerDigits < m_settings.padding)
            text.insert(start, QString(m_settings.padding - integerDigits, m_locale.zeroDigit().at(0)));
    }
    // The separator is swapped last, so the padding step could still find the locale's own point.
    if (decimals > 0 && m_settings.decimalSeparator) {
        const qsizetype at = text.lastIndexOf(localePoint);
        if (at >= 0)
            text.replace(at, localePoint.size(), *m_settings.decimalSeparator);
    }
    return text;
}

std::shared_ptr<const NumberFormatter> cachedNumberFormatter(const NumberFormatting& settings) {
    static std::mutex mutex;
    static std::unordered_map<NumberFormatting, std::shared_ptr<const NumberFormatter>> cache;
    std::lock_guard lock(mutex);
    // `operator[]` adds an empty slot for new settings, which is filled once. Entries are never
    // removed, and the shared pointer keeps a formatter alive after the lock is released.
    auto& slot = cache[settings];
    if (!slot)
        slot = std::make_shared<const NumberFormatter>(settings);
    return slot;
}

namespace {
template <class F>
QString formatted(F value, std::uint8_t decimals, std::uint8_t padding,
                  const std::optional<QString>& decimalSeparator) {
    const auto formatter = cachedNumberFormatter({decimals, padding, std::nullopt, decimalSeparator});
    if (auto text = formatter->format(value))
        return *text;
    // `format` declines only non-finite values, including a rounding that overflowed; printf then
    // writes them, such as "inf" or "nan".
    return QString::asprintf("%.*f", int(decimals), static_cast<double>(value));
}
} // namespace

QString formattedString(double value, std::uint8_t decimals, std::uint8_t padding,
                        const std::optional<QString>& decimalSeparator) {
    return formatted(value, decimals, padding, decimalSeparator);
}

QString formattedString(float value, std::uint8_t decimals, std::uint8_t padding,
                        const std::optional<QString>& decimalSeparator) {
    return formatted(value, decimals, padding, decimalSeparator);
}

double rounded(double value, std::int16_t decimals) {
    // Rounds the decimal digits, not the binary value. 1.005, stored just below, has shortest
    // digits "1005" and rounds to 1.01. Negative decimals round left of the point, so 1234 with -2
    // gives 1200.
    return roundedTo(value, decimals, Halves::awayFromZero);
}

double rounded(float value, std::int16_t decimals) {
    return roundedTo(value, decimals, Halves::awayFromZero);
}

QString percentString(double value, double whole, std::uint8_t decimals) {
    // A zero whole gives an infinite or NaN ratio, which is written through the printf fallback.
    return formattedString(value / whole * 100.0, decimals) + QLatin1Char('%');
}

QString percentString(float value, float whole, std::uint8_t decimals) {
    return formattedString(value / whole * 100.0f, decimals) + QLatin1Char('%');
}

QString hexString(std::uint8_t byte) {
    return QString::asprintf("%02x", unsigned(byte));
}

QString characterOrHex(std::uint8_t byte) {
    // Printable ASCII, 32 through 126, is shown as itself; other bytes are shown as two lowercase
    // hex digits.
    if (byte >= 32 && byte <= 126)
        return QString(QLatin1Char(char(byte)));
    return hexString(byte);
}

QString percentString(std::uint8_t byte) {
    // Scales 0 to 255 to a rounded percentage: adding 127 before dividing by 255 rounds to
    // nearest, so 128 gives 12927 / 255 = 50.
    return QString::number((unsigned(byte) * 100 + 127) / 255) + QLatin1Char('%');
}

std::array<std::uint8_t, 8> byteArray(std::uint64_t value) {
    std::array<std::uint8_t, 8> bytes{};
    for (auto& byte : bytes) {
        // The lowest byte comes first: 0x0102 gives 02, 01, then six zeros.
        byte = static_cast<std::uint8_t>(value & 0xFF);
        value >>= 8;
    }
    return bytes;
}

} // namespace forgekit

std::size_t
std::hash<forgekit::NumberFormatting>::operator()(const forgekit::NumberFormatting& key) const noexcept {
    std::size_t seed = std::hash<int>()(key.decimals);
    const auto mix = [&seed](std::size_t value) {
        seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    };
    mix(std::hash<int>()(key.padding));
    mix(key.format ? qHash(*key.format) + 1 : 0);
    mix(key.decimalSeparator ? qHash(*key.decimalSeparator) + 1 : 0);
    return seed;
}
