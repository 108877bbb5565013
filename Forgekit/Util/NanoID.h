#pragma once

#include <QString>
#include <initializer_list>
#include <vector>

// Random identifiers in the NanoID manner: a fixed number of characters, each drawn on its own, uniformly,
// from an alphabet, with the system's cryptographic random source. The default is 21 characters from a
// URL-safe alphabet of 64.

namespace forgekit {

/// Named groups of characters; a generator's alphabet joins one or more of them.
enum class NanoIDAlphabet {
    urlSafe,                ///< A-Z, a-z, 1-9, 0, "~" and "_" (64)
    uppercasedLatinLetters, ///< A-Z (26)
    lowercasedLatinLetters, ///< a-z (26)
    numbers,                ///< 1-9, then 0 (10)
    symbols,                ///< "§", "±" and 31 ASCII symbols including the blank (33)
    all,                    ///< the upper-case letters, lower-case letters, numbers and symbols (95)
};

/// The characters of the group.
QString toString(NanoIDAlphabet alphabet);

class NanoID {
public:
    /// A generator of `size` characters drawn from the groups joined in the given order. A group given twice
    /// counts twice, making its characters twice as likely.
    NanoID(std::vector<NanoIDAlphabet> alphabets, int size);

    /// `size` characters drawn from the alphabet.
    QString generate() const;

    int size() const { return m_size; }
    const QString& alphabet() const { return m_alphabet; }

    /// 21 characters from `urlSafe`.
    static QString generateDefault();
    /// `size` characters from `urlSafe`.
    static QString generate(int size);
    /// `size` characters from the joined groups.
    static QString generate(const std::vector<NanoIDAlphabet>& alphabets, int size);

    /// For `length` above 9: a text of 10 to `length` − 1 characters (10 for a length of 10) drawn from
    /// `all`. Otherwise `length` characters drawn from `randomTextAlphabet()`.
    static QString randomText(int length);
    /// The alphabet of short random texts; `all` unless changed.
    static std::vector<NanoIDAlphabet> randomTextAlphabet();
    static void setRandomTextAlphabet(std::vector<NanoIDAlphabet> alphabets);

    /// `count` characters drawn from `alphabet`; characters are what the user sees ("§" is one). A count of
    /// 0 or less, or an empty alphabet, gives an empty text.
    static QString draw(const QString& alphabet, int count);

private:
    int m_size;
    QString m_alphabet;
};

} // namespace forgekit
