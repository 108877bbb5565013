/*
 * Reads and writes an item's entries in three settings dictionaries, each mapping an item key to a
 * value. Hiding is keyed only by the bundle identifier. Keep-alive and its mode are keyed by the
 * identifier, else by the path. Reads look the entry up in the shared decoded dictionary, and each
 * write copies the whole dictionary, sets one entry and stores it back.
 */
#include "app/engine/ItemSettings.h"

namespace dawnbox::itemSettings {

namespace {

// Looked up in the dictionary as decoded once for its current value: an item's end reads its entries, and
// thousands of items may end together.
template <class V>
V entry(const forgekit::TypedKey<std::map<QString, V>>& key, const QString& name, V fallback) {
    const auto dictionary = key.readShared();
    const auto found = dictionary->find(name);
    return found == dictionary->end() ? fallback : found->second;
}

template <class V>
void storeEntry(const forgekit::TypedKey<std::map<QString, V>>& key, const QString& name, V value) {
    // Read, change, write: an existing name is overwritten rather than added twice.
    auto dictionary = key.read();
    dictionary[name] = value;
    key.write(dictionary);
}

} // namespace

std::optional<QString> hideOnLaunchKey(const StartupItem& item) {
    return item.bundleIdentifier();
}

QString keepAliveKey(const StartupItem& item) {
    return item.bundleIdentifier().value_or(item.path());
}

bool hideOnLaunch(const StartupItem& item) {
    const auto key = hideOnLaunchKey(item);
    // Without a bundle identifier this is false, and the dictionary is never read.
    return key && entry(keys::hideAppOnLaunch(), *key, false);
}

void setHideOnLaunch(const StartupItem& item, bool hide) {
    // Without an identifier nothing is stored, so a later read stays false.
    if (const auto key = hideOnLaunchKey(item))
        storeEntry(keys::hideAppOnLaunch(), *key, hide);
}

bool keepAlive(const StartupItem& item) {
    return entry(keys::keepAlive(), keepAliveKey(item), false);
}

void setKeepAlive(const StartupItem& item, bool keep) {
    storeEntry(keys::keepAlive(), keepAliveKey(item), keep);
}

KeepAliveMode keepAliveMode(const StartupItem& item) {
    // An item with no entry falls back to onFail.
    return entry(keys::keepAliveMode(), keepAliveKey(item), KeepAliveMode::onFail);
}

void setKeepAliveMode(const StartupItem& item, KeepAliveMode mode) {
    storeEntry(keys::keepAliveMode(), keepAliveKey(item), mode);
}

} // namespace dawnbox::itemSettings
