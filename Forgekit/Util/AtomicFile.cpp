#include "Forgekit/Util/AtomicFile.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FileSystem.h"

#include <QRandomGenerator>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace forgekit {

namespace {

using FailureHook = std::function<int(AtomicWriteStep, const FilePath&)>;

// Links are followed this far, as the kernel does.
constexpr int kMaxLinkHops = 40;
constexpr std::size_t kMaxNameBytes = 255;

std::mutex& failureMutex() {
    static std::mutex mutex;
    return mutex;
}

FailureHook& failureHook() {
    static FailureHook hook;
    return hook;
}

int injectedFailure(AtomicWriteStep step, const FilePath& path) {
    FailureHook hook;
    {
        std::lock_guard lock(failureMutex());
        hook = failureHook();
    }
    return hook ? hook(step, path) : 0;
}

PlatformError failure(int errorNumber, const QString& what, const FilePath& path) {
    return PlatformError(QStringLiteral("NSPOSIXErrorDomain"), errorNumber,
                         what + QLatin1Char(' ') + path.string() + QStringLiteral(": ") +
                             strerrorText(errorNumber));
}

// Where a chain of symbolic links at `path` ends (the path itself when it is no link; a missing end is
// where the new file goes); else why it cannot be followed.
Fallible<FilePath, PlatformError> finalTarget(const FilePath& path) {
    FilePath current = path;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat info {};
        if (::lstat(current.native().c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
        const ssize_t length = ::readlink(current.native().c_str(), target.data(), target.size());
        if (length < 0)
            return Failed{failure(errno, QStringLiteral("Cannot follow the link"), path)};
        target.resize(static_cast<std::size_t>(length));
        const FilePath next(target);
        current = next.isAbsolute() ? next : current.parent() / next;
    }
    return Failed{failure(ELOOP, QStringLiteral("Cannot follow the link"), path)};
}

// The hidden name of the new file beside `name`: ".<name>.<random>", or ".<program>-write-<random>"
// (".dawnbox-write-..." for Dawnbox) where the name is too long for that.
std::string temporaryName(const std::string& name) {
    const std::string random = QByteArray::number(QRandomGenerator::global()->generate64(), 16).toStdString();
    if (name.size() + random.size() + 2 <= kMaxNameBytes)
        return "." + name + "." + random;
    return "." + AppIdentity::main().namePrefix().toStdString() + "-write-" + random;
}

} // namespace

void setAtomicWriteFailureForTesting(std::function<int(AtomicWriteStep step, const FilePath& path)> failure) {
    std::lock_guard lock(failureMutex());
    failureHook() = std::move(failure);
}

std::optional<PlatformError> writeFileAtomically(const FilePath& path, const QByteArray& bytes,
                                                 LinkHandling links) {
    const auto lastComponent = path.lastComponent();
    if (!lastComponent || lastComponent->native().empty() || lastComponent->native() == "." ||
        lastComponent->native() == ".." || path.native().find('\0') != std::string::npos)
        return failure(EINVAL, QStringLiteral("Cannot write"), path);

    FilePath target = path;
    if (links == LinkHandling::follow) {
        const auto resolved = finalTarget(path);
        if (!resolved)
            return resolved.failure();
        target = *resolved;
    }
    const std::string name = target.lastComponent() ? target.lastComponent()->native() : std::string();
    if (name.empty() || name == "." || name == "..")
        return failure(EINVAL, QStringLiteral("Cannot write"), target);
    const FilePath parent = target.parent();
    const std::string folderPath = parent.isEmpty() ? std::string(".") : parent.native();

    // The folder is held open so that every step happens in the same folder, however its path changes.
    const UniqueFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return failure(errno, QStringLiteral("Cannot open the folder of"), target);

    std::string temporary;
    UniqueFd file;
    for (int attempt = 0; file.get() < 0; ++attempt) {
        if (const int injected = injectedFailure(AtomicWriteStep::create, target))
            return failure(injected, QStringLiteral("Cannot create a new file beside"), target);
        temporary = temporaryName(name);
        // 0666 less the umask, as for any new file.
        file.reset(::openat(folder.get(), temporary.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
        if (file.get() < 0 && (errno != EEXIST || attempt >= 100))
            return failure(errno, QStringLiteral("Cannot create a new file beside"), target);
    }

    // From here on a failure removes the new file; the old one has not been touched.
    const auto abandon = [&](int errorNumber, const QString& what) {
        file.reset();
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return failure(errorNumber, what, target);
    };

    if (!bytes.isEmpty()) {
        if (const int injected = injectedFailure(AtomicWriteStep::write, target))
            return abandon(injected, QStringLiteral("Cannot write"));
        if (const int error = writeAll(file.get(), bytes))
            return abandon(error, QStringLiteral("Cannot write"));
    }

    // The old file's permissions go with its contents.
    struct stat old {};
    if (::fstatat(folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode) &&
        ::fchmod(file.get(), old.st_mode & 07777) != 0)
        return abandon(errno, QStringLiteral("Cannot set the permissions of"));

    // A file system may take the bytes and find out only when it writes them out that it has no room.
    if (const int injected = injectedFailure(AtomicWriteStep::sync, target))
        return abandon(injected, QStringLiteral("Cannot write"));
    if (::fsync(file.get()) != 0)
        return abandon(errno, QStringLiteral("Cannot write"));
    if (const int injected = injectedFailure(AtomicWriteStep::close, target))
        return abandon(injected, QStringLiteral("Cannot write"));
    if (file.reset() != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return failure(error, QStringLiteral("Cannot write"), target);
    }

    if (const int injected = injectedFailure(AtomicWriteStep::rename, target)) {
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return failure(injected, QStringLiteral("Cannot replace"), target);
    }
    if (::renameat(folder.get(), temporary.c_str(), folder.get(), name.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(folder.get(), temporary.c_str(), 0);
        return failure(error, QStringLiteral("Cannot replace"), target);
    }
    // The new contents are complete and in place; syncing the folder only makes the rename itself durable
    // sooner, and some file systems cannot sync a folder at all, so its result changes nothing.
    ::fsync(folder.get());
    return std::nullopt;
}

} // namespace forgekit
