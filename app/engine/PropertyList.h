#pragma once

#include <QByteArray>
#include <QVariant>
#include <optional>

namespace platform {

/// Property lists in the XML and the binary format (".webloc" files among them), read with libplist.
class PropertyList {
public:
    /// Containers nested deeper than this are not read.
    static constexpr int maxDepth = 256;

    /// The value of the property list in `data`, whichever of the two formats it is in: a dictionary as a
    /// QVariantMap, an array as a QVariantList, a string as a QString, an integer as a qint64 (above its
    /// range a quint64), a real as a double, a Boolean as a bool, a date as a QDateTime in UTC, data as a
    /// QByteArray and a keyed-archive reference as a quint64. None when the data is neither format, is
    /// malformed, or nests deeper than `maxDepth`.
    ///
    /// The XML reader understands the predefined entities and character references only; entities declared
    /// by a document type, external ones included, are never resolved.
    static std::optional<QVariant> parse(const QByteArray& data);
};

} // namespace platform
