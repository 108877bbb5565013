#pragma once

#include <QString>
#include <compare>
#include <optional>
#include <vector>

namespace vandrel {

/// A version number: numbers joined by dots, compared number by number ("1.10" is newer than "1.9"), missing
/// trailing numbers counting as 0 ("1.2" equals "1.2.0").
class Version {
public:
    /// Reads "1", "1.2", "1.2.3" and so on, with an optional leading "v"; blanks around it are ignored. None
    /// for anything else: letters, signs, empty parts, a part of more than 9 digits, more than 8 parts.
    static std::optional<Version> parse(const QString& text);

    const std::vector<int>& components() const { return m_components; }
    QString toString() const;

    std::strong_ordering operator<=>(const Version& other) const;
    bool operator==(const Version& other) const { return (*this <=> other) == 0; }

private:
    std::vector<int> m_components;
};

} // namespace vandrel
