#include "Forgekit/Extensions/FileCopying.h"

#include "Forgekit/Extensions/FileErrors.h"
#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/FileOperations.h"
#include "Forgekit/Util/FileSystem.h"

#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace forgekit {

using namespace filedetail;

namespace {

// Something is at the path itself, a dangling symbolic link included.
bool entryExists(const FilePath& path) {
    struct stat info {};
    return path.native().find('\0') == std::string::npos && !path.isEmpty() &&
           ::lstat(path.native().c_str(), &info) == 0;
}

void removeTree(const FilePath& path) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(cPath(path)), error);
    if (error)
        throw fileError(error.value(), QStringLiteral("Cannot delete ") + quoted(path));
}

// Copies the item (links as links, folders with their contents) to a path where nothing is yet.
void copyNewTree(const FilePath& source, const FilePath& target) {
    bool created = false;
    if (const auto error = copyTree(source, target, systemFileOperations(), created))
        throw fileError(error->errorNumber, QStringLiteral("Cannot copy ") + quoted(source) +
                                                QStringLiteral(" at ") + quoted(error->path));
}

// A fresh hidden name beside `path`, where the new item is made before it takes the path's place:
// ".<name>.<program>-<random>" (".<name>.dawnbox-..." for Dawnbox).
FilePath stagingPath(const FilePath& path) {
    const QString base = QLatin1Char('.') + name(path).string() + QLatin1Char('.') +
                         AppIdentity::main().namePrefix() + QLatin1Char('-');
    for (;;) {
        const FilePath candidate =
            path.parent() / (base + QString::number(QRandomGenerator::global()->generate(), 16));
        if (!entryExists(candidate))
            return candidate;
    }
}

// Renames without replacing anything; false with errno set when that fails.
bool movedNoReplace(const FilePath& from, const FilePath& to) {
    const int error = renameNoReplace(AT_FDCWD, cPath(from), AT_FDCWD, cPath(to));
    errno = error;
    return error == 0;
}

// Once the new item stands in its place, the old one is only in the way: failing to remove it does not
// undo the work.
void removeReplaced(const FilePath& old) {
    try {
        removeTree(old);
    } catch (const PlatformError& error) {
        logFailure(QString::fromUtf8(error.what()));
    }
}

// Puts the finished item at `staged` in the place of the existing `target`, then removes the old item.
// Raises only while the old item is still at `target` and the new one at `staged`.
void swapIntoPlace(const FilePath& staged, const FilePath& target) {
    AppLogger::debug(QStringLiteral("Deleting path ") + shellString(target));
    if (::renameat2(AT_FDCWD, cPath(staged), AT_FDCWD, cPath(target), RENAME_EXCHANGE) == 0) {
        removeReplaced(staged);
        return;
    }
    if (!isUnsupported(errno))
        throw fileError(errno, QStringLiteral("Cannot replace ") + quoted(target));
    // A file system without atomic exchange: set the old item aside, never removing it before the new one
    // stands in its place.
    const FilePath aside = stagingPath(target);
    if (!movedNoReplace(target, aside))
        throw fileError(errno, QStringLiteral("Cannot replace ") + quoted(target));
    if (!movedNoReplace(staged, target)) {
        const int error = errno;
        if (!movedNoReplace(aside, target)) {
            const int backError = errno;
            throw fileError(error, QStringLiteral("Cannot replace ") + quoted(target) +
                                       QStringLiteral(" (the item that was there is kept at ") +
                                       quoted(aside) + QStringLiteral(": ") + strerrorText(backError) +
                                       QStringLiteral(")"));
        }
        throw fileError(error, QStringLiteral("Cannot replace ") + quoted(target));
    }
    removeReplaced(aside);
}

