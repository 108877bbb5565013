#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>

namespace forgekit {

namespace detail {
/// Mixes `value` into the hash `seed` (the golden-ratio combination).
inline void combineHash(std::size_t& seed, std::size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
} // namespace detail

/// The identity of a key path with its types erased: two are equal when they read the same property of the
/// same root type as the same value type.
class AnyKeyPath {
public:
    AnyKeyPath(std::type_index root, std::type_index value, std::string identity)
        : m_root(root)
        , m_value(value)
        , m_identity(std::move(identity)) {}

    std::size_t hash() const {
        std::size_t seed = m_root.hash_code();
        detail::combineHash(seed, m_value.hash_code());
        detail::combineHash(seed, std::hash<std::string>()(m_identity));
        return seed;
    }
    bool operator==(const AnyKeyPath&) const = default;

private:
    std::type_index m_root;
    std::type_index m_value;
    std::string m_identity;
};

/// A readable property of `Root` of type `Value` with an identity that can be hashed: a data member, a const
/// member function without arguments, or a named computation.
template <class Root, class Value>
class KeyPath {
public:
    KeyPath(Value Root::*member)
        : m_get([member](const Root& root) { return root.*member; })
        , m_id(typeid(Root), typeid(Value), "member:" + bytesOf(member)) {}
    KeyPath(Value (Root::*getter)() const)
        : m_get([getter](const Root& root) { return (root.*getter)(); })
        , m_id(typeid(Root), typeid(Value), "getter:" + bytesOf(getter)) {}
    KeyPath(const Value& (Root::*getter)() const)
        : m_get([getter](const Root& root) { return (root.*getter)(); })
        , m_id(typeid(Root), typeid(Value), "getter:" + bytesOf(getter)) {}
    /// A computed property; key paths with the same name are the same key path.
    KeyPath(const std::string& name, std::function<Value(const Root&)> get)
        : m_get(std::move(get))
        , m_id(typeid(Root), typeid(Value), "named:" + name) {}

    Value operator()(const Root& root) const { return m_get(root); }
    const AnyKeyPath& erased() const { return m_id; }

private:
    template <class P>
    static std::string bytesOf(P pointer) {
        std::string bytes(sizeof(P), '\0');
        std::memcpy(bytes.data(), &pointer, sizeof(P));
        return bytes;
    }

    std::function<Value(const Root&)> m_get;
    AnyKeyPath m_id;
};

} // namespace forgekit

template <>
struct std::hash<forgekit::AnyKeyPath> {
    std::size_t operator()(const forgekit::AnyKeyPath& keyPath) const noexcept { return keyPath.hash(); }
};
