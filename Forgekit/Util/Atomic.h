#pragma once

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace forgekit {

/// A value held in a lock-free atomic cell, for flags that any thread reads and writes. Copies share the
/// cell, so a copy sees the original's writes and the other way round.
///
/// Reads are relaxed and writes sequentially consistent. `modify` is a read followed by a write, not one
/// atomic read-modify-write: two threads changing the value at once can lose one of the changes.
template <class Value>
class Atomic {
    static_assert(std::is_trivially_copyable_v<Value>, "an atomic cell holds trivially copyable values");
    static_assert(std::atomic<Value>::is_always_lock_free, "the value must fit a lock-free atomic cell");

public:
    explicit Atomic(Value value)
        : m_value(std::make_shared<std::atomic<Value>>(value)) {}

    Value load() const { return m_value->load(std::memory_order_relaxed); }
    void store(Value value) { m_value->store(value, std::memory_order_seq_cst); }

    operator Value() const { return load(); }
    Atomic& operator=(Value value) {
        store(value);
        return *this;
    }

    /// Applies `change` to a copy of the value and stores the result.
    template <class F>
    void modify(F&& change) {
        Value value = load();
        std::forward<F>(change)(value);
        store(value);
    }

    /// Turns true into false and false into true (through `modify`).
    void toggle() requires std::is_same_v<Value, bool> {
        modify([](bool& value) { value = !value; });
    }

private:
    // Allocated once, when the wrapper is made; never replaced by a write.
    std::shared_ptr<std::atomic<Value>> m_value;
};

} // namespace forgekit
