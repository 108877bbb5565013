#include "Forgekit/ProcessUtil/CaptureFolders.h"

#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/PidFd.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FileSystem.h"

#include <cerrno>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace forgekit {

namespace {

// The files a launch puts in the folder named after its command, and nothing else.
constexpr const char* launchFileNames[] = {"stdout", "stderr", launchRecordFileName};

// The most a process's environment is read for the output variables.
constexpr qint64 environmentMaxBytes = 4 * 1024 * 1024;

bool isLaunchFileName(const std::string& name) {
    for (const char* known : launchFileNames) {
        if (name == known)
            return true;
    }
    return false;
}

bool isOwnPrivateFolder(const struct stat& info) {
    return S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The names in the open folder `fd` but "." and ".."; none with errno when it cannot be read.
std::optional<std::vector<std::string>> namesIn(int fd) {
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        const int error = errno;
        ::close(copy);
        errno = error;
        return std::nullopt;
    }
    ::rewinddir(dir);
    std::vector<std::string> names;
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
        errno = 0;
    }
    const int error = errno;
    ::closedir(dir);
    if (error != 0) {
        errno = error;
        return std::nullopt;
    }
    return names;
}

bool isLater(const timespec& a, const timespec& b) {
    return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// A capture folder, opened and looked through, ready to go.
struct Inspection {
    CaptureRemoval verdict = CaptureRemoval::failed;
    UniqueFd folder;
    /// The folder named after the command; empty when the capture folder is empty.
    std::string inner;
    UniqueFd innerFolder;
    std::vector<std::string> files;
    /// The latest change to any of them.
    timespec newest{};
};

// Opens the capture folder `name` of the open folder `place` and what is in it, never through a link, and
// says whether it holds what a launch makes and nothing else (`verdict` removed), or why not.
Inspection inspect(int place, const std::string& name) {
    Inspection result;
    const auto fail = [&](CaptureRemoval verdict) {
        result.verdict = verdict;
        return std::move(result);
    };
    if (!isCaptureFolderName(name))
        return fail(CaptureRemoval::notOwn);
    result.folder = UniqueFd(::openat(place, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!result.folder.isValid()) {
        if (errno == ENOENT)
            return fail(CaptureRemoval::missing);
        return fail(errno == ELOOP || errno == ENOTDIR ? CaptureRemoval::notOwn : CaptureRemoval::failed);
    }
    struct stat info {};
    if (::fstat(result.folder.get(), &info) != 0)
        return fail(CaptureRemoval::failed);
    if (!isOwnPrivateFolder(info))
        return fail(CaptureRemoval::notOwn);
    result.newest = info.st_mtim;
    const auto names = namesIn(result.folder.get());
    if (!names)
        return fail(CaptureRemoval::failed);
    if (names->empty()) {
        result.verdict = CaptureRemoval::removed;
        return result;
    }
    if (names->size() != 1)
        return fail(CaptureRemoval::foreignContent);
    result.inner = names->front();
    result.innerFolder = UniqueFd(
        ::openat(result.folder.get(), result.inner.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!result.innerFolder.isValid())
        return fail(errno == ELOOP || errno == ENOTDIR ? CaptureRemoval::foreignContent
                                                       : CaptureRemoval::failed);
    if (::fstat(result.innerFolder.get(), &info) != 0)
        return fail(CaptureRemoval::failed);
    if (!isOwnPrivateFolder(info))
        return fail(CaptureRemoval::foreignContent);
    if (isLater(info.st_mtim, result.newest))
        result.newest = info.st_mtim;
    auto files = namesIn(result.innerFolder.get());
    if (!files)
        return fail(CaptureRemoval::failed);
    for (const std::string& file : *files) {
        if (!isLaunchFileName(file))
            return fail(CaptureRemoval::foreignContent);
        if (::fstatat(result.innerFolder.get(), file.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            return fail(errno == ENOENT ? CaptureRemoval::foreignContent : CaptureRemoval::failed);
        // A link in place of a file (or anything but a regular file) is nothing a launch made.
        if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid())
            return fail(CaptureRemoval::foreignContent);
        if (isLater(info.st_mtim, result.newest))
            result.newest = info.st_mtim;
    }
    result.files = std::move(*files);
    result.verdict = CaptureRemoval::removed;
    return result;
}

// Removes what `inspection` found in the capture folder `name` of `place`, innermost first. Only the user
// can add to a private folder of theirs meanwhile; should anything have come, removing its folder fails and
// what it holds stays.
CaptureRemoval removeInspected(int place, const std::string& name, Inspection& inspection) {
    if (!inspection.inner.empty()) {
        for (const std::string& file : inspection.files) {
            if (::unlinkat(inspection.innerFolder.get(), file.c_str(), 0) != 0 && errno != ENOENT)
                return CaptureRemoval::failed;
        }
        if (::unlinkat(inspection.folder.get(), inspection.inner.c_str(), AT_REMOVEDIR) != 0 &&
            errno != ENOENT)
            return errno == ENOTEMPTY ? CaptureRemoval::foreignContent : CaptureRemoval::failed;
    }
    if (::unlinkat(place, name.c_str(), AT_REMOVEDIR) != 0)
        return errno == ENOTEMPTY ? CaptureRemoval::foreignContent : CaptureRemoval::failed;
    return CaptureRemoval::removed;
}

// The capture folders (as paths) that the environment of a running process of the user's names; those of
// other users cannot be read and cannot name the user's private folders usefully anyway.
std::set<std::string> foldersNamedByRunningProcesses() {
    std::set<std::string> named;
    const UniqueFd proc(::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!proc.isValid())
        return named;
    const auto pids = namesIn(proc.get());
    if (!pids)
        return named;
    const std::string prefixes[] = {std::string(Process::stdoutVariable) + '=',
                                    std::string(Process::stderrVariable) + '='};
    for (const std::string& pid : *pids) {
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const UniqueFd environ(::openat(proc.get(), (pid + "/environ").c_str(), O_RDONLY | O_CLOEXEC));
        if (!environ.isValid())
            continue;
        QByteArray content;
        if (readAll(environ.get(), content, environmentMaxBytes, ReadEnd::shortRead) != 0)
            continue;
        for (const QByteArray& entry : content.split('\0')) {
            for (const std::string& prefix : prefixes) {
                if (!entry.startsWith(QByteArrayView(prefix.data(), qsizetype(prefix.size()))))
                    continue;
                const std::string value = entry.mid(qsizetype(prefix.size())).toStdString();
                if (const auto folder = captureFolderOf(FilePath(value)))
                    named.insert(folder->native());
            }
        }
    }
    return named;
}

// Whether the launch record in the inspected folder names a process that still runs.
bool recordedProcessRuns(const FilePath& folder, const Inspection& inspection) {
    if (inspection.inner.empty())
        return false;
    const auto record = readLaunchRecord(folder / FilePath(inspection.inner));
    if (!record)
        return false;
    const auto ticks = processStartTicks(record->pid);
    return ticks && *ticks == record->startTicks;
}

} // namespace

bool isCaptureFolderName(std::string_view name) {
    const std::string prefix = AppIdentity::main().namePrefix().toStdString() + '-';
    if (name.size() != prefix.size() + 6 || !name.starts_with(prefix))
        return false;
    for (const char c : name.substr(prefix.size())) {
        const bool letterOrDigit = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

std::optional<FilePath> captureFolderOf(const FilePath& outputFile) {
    FilePath folder = outputFile.parent().parent();
    const auto name = folder.lastComponent();
    if (!name || !isCaptureFolderName(name->native()))
        return std::nullopt;
    return folder;
}

CaptureRemoval removeCaptureFolderOfEndedRun(const FilePath& folder) {
    const auto last = folder.lastComponent();
    if (!last || !isCaptureFolderName(last->native()))
        return CaptureRemoval::notOwn;
    const std::string& name = last->native();
    const UniqueFd place(::open(folder.parent().native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!place.isValid())
        return errno == ENOENT ? CaptureRemoval::missing : CaptureRemoval::failed;
    Inspection inspection = inspect(place.get(), name);
    if (inspection.verdict != CaptureRemoval::removed)
        return inspection.verdict;
    return removeInspected(place.get(), name, inspection);
}

StaleCaptureSweep removeStaleCaptureFolders(std::chrono::seconds age) {
    StaleCaptureSweep sweep;
    const std::time_t cutoff = std::time(nullptr) - static_cast<std::time_t>(age.count());
    std::optional<std::set<std::string>> named;
    for (const FilePath& placePath : captureFolderPlaces()) {
        const UniqueFd place(::open(placePath.native().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!place.isValid())
            continue;
        const auto names = namesIn(place.get());
        if (!names)
            continue;
        for (const std::string& name : *names) {
            if (!isCaptureFolderName(name))
                continue;
            Inspection inspection = inspect(place.get(), name);
            if (inspection.verdict == CaptureRemoval::notOwn ||
                inspection.verdict == CaptureRemoval::missing || inspection.verdict == CaptureRemoval::failed)
                continue;
            // Only what is old: a folder's files change while its run writes.
            if (inspection.newest.tv_sec > cutoff)
                continue;
            const FilePath folder = placePath / FilePath(name);
            if (recordedProcessRuns(folder, inspection))
                continue;
            if (!named)
                named = foldersNamedByRunningProcesses();
            if (named->count(folder.native()))
                continue;
            CaptureRemoval outcome = inspection.verdict;
            if (outcome == CaptureRemoval::removed)
                outcome = removeInspected(place.get(), name, inspection);
            const int error = errno;
            if (outcome == CaptureRemoval::removed) {
                ++sweep.removed;
            } else if (outcome == CaptureRemoval::foreignContent) {
                ++sweep.left;
                AppLogger::info(QStringLiteral("Leaving the old output folder ") + folder.string() +
                                QStringLiteral(": it holds files that no run put there"));
            } else {
                AppLogger::error(QStringLiteral("Cannot remove the old output folder ") + folder.string() +
                                 QStringLiteral(": ") + errorTextWithDescriptorLimit(error));
            }
        }
    }
    return sweep;
}

} // namespace forgekit
