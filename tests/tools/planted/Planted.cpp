// An engine file off the layer check's list that touches the file system by calls spelt so that no check of
// the text finds them. The check must find each by what the object calls.
#include "tests/tools/planted/PlantedDeclarations.h"

#include <QPixmap>
#include <QString>
#include <climits>

namespace planted {

namespace fs = std::filesystem;

bool isFolder(const char* where) {
    struct stat info {};
    return stat(where, &info) == 0 && S_ISDIR(info.st_mode);
}

bool canList(const char* where) {
    DIR* folder = opendir(where);
    if (folder == nullptr)
        return false;
    closedir(folder);
    return true;
}

bool canRead(const char* where) {
    std::FILE* file = fopen(where, "r");
    if (file == nullptr)
        return false;
    fclose(file);
    return true;
}

// With the buffer's size known, a fortified build calls __realpath_chk.
bool resolves(const char* where, char* target, size_t length) {
    char resolved[PATH_MAX];
    return realpath(where, resolved) != nullptr && readlink(where, target, length) >= 0;
}

bool exists(const char* where) {
    return fs::exists(where);
}

bool hasImage(const QString& where) {
    return !QPixmap(where).isNull();
}

} // namespace planted
