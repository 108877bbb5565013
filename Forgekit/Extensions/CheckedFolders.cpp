#include "Forgekit/Extensions/CheckedFolders.h"

namespace forgekit {

std::pair<PathCheck, int> CheckedFolders::folder(const std::string& folder) {
    std::lock_guard lock(m_mutex);
    auto found = m_folders.find(folder);
    if (found == m_folders.end()) {
        Folder checked;
        checked.check = checkAlongPath(FilePath(folder), &checked.fd);
        // Only a folder that passed is kept: one the walk could not finish may pass at the next look.
        if (checked.check.problem || !checked.fd.isValid())
            return {std::move(checked.check), -1};
        found = m_folders.emplace(folder, std::move(checked)).first;
    }
    return {found->second.check, found->second.fd.get()};
}

PathCheck CheckedFolders::check(const FilePath& path) {
    const std::string& native = path.native();
    const std::size_t slash = native.rfind('/');
    if (slash == std::string::npos || slash + 1 == native.size())
        return checkAlongPath(path);
    const std::string name = native.substr(slash + 1);
    if (name == "." || name == "..")
        return checkAlongPath(path);
    const auto [folderCheck, fd] = folder(slash == 0 ? std::string("/") : native.substr(0, slash));
    if (fd < 0)
        return checkAlongPath(path);
    return checkAlongPathFrom(folderCheck, fd, name, path);
}

} // namespace forgekit
