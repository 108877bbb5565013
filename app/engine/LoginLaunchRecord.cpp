/*
 * Keeps the file that records one launch at login so a relaunched run can finish it. `begin`
 * writes a three-line header atomically: the fixed first line, a line naming this process, and a
 * "begun" line with two numbers. It then opens the file for appending, and `noteSchedule` and
 * `noteStarting` each add one line through `append`. `readOwn` parses the file back into a
 * `LoginLaunchProgress`, but only when its process line matches this process's current identity;
 * `resume` reopens it for appending. A failed append, `finish`, and a failed open all remove the
 * file, while destroying the object leaves it in place.
 */
#include "app/engine/LoginLaunchRecord.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/ProcessUtil/PidFd.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/ErrorText.h"

#include <QDir>
#include <QList>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

// `readOwn` rejects any file whose first line differs from this exact text.
const QByteArray magicLine = "dawnbox login launch 1";
// Paths are percent-encoded, so a line holds no line break; a folder of a few thousand items with long
// paths stays far below this.
constexpr qint64 maximumRecordBytes = 64 * 1024 * 1024;

// Two integers with one space between them: numbers(1500, 0) gives "1500 0", the only form
// `parseNumbers` accepts.
QByteArray numbers(std::int64_t first, std::int64_t second) {
    return QByteArray::number(static_cast<qint64>(first)) + ' ' +
           QByteArray::number(static_cast<qint64>(second));
}

// "12 34" gives (12, 34); "12  34" splits into three fields and "12 x" fails the conversion, so
// both give none.
std::optional<std::pair<std::int64_t, std::int64_t>> parseNumbers(const QByteArray& text) {
    const QList<QByteArray> fields = text.split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    bool firstOk = false;
    bool secondOk = false;
    const qint64 first = fields[0].toLongLong(&firstOk);
    const qint64 second = fields[1].toLongLong(&secondOk);
    if (!firstOk || !secondOk)
        return std::nullopt;
    return std::pair<std::int64_t, std::int64_t>(first, second);
}

// An unset or relative value comes back empty, which makes the caller fall back to the next
// choice.
QString absoluteVariable(const char* name) {
    const QString value = qEnvironmentVariable(name);
    return QDir::isAbsolutePath(value) ? value : QString();
}

} // namespace

// The runtime folder is used as it is, while the state folder gets a subfolder named after the
// program, created with owner-only mode 0700.
FilePath LoginLaunchRecord::defaultPath() {
    const auto& identity = forgekit::AppIdentity::main();
    const QString name = identity.bundleIdentifier.isEmpty() ? identity.name : identity.bundleIdentifier;
    const QString runtime = absoluteVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty())
        return FilePath(runtime) / (name + QStringLiteral(".login-launch"));
    QString state = absoluteVariable("XDG_STATE_HOME");
    if (state.isEmpty())
        state = FilePath::home().string() + QStringLiteral("/.local/state");
    const FilePath folder = FilePath(state) / identity.name;
    folder.mkdir(true, 0700);
    return folder / "login-launch";
}

// A missing boot id becomes "-" and unknown start ticks become 0, so the text always has three
// space-separated fields.
QByteArray LoginLaunchRecord::processIdentity() {
    const QByteArray boot =
        forgekit::readRegularFile(FilePath("/proc/sys/kernel/random/boot_id"), 64).value_or(QByteArray());
    const pid_t pid = ::getpid();
    const auto start = forgekit::processStartTicks(pid);
    return (boot.trimmed().isEmpty() ? QByteArray("-") : boot.trimmed()) + ' ' + QByteArray::number(pid) +
           ' ' + QByteArray::number(start.value_or(0));
}

// Each header line ends in a newline, so `readOwn` keeps all three. No schedule line exists yet,
// hence false.
std::shared_ptr<LoginLaunchRecord> LoginLaunchRecord::begin(const FilePath& path, std::int64_t begunAt,
                                                            std::int64_t startDelay) {
    const QByteArray header =
        magicLine + "\nprocess " + processIdentity() + "\nbegun " + numbers(begunAt, startDelay) + '\n';
    // Whole or not at all: a record cut short must never stand for this launch.
    if (const auto error = forgekit::writeFileAtomically(path, header, forgekit::LinkHandling::replace)) {
        AppLogger::error(QStringLiteral("Cannot keep the record of the launch at login; a crash during the "
                                        "launch would lose the items not yet started:"),
                         QString::fromStdString(error->what()));
        return nullptr;
    }
    return openForAppending(path, false);
}

