/*
 * Parses "NAME=value" entries and keeps the environment that child launches read. That is either
 * the live `environ` or a snapshot fixed by `fixProgramEnvironment`. The snapshot is an immutable
 * vector behind a shared pointer. The mutex guards only the pointer: readers copy it under the
 * lock, then read without the lock. A later fix or `followLiveEnvironment` swaps or clears the
 * pointer, while readers keep the old vector alive.
 */
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

// POSIX defines `environ` but no standard header declares it.
extern char** environ;

namespace forgekit {

namespace {

std::mutex fixedMutex;
// Never changed once made: readers keep it while they read.
std::shared_ptr<const std::vector<std::string>> fixedEnvironment;

// Copying the pointer under the lock keeps the vector alive even if another thread replaces or
// clears the snapshot during the read.
std::shared_ptr<const std::vector<std::string>> fixed() {
    std::lock_guard lock(fixedMutex);
    return fixedEnvironment;
}

std::vector<std::string> liveEnvironment() {
    std::vector<std::string> entries;
    // Stops at a null `environ` or at the null pointer that ends the list.
    for (char** entry = environ; entry && *entry; ++entry)
        entries.emplace_back(*entry);
    return entries;
}

} // namespace

bool isEntryOfVariable(std::string_view entry, std::string_view name) {
    // The size check keeps `entry[name.size()]` in range. Example: entry "AB=1" with name "A" has
    // 'B' there and does not match. An empty name matches any entry that begins with "=".
    return entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name);
}

bool isEntryOfVariable(QByteArrayView entry, QByteArrayView name) {
    return isEntryOfVariable(std::string_view(entry.data(), static_cast<std::size_t>(entry.size())),
                             std::string_view(name.data(), static_cast<std::size_t>(name.size())));
}

std::optional<QByteArray> variableValueIn(const std::vector<QByteArray>& entries, QByteArrayView name) {
    for (const QByteArray& entry : entries) {
        if (isEntryOfVariable(QByteArrayView(entry), name))
            return entry.mid(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<QByteArray> variableValueIn(const std::vector<std::string>& entries, std::string_view name) {
    for (const std::string& entry : entries) {
        if (isEntryOfVariable(entry, name))
            return QByteArray(entry.data() + name.size() + 1,
                              static_cast<qsizetype>(entry.size() - name.size() - 1));
    }
    return std::nullopt;
}

void removeVariable(std::vector<std::string>& entries, std::string_view name) {
    // Removes every matching entry, not just the first.
    std::erase_if(entries, [&](const std::string& entry) { return isEntryOfVariable(entry, name); });
}

std::vector<std::string> programEnvironment() {
    // A copy of the snapshot, which the caller may change freely.
    if (const auto entries = fixed())
        return *entries;
    return liveEnvironment();
}

std::optional<std::string> programEnvironmentValue(std::string_view name) {
    // With a snapshot, its first matching entry wins, and the live environment is not read at all.
    if (const auto entries = fixed()) {
        for (const std::string& entry : *entries) {
            if (isEntryOfVariable(entry, name))
                return entry.substr(name.size() + 1);
        }
        return std::nullopt;
    }
    // The `std::string` copy gives getenv the NUL-terminated name that a `string_view` does not
    // guarantee.
    if (const char* value = std::getenv(std::string(name).c_str()))
        return std::string(value);
    return std::nullopt;
}

void fixProgramEnvironment(const std::vector<std::string_view>& dropped) {
    // Read and filtered before the lock is taken, so the lock covers only the swap.
    std::vector<std::string> entries = liveEnvironment();
    for (const std::string_view name : dropped)
        removeVariable(entries, name);
    auto made = std::make_shared<const std::vector<std::string>>(std::move(entries));
    std::lock_guard lock(fixedMutex);
    fixedEnvironment = std::move(made);
}

void followLiveEnvironment() {
    std::lock_guard lock(fixedMutex);
    // From here `programEnvironment` reads `environ` again at each call.
    fixedEnvironment.reset();
}

} // namespace forgekit