// True when writing `target` would write over `source` itself: the same path, the same directory entry,
// or the file that a symbolic link at `source` points to.
bool isSameItem(const FilePath& source, const FilePath& target) {
    if (source == target)
        return true;
    struct stat targetInfo {};
    if (target.native().find('\0') != std::string::npos || ::lstat(target.native().c_str(), &targetInfo) != 0)
        return false;
    struct stat sourceInfo {};
    if (::lstat(source.native().c_str(), &sourceInfo) == 0 &&
        fileIdentity(sourceInfo) == fileIdentity(targetInfo))
        return true;
    return ::stat(source.native().c_str(), &sourceInfo) == 0 &&
           fileIdentity(sourceInfo) == fileIdentity(targetInfo);
}

// A folder cannot be copied into itself.
void checkNotInside(const FilePath& source, const FilePath& target) {
    std::error_code error;
    const auto from = std::filesystem::canonical(std::filesystem::path(cPath(source)), error);
    if (error || !std::filesystem::is_directory(from, error))
        return;
    const auto into = std::filesystem::weakly_canonical(std::filesystem::path(cPath(target)), error);
    if (error)
        return;
    const auto [fromEnd, intoEnd] = std::mismatch(from.begin(), from.end(), into.begin(), into.end());
    if (fromEnd == from.end())
        throw fileError(EINVAL,
                        QStringLiteral("Cannot copy ") + quoted(source) + QStringLiteral(" into itself"));
}

struct Transfer {
    BackupOperation operation;
    QString verb;
    QString toItself;
};

Transfer transferOf(BackupOperation operation) {
    if (operation == BackupOperation::copy)
        return {operation, QStringLiteral("Copying path "),
                QStringLiteral("Trying to copy path to itself: ")};
    return {operation, QStringLiteral("Moving path "), QStringLiteral("Trying to move path to itself: ")};
}

// Copies or moves `source` to exactly `target`. The item is first made complete under a hidden name beside
// the target and only then takes the target's place, so a failure leaves both the source and whatever was
// at the target as they were; a move removes its source only after that.
FilePath transferTo(const Transfer& transfer, const FilePath& source, const FilePath& target, bool replace) {
    if (isSameItem(source, target)) {
        AppLogger::fault(transfer.toItself + source.string());
        return source;
    }
    AppLogger::debug(transfer.verb + shellString(source) + QStringLiteral(" to ") + shellString(target));
    const bool targetExists = entryExists(target);
    if (targetExists && !replace)
        throw fileError(EEXIST, QStringLiteral("Cannot put ") + quoted(source) + QStringLiteral(" at ") +
                                    quoted(target));
    const bool moving = transfer.operation == BackupOperation::move;
    if (moving && !targetExists) {
        if (movedNoReplace(source, target))
            return target;
        if (errno != EXDEV)
            throw fileError(errno, QStringLiteral("Cannot move ") + quoted(source) + QStringLiteral(" to ") +
                                       quoted(target));
    }

    const FilePath staged = stagingPath(target);
    bool movedWhole = false;
    if (moving && movedNoReplace(source, staged)) {
        movedWhole = true;
    } else if (moving && errno != EXDEV) {
        throw fileError(errno, QStringLiteral("Cannot move ") + quoted(source) + QStringLiteral(" to ") +
                                   quoted(target));
    } else {
        try {
            checkNotInside(source, target);
            copyNewTree(source, staged);
        } catch (...) {
            std::error_code error;
            std::filesystem::remove_all(std::filesystem::path(staged.native()), error);
            if (error)
                logFailure(QStringLiteral("The unfinished copy is left at ") + quoted(staged) +
                           QStringLiteral(": ") + strerrorText(error.value()));
            throw;
        }
    }
    // Puts things back as they were after a failure; none when that worked, else what is left where.
    auto undo = [&]() -> std::optional<QString> {
        if (movedWhole) {
            if (movedNoReplace(staged, source))
                return std::nullopt;
            const int error = errno;
            return QStringLiteral("the item is kept at ") + quoted(staged) + QStringLiteral(": ") +
                   strerrorText(error);
        }
        std::error_code error;
        std::filesystem::remove_all(std::filesystem::path(staged.native()), error);
        if (!error)
            return std::nullopt;
        return QStringLiteral("the unfinished copy is left at ") + quoted(staged) + QStringLiteral(": ") +
               strerrorText(error.value());
    };
    try {
        if (!targetExists) {
            if (!movedNoReplace(staged, target))
                throw fileError(errno, QStringLiteral("Cannot create ") + quoted(target));
        } else {
            swapIntoPlace(staged, target);
        }
    } catch (const PlatformError& error) {
        const auto left = undo();
        if (!left)
            throw;
        // The failure stands, and where the item is now goes with it.
        throw PlatformError(error.domain(), error.code(),
                            QString::fromUtf8(error.what()) + QStringLiteral(" (") + *left +
                                QStringLiteral(")"));
    } catch (...) {
        if (const auto left = undo())
            logFailure(*left);
        throw;
    }
    if (moving && !movedWhole)
        removeTree(source);
    return target;
}

