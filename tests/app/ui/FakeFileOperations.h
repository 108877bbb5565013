#pragma once

// File operations on the real file system that can be told to fail: at the Nth operation that changes
// something, on a chosen operation and path, or by refusing every rename as a move to another file system
// (EXDEV), which sends a folder move down its copying path without a second file system.

#include "app/ui/FolderMove.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>

namespace uitests {

class FakeFileOperations : public dawnbox::FileOperations {
public:
    /// Every rename fails with EXDEV, as between two file systems.
    bool crossDevice = false;
    /// The changing operation (counted from 1) that fails with `failErrno`; 0 for none.
    int failAt = 0;
    int failErrno = EIO;
    /// Asked before each operation with its name ("list", "info", "rename", "mkdir", "chmod", "copy",
    /// "symlink", "mkfifo", "unlink", "rmdir") and path; an error number makes it fail with that error.
    std::function<int(const QString& operation, const forgekit::FilePath& path)> inject;
    /// The changing operations done so far, as "name path".
    QStringList changes;

    std::optional<dawnbox::FileError> list(const forgekit::FilePath& folder,
                                           std::vector<std::string>& names) override {
        if (auto error = injected(QStringLiteral("list"), folder, false))
            return error;
        return real().list(folder, names);
    }
    std::optional<dawnbox::FileError> info(const forgekit::FilePath& path,
                                           dawnbox::EntryInfo& result) override {
        if (auto error = injected(QStringLiteral("info"), path, false))
            return error;
        return real().info(path, result);
    }
    std::optional<dawnbox::FileError> renameNoReplace(const forgekit::FilePath& from,
                                                      const forgekit::FilePath& to) override {
        if (auto error = injected(QStringLiteral("rename"), from, true))
            return error;
        if (crossDevice)
            return dawnbox::FileError{EXDEV, from};
        return real().renameNoReplace(from, to);
    }
    std::optional<dawnbox::FileError> makeDirectory(const forgekit::FilePath& path, int mode) override {
        if (auto error = injected(QStringLiteral("mkdir"), path, true))
            return error;
        return real().makeDirectory(path, mode);
    }
    std::optional<dawnbox::FileError> setMode(const forgekit::FilePath& path, int mode) override {
        if (auto error = injected(QStringLiteral("chmod"), path, true))
            return error;
        return real().setMode(path, mode);
    }
    std::optional<dawnbox::FileError> copyFile(const forgekit::FilePath& from, const forgekit::FilePath& to,
                                               int mode) override {
        if (auto error = injected(QStringLiteral("copy"), from, true))
            return error;
        return real().copyFile(from, to, mode);
    }
    std::optional<dawnbox::FileError> copySymlink(const forgekit::FilePath& from,
                                                  const forgekit::FilePath& to) override {
        if (auto error = injected(QStringLiteral("symlink"), from, true))
            return error;
        return real().copySymlink(from, to);
    }
    std::optional<dawnbox::FileError> makeFifo(const forgekit::FilePath& to, int mode) override {
        if (auto error = injected(QStringLiteral("mkfifo"), to, true))
            return error;
        return real().makeFifo(to, mode);
    }
    std::optional<dawnbox::FileError> removeFile(const forgekit::FilePath& path) override {
        if (auto error = injected(QStringLiteral("unlink"), path, true))
            return error;
        return real().removeFile(path);
    }
    std::optional<dawnbox::FileError> removeDirectory(const forgekit::FilePath& path) override {
        if (auto error = injected(QStringLiteral("rmdir"), path, true))
            return error;
        return real().removeDirectory(path);
    }

private:
    std::optional<dawnbox::FileError> injected(const QString& operation, const forgekit::FilePath& path,
                                               bool changing) {
        if (changing) {
            changes << operation + QLatin1Char(' ') + path.string();
            if (failAt > 0 && changes.size() == failAt)
                return dawnbox::FileError{failErrno, path};
        }
        if (inject) {
            if (const int error = inject(operation, path))
                return dawnbox::FileError{error, path};
        }
        return std::nullopt;
    }
};

} // namespace uitests
