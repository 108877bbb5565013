#pragma once

#include <QHashFunctions>
#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <optional>

namespace dawnbox {

/// A shortcut of the Shortcuts tool: its name and identifier.
struct Shortcut {
    QString name;
    QString identifier;

    bool operator==(const Shortcut&) const = default;

    /// The URL that opens the shortcut in the Shortcuts application.
    QUrl openURL() const;

    /// A keyed record with "name" and "identifier" (both required texts; other keys are ignored).
    QJsonObject toJson() const;
    static std::optional<Shortcut> fromJson(const QJsonObject& object);
};

inline size_t qHash(const Shortcut& shortcut, size_t seed = 0) {
    return qHashMulti(seed, shortcut.name, shortcut.identifier);
}

} // namespace dawnbox