FilePath transferInto(BackupOperation operation, const FilePath& source, const FilePath& destination,
                      bool replace) {
    const Transfer transfer = transferOf(operation);
    if (destination == source) {
        AppLogger::fault(transfer.toItself + source.string());
        return source;
    }
    if (!source.exists()) {
        AppLogger::fault(QStringLiteral("Path doesn't exist: ") + source.string());
        throw fileError(ENOENT, QStringLiteral("Cannot find ") + quoted(source));
    }
    const FilePath target = isDirectory(destination) ? destination / name(source) : destination;
    return transferTo(transfer, source, target, replace);
}

} // namespace

void deletePath(const FilePath& path) {
    if (!path.exists())
        return;
    AppLogger::debug(QStringLiteral("Deleting path ") + shellString(path));
    removeTree(path);
}

FilePath copy(const FilePath& source, const FilePath& destination, bool replace) {
    return transferInto(BackupOperation::copy, source, destination, replace);
}

FilePath move(const FilePath& source, const FilePath& destination, bool replace) {
    return transferInto(BackupOperation::move, source, destination, replace);
}

std::optional<FilePath> backup(const FilePath& path, const std::optional<FilePath>& destination, bool replace,
                               BackupOperation operation) {
    const FilePath target = destination ? *destination : backupPath(path);
    if (!path.exists()) {
        AppLogger::fault(QStringLiteral("Path doesn't exist: ") + path.string());
        return std::nullopt;
    }
    AppLogger::debug(QStringLiteral("Backing up path ") + shellString(path) + QStringLiteral(" to ") +
                     shellString(target));
    if (target.exists() && !replace)
        return target;
    try {
        transferTo(transferOf(operation), path, target, replace);
        return target;
    } catch (const std::exception& error) {
        const QByteArray line =
            QStringLiteral("Backup error %1\n").arg(QString::fromUtf8(error.what())).toUtf8();
        std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
        std::fflush(stdout);
        return std::nullopt;
    }
}

std::optional<FilePath> restore(const FilePath& path, const std::optional<FilePath>& location, bool replace) {
    const FilePath from = location ? *location : backupPath(path);
    try {
        return move(from, path, replace);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<QString> keepCopyOfFile(const FilePath& path, qint64 maxBytes, FilePath* copy) {
    const QString stamp = Clock::current().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString stem = path.string() + QStringLiteral(".bad-") + stamp;
    FilePath copyPath(stem);
    for (int n = 2; copyPath.exists() || entryExists(copyPath); ++n)
        copyPath = FilePath(stem + QLatin1Char('-') + QString::number(n));
    // Read as carefully as a file of settings: the file may have been swapped for a FIFO since it was read.
    const RegularFileRead read = readRegularFileChecked(path, maxBytes);
    if (!read.bytes)
        return path.string() + QStringLiteral(": ") + read.problem;
    if (const auto error = writeFileAtomically(copyPath, *read.bytes, LinkHandling::replace))
        return QString::fromUtf8(error->what());
    if (copy)
        *copy = copyPath;
    return std::nullopt;
}

} // namespace forgekit
