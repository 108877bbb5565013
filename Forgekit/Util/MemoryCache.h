#pragma once

#include <QString>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace forgekit {

/// An in-memory cache that may be used from any thread. Past its count limit or its total-cost limit (0:
/// no limit) it evicts the entries used least recently and hands each evicted object to the eviction
/// handler. It holds values only in memory and does not react to memory pressure.
template <class Key, class Object, class Hash = std::hash<Key>>
class MemoryCache {
public:
    /// Called, outside the cache's lock, for each object that the cache is about to evict.
    using EvictionHandler = std::function<void(const Object&)>;

    MemoryCache() = default;
    MemoryCache(const MemoryCache&) = delete;
    MemoryCache& operator=(const MemoryCache&) = delete;

    QString name() const {
        std::lock_guard lock(m_mutex);
        return m_name;
    }
    void setName(const QString& name) {
        std::lock_guard lock(m_mutex);
        m_name = name;
    }

    long long countLimit() const {
        std::lock_guard lock(m_mutex);
        return m_countLimit;
    }
    void setCountLimit(long long limit) {
        std::unique_lock lock(m_mutex);
        m_countLimit = limit;
        notify(evictExcess(), lock);
    }
    long long totalCostLimit() const {
        std::lock_guard lock(m_mutex);
        return m_totalCostLimit;
    }
    void setTotalCostLimit(long long limit) {
        std::unique_lock lock(m_mutex);
        m_totalCostLimit = limit;
        notify(evictExcess(), lock);
    }

    void setEvictionHandler(EvictionHandler handler) {
        std::lock_guard lock(m_mutex);
        m_evictionHandler = std::move(handler);
    }

    std::optional<Object> object(const Key& key) {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return std::nullopt;
        m_recency.splice(m_recency.end(), m_recency, found->second.position);
        return found->second.object;
    }

    void setObject(const Key& key, Object object, long long cost = 0) {
        std::unique_lock lock(m_mutex);
        auto found = m_entries.find(key);
        if (found == m_entries.end()) {
            insertLocked(key, std::move(object), cost, lock);
            return;
        }
        m_totalCost -= found->second.cost;
        found->second.object = std::move(object);
        found->second.cost = cost;
        m_recency.splice(m_recency.end(), m_recency, found->second.position);
        m_totalCost += cost;
        notify(evictExcess(), lock);
    }

    /// The key's object; when there is none, `object` is stored as `setObject` would and returned. One step:
    /// of several threads asking at once, all get the object of the one that stored first.
    Object objectOrSet(const Key& key, Object object, long long cost = 0) {
        std::unique_lock lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found != m_entries.end()) {
            m_recency.splice(m_recency.end(), m_recency, found->second.position);
            return found->second.object;
        }
        insertLocked(key, object, cost, lock);
        return object;
    }

    void removeObject(const Key& key) {
        std::lock_guard lock(m_mutex);
        const auto found = m_entries.find(key);
        if (found == m_entries.end())
            return;
        m_totalCost -= found->second.cost;
        m_recency.erase(found->second.position);
        m_entries.erase(found);
    }

    void removeAllObjects() {
        std::lock_guard lock(m_mutex);
        m_entries.clear();
        m_recency.clear();
        m_totalCost = 0;
    }

    long long count() const {
        std::lock_guard lock(m_mutex);
        return static_cast<long long>(m_entries.size());
    }

private:
    struct Entry {
        Object object;
        long long cost = 0;
        typename std::list<Key>::iterator position;
    };

    void insertLocked(const Key& key, Object object, long long cost, std::unique_lock<std::mutex>& lock) {
        m_recency.push_back(key);
        m_entries.emplace(key, Entry{std::move(object), cost, std::prev(m_recency.end())});
        m_totalCost += cost;
        notify(evictExcess(), lock);
    }

    std::vector<Object> evictExcess() {
        std::vector<Object> evicted;
        auto over = [this] {
            return (m_countLimit > 0 && static_cast<long long>(m_entries.size()) > m_countLimit) ||
                   (m_totalCostLimit > 0 && m_totalCost > m_totalCostLimit);
        };
        while (!m_recency.empty() && over()) {
            const auto found = m_entries.find(m_recency.front());
            m_totalCost -= found->second.cost;
            evicted.push_back(std::move(found->second.object));
            m_entries.erase(found);
            m_recency.pop_front();
        }
        return evicted;
    }

    void notify(std::vector<Object> evicted, std::unique_lock<std::mutex>& lock) {
        if (evicted.empty() || !m_evictionHandler)
            return;
        auto handler = m_evictionHandler;
        lock.unlock();
        for (const auto& object : evicted)
            handler(object);
    }

    mutable std::mutex m_mutex;
    QString m_name;
    long long m_countLimit = 0;
    long long m_totalCostLimit = 0;
    long long m_totalCost = 0;
    std::unordered_map<Key, Entry, Hash> m_entries;
    std::list<Key> m_recency; // least recently used first
    EvictionHandler m_evictionHandler;
};

} // namespace forgekit
