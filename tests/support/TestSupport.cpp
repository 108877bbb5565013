/*
 * Helpers shared by the tests: pumping the Qt event loop until a condition holds, reading and
 * writing files and local sockets, and probing what the machine offers (a display, a session bus,
 * `unshare` with a mount namespace or a second user, bindfs, FUSE). A test that needs a namespace
 * is run again alone as a child under `unshare`, and an environment variable tells the child where
 * it runs. Filesystems mounted in the child are recorded in a process-wide list that
 * `unmountFileSystems` empties at each test's end. Scoped objects install failure hooks, account
 * databases, environment values and a fake clock with its scheduler, and take them away when
 * destroyed.
 */
#include "TestSupport.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/FileSystem.h"
#include "Forgekit/Util/LocalSocketAddress.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace testsupport {

// The loop turns at least once, however late the thread runs: on a loaded machine the deadline may pass
// before the first look at it, and what was posted just before must still be delivered.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // Read before pumping, so that once the deadline has passed the loop still pumps one more
        // time and then gives the condition its final answer.
        const bool last = deadline.hasExpired();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Objects queued for deletion are deleted here too, since `processEvents` alone leaves
        // them pending.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (last)
            return condition();
        QThread::usleep(500);
    }
    return true;
}

void pumpFor(int ms) {
    // A do-while, so even `ms` of 0 pumps once.
    QDeadlineTimer deadline(ms);
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    } while (!deadline.hasExpired());
}

void writeFile(const QString& path, const QByteArray& bytes) {
    // Missing parent folders are made first, so a test may write deep into a fresh tree in one
    // call.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A file that cannot be opened is reported as a test failure, and the test goes on.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    file.write(bytes);
}

