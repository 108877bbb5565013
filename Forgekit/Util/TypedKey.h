#pragma once

#include "Forgekit/Util/ContextDelivery.h"
#include "Forgekit/Util/SettingsStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QString>
#include <QUrl>
#include <atomic>
#include <climits>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace forgekit {

/// An enumeration whose cases have text raw values. Declare beside the enumeration (found by
/// argument-dependent lookup) a function `enumRawValues(E)` returning every case with its raw text, in case
/// order, e.g. `constexpr std::array<std::pair<E, const char*>, 2> enumRawValues(E) { return {{{E::a, "a"},
/// {E::b, "b"}}}; }`.
template <class E>
concept RawValueEnum = std::is_enum_v<E> && requires(E value) {
    enumRawValues(value).begin()->second;
};

/// Every case of `E`, in declaration order.
template <RawValueEnum E>
std::vector<E> allCases() {
    std::vector<E> cases;
    for (const auto& [value, raw] : enumRawValues(E{}))
        cases.push_back(value);
    return cases;
}

template <RawValueEnum E>
QString rawValue(E value) {
    for (const auto& [candidate, raw] : enumRawValues(value)) {
        if (candidate == value)
            return QString::fromUtf8(raw);
    }
    return QString();
}

/// The case whose raw value is exactly `text` (case-sensitive, nothing trimmed); none for any other text.
template <RawValueEnum E>
std::optional<E> fromRaw(const QString& text) {
    for (const auto& [value, raw] : enumRawValues(E{})) {
        if (text == QString::fromUtf8(raw))
            return value;
    }
    return std::nullopt;
}

/// How values of `T` are kept in the settings store. `encode` gives the stored form (an undefined value
/// stores nothing); `decode` gives none when the stored value cannot be converted, and sets `partial` when it
/// left out elements of an array or dictionary that could not be.
template <class T>
struct SettingsCodec;

template <>
struct SettingsCodec<bool> {
    static QJsonValue encode(bool value) { return value; }
    static std::optional<bool> decode(const QJsonValue& stored, bool&) {
        return stored.isBool() ? std::optional<bool>(stored.toBool()) : std::nullopt;
    }
};

template <>
struct SettingsCodec<double> {
    static QJsonValue encode(double value) { return value; }
    static std::optional<double> decode(const QJsonValue& stored, bool&) {
        return stored.isDouble() ? std::optional<double>(stored.toDouble()) : std::nullopt;
    }
};

template <>
struct SettingsCodec<int> {
    static QJsonValue encode(int value) { return value; }
    static std::optional<int> decode(const QJsonValue& stored, bool&) {
        const double number = stored.toDouble();
        if (!stored.isDouble() || number != std::trunc(number) || number < INT_MIN || number > INT_MAX)
            return std::nullopt;
        return static_cast<int>(number);
    }
};

template <>
struct SettingsCodec<QString> {
    static QJsonValue encode(const QString& value) { return value; }
    static std::optional<QString> decode(const QJsonValue& stored, bool&) {
        return stored.isString() ? std::optional<QString>(stored.toString()) : std::nullopt;
    }
};

/// A URL is kept as text: the JSON encoding of a one-element array holding the URL, without the array's
/// brackets. An empty URL stores nothing.
template <>
struct SettingsCodec<QUrl> {
    static QJsonValue encode(const QUrl& value) {
        if (value.isEmpty())
            return QJsonValue(QJsonValue::Undefined);
        const QByteArray json =
            QJsonDocument(QJsonArray{value.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    }
    static std::optional<QUrl> decode(const QJsonValue& stored, bool&) {
        if (!stored.isString())
            return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument document =
            QJsonDocument::fromJson('[' + stored.toString().toUtf8() + ']', &error);
        if (error.error != QJsonParseError::NoError || !document.isArray() || document.array().size() != 1 ||
            !document.array().first().isString())
            return std::nullopt;
        const QUrl url(document.array().first().toString(), QUrl::StrictMode);
        if (url.isEmpty() || !url.isValid())
            return std::nullopt;
        return url;
    }
};

template <RawValueEnum E>
struct SettingsCodec<E> {
    static QJsonValue encode(E value) { return rawValue(value); }
    static std::optional<E> decode(const QJsonValue& stored, bool&) {
        return stored.isString() ? fromRaw<E>(stored.toString()) : std::nullopt;
    }
};

/// A list is an array of its elements' stored forms; elements that cannot be read are left out.
template <class V>
struct SettingsCodec<std::vector<V>> {
    static QJsonValue encode(const std::vector<V>& list) {
        QJsonArray array;
        for (const V& element : list)
            array.append(SettingsCodec<V>::encode(element));
        return array;
    }
    static std::optional<std::vector<V>> decode(const QJsonValue& stored, bool& partial) {
        if (!stored.isArray())
            return std::nullopt;
        std::vector<V> list;
        for (const QJsonValue& element : stored.toArray()) {
            if (auto value = SettingsCodec<V>::decode(element, partial))
                list.push_back(std::move(*value));
            else
                partial = true;
        }
        return list;
    }
};

/// A dictionary keeps its text keys and each value's stored form; entries that cannot be read are left out.
template <class V>
struct SettingsCodec<std::map<QString, V>> {
    static QJsonValue encode(const std::map<QString, V>& dictionary) {
        QJsonObject object;
        for (const auto& [key, value] : dictionary)
            object.insert(key, SettingsCodec<V>::encode(value));
        return object;
    }
    static std::optional<std::map<QString, V>> decode(const QJsonValue& stored, bool& partial) {
        if (!stored.isObject())
            return std::nullopt;
        std::map<QString, V> dictionary;
        const QJsonObject object = stored.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            if (auto value = SettingsCodec<V>::decode(it.value(), partial))
                dictionary.emplace(it.key(), std::move(*value));
            else
                partial = true;
        }
        return dictionary;
    }
};

/// A settings key joining a name, a value type and a default. It always works on the current standard store
/// (tests replace it) and registers its default's stored form there before first use, so that a direct read
/// of the store sees the default too. Create each key once (a function-local static) and keep it.
template <class T>
class TypedKey {
public:
    using Codec = SettingsCodec<T>;

