#include "Forgekit/Extensions/InstalledFiles.h"

#include <QFile>
#include <algorithm>

namespace forgekit {

namespace {

// Adds to `all` the ids of `some` it lacks; whether any was new.
template <typename Ids>
bool merge(Ids& all, const Ids& some) {
    bool added = false;
    for (const auto id : some) {
        if (std::find(all.begin(), all.end(), id) == all.end()) {
            all.push_back(id);
            added = true;
        }
    }
    return added;
}

} // namespace

OtherWriters otherWritersAlong(const FilePath& program) {
    OtherWriters found;
    // Each round passes one more entry that named others may change; a path holds few such entries.
    for (int round = 0; round < 64; ++round) {
        const PathCheck check = checkAlongPath(program, found);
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
    PathCheck check = checkAlongPath(path, otherWritersAlong(runningProgram()));
    if (check.problem)
        return Failed{*check.problem};
    return *check.resolved;
}

} // namespace forgekit