// The file is read at most `maximumRecordBytes` long; a larger or missing file gives none.
std::optional<LoginLaunchProgress> LoginLaunchRecord::readOwn(const FilePath& path) {
    const auto content = forgekit::readRegularFile(path, maximumRecordBytes);
    if (!content)
        return std::nullopt;
    // Only whole lines: a line that a crash cut short was never written.
    QList<QByteArray> lines = content->split('\n');
    // Content ending in '\n' leaves an empty last element, which goes here. Otherwise the last
    // element is a line a crash cut short: "a\nb\nc" keeps a and b.
    lines.removeLast();
    if (lines.size() < 3 || lines[0] != magicLine || lines[1] != "process " + processIdentity() ||
        !lines[2].startsWith("begun "))
        return std::nullopt;
    // Skips the six characters of "begun ".
    const auto begun = parseNumbers(lines[2].mid(6));
    if (!begun)
        return std::nullopt;
    LoginLaunchProgress progress;
    progress.begunAt = begun->first;
    progress.startDelay = begun->second;
    for (qsizetype index = 3; index < lines.size(); ++index) {
        const QByteArray& line = lines[index];
        if (line.startsWith("schedule ")) {
            // Skips "schedule "; a later schedule line overrides an earlier one.
            const auto schedule = parseNumbers(line.mid(9));
            if (!schedule)
                return std::nullopt;
            progress.itemsFrom = schedule->first;
            progress.gap = schedule->second;
        } else if (line.startsWith("starting ")) {
            // "starting " is nine characters as well. The path is decoded back from its
            // percent-encoding.
            progress.started.insert(QByteArray::fromPercentEncoding(line.mid(9)).toStdString());
        } else {
            // Any unknown line makes the whole record unusable.
            return std::nullopt;
        }
    }
    return progress;
}

std::shared_ptr<LoginLaunchRecord> LoginLaunchRecord::resume(const FilePath& path,
                                                             const LoginLaunchProgress& progress) {
    // Whether the record already holds a schedule line carries over to the reopened record.
    return openForAppending(path, progress.itemsFrom.has_value());
}

std::shared_ptr<LoginLaunchRecord> LoginLaunchRecord::openForAppending(const FilePath& path,
                                                                       bool hasSchedule) {
    // O_APPEND puts each write at the end, O_NOFOLLOW refuses a symbolic link at `path`, and
    // O_CLOEXEC keeps the descriptor out of started children.
    forgekit::UniqueFd fd(
        ::open(path.native().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
    if (!fd.isValid()) {
        // errno is saved before `unlink`, which may change it.
        const int error = errno;
        ::unlink(path.native().c_str());
        AppLogger::error(QStringLiteral("Cannot keep the record of the launch at login; a crash during the "
                                        "launch would lose the items not yet started:"),
                         path.string() + QStringLiteral(": ") + forgekit::strerrorText(error));
        return nullptr;
    }
    // The constructor is private, so `make_shared` cannot reach it.
    return std::shared_ptr<LoginLaunchRecord>(new LoginLaunchRecord(path, std::move(fd), hasSchedule));
}

LoginLaunchRecord::LoginLaunchRecord(FilePath path, forgekit::UniqueFd fd, bool hasSchedule)
    : m_path(std::move(path))
    , m_fd(std::move(fd))
    , m_hasSchedule(hasSchedule) {}

void LoginLaunchRecord::noteSchedule(std::int64_t itemsFrom, std::int64_t gap) {
    // The flag is set even when the append below fails and drops the record.
    m_hasSchedule = true;
    append("schedule " + numbers(itemsFrom, gap) + '\n');
}

void LoginLaunchRecord::noteStarting(const FilePath& item) {
    // Slashes are kept, while spaces and line breaks are encoded ("/a b" becomes "/a%20b"), so a
    // path always fits on one line.
    append("starting " + QByteArray::fromStdString(item.native()).toPercentEncoding("/") + '\n');
}

void LoginLaunchRecord::finish() {
    close();
}

// Does nothing once the record has been closed, whether by `finish` or by an earlier failure.
void LoginLaunchRecord::append(const QByteArray& line) {
    if (!m_fd.isValid())
        return;
    // One write per line: the kernel has the line once it returns, whatever becomes of this process.
    if (const int error = forgekit::writeAll(m_fd.get(), line)) {
        // What the record no longer tells would be started twice after a crash: better none. Emptied first,
        // should it not go.
        [[maybe_unused]] const int emptied = ::ftruncate(m_fd.get(), 0);
        // `close` then removes the emptied file.
        close();
        AppLogger::error(QStringLiteral("The record of the launch at login cannot be written and is dropped; "
                                        "a crash during the launch would lose the items not yet started:"),
                         m_path.string() + QStringLiteral(": ") + forgekit::strerrorText(error));
    }
}

// Safe to call twice: the check on the descriptor makes the second call a no-op, so the file is
// unlinked only once.
void LoginLaunchRecord::close() {
    if (!m_fd.isValid())
        return;
    m_fd.reset();
    ::unlink(m_path.native().c_str());
}

} // namespace dawnbox
