#include "Forgekit/Extensions/FileOwnership.h"

#include "Forgekit/Util/ErrorText.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <unistd.h>

namespace forgekit {

QString belongsToUserText(uid_t owner) {
    return QStringLiteral("belongs to user %1").arg(owner);
}

std::optional<uid_t> foreignOwner(const struct stat& info) {
    if (info.st_uid == ::geteuid() || info.st_uid == 0)
        return std::nullopt;
    return info.st_uid;
}

std::optional<QString> othersMayChange(const struct stat& info) {
    if (const auto owner = foreignOwner(info))
        return belongsToUserText(*owner);
    const bool othersWrite = (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    if (othersWrite && !(S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)))
        return QStringLiteral("may be written to by others");
    return std::nullopt;
}

std::optional<FilePath> onlyUsersOwnFile(const FilePath& path, QString* problem) {
    const auto refuse = [problem](const QString& why) -> std::optional<FilePath> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const std::string& native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos)
        return refuse(path.string() + QStringLiteral(": ") + strerrorText(EINVAL));
    char* resolvedText = ::realpath(native.c_str(), nullptr);
    if (!resolvedText) {
        const int error = errno;
        return refuse(error == ENOENT ? path.string() + QStringLiteral(" does not exist")
                                      : path.string() + QStringLiteral(": ") + strerrorText(error));
    }
    const std::string resolved(resolvedText);
    std::free(resolvedText);

    // The resolved path holds no link, so each entry is what lstat sees, and the file and its folders are
    // what any later open of the path reaches.
    std::string entry = resolved;
    for (;;) {
        struct stat info {};
        if (::lstat(entry.c_str(), &info) != 0)
            return refuse(QString::fromStdString(entry) + QStringLiteral(": ") + strerrorText(errno));
        if (const auto reason = othersMayChange(info))
            return refuse(QString::fromStdString(entry) + QLatin1Char(' ') + *reason);
        if (entry == "/")
            break;
        const std::size_t slash = entry.rfind('/');
        entry = slash == 0 ? std::string("/") : entry.substr(0, slash);
    }
    return FilePath(resolved);
}

} // namespace forgekit
