#pragma once

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/KeyPath.h"
#include "Forgekit/Util/MemoryCache.h"

#include <QString>
#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace forgekit {

namespace detail {
QString demangledTypeName(const std::type_info& type);
void writeEvictionLine(const QString& value, const QString& cacheType);
} // namespace detail

/// A key of a memo cache: the hashable value it is made from.
template <class K>
struct KeyRef {
    K val;
    bool operator==(const KeyRef&) const = default;
};

/// A cached value with its own recursive lock, under which exclusive fetches compute the value.
template <class V>
class ValRef {
public:
    explicit ValRef(V val)
        : m_val(std::move(val)) {}

    V val() const {
        std::lock_guard guard(m_valMutex);
        return m_val;
    }
    void setVal(V val) {
        std::lock_guard guard(m_valMutex);
        m_val = std::move(val);
    }
    std::recursive_mutex& lock() const { return m_lock; }

private:
    // Guards only the value, so that the fetches that take no lock still never race on it.
    mutable std::mutex m_valMutex;
    V m_val;
    mutable std::recursive_mutex m_lock;
};

} // namespace forgekit

template <class K>
struct std::hash<forgekit::KeyRef<K>> {
    std::size_t operator()(const forgekit::KeyRef<K>& key) const noexcept { return std::hash<K>()(key.val); }
};

namespace forgekit {

/// A memo cache over `MemoryCache`: safe to use from several threads; entries may be evicted past a count
/// limit. A box that holds none is treated as a missing entry everywhere.
template <class Key, class Value>
class Cache {
public:
    using Box = ValRef<std::optional<Value>>;
    using Storage = MemoryCache<KeyRef<Key>, std::shared_ptr<Box>>;

    explicit Cache(const QString& name, std::optional<long long> countLimit = std::nullopt) {
        m_cache.setName(name);
        if (countLimit)
            m_cache.setCountLimit(*countLimit);
    }
    Cache(const Cache&) = delete;
    Cache& operator=(const Cache&) = delete;

    long long countLimit() const { return m_cache.countLimit(); }
    void setCountLimit(long long limit) { m_cache.setCountLimit(limit); }
    long long totalCostLimit() const { return m_cache.totalCostLimit(); }
    void setTotalCostLimit(long long limit) { m_cache.setTotalCostLimit(limit); }

    /// The key's value; none when there is no entry or its box holds none.
    std::optional<Value> operator[](const Key& key) const {
        if (auto box = m_cache.object(KeyRef<Key>{key}))
            return (*box)->val();
        return std::nullopt;
    }
    /// None removes the key's entry; a value replaces the entry with a new box.
    void set(const Key& key, std::optional<Value> value) {
        if (!value)
            m_cache.removeObject(KeyRef<Key>{key});
        else
            m_cache.setObject(KeyRef<Key>{key}, std::make_shared<Box>(std::move(value)));
    }

    /// The cached value, else the one `create(key)` makes, which is then stored. When `create` throws, the
    /// exception reaches the caller and no value is stored. An exclusive fetch creates under the entry's
    /// lock; the value is stored after the lock is released, so a fetch that waited may still create once
    /// more. Non-exclusive fetches may create a value several times at once; the last store wins.
    template <class F>
    Value getOrCreateMemoized(const Key& key, bool exclusive, F&& create) {
        const KeyRef<Key> keyRef{key};
        if (auto box = m_cache.object(keyRef)) {
            if (auto value = (*box)->val())
                return std::move(*value);
        }
        // Looked up and stored in one step, so that fetches of a missing key share one box and its lock.
        auto placeholder = std::make_shared<Box>(std::nullopt);
        const std::shared_ptr<Box> target = m_cache.objectOrSet(keyRef, placeholder);
        if (target != placeholder) {
            std::optional<Value> value;
            if (exclusive) {
                std::lock_guard guard(target->lock());
                value = target->val();
            } else {
                value = target->val();
            }
            if (value)
                return std::move(*value);
        }

        if (exclusive) {
            std::optional<Value> created;
            {
                std::lock_guard guard(target->lock());
                created.emplace(create(key));
            }
            target->setVal(created);
            return std::move(*created);
        }
        Value created = create(key);
        m_cache.setObject(keyRef, std::make_shared<Box>(created));
        return created;
    }

    void clear() { m_cache.removeAllObjects(); }

    /// Made with the cache; none of the operations above takes it.
    std::recursive_mutex& lock() const { return m_lock; }
    Storage& storage() { return m_cache; }
    const Storage& storage() const { return m_cache; }

