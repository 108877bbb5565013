#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>
#include <utility>

namespace forgekit {

/// A dictionary that many threads may read and write at once. Reads share the lock and may overlap; each
/// write holds it alone and is applied before it returns, so a read that a thread makes after its own write
/// sees that write, and writes land in the order they were made.
///
/// Iterating walks a snapshot taken when the iteration begins, so writes made meanwhile by other threads
/// never disturb it.
template <class Key, class Value, class Hash = std::hash<Key>>
class ThreadSafeDictionary {
public:
    using Map = std::unordered_map<Key, Value, Hash>;
    using value_type = typename Map::value_type;

    explicit ThreadSafeDictionary(Map initial = {})
        : m_map(std::move(initial)) {}
    ThreadSafeDictionary(const ThreadSafeDictionary&) = delete;
    ThreadSafeDictionary& operator=(const ThreadSafeDictionary&) = delete;

    /// The value stored for `key`, or none.
    std::optional<Value> operator[](const Key& key) const { return value(key); }
    std::optional<Value> value(const Key& key) const {
        std::shared_lock lock(m_mutex);
        const auto found = m_map.find(key);
        if (found == m_map.end())
            return std::nullopt;
        return found->second;
    }

    /// Stores `value` for `key`; none removes the key.
    void set(const Key& key, std::optional<Value> value) {
        std::unique_lock lock(m_mutex);
        if (value)
            m_map.insert_or_assign(key, std::move(*value));
        else
            m_map.erase(key);
    }

    /// Changes the value of `key` in place as one step: `change` receives the current value (none when the
    /// key is absent) and may set it, or reset it to remove the key. No other write lands in between, so two
    /// threads changing the same key never lose a change. `change` must not use this dictionary.
    void modify(const Key& key, const std::function<void(std::optional<Value>&)>& change) {
        std::unique_lock lock(m_mutex);
        const auto found = m_map.find(key);
        std::optional<Value> current;
        if (found != m_map.end())
            current = found->second;
        change(current);
        if (current)
            m_map.insert_or_assign(key, std::move(*current));
        else if (found != m_map.end())
            m_map.erase(found);
    }

    /// Removes the key's entry; the removed value is dropped.
    void removeValue(const Key& key) {
        std::unique_lock lock(m_mutex);
        m_map.erase(key);
    }

    /// Removes every entry and gives the storage back.
    void removeAll() {
        std::unique_lock lock(m_mutex);
        Map().swap(m_map);
    }

    /// An ordinary dictionary with the same pairs, independent of later changes.
    Map snapshot() const {
        std::shared_lock lock(m_mutex);
        return m_map;
    }

    std::size_t count() const {
        std::shared_lock lock(m_mutex);
        return m_map.size();
    }
    bool isEmpty() const { return count() == 0; }

    /// Walks a snapshot of the pairs (the end is a sentinel, so `begin()` and `end()` need not agree on one).
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ThreadSafeDictionary::value_type;
        using difference_type = std::ptrdiff_t;
        using reference = const value_type&;
        using pointer = const value_type*;

        Iterator() = default;
        explicit Iterator(std::shared_ptr<const Map> pairs)
            : m_pairs(std::move(pairs))
            , m_position(m_pairs->begin()) {}

        reference operator*() const { return *m_position; }
        pointer operator->() const { return &*m_position; }
        Iterator& operator++() {
            ++m_position;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++m_position;
            return before;
        }
        bool operator==(const Iterator& other) const { return m_position == other.m_position; }
        bool operator==(std::default_sentinel_t) const { return !m_pairs || m_position == m_pairs->end(); }

    private:
        std::shared_ptr<const Map> m_pairs;
        typename Map::const_iterator m_position;
    };

    Iterator begin() const { return Iterator(std::make_shared<const Map>(snapshot())); }
    std::default_sentinel_t end() const { return {}; }

private:
    mutable std::shared_mutex m_mutex;
    Map m_map;
};

} // namespace forgekit
