/*
 * Decides whether a file is trusted as far as the running program. `otherWritersAlong` keeps
 * calling `checkAlongPath`, adding the owners and groups each refusal names, until the path passes
 * or a round adds nothing new. `systemProgramWriters` merges those groups over the system folders
 * and keeps the result for two seconds. `trustedAsTheProgram` checks a path against both sets.
 */
#include "Forgekit/Extensions/InstalledFiles.h"

#include <QFile>
#include <algorithm>
#include <chrono>
#include <mutex>

namespace forgekit {

namespace {

// Adds to `all` the ids of `some` it lacks; whether any was new.
template <typename Ids>
bool merge(Ids& all, const Ids& some) {
    bool added = false;
    for (const auto id : some) {
        // The linear search keeps `all` free of duplicates, so a refusal that names only known
        // writers reports nothing new.
        if (std::find(all.begin(), all.end(), id) == all.end()) {
            all.push_back(id);
            added = true;
        }
    }
    return added;
}

// One mutex guards both the test folders and the cached answer, so a test override and the cache
// reset it causes are seen together.
std::mutex systemWritersMutex;
std::optional<std::vector<FilePath>> testSystemFolders;
// The last answer of `systemProgramWriters` and when it was made.
std::optional<std::pair<OtherWriters, std::chrono::steady_clock::time_point>> systemWritersRead;
constexpr auto systemWritersLife = std::chrono::seconds(2);

} // namespace

std::vector<FilePath> systemProgramFolders() {
    std::lock_guard lock(systemWritersMutex);
    if (testSystemFolders)
        return *testSystemFolders;
    return {FilePath("/usr/local/sbin"), FilePath("/usr/local/bin"), FilePath("/usr/sbin"),
            FilePath("/usr/bin"),        FilePath("/sbin"),          FilePath("/bin")};
}

OtherWriters systemProgramWriters() {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard lock(systemWritersMutex);
        // The lock is released before the folders are read, because `systemProgramFolders` takes
        // the same non-recursive mutex and holding it would deadlock; two callers may then both
        // read, and the later store wins.
        if (systemWritersRead && now - systemWritersRead->second < systemWritersLife)
            return systemWritersRead->first;
    }
    OtherWriters groups;
    for (const FilePath& folder : systemProgramFolders())
        merge(groups.groups, otherWritersAlong(folder).groups);
    std::lock_guard lock(systemWritersMutex);
    systemWritersRead = {groups, now};
    return groups;
}

void setSystemProgramFoldersForTesting(std::optional<std::vector<FilePath>> folders) {
    std::lock_guard lock(systemWritersMutex);
    testSystemFolders = std::move(folders);
    systemWritersRead.reset();
}

OtherWriters otherWritersAlong(const FilePath& program) {
    OtherWriters found;
    // Each round passes one more entry that named others may change; a path holds few such entries.
    for (int round = 0; round < 64; ++round) {
        const PathCheck check = checkAlongPath(program, found);
        // The loop ends when the path passes, or when the refusal names nobody, as for an entry
        // anyone may change.
        if (!check.problem || !check.refusedFor)
            break;
        const bool newOwner = merge(found.owners, check.refusedFor->owners);
        const bool newGroup = merge(found.groups, check.refusedFor->groups);
        if (!newOwner && !newGroup)
            break;
    }
    return found;
}

FilePath runningProgram() {
    return FilePath(QFile::symLinkTarget(QStringLiteral("/proc/self/exe")));
}

Fallible<FilePath> trustedAsTheProgram(const FilePath& path) {
    OtherWriters accepted = otherWritersAlong(runningProgram());
    // Only the groups of the system folders are added; their owners are not accepted.
    merge(accepted.groups, systemProgramWriters().groups);
    PathCheck check = checkAlongPath(path, accepted);
    if (check.problem)
        return Failed{*check.problem};
    return *check.resolved;
}

} // namespace forgekit
