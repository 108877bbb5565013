#include "Forgekit/Extensions/CheckedFolders.h"

#include <algorithm>

namespace forgekit {

std::pair<PathCheck, int> CheckedFolders::folder(const std::string& folder, const OtherWriters& accepted) {
    std::lock_guard lock(m_mutex);
    // A folder that passed with others accepted says nothing of a check that accepts fewer: each set of
    // accepted writers has walks of its own.
    auto [first, end] = m_folders.equal_range(folder);
    auto found =
        std::find_if(first, end, [&](const auto& entry) { return entry.second.accepted == accepted; });
    if (found == end) {
        Folder checked;
        checked.check = checkAlongPath(FilePath(folder), &checked.fd, accepted);
        checked.accepted = accepted;
        // Only a folder that passed is kept: one the walk could not finish may pass at the next look.
        if (checked.check.problem || !checked.fd.isValid())
            return {std::move(checked.check), -1};
        found = m_folders.emplace(folder, std::move(checked));
    }
    return {found->second.check, found->second.fd.get()};
}

PathCheck CheckedFolders::check(const FilePath& path, const OtherWriters& accepted) {
    const std::string& native = path.native();
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash + 1 == native.size())
        return checkAlongPath(path, accepted);
    const std::string name = native.substr(slash + 1);
    if (name == "." || name == "..")
        return checkAlongPath(path, accepted);
    const auto [folderCheck, fd] = folder(slash == 0 ? std::string("/") : native.substr(0, slash), accepted);
    if (fd < 0)
        return checkAlongPath(path, accepted);
    return checkAlongPathFrom(folderCheck, fd, name, path, accepted);
}

} // namespace forgekit