    TypedKey(QString name, T defaultValue)
        : m_name(std::move(name))
        , m_default(std::move(defaultValue)) {
        store();
    }
    TypedKey(const TypedKey&) = delete;
    TypedKey& operator=(const TypedKey&) = delete;

    const QString& name() const { return m_name; }
    const T& defaultValue() const { return m_default; }

    /// The stored value converted to T; the default when nothing is stored or the value cannot be converted.
    T read() const { return *readShared(); }

    /// The same, converted once for each value the key takes in its store: the reads between two changes of
    /// the value share one conversion (a dictionary of thousands of entries is not decoded at every read).
    std::shared_ptr<const T> readShared() const {
        const auto current = store();
        std::uint64_t generation = 0;
        const QJsonValue stored = current->value(m_name, &generation);
        {
            std::lock_guard lock(m_cacheMutex);
            if (m_cached && m_cachedStore == current->serial() && m_cachedGeneration == generation)
                return m_cached;
        }
        auto value = std::make_shared<const T>(convert(*current, m_name, m_default, stored));
        std::lock_guard lock(m_cacheMutex);
        m_cached = value;
        m_cachedStore = current->serial();
        m_cachedGeneration = generation;
        return value;
    }

    /// Stores `value` in its stored form; a value whose stored form is absent removes the key.
    void write(const T& value) const { store()->set(m_name, Codec::encode(value)); }

    /// Calls `observer` with the key's new value after each change of the stored value, on the thread of
    /// `context` while the context lives: at once for a write made there, else on a later turn of its loop,
    /// every change in the order of the writes. Views observe keys this way.
    [[nodiscard]] Subscription observe(const QObject* context, std::function<void(const T&)> observer) const {
        return subscribeInContext<T>(
            context, std::move(observer),
            [this](std::function<void(const T&)> send) { return observe(std::move(send)); });
    }

    /// Calls `observer` with the key's new value after each change of the stored value, on the writer's
    /// thread.
    [[nodiscard]] Subscription observe(std::function<void(const T&)> observer) const {
        const auto current = store();
        std::weak_ptr<SettingsStore> weakStore = current;
        return current->observe(m_name, [weakStore, name = m_name, fallback = m_default,
                                         observer = std::move(observer)](const SettingsChange& change) {
            if (const auto s = weakStore.lock())
                observer(convert(*s, name, fallback, change.newValue));
        });
    }

    /// The store the key works on now: the standard store, with this key's default registered in it.
    std::shared_ptr<SettingsStore> store() const {
        auto current = SettingsStore::standard();
        if (m_registeredIn.load() != current->serial()) {
            const QJsonValue storedDefault = Codec::encode(m_default);
            if (!storedDefault.isUndefined())
                current->registerDefaults(QJsonObject{{m_name, storedDefault}});
            m_registeredIn.store(current->serial());
        }
        return current;
    }

private:
    static T convert(SettingsStore& store, const QString& name, const T& fallback, const QJsonValue& stored) {
        if (stored.isUndefined())
            return fallback;
        bool partial = false;
        std::optional<T> value = Codec::decode(stored, partial);
        if (!value || partial) {
            const QByteArray json = QJsonDocument(QJsonArray{stored}).toJson(QJsonDocument::Compact);
            const QString shown = QString::fromUtf8(json.mid(1, json.size() - 2)).left(200);
            store.reportUnreadableValue(name, value ? QStringLiteral("elements left out of ") + shown
                                                    : QStringLiteral("unexpected value ") + shown);
        }
        return value ? std::move(*value) : fallback;
    }

    QString m_name;
    T m_default;
    mutable std::atomic<std::uint64_t> m_registeredIn{0};
    /// The last value read, and the store and the generation of the key there that it was read at.
    mutable std::mutex m_cacheMutex;
    mutable std::shared_ptr<const T> m_cached;
    mutable std::uint64_t m_cachedStore = 0;
    mutable std::uint64_t m_cachedGeneration = 0;
};

} // namespace forgekit
