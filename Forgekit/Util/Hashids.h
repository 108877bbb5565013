#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <optional>
#include <span>
#include <type_traits>
#include <utility>
#include <vector>

// Hashids: lists of non-negative integers turned into short, non-sequential texts and back, by the published
// algorithm (a salted shuffle of the alphabet, a lottery character, separators between the numbers, guard
// characters and padding up to a minimum length). It hides identifiers; it does not encrypt them.

namespace forgekit {

/// The published constants.
struct HashidsOptions {
    static QString defaultAlphabet() {
        return QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ1234567890");
    }
    static QString separators() { return QStringLiteral("cfhistuCFHISTU"); }
    static constexpr double separatorDivisor = 3.5;
    static constexpr double guardDivisor = 12;
};

/// Encoding and decoding of number lists.
class HashidsGenerator {
public:
    virtual ~HashidsGenerator() = default;

    /// The text for the numbers. An empty list, or a negative number in it, gives an empty text.
    QString encode(std::span<const std::int64_t> numbers) const { return encodeNumbers(numbers); }
    QString encode(std::initializer_list<std::int64_t> numbers) const {
        return encodeNumbers(std::span<const std::int64_t>(numbers.begin(), numbers.size()));
    }
    template <std::integral... N>
    requires(sizeof...(N) > 0) QString encode(N... numbers)
    const {
        for (const bool fits : {std::in_range<std::int64_t>(numbers)...}) {
            if (!fits)
                return QString();
        }
        const std::int64_t list[] = {static_cast<std::int64_t>(numbers)...};
        return encodeNumbers(list);
    }

    /// The numbers of an encoded text; white space and line breaks around it are ignored. The result is not
    /// checked by encoding it again, so any text made of this generator's characters gives some list. None
    /// for a text with other characters or with a number beyond 64 bits.
    std::optional<std::vector<std::int64_t>> decode(const QString& text) const { return decodeText(text); }

protected:
    virtual QString encodeNumbers(std::span<const std::int64_t> numbers) const = 0;
    virtual std::optional<std::vector<std::int64_t>> decodeText(const QString& text) const = 0;
};

/// The generator over a character unit that holds one Unicode scalar value (char32_t by default).
///
/// An alphabet too small to work with (fewer than two characters left after the separators and guards are
/// taken out, or no separators for a list of several numbers) encodes nothing (an empty text) and decodes
/// nothing (none). An alphabet with white space cannot round-trip, as decoding trims the text.
template <class Unit = char32_t>
class Hashids_ : public HashidsGenerator {
    static_assert(std::is_unsigned_v<Unit> && sizeof(Unit) >= 4, "a unit must hold any Unicode scalar value");

public:
    using Units = std::vector<Unit>;

    Hashids_(const QString& salt, std::uint64_t minHashLength = 0,
             const std::optional<QString>& alphabet = std::nullopt)
        : m_minHashLength(minHashLength)
        , m_salt(units(salt)) {
        for (const Unit unit : units(alphabet.value_or(HashidsOptions::defaultAlphabet()))) {
            if (!contains(m_alphabet, unit))
                m_alphabet.push_back(unit);
        }
        // The separators are those of the published set that the alphabet holds; they leave the alphabet.
        for (const Unit unit : units(HashidsOptions::separators())) {
            if (contains(m_alphabet, unit)) {
                m_seps.push_back(unit);
                std::erase(m_alphabet, unit);
            }
        }
        shuffle(m_seps, m_salt);

        if (m_seps.empty() || static_cast<double>(m_alphabet.size()) / static_cast<double>(m_seps.size()) >
                                  HashidsOptions::separatorDivisor) {
            std::size_t sepsLength = static_cast<std::size_t>(
                std::ceil(static_cast<double>(m_alphabet.size()) / HashidsOptions::separatorDivisor));
            if (sepsLength == 1)
                sepsLength = 2;
            if (sepsLength > m_seps.size()) {
                const std::size_t moved = std::min(sepsLength - m_seps.size(), m_alphabet.size());
                m_seps.insert(m_seps.end(), m_alphabet.begin(), m_alphabet.begin() + moved);
                m_alphabet.erase(m_alphabet.begin(), m_alphabet.begin() + moved);
            } else {
                m_seps.resize(sepsLength);
            }
        }

        shuffle(m_alphabet, m_salt);
        const std::size_t guardCount = static_cast<std::size_t>(
            std::ceil(static_cast<double>(m_alphabet.size()) / HashidsOptions::guardDivisor));
        Units& source = m_alphabet.size() < 3 ? m_seps : m_alphabet;
        const std::size_t taken = std::min(guardCount, source.size());
        m_guards.assign(source.begin(), source.begin() + taken);
        source.erase(source.begin(), source.begin() + taken);
    }

    std::uint64_t minHashLength() const { return m_minHashLength; }
    const Units& alphabet() const { return m_alphabet; }
    const Units& seps() const { return m_seps; }
    const Units& salt() const { return m_salt; }
    const Units& guards() const { return m_guards; }

