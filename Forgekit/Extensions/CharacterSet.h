#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <array>
#include <initializer_list>
#include <vector>

namespace forgekit {

/// A set of Unicode code points (0 to U+10FFFF, lone surrogates included),
/// kept as one bitmap per plane.
class CharacterSet {
public:
    static constexpr char32_t maxCodePoint = 0x10FFFF;

    CharacterSet() = default;
    CharacterSet(std::initializer_list<char32_t> codePoints);
    /// The code points of the text's characters (a lone surrogate counts as itself).
    static CharacterSet fromCharacters(const QString& text);
    /// `first` through `last`, both included; code points above U+10FFFF are left out.
    static CharacterSet fromRange(char32_t first, char32_t last);
    /// A set read from the bitmap representation below; bits past the end of a block are ignored.
    static CharacterSet fromBitmapRepresentation(const QByteArray& bitmap);

    // The sets of general categories follow Qt's Unicode data. Each is made on first use, from the runs of
    // code points that share a category (written by the build), not by asking about every code point.

    /// The Unicode decimal digits (general category Nd), in every script.
    static const CharacterSet& decimalDigits();
    /// The Unicode lower-case letters (general category Ll).
    static const CharacterSet& lowercaseLetters();
    /// Letters, marks and digits of any script (general categories L*, M* and N*).
    static const CharacterSet& alphanumerics();

    void insert(char32_t codePoint);
    void remove(char32_t codePoint);
    bool contains(char32_t codePoint) const;
    bool isEmpty() const;
    bool operator==(const CharacterSet& other) const;

    /// 8192 bytes for the basic multilingual plane, bit i of byte k marking code point 8 × k + i; then, for
    /// each further plane with members, one byte holding the plane number followed by 8192 bytes for it.
    QByteArray bitmapRepresentation() const;

    /// The members in ascending order, read from the bitmap representation.
    std::vector<char32_t> scalarValues() const;
    /// The members as one-character texts in ascending order; surrogate code points are left out.
    QStringList characters() const;

private:
    static constexpr int planeBytes = 8192;
    /// The code points of the general categories that `wanted` accepts.
    static CharacterSet ofCategories(bool (*wanted)(QChar::Category));
    /// `first` through `last`, both included, within U+10FFFF.
    void insertRange(char32_t first, char32_t last);
    std::array<QByteArray, 17> m_planes; // empty until a plane has a member
};

} // namespace forgekit
