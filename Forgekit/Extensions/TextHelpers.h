#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>
#include <concepts>
#include <optional>
#include <vector>

// "Character" here is a user-perceived character (an extended grapheme cluster): "e" followed by a
// combining accent, a flag or a joined emoji each count as one.

namespace forgekit {

/// The number of user-perceived characters of the text.
qsizetype characterCount(QStringView text);

/// True when the text has more than `limit` user-perceived characters. Stops counting past the limit, so a
/// huge text costs no more than the limit.
bool hasMoreCharactersThan(QStringView text, qsizetype limit);

/// One character of the text by a clamped position: 0 is the first, a negative position counts from the
/// end (-1 is the last), positions past either end give the first or last character. An empty text gives
/// an empty text.
QString characterAt(const QString& text, qint64 position);

/// The first `to` characters of the text (all when it has fewer), then the last `to - from` of those. So
/// (1, 3) of "hello" is "el" and (3, 10) is "hello". Outside 0 <= from <= to the result is empty.
QString substring(const QString& text, qint64 from, qint64 to);

/// The value as compact JSON text; none when it cannot be encoded (undefined, or a number that is not
/// finite).
std::optional<QString> jsonString(const QJsonValue& value);
std::optional<QString> jsonString(const QJsonDocument& document);
/// The value as indented JSON text. The key order is not promised.
std::optional<QString> prettyJSONString(const QJsonValue& value);
std::optional<QString> prettyJSONString(const QJsonDocument& document);

/// The text with every "&" doubled, so that a Qt control that reads "&" as a keyboard mnemonic (a button,
/// a check box, a label with a buddy, a menu item) shows the text as it stands and gets no shortcut from it.
QString literalMnemonicText(const QString& text);

namespace detail {
std::optional<QJsonValue> decodeJSONValue(const QString& text);
/// The offsets (in UTF-16 units) where the text's characters start, followed by the text's length.
std::vector<qsizetype> characterBoundaries(QStringView text);
} // namespace detail

/// The JSON text decoded as `T` (`QJsonValue`, `QJsonDocument`, `QJsonObject` or `QJsonArray`). None for
/// malformed JSON, a value of another kind than asked for, or text that is not valid Unicode.
template <typename T = QJsonValue>
std::optional<T> decodeJSON(const QString& text) {
    const auto value = detail::decodeJSONValue(text);
    if (!value)
        return std::nullopt;
    if constexpr (std::same_as<T, QJsonValue>) {
        return value;
    } else if constexpr (std::same_as<T, QJsonObject>) {
        return value->isObject() ? std::optional<T>(value->toObject()) : std::nullopt;
    } else if constexpr (std::same_as<T, QJsonArray>) {
        return value->isArray() ? std::optional<T>(value->toArray()) : std::nullopt;
    } else {
        static_assert(std::same_as<T, QJsonDocument>, "decodeJSON decodes JSON values, objects and arrays");
        if (value->isObject())
            return QJsonDocument(value->toObject());
        if (value->isArray())
            return QJsonDocument(value->toArray());
        return std::nullopt;
    }
}

/// A map type with keys and values: std::map, std::unordered_map, QMap, QHash.
template <typename M>
concept DictionaryLike = requires {
    typename M::key_type;
    typename M::mapped_type;
};

/// A copy of the dictionary without `key` (an unchanged copy when it is absent).
template <DictionaryLike M>
M removing(M dictionary, const typename M::key_type& key) {
    if constexpr (requires { dictionary.remove(key); })
        dictionary.remove(key);
    else
        dictionary.erase(key);
    return dictionary;
}

/// A copy of the dictionary in which `key` maps to `value`, added or replaced.
template <DictionaryLike M>
M setting(M dictionary, const typename M::key_type& key, const typename M::mapped_type& value) {
    if constexpr (requires { dictionary.insert_or_assign(key, value); })
        dictionary.insert_or_assign(key, value);
    else
        dictionary.insert(key, value);
    return dictionary;
}

} // namespace forgekit
