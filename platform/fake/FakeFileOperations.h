#pragma once

// File operations that pass on to others (the real ones, say) and can be told to fail: at the Nth operation
// that changes something, on a chosen operation and path, or by refusing every rename as a move to another
// file system (EXDEV), which sends a folder move down its copying path without a second file system.

#include "platform/FileOperations.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>

namespace platform {

class FakeFileOperations : public FileOperations {
public:
    /// Operations that pass on to `real` unless told to fail.
    explicit FakeFileOperations(FileOperations& real)
        : m_real(real) {}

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

    std::optional<FileError> list(const forgekit::FilePath& folder,
                                  std::vector<std::string>& names) override {
        if (auto error = injected(QStringLiteral("list"), folder, false))
            return error;
        return m_real.list(folder, names);
    }
    std::optional<FileError> info(const forgekit::FilePath& path, EntryInfo& result) override {
        if (auto error = injected(QStringLiteral("info"), path, false))
            return error;
        return m_real.info(path, result);
    }
    std::optional<FileError> renameNoReplace(const forgekit::FilePath& from,
                                             const forgekit::FilePath& to) override {
        if (auto error = injected(QStringLiteral("rename"), from, true))
            return error;
        if (crossDevice)
            return FileError{EXDEV, from};
        return m_real.renameNoReplace(from, to);
    }
    std::optional<FileError> makeDirectory(const forgekit::FilePath& path, int mode) override {
        if (auto error = injected(QStringLiteral("mkdir"), path, true))
            return error;
        return m_real.makeDirectory(path, mode);
    }
    std::optional<FileError> setMode(const forgekit::FilePath& path, int mode) override {
        if (auto error = injected(QStringLiteral("chmod"), path, true))
            return error;
        return m_real.setMode(path, mode);
    }
    std::optional<FileError> copyFile(const forgekit::FilePath& from, const forgekit::FilePath& to,
                                      int mode) override {
        if (auto error = injected(QStringLiteral("copy"), from, true))
            return error;
        return m_real.copyFile(from, to, mode);
    }
    std::optional<FileError> copySymlink(const forgekit::FilePath& from,
                                         const forgekit::FilePath& to) override {
        if (auto error = injected(QStringLiteral("symlink"), from, true))
            return error;
        return m_real.copySymlink(from, to);
    }
    std::optional<FileError> makeFifo(const forgekit::FilePath& to, int mode) override {
        if (auto error = injected(QStringLiteral("mkfifo"), to, true))
            return error;
        return m_real.makeFifo(to, mode);
    }
    std::optional<FileError> removeFile(const forgekit::FilePath& path) override {
        if (auto error = injected(QStringLiteral("unlink"), path, true))
            return error;
        return m_real.removeFile(path);
    }
    std::optional<FileError> removeDirectory(const forgekit::FilePath& path) override {
        if (auto error = injected(QStringLiteral("rmdir"), path, true))
            return error;
        return m_real.removeDirectory(path);
    }

private:
    FileOperations& m_real;

    std::optional<FileError> injected(const QString& operation, const forgekit::FilePath& path,
                                      bool changing) {
        if (changing) {
            changes << operation + QLatin1Char(' ') + path.string();
            if (failAt > 0 && changes.size() == failAt)
                return FileError{failErrno, path};
        }
        if (inject) {
            if (const int error = inject(operation, path))
                return FileError{error, path};
        }
        return std::nullopt;
    }
};

} // namespace platform
