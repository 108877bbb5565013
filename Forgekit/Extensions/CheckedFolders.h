#pragma once

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"

#include <map>
#include <mutex>
#include <string>

namespace forgekit {

/// The walks of `checkAlongPath` that the checks of one batch share (the items of one launch, which lie in
/// one folder): a folder is walked from "/" at the first check of an entry in it, and held open; each later
/// check of an entry of a folder that passed goes on from that folder (`checkAlongPathFrom`) and gives what
/// the whole walk would. A folder that passed can change only by the user's or root's hand, the same ground
/// on which a check may come before the use at all; a batch ends with the launch that made it. A folder
/// that did not pass is walked again with each entry. Any thread.
class CheckedFolders {
public:
    CheckedFolders() = default;
    CheckedFolders(const CheckedFolders&) = delete;
    CheckedFolders& operator=(const CheckedFolders&) = delete;

    /// What `checkAlongPath(path, accepted)` finds.
    PathCheck check(const FilePath& path, const OtherWriters& accepted = {});
    /// What `checkAlongPath(folder, accepted)` found of the folder `folder` at its first check in this batch
    /// with those accepted, and the folder open (`O_PATH`; -1 unless it passed), held as long as this object.
    std::pair<PathCheck, int> folder(const std::string& folder, const OtherWriters& accepted = {});

private:
    struct Folder {
        PathCheck check;
        UniqueFd fd;
        OtherWriters accepted;
    };
    std::mutex m_mutex;
    std::multimap<std::string, Folder> m_folders;
};

} // namespace forgekit