    /// From now on, each eviction writes "evicting <value> from <cache type>" to standard output.
    void logEvictions() {
        m_cache.setEvictionHandler([](const std::shared_ptr<Box>& box) {
            detail::writeEvictionLine(describeBoxValue(box->val()),
                                      detail::demangledTypeName(typeid(Cache<Key, Value>)));
        });
    }

private:
    static QString describeBoxValue(const std::optional<Value>& value) {
        if (!value)
            return QStringLiteral("nil");
        if constexpr (requires { describe(*value); })
            return describe(*value);
        else
            return QLatin1Char('<') + detail::demangledTypeName(typeid(Value)) + QLatin1Char('>');
    }

    mutable Storage m_cache;
    mutable std::recursive_mutex m_lock;
};

/// Any hashable value with its type erased; equal only to a value of the same type that compares equal.
class AnyHashable {
public:
    template <class T>
    requires(!std::is_same_v<std::decay_t<T>, AnyHashable>) explicit AnyHashable(T value)
        : m_type(typeid(T))
        , m_hash(std::hash<T>()(value))
        , m_value(std::make_shared<const T>(std::move(value)))
        , m_equal([](const void* a, const void* b) {
            return *static_cast<const T*>(a) == *static_cast<const T*>(b);
        }) {}

    std::size_t hash() const { return m_hash; }
    bool operator==(const AnyHashable& other) const {
        return m_type == other.m_type && m_equal(m_value.get(), other.m_value.get());
    }

private:
    std::type_index m_type;
    std::size_t m_hash;
    std::shared_ptr<const void> m_value;
    bool (*m_equal)(const void*, const void*);
};

/// The key of a memoised value: the subject and the key path it was read through.
struct MemoizationCacheKey {
    AnyHashable subject;
    AnyKeyPath keyPath;

    bool operator==(const MemoizationCacheKey&) const = default;
};

} // namespace forgekit

template <>
struct std::hash<forgekit::MemoizationCacheKey> {
    std::size_t operator()(const forgekit::MemoizationCacheKey& key) const noexcept {
        std::size_t seed = key.subject.hash();
        forgekit::detail::combineHash(seed, key.keyPath.hash());
        return seed;
    }
};

namespace forgekit {

using MemoizationCache = Cache<MemoizationCacheKey, std::any>;

/// The process-wide memo cache of `memoizer` (no count limit), made on first use.
MemoizationCache& sharedMemoizationCache();

/// Remembers values read from one subject through key paths, so that each is computed once per subject and
/// key path (until the cache evicts it or is cleared). A subject given as a pointer is an object whose
/// identity is the address.
template <class Subject>
class Memoizer {
public:
    using Root = std::remove_cv_t<std::remove_pointer_t<Subject>>;

    Memoizer(Subject value, MemoizationCache* cache)
        : m_value(std::move(value))
        , m_cache(cache) {}

    const Subject& value() const { return m_value; }
    MemoizationCache* cache() const { return m_cache; }

    template <class T>
    T operator[](const KeyPath<Root, T>& keyPath) const {
        return memoized<T>(keyPath.erased(), [&] { return keyPath(root()); });
    }
    /// For a key path to a function: the function's result is what is computed and remembered.
    template <class T>
    T operator[](const KeyPath<Root, std::function<T()>>& keyPath) const {
        return memoized<T>(keyPath.erased(), [&] { return keyPath(root())(); });
    }

private:
    const Root& root() const {
        if constexpr (std::is_pointer_v<Subject>)
            return *m_value;
        else
            return m_value;
    }

    template <class T, class Compute>
    T memoized(const AnyKeyPath& keyPath, Compute compute) const {
        if (m_cache) {
            const MemoizationCacheKey key{AnyHashable(m_value), keyPath};
            std::any cached = m_cache->getOrCreateMemoized(
                key, false, [&](const MemoizationCacheKey&) { return std::any(compute()); });
            if (const T* value = std::any_cast<T>(&cached))
                return *value;
        }
        // No cache, or an entry of another type: computed directly, the cache left as it is.
        return compute();
    }

    Subject m_value;
    MemoizationCache* m_cache;
};

/// A memoiser of `value` (a hashable value, or a pointer to an object) over the shared memo cache.
template <class Subject>
Memoizer<Subject> memoizer(Subject value) {
    return Memoizer<Subject>(std::move(value), &sharedMemoizationCache());
}

} // namespace forgekit