    /// The published consistent shuffle: deterministic for a salt, the identity for an empty one.
    static void shuffle(Units& list, const Units& salt) {
        if (salt.empty() || list.size() < 2)
            return;
        std::uint64_t v = 0;
        std::uint64_t p = 0;
        for (std::size_t i = list.size() - 1; i > 0; --i, ++v) {
            v %= salt.size();
            const std::uint64_t integer = salt[v];
            p += integer;
            const std::size_t j = static_cast<std::size_t>((integer + v + p) % i);
            std::swap(list[i], list[j]);
        }
    }

protected:
    QString encodeNumbers(std::span<const std::int64_t> numbers) const override {
        if (numbers.empty() || m_alphabet.size() < 2 || (numbers.size() > 1 && m_seps.empty()))
            return QString();
        for (const std::int64_t number : numbers) {
            if (number < 0)
                return QString();
        }

        Units alphabet = m_alphabet;
        std::uint64_t numbersId = 0;
        for (std::size_t i = 0; i < numbers.size(); ++i)
            numbersId += static_cast<std::uint64_t>(numbers[i]) % (i + 100);

        const Unit lottery = alphabet[numbersId % alphabet.size()];
        Units result{lottery};
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            std::uint64_t number = static_cast<std::uint64_t>(numbers[i]);
            shuffle(alphabet, lotteryBuffer(lottery, alphabet));
            const Units last = toAlphabet(number, alphabet);
            result.insert(result.end(), last.begin(), last.end());
            if (i + 1 < numbers.size()) {
                const std::uint64_t divisor = static_cast<std::uint64_t>(last.front()) + i;
                if (divisor != 0)
                    number %= divisor;
                result.push_back(m_seps[number % m_seps.size()]);
            }
        }

        if (result.size() < m_minHashLength && !m_guards.empty()) {
            const std::uint64_t front = (numbersId + static_cast<std::uint64_t>(result[0])) % m_guards.size();
            result.insert(result.begin(), m_guards[front]);
            if (result.size() < m_minHashLength) {
                const std::uint64_t back =
                    (numbersId + static_cast<std::uint64_t>(result[2])) % m_guards.size();
                result.push_back(m_guards[back]);
            }
        }

        const std::size_t halfLength = alphabet.size() / 2;
        while (result.size() < m_minHashLength) {
            const Units salt = alphabet;
            shuffle(alphabet, salt);
            Units padded(alphabet.begin() + static_cast<std::ptrdiff_t>(halfLength), alphabet.end());
            padded.insert(padded.end(), result.begin(), result.end());
            padded.insert(padded.end(), alphabet.begin(),
                          alphabet.begin() + static_cast<std::ptrdiff_t>(halfLength));
            result = std::move(padded);
            if (result.size() > m_minHashLength) {
                const std::size_t excess = result.size() - static_cast<std::size_t>(m_minHashLength);
                const auto start = result.begin() + static_cast<std::ptrdiff_t>(excess / 2);
                result = Units(start, start + static_cast<std::ptrdiff_t>(m_minHashLength));
            }
        }
        return text(result);
    }

    std::optional<std::vector<std::int64_t>> decodeText(const QString& encoded) const override {
        if (m_alphabet.size() < 2)
            return std::nullopt;
        const Units hash = units(encoded.trimmed());
        for (const Unit unit : hash) {
            if (!contains(m_alphabet, unit) && !contains(m_seps, unit) && !contains(m_guards, unit))
                return std::nullopt;
        }

        const std::vector<Units> parts = split(hash, m_guards);
        const Units& breakdown = parts[parts.size() == 2 || parts.size() == 3 ? 1 : 0];
        std::vector<std::int64_t> numbers;
        if (breakdown.empty())
            return numbers;

        const Unit lottery = breakdown.front();
        Units alphabet = m_alphabet;
        for (const Units& part : split(Units(breakdown.begin() + 1, breakdown.end()), m_seps)) {
            shuffle(alphabet, lotteryBuffer(lottery, alphabet));
            const auto number = fromAlphabet(part, alphabet);
            if (!number)
                return std::nullopt;
            numbers.push_back(*number);
        }
        return numbers;
    }

private:
    static Units units(const QString& text) {
        Units result;
        for (const char32_t scalar : text.toUcs4())
            result.push_back(static_cast<Unit>(scalar));
        return result;
    }

    static QString text(const Units& list) {
        std::vector<char32_t> scalars(list.begin(), list.end());
        return QString::fromUcs4(scalars.data(), static_cast<qsizetype>(scalars.size()));
    }

    static bool contains(const Units& list, Unit unit) {
        return std::find(list.begin(), list.end(), unit) != list.end();
    }

    /// lottery + salt + alphabet, cut to the alphabet's length.
    Units lotteryBuffer(Unit lottery, const Units& alphabet) const {
        Units buffer{lottery};
        buffer.insert(buffer.end(), m_salt.begin(), m_salt.end());
        buffer.insert(buffer.end(), alphabet.begin(), alphabet.end());
        buffer.resize(alphabet.size());
        return buffer;
    }

    static Units toAlphabet(std::uint64_t number, const Units& alphabet) {
        Units digits;
        do {
            digits.push_back(alphabet[number % alphabet.size()]);
            number /= alphabet.size();
        } while (number > 0);
        std::reverse(digits.begin(), digits.end());
        return digits;
    }

    static std::optional<std::int64_t> fromAlphabet(const Units& digits, const Units& alphabet) {
        std::uint64_t number = 0;
        for (const Unit unit : digits) {
            const auto position = std::find(alphabet.begin(), alphabet.end(), unit);
            if (position == alphabet.end())
                return std::nullopt;
            if (__builtin_mul_overflow(number, alphabet.size(), &number) ||
                __builtin_add_overflow(number, static_cast<std::uint64_t>(position - alphabet.begin()),
                                       &number))
                return std::nullopt;
        }
        if (number > static_cast<std::uint64_t>(INT64_MAX))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }

    /// The pieces between the marks, empty pieces kept.
    static std::vector<Units> split(const Units& list, const Units& marks) {
        std::vector<Units> pieces(1);
        for (const Unit unit : list) {
            if (contains(marks, unit))
                pieces.emplace_back();
            else
                pieces.back().push_back(unit);
        }
        return pieces;
    }

    std::uint64_t m_minHashLength;
    Units m_alphabet;
    Units m_seps;
    Units m_salt;
    Units m_guards;
};

} // namespace forgekit