namespace {

// Calls `call` (bind or connect) on `fd` with the address of the socket file at `path`, named through its
// folder where the path is too long for an address.
int withLocalAddress(int fd, const QString& path, int (*call)(int, const sockaddr*, socklen_t)) {
    // `LocalSocketAddress` may give a shorter path through the socket's folder; the length check
    // below runs on that path, not on `path`.
    const forgekit::LocalSocketAddress reachable(path);
    const QByteArray native = QFile::encodeName(reachable.path());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // `>=` leaves room for the terminating zero, which the zeroed struct already holds: with a
    // 108-byte `sun_path`, 107 bytes fit and 108 give ENAMETOOLONG.
    if (native.size() >= qsizetype(sizeof address.sun_path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    std::memcpy(address.sun_path, native.constData(), static_cast<std::size_t>(native.size()));
    return call(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

} // namespace

int bindLocalSocket(const QString& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (withLocalAddress(fd, path, ::bind) != 0) {
        // errno is saved across `close`, so the caller sees why bind failed and not what close
        // set.
        const int error = errno;
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

int connectLocalSocket(int fd, const QString& path) {
    return withLocalAddress(fd, path, ::connect);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // An unreadable file gives the same empty result as an empty file.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool sanitizerChecksTypes() {
    // The symbol exists only when the UBSan runtime is loaded into the process; RTLD_DEFAULT
    // searches every loaded object.
    return ::dlsym(RTLD_DEFAULT, "__ubsan_handle_dynamic_type_cache_miss") != nullptr;
}

int lowestFreeDescriptor() {
    // F_DUPFD with a minimum of 0 takes the lowest free descriptor; it is closed at once, so the
    // result is the number the next open would get, or -1 when duplicating failed.
    const int lowest = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    if (lowest >= 0)
        ::close(lowest);
    return lowest;
}

bool isCI() {
    const char* ci = std::getenv("CI");
    // Only the exact value "true" counts; "1" or "yes" do not.
    return ci && QByteArray(ci) == "true";
}

std::optional<std::string> missingDisplay() {
    // Each `missing...` function returns what the test lacks, as text for a skip or failure
    // message, or nothing when all is there.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "an X server (DISPLAY is not set)";
    return std::nullopt;
}

std::optional<std::string> missingSessionBus() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return "a session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    const QDBusConnection bus = QDBusConnection::sessionBus();
    // Having the variable is not enough: the connection is tried, and its error is quoted.
    if (!bus.isConnected())
        return "a session bus (" + bus.lastError().message().toStdString() + ")";
    return std::nullopt;
}

namespace {

// Set in the environment of a rerun under `unshare`, so that the child's `inMountNamespace`
// answers yes.
constexpr const char* mountNamespaceVariable = "DAWNBOX_TEST_IN_MOUNT_NAMESPACE";

std::vector<QByteArray>& mountedFileSystems() {
    // Every filesystem this process mounted, in mount order, until `unmountFileSystems` empties
    // it.
    static std::vector<QByteArray> mounted;
    return mounted;
}

// The options of `unshare` that give this process a mount namespace in which it may mount: a user
// namespace of its own (also for root, whose container may allow that and nothing else), or, for root, a
// plain mount namespace. None when neither works; `reason` says why.
std::optional<QStringList> unshareOptions(std::string* reason) {
    // Worked out once per process; each probe starts a real `unshare` run, and later calls get the
    // same answer and reason.
    static const auto found = [] {
        std::pair<std::optional<QStringList>, std::string> result;
        const QString tool = QStandardPaths::findExecutable(QStringLiteral("unshare"));
        if (tool.isEmpty()) {
            result.second = "the unshare tool (util-linux)";
            return result;
        }
        // The user namespace is tried first; only root also tries a plain mount namespace as a
        // fallback.
        std::vector<QStringList> candidates{
            {QStringLiteral("--user"), QStringLiteral("--map-root-user"), QStringLiteral("--mount")}};
        if (::geteuid() == 0)
            candidates.push_back({QStringLiteral("--mount")});
        for (const QStringList& options : candidates) {
            QProcess probe;
            probe.setProcessChannelMode(QProcess::MergedChannels);
            // Each candidate is tried by running `unshare <options> -- true`; the first that exits
            // 0 wins.
            probe.start(tool, options + QStringList{QStringLiteral("--"), QStringLiteral("true")});
            if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
                probe.exitCode() == 0) {
                result.first = options;
                return result;
            }
            // When every candidate fails, the reason describes the last one tried, with the tool's
            // own message.
            result.second = "a user and mount namespace (unshare " +
                            options.join(QLatin1Char(' ')).toStdString() + ": " +
                            QString::fromUtf8(probe.readAll()).trimmed().toStdString() + ")";
        }
        return result;
    }();
    if (reason)
        *reason = found.second;
    return found.first;
}

void setVariable(const char* name, const std::optional<QByteArray>& value) {
    // A value of none removes the variable instead of setting it empty.
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}
} // namespace

std::optional<std::string> missingMountNamespace() {
    std::string reason;
    if (unshareOptions(&reason))
        return std::nullopt;
    return reason;
}

bool rootHasNoId() {
    QFile map(QStringLiteral("/proc/self/uid_map"));
    if (!map.open(QIODevice::ReadOnly))
        return false;
    // Each line of uid_map holds the id inside, the id outside and a count; this looks for a line
    // that maps outside id 0 with a nonzero count.
    for (const QByteArray& line : map.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() == 3 && fields[1].toULongLong() == 0 && fields[2].toULongLong() > 0)
            return false;
    }
    // No such line (an empty map included) means root has no id here; an unreadable map is taken
    // to mean root does have one.
    return true;
}

void standInForUnmappedRoot() {
    if (!rootHasNoId())
        return;
    QFile overflow(QStringLiteral("/proc/sys/kernel/overflowuid"));
    bool read = false;
    const uint id = overflow.open(QIODevice::ReadOnly) ? overflow.readAll().trimmed().toUInt(&read) : 0;
    if (read)
        forgekit::setRootStandInForTesting(id);
}

bool inMountNamespace() {
    return qEnvironmentVariableIsSet(mountNamespaceVariable);
}

namespace {

// Runs the current test alone in `program` (this executable, or a launcher of it given `prefix` as its
// first arguments) with `environment`, and waits for it.
NamespaceRun runCurrentTestIn(const QString& program, const QStringList& prefix,
                              const QProcessEnvironment& environment) {
    NamespaceRun run;
    // Called outside a running test there is nothing to rerun, so the run reports neither passed
    // nor skipped.
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    if (!test) {
        run.output = "no current test";
        return run;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProcessEnvironment(environment);
    // The filter names exactly one test, Suite.Name, so the child runs it alone.
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromUtf8(test->test_suite_name()), QString::fromUtf8(test->name()));
    process.start(program, prefix + QStringList{filter});
    // A child still running after 100 s is killed and reaped, and counts as not passed.
    const bool finished = process.waitForFinished(100000);
    if (!finished) {
        process.kill();
        process.waitForFinished();
    }
    run.output = QString::fromUtf8(process.readAll()).toStdString();
    // Skipped and passed are read from googletest's summary lines in the merged output; passing
    // also needs a normal exit with code 0.
    run.skipped = run.output.find("[  SKIPPED ] 1 test") != std::string::npos;
    run.passed = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0 &&
                 run.output.find("[  PASSED  ] 1 test") != std::string::npos;
    return run;
}

constexpr const char* secondUserVariable = "DAWNBOX_TEST_WITH_SECOND_USER";

// The first range of subordinate ids that `file` (/etc/subuid or /etc/subgid) gives the user `name` or
// `id`: its start, or nothing.
std::optional<unsigned long> subordinateStart(const char* file, const QByteArray& name, unsigned long id) {
    QFile ranges(QString::fromLatin1(file));
    if (!ranges.open(QIODevice::ReadOnly))
        return std::nullopt;
    for (const QByteArray& line : ranges.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(':');
        // Lines are name:start:count, and the user matches by name or by numeric id; lines with
        // another number of fields are skipped.
        if (fields.size() != 3 || (fields[0] != name && fields[0] != QByteArray::number(id)))
            continue;
        bool startRead = false;
        bool countRead = false;
        const unsigned long start = fields[1].toULong(&startRead);
        const unsigned long count = fields[2].toULong(&countRead);
        // A range of zero ids is passed over; the first usable range wins.
        if (startRead && countRead && count >= 1)
            return start;
    }
    return std::nullopt;
}

// The options of `unshare` that give an unprivileged user a user namespace with a second user in it: the
// user as root, and uid and gid 1 as one of the user's subordinate ids (newuidmap and /etc/subuid).
std::optional<QStringList> secondUserOptions(std::string* reason) {
    static const auto found = [] {
        std::pair<std::optional<QStringList>, std::string> result;
        if (QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty()) {
            result.second = "the unshare tool (util-linux)";
            return result;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("newuidmap")).isEmpty() ||
            QStandardPaths::findExecutable(QStringLiteral("newgidmap")).isEmpty()) {
            result.second = "newuidmap and newgidmap (uidmap) to map a second user";
            return result;
        }
        // An unknown uid leaves the name empty, so only the numeric id can match.
        const passwd* self = ::getpwuid(::getuid());
        const QByteArray name = self ? QByteArray(self->pw_name) : QByteArray();
        const auto uidStart = subordinateStart("/etc/subuid", name, ::getuid());
        const auto gidStart = subordinateStart("/etc/subgid", name, ::getgid());
        if (!uidStart || !gidStart) {
            result.second = "a range of subordinate ids for this user in /etc/subuid and /etc/subgid";
            return result;
        }
        // Example: with a subordinate range starting at 100000, the user becomes root and id
        // 100000 outside appears as uid 1 inside; gids likewise.
        const QStringList options{QStringLiteral("--map-root-user"),
                                  QStringLiteral("--map-users=%1,1,1").arg(*uidStart),
                                  QStringLiteral("--map-groups=%1,1,1").arg(*gidStart)};
        QProcess probe;
        probe.setProcessChannelMode(QProcess::MergedChannels);
        probe.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
                    options + QStringList{QStringLiteral("--"), QStringLiteral("true")});
        // As in `unshareOptions`, the mapping is proven by running `true` under it before it is
        // offered.
        if (probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
            result.first = options;
        else
            result.second = "a user namespace with a second user (unshare " +
                            options.join(QLatin1Char(' ')).toStdString() + ": " +
                            QString::fromUtf8(probe.readAll()).trimmed().toStdString() + ")";
        return result;
    }();
    if (reason)
        *reason = found.second;
    return found.first;
}
} // namespace

namespace {

// Runs the current test again, alone, under `unshare` with `options`, with `variable` set so that the run
// knows where it is; `missing` is the result where the options are none.
NamespaceRun rerunUnder(const std::optional<QStringList>& options, const char* variable,
                        const char* missing) {
    // Without options the run stays neither passed nor skipped, and its output is the `missing`
    // text.
    if (!options) {
        NamespaceRun run;
        run.output = missing;
        return run;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
    // The program is `unshare`, and the arguments after `--` start this same executable, which
    // `runCurrentTestIn` limits to the current test.
    return runCurrentTestIn(
        QStandardPaths::findExecutable(QStringLiteral("unshare")),
        *options + QStringList{QStringLiteral("--"), QCoreApplication::applicationFilePath()}, environment);
}

} // namespace

NamespaceRun rerunInMountNamespace() {
    // Passing null skips the reason text; the probe's result is still cached.
    return rerunUnder(unshareOptions(nullptr), mountNamespaceVariable, "no mount namespace");
}

NamespaceRun rerunWithEnvironment(const QProcessEnvironment& additions) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The additions win over same-named variables of this process.
    environment.insert(additions);
    return runCurrentTestIn(QCoreApplication::applicationFilePath(), {}, environment);
}

std::optional<SecondUser> secondUser(std::string* reason) {
    // Inside the rerun under `secondUserOptions`, uid and gid 1 are the mapped second user.
    if (qEnvironmentVariableIsSet(secondUserVariable))
        return SecondUser{1, 1};
    // Root outside a namespace can use the real account named nobody instead.
    if (::geteuid() == 0) {
        if (const passwd* nobody = ::getpwnam("nobody"))
            return SecondUser{nobody->pw_uid, nobody->pw_gid};
        if (reason)
            *reason = "a user named nobody";
        return std::nullopt;
    }
    if (reason)
        *reason = "root, or a user namespace with a second user";
    return std::nullopt;
}

std::optional<std::string> missingSecondUserNamespace() {
    std::string reason;
    if (secondUserOptions(&reason))
        return std::nullopt;
    return reason;
}

NamespaceRun rerunWithSecondUser() {
    return rerunUnder(secondUserOptions(nullptr), secondUserVariable, "no user namespace with a second user");
}

std::optional<std::string> mountTmpfs(const QString& folder, int kilobytes) {
    // Mounting is done only in the rerun's own namespace, so the machine's mount table is never
    // touched.
    if (!inMountNamespace())
        return "not in a mount namespace of the test's own";
    QDir().mkpath(folder);
    // Size is in kilobytes, and mode 0700 keeps the mount root to its owner.
    const QByteArray options = "size=" + QByteArray::number(kilobytes) + "k,mode=0700";
    if (::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                options.constData()) != 0)
        return "mounting a tmpfs at " + folder.toStdString() + ": " + std::strerror(errno);
    // Recorded so that `unmountFileSystems` detaches it at the test's end.
    mountedFileSystems().push_back(QFile::encodeName(folder));
    return std::nullopt;
}

namespace {

// The bindfs processes that serve the mounts of `mountBindfs`.
std::vector<pid_t>& bindfsProcesses() {
    // Children forked by `mountBindfs`, reaped in `unmountFileSystems`.
    static std::vector<pid_t> processes;
    return processes;
}

// Ends `pid` (a child): it ends by itself once its mount is gone, else it is killed after `waitMs`.
void endChild(pid_t pid, int waitMs) {
    // Polls every 10 ms; with `waitMs` of 0 the loop never runs and the child is killed at once.
    for (int waited = 0; waited < waitMs; waited += 10) {
        // ECHILD means the child was already reaped elsewhere, which also counts as ended.
        const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD))
            return;
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

std::optional<std::string> mountBindfs(const QString& source, const QString& folder) {
    if (!inMountNamespace())
        return "not in a mount namespace of the test's own";
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (tool.isEmpty())
        return "the bindfs tool (package bindfs)";
    // bindfs is a FUSE filesystem, so without read and write access to /dev/fuse it cannot mount
    // and the reason is returned before forking.
    if (::access("/dev/fuse", R_OK | W_OK) != 0)
        return std::string("/dev/fuse: ") + std::strerror(errno);
    QDir().mkpath(source);
    QDir().mkpath(folder);
    struct stat before {};
    // The folder's device before mounting; a change in it later shows the mount has happened.
    if (::stat(QFile::encodeName(folder).constData(), &before) != 0)
        return "cannot look at " + folder.toStdString();
    // Arguments are encoded before fork, so the child only opens, dups and execs.
    const QByteArray program = QFile::encodeName(tool);
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(folder);
    const QByteArray log = QFile::encodeName(testRoot() + QStringLiteral("/bindfs.log"));
    const pid_t pid = ::fork();
    if (pid < 0)
        return std::string("fork: ") + std::strerror(errno);
    if (pid == 0) {
        // In the foreground, so that it stays this test's child and ends with its mount.
        const int out = ::open(log.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            ::dup2(out, STDOUT_FILENO);
            ::dup2(out, STDERR_FILENO);
        }
        ::execl(program.constData(), program.constData(), "-f", from.constData(), to.constData(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Mounted once the folder is another file system.
    for (int waited = 0; waited < 10000; waited += 10) {
        struct stat now {};
        // Polled every 10 ms for up to 10 s.
        if (::stat(to.constData(), &now) == 0 && now.st_dev != before.st_dev) {
            bindfsProcesses().push_back(pid);
            mountedFileSystems().push_back(to);
            return std::nullopt;
        }
        // bindfs ending early means the mount failed; its log, written to the test's root, becomes
        // the reason.
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return "bindfs ended: " + readFile(testRoot() + QStringLiteral("/bindfs.log")).toStdString();
        QThread::msleep(10);
    }
    // On timeout the child is killed at once rather than waited for.
    endChild(pid, 0);
    return "bindfs did not mount " + folder.toStdString() + " within 10 s";
}

void unmountFileSystems() {
    auto& mounted = mountedFileSystems();
    // In reverse, so a mount made inside an earlier one is detached before it; MNT_DETACH detaches
    // even while files are still open.
    for (auto it = mounted.rbegin(); it != mounted.rend(); ++it)
        ::umount2(it->constData(), MNT_DETACH);
    mounted.clear();
    for (const pid_t pid : bindfsProcesses())
        endChild(pid, 5000);
    bindfsProcesses().clear();
}

void fillFileSystem(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder + QStringLiteral("/filler"));
    // O_APPEND with no truncation means a second call keeps filling after the first.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << std::strerror(errno);
    const QByteArray block(4096, 'x');
    int error = 0;
    for (;;) {
        const ssize_t written = ::write(fd, block.constData(), static_cast<size_t>(block.size()));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write of 0 bytes is taken as a full disk too.
            error = written < 0 ? errno : ENOSPC;
            break;
        }
    }
    // The last blocks of a page may still take single bytes.
    while (::write(fd, "x", 1) == 1) {
    }
    ::close(fd);
    // Any error other than a full disk, such as EIO, fails the test.
    EXPECT_EQ(error, ENOSPC) << std::strerror(error);
}

ScopedAtomicWriteFailure::ScopedAtomicWriteFailure(forgekit::AtomicWriteStep step, int errorNumber,
                                                   std::function<bool(const forgekit::FilePath&)> applies) {
    // `m_failures` is a shared counter; the hook holds its own copy, so the count the test reads
    // rises with each injected failure.
    auto failures = m_failures;
    forgekit::setAtomicWriteFailureForTesting(
        [step, errorNumber, applies = std::move(applies), failures](forgekit::AtomicWriteStep current,
                                                                    const forgekit::FilePath& path) {
            // Returning 0 means no failure at this step; only `step`, on paths that `applies`
            // accepts (any path when it is empty), gets `errorNumber`.
            if (current != step || (applies && !applies(path)))
                return 0;
            ++*failures;
            return errorNumber;
        });
}

ScopedAtomicWriteFailure::~ScopedAtomicWriteFailure() {
    forgekit::setAtomicWriteFailureForTesting(nullptr);
}

ScopedRenameNoReplaceFailure::ScopedRenameNoReplaceFailure(int errorNumber, int times,
                                                           int reserveErrorNumber) {
    auto failures = m_failures;
    forgekit::setRenameNoReplaceFailureForTesting(
        [errorNumber, times, reserveErrorNumber, failures](forgekit::RenameStep step, std::string_view,
                                                           std::string_view) {
            // The reserve step always answers `reserveErrorNumber`, whatever `times` says, and it
            // is not counted.
            if (step == forgekit::RenameStep::reserve)
                return reserveErrorNumber;
            if (step != forgekit::RenameStep::renameNoReplace)
                return 0;
            // A `times` below 0 fails every rename; otherwise only the first `times` fail.
            // Example: `times` 2 fails the first two renames and lets the third through. An
            // `errorNumber` of 0 never fails.
            if (errorNumber == 0 || (times >= 0 && *failures >= times))
                return 0;
            ++*failures;
            return errorNumber;
        });
}

ScopedRenameNoReplaceFailure::~ScopedRenameNoReplaceFailure() {
    forgekit::setRenameNoReplaceFailureForTesting(nullptr);
}

ScopedCaptureFolderFailure::ScopedCaptureFolderFailure(
    int errorNumber, std::function<bool(const forgekit::FilePath&)> applies) {
    auto failures = m_failures;
    forgekit::setCaptureFolderFailureForTesting(
        [errorNumber, applies = std::move(applies), failures](const forgekit::FilePath& place) {
            // Without `applies`, every place fails.
            if (applies && !applies(place))
                return 0;
            ++*failures;
            return errorNumber;
        });
}

ScopedCaptureFolderFailure::~ScopedCaptureFolderFailure() {
    forgekit::setCaptureFolderFailureForTesting(nullptr);
}

ScopedAccounts::ScopedAccounts(forgekit::AccountDatabase accounts) {
    // The database stays installed until the destructor clears it.
    forgekit::setAccountsForTesting(std::move(accounts));
}

ScopedAccounts::~ScopedAccounts() {
    forgekit::setAccountsForTesting(std::nullopt);
}

forgekit::AccountDatabase privateGroupOnly() {
    forgekit::AccountDatabase accounts;
    // Only the current user, whose primary group has no other member.
    accounts.users = {{::geteuid(), ::getegid(), "me"}};
    accounts.groups = {{::getegid(), "me", {}}};
    return accounts;
}

forgekit::AccountDatabase privateAndSharedGroups(const SecondUser& other) {
    forgekit::AccountDatabase accounts;
    accounts.users = {{::geteuid(), ::getegid(), "me"}, {other.uid, other.gid, "other"}};
    // The shared group holds both users, and its gid is the other user's own primary gid.
    accounts.groups = {{::getegid(), "me", {}}, {other.gid, "team", {"me", "other"}}};
    return accounts;
}

QByteArray elfWithLoader(const QByteArray& program, const QByteArray& loader) {
    Elf64_Ehdr header{};
    // Anything shorter than an ELF header or without the magic bytes gives an empty result.
    if (program.size() < static_cast<qsizetype>(sizeof header) || !program.startsWith(ELFMAG))
        return {};
    std::memcpy(&header, program.constData(), sizeof header);
    constexpr unsigned char nativeOrder =
        __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ ? ELFDATA2LSB : ELFDATA2MSB;
    // Only a 64-bit file in this machine's byte order with standard-sized program headers is
    // patched; anything else gives an empty result.
    if (header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_ident[EI_DATA] != nativeOrder ||
        header.e_phentsize != sizeof(Elf64_Phdr))
        return {};
    QByteArray patched = program;
    for (std::size_t index = 0; index < header.e_phnum; ++index) {
        const std::size_t at = header.e_phoff + index * sizeof(Elf64_Phdr);
        // A program header table that runs past the end of the file gives an empty result.
        if (at + sizeof(Elf64_Phdr) > static_cast<std::size_t>(patched.size()))
            return {};
        Elf64_Phdr entry{};
        std::memcpy(&entry, patched.constData() + at, sizeof entry);
        if (entry.p_type != PT_INTERP)
            continue;
        // The interpreter entry now points past the old end of the file, where the loader path and
        // its terminating zero are appended, so `p_filesz` counts that zero too; the old path
        // stays in place but unused.
        entry.p_offset = static_cast<Elf64_Off>(patched.size());
        entry.p_filesz = static_cast<Elf64_Xword>(loader.size() + 1);
        std::memcpy(patched.data() + at, &entry, sizeof entry);
        patched.append(loader);
        patched.append('\0');
        return patched;
    }
    // A file without an interpreter entry, such as a static program, gives an empty result.
    return {};
}

std::optional<std::string> grantWriteByAcl(const QString& path, uid_t user) {
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::stat(native.constData(), &info) != 0)
        return path.toStdString() + ": " + std::strerror(errno);
    // The kernel's form of an access ACL: a version, then (tag, permissions, id) entries in tag order.
    constexpr std::uint32_t undefinedId = 0xFFFFFFFFu;
    // The mode's owner, group and others bits (three bits each) become the permissions of the
    // owner, group and others entries, so the file's access is otherwise unchanged.
    const std::uint16_t owner = (info.st_mode >> 6) & 7;
    const std::uint16_t group = (info.st_mode >> 3) & 7;
    const std::uint16_t others = info.st_mode & 7;
    // Read and write, with no execute.
    const std::uint16_t readWrite = 6;
    const struct {
        std::uint16_t tag;
        std::uint16_t permissions;
        std::uint32_t id;
    } entries[] = {{0x01, owner, undefinedId},
                   {0x02, readWrite, static_cast<std::uint32_t>(user)},
                   {0x04, group, undefinedId},
                   {0x10, static_cast<std::uint16_t>(group | readWrite), undefinedId},
                   {0x20, others, undefinedId}};
    QByteArray acl;
    const auto append = [&acl](auto value) {
        // Every field is written little-endian, as the attribute's binary form requires, whatever
        // this machine's byte order.
        const auto little = qToLittleEndian(value);
        acl.append(reinterpret_cast<const char*>(&little), sizeof little);
    };
    append(std::uint32_t{2});
    for (const auto& entry : entries) {
        append(entry.tag);
        append(entry.permissions);
        append(entry.id);
    }
    // Setting the attribute replaces any access ACL the file had before.
    if (::setxattr(native.constData(), "system.posix_acl_access", acl.constData(),
                   static_cast<std::size_t>(acl.size()), 0) != 0)
        return "an access ACL on " + path.toStdString() + ": " + std::strerror(errno);
    return std::nullopt;
}

EnvironmentOverride::~EnvironmentOverride() {
    // Each variable goes back to its value before the first `set`: restored when it had one,
    // removed when it had none.
    for (const auto& [name, value] : m_saved)
        setVariable(name.c_str(), value);
}

void EnvironmentOverride::set(const char* name, const std::optional<QByteArray>& value) {
    // Only the first `set` of a name saves the value, so setting it twice still restores the
    // original.
    if (!m_saved.count(name))
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    setVariable(name, value);
}

FakeClock::FakeClock()
    : m_wall(QDateTime(QDate(2026, 1, 15), QTime(9, 0, 0))) {}

std::int64_t FakeClock::monotonicNanoseconds() const {
    // Each accessor and `advanceNanoseconds` take the mutex, so other threads never see the
    // monotonic and wall times out of step.
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

QDateTime FakeClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_wall.toDateTime();
}

forgekit::PreciseDate FakeClock::preciseNow() const {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void FakeClock::advanceNanoseconds(std::int64_t ns) {
    std::lock_guard lock(m_mutex);
    m_monotonic += ns;
    // Both times move by the same amount; they do not change on their own.
    m_wall = m_wall.addingNanoseconds(ns);
}

FakeScheduler::FakeScheduler(std::shared_ptr<FakeClock> clock)
    : m_clock(std::move(clock)) {}

FakeScheduler::~FakeScheduler() {
    // Items are taken out under the lock and cancelled outside it, so cancelling can call back
    // into the scheduler without deadlock.
    decltype(m_items) items;
    {
        std::lock_guard lock(m_mutex);
        items.swap(m_items);
    }
    for (const auto& [due, item] : items)
        item->cancel();
}

void FakeScheduler::schedule(std::int64_t delayNanoseconds, forgekit::WorkItemPtr item) {
    // A negative delay counts as 0: the item is due now.
    const auto due = m_clock->monotonicNanoseconds() + std::max<std::int64_t>(0, delayNanoseconds);
    std::lock_guard lock(m_mutex);
    // The key is (due, sequence), so items due at the same time run in the order they were
    // scheduled.
    m_items.emplace(std::make_pair(due, m_sequence++), std::move(item));
}

void FakeScheduler::runReady() {
    // Runs only what is due now, without moving the clock.
    advanceMs(0);
}

void FakeScheduler::advanceMs(std::int64_t ms) {
    const std::int64_t target = m_clock->monotonicNanoseconds() + ms * 1'000'000;
    for (;;) {
        forgekit::WorkItemPtr item;
        {
            std::lock_guard lock(m_mutex);
            // Items with due times up to the target run, including those scheduled by items that
            // ran earlier in this call.
            if (m_items.empty() || m_items.begin()->first.first > target)
                break;
            const auto due = m_items.begin()->first.first;
            item = m_items.begin()->second;
            m_items.erase(m_items.begin());
            const auto now = m_clock->monotonicNanoseconds();
            // The clock is moved to each item's due time before it runs, so it sees its own time.
            // Example: at 0 with items at 5 ms and 20 ms, `advanceMs(10)` runs the first with the
            // clock at 5 ms and ends at 10 ms, leaving the second.
            if (due > now)
                m_clock->advanceNanoseconds(due - now);
        }
        // Run after the lock is released, so the item may schedule more work.
        item->perform();
    }
    const auto now = m_clock->monotonicNanoseconds();
    // A clock that an item moved past the target stays where it is.
    if (target > now)
        m_clock->advanceNanoseconds(target - now);
}

void FakeScheduler::advanceSeconds(double seconds) {
    // Rounded to whole milliseconds: 1.5 s is 1500 ms, and 0.0004 s is 0, which only runs what is
    // due.
    advanceMs(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

std::size_t FakeScheduler::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

FakeTime::FakeTime()
    : m_clock(std::make_shared<FakeClock>())
    , m_scheduler(std::make_shared<FakeScheduler>(m_clock)) {
    forgekit::Clock::setCurrent(m_clock);
    // The scheduler shares the clock just installed, so the times it reads and the ones it
    // advances are the ones tests see.
    forgekit::MainScheduler::setCurrent(m_scheduler);
}

FakeTime::~FakeTime() {
    // Removed in the reverse order of installing: the scheduler first, then the clock it reads.
    forgekit::MainScheduler::setCurrent(nullptr);
    forgekit::Clock::setCurrent(nullptr);
}

} // namespace testsupport
