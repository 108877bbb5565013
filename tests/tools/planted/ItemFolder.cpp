// An engine file on the layer check's list: its file calls are allowed.
#include <dirent.h>
#include <sys/stat.h>

namespace planted {

bool isListedFolder(const char* where) {
    struct stat info {};
    DIR* folder = stat(where, &info) == 0 ? opendir(where) : nullptr;
    if (folder == nullptr)
        return false;
    closedir(folder);
    return true;
}

} // namespace planted
