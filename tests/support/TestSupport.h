#pragma once

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/MainScheduler.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>

/// Strings in test failures: quoted, as text.
[[maybe_unused]] inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace testsupport {

/// One second in the clock's nanoseconds.
inline constexpr std::int64_t secondNs = 1'000'000'000;

/// Runs the Qt event loop until `condition` holds or `timeoutMs` pass. Returns whether the condition held.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000);
/// Runs the Qt event loop for `ms` milliseconds (for checking that something does NOT happen).
void pumpFor(int ms);

/// The log sink installed for every test; cleared before each test.
forgekit::MemoryLogSink& logSink();

/// The per-test folder that HOME, the XDG folders and TMPDIR point into.
QString testRoot();

/// Writes `bytes` to `path`, creating missing folders; a failure fails the test.
void writeFile(const QString& path, const QByteArray& bytes = {});
/// The bytes of `path`, empty when it cannot be read.
QByteArray readFile(const QString& path);

/// A new stream socket bound to `path`, however long the path is (under a long TMPDIR it is longer than a
/// socket address holds), as a program that listened there and died leaves it; -1 with errno when that
/// fails. The caller closes it.
int bindLocalSocket(const QString& path);
/// Connects the stream socket `fd` to the socket file at `path`, however long the path is: connect(2)'s
/// result, with errno.
int connectLocalSocket(int fd, const QString& path);

/// Shell code that waits until the shell is signalled and starts no process that could outlive it (a `sleep`
/// in a loop would run on for a moment after its shell is killed): it reads from a pipe of its own that
/// nobody writes to. Ignores SIGTERM under `trap '' TERM`.
inline constexpr char shellWaitUntilSignalled[] =
    "f=\"${TMPDIR:-/tmp}/wait.$$\"; rm -f \"$f\"; mkfifo -m 600 \"$f\" && exec 3<>\"$f\" && rm -f \"$f\" && "
    "read x <&3";

/// True in a build with UndefinedBehaviorSanitizer's check of objects' types. The check reads an object's
/// type through a pipe of its own: with no descriptor left it takes every object for a wrong one.
bool sanitizerChecksTypes();

/// The lowest descriptor number that is free: as a limit of open files, it leaves no descriptor free below
/// it, however the open ones lie (a process may inherit some with gaps between them).
int lowestFreeDescriptor();

/// True when tests run in CI, where a missing display or bus is a failure, never a skip.
bool isCI();

/// What is missing to reach an X server ("an X server (DISPLAY is not set)"), or nothing.
std::optional<std::string> missingDisplay();
/// What is missing to reach a session bus, or nothing.
std::optional<std::string> missingSessionBus();

/// Skips the test when `missing` (one of the above) names something the machine lacks; in CI, where
/// everything a test needs must be there, fails it instead. For a test body or SetUp.
#define DAWNBOX_REQUIRE(missing)                                                                             \
    do {                                                                                                     \
        if (const std::optional<std::string> dawnboxMissing = (missing)) {                                   \
            if (::testsupport::isCI())                                                                       \
                FAIL() << "CI must provide " << *dawnboxMissing;                                             \
            GTEST_SKIP() << "needs " << *dawnboxMissing;                                                     \
        }                                                                                                    \
    } while (false)

/// What this machine lacks to give a test a file system of its own (an unprivileged user and mount
/// namespace, in which the test may mount a tmpfs), or nothing.
std::optional<std::string> missingMountNamespace();
/// True in the run of a test that `DAWNBOX_IN_MOUNT_NAMESPACE` started.
bool inMountNamespace();
/// True in a user namespace where the machine's root has no id (an unprivileged test's namespace): root's
/// files (/, /usr, /tmp) show as the kernel's overflow id there, as those of any other user without one.
bool rootHasNoId();
/// In a user namespace where the machine's root has no id (an unprivileged test's namespace), makes the
/// kernel's overflow id, as which root's files (/, /usr, /tmp) show there, count as root's for the checks of
/// who may change a file (`forgekit::setRootStandInForTesting`). Elsewhere does nothing.
void standInForUnmappedRoot();

/// How the run of a test in a mount namespace of its own ended.
struct NamespaceRun {
    bool passed = false;
    bool skipped = false;
    std::string output;
};
/// Runs the current test again, alone, in a new user and mount namespace (`unshare`), and waits for it.
NamespaceRun rerunInMountNamespace();
/// Runs the current test again, alone, in a child process with `additions` to this process's environment,
/// and waits for it. A child that should run on other screens gets DAWNBOX_TEST_QPA_PLATFORM (the
/// QT_QPA_PLATFORM its test main sets, "offscreen:configfile=…" say) and QT_SCALE_FACTOR.
NamespaceRun rerunWithEnvironment(const QProcessEnvironment& additions);

/// A user other than the one running the tests, whom the test may become in a child process.
struct SecondUser {
    uid_t uid;
    gid_t gid;
};
/// The second user: "nobody" when the tests run as root, uid 1 inside the user namespace that
/// `DAWNBOX_WITH_SECOND_USER` starts; else nothing, with the reason.
std::optional<SecondUser> secondUser(std::string* reason = nullptr);
/// What this machine lacks to give an unprivileged test a second user (a user namespace with one of the
/// user's subordinate ids mapped, through newuidmap), or nothing.
std::optional<std::string> missingSecondUserNamespace();
/// Runs the current test again, alone, in a user namespace where the user is root and uid 1 is a second user.
NamespaceRun rerunWithSecondUser();

/// Mounts an empty tmpfs of `kilobytes` at `folder` (made when missing); only inside a mount namespace of
/// the test's own. Gives why it could not.
std::optional<std::string> mountTmpfs(const QString& folder, int kilobytes);
/// Shows the folder `source` again at `folder` (made when missing) through bindfs, a FUSE file system that,
/// as network file systems do, cannot rename without replacing (it refuses `renameat2` with
/// RENAME_NOREPLACE) but has hard links; only inside a mount namespace of the test's own. Gives why it could
/// not (the bindfs tool missing, no /dev/fuse, ...).
std::optional<std::string> mountBindfs(const QString& source, const QString& folder);
/// Unmounts what `mountTmpfs` and `mountBindfs` mounted, and ends bindfs (at the end of every test).
void unmountFileSystems();
/// Writes a file into `folder` until its file system has no room left (for a full disk).
void fillFileSystem(const QString& folder);

/// Runs the rest of the test body in a mount namespace of its own: outside one, the test runs itself again
/// in a new one and takes that run's result (skipped with the reason where the machine has none); inside
/// one, the body goes on. The body may then mount file systems (`mountTmpfs`) that nobody else sees and
/// that end with the run.
#define DAWNBOX_IN_MOUNT_NAMESPACE()                                                                         \
    do {                                                                                                     \
        if (!::testsupport::inMountNamespace()) {                                                            \
            if (const std::optional<std::string> dawnboxMissing = ::testsupport::missingMountNamespace())    \
                GTEST_SKIP() << "needs " << *dawnboxMissing;                                                 \
            const ::testsupport::NamespaceRun dawnboxRun = ::testsupport::rerunInMountNamespace();           \
            if (dawnboxRun.skipped)                                                                          \
                GTEST_SKIP() << "skipped in its mount namespace:\n" << dawnboxRun.output;                    \
            EXPECT_TRUE(dawnboxRun.passed) << dawnboxRun.output;                                             \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

/// Makes sure that the rest of the test body has a second user to act as (`secondUser()`): as root, the body
/// goes on; otherwise the test runs itself again in a user namespace with a second user and takes that
/// run's result (skipped with the reason where the machine has none).
#define DAWNBOX_WITH_SECOND_USER()                                                                           \
    do {                                                                                                     \
        if (!::testsupport::secondUser()) {                                                                  \
            if (const std::optional<std::string> dawnboxMissing =                                            \
                    ::testsupport::missingSecondUserNamespace())                                             \
                GTEST_SKIP() << "needs root or " << *dawnboxMissing;                                         \
            const ::testsupport::NamespaceRun dawnboxRun = ::testsupport::rerunWithSecondUser();             \
            if (dawnboxRun.skipped)                                                                          \
                GTEST_SKIP() << "skipped in its user namespace:\n" << dawnboxRun.output;                     \
            EXPECT_TRUE(dawnboxRun.passed) << dawnboxRun.output;                                             \
            return;                                                                                          \
        }                                                                                                    \
    } while (false)

/// Makes every atomic file write fail at `step` with `errorNumber` while it lives (a full disk, say), for
/// writes of paths that `applies` accepts (every path without it). Counts the failures it caused.
class ScopedAtomicWriteFailure {
public:
    ScopedAtomicWriteFailure(forgekit::AtomicWriteStep step, int errorNumber,
                             std::function<bool(const forgekit::FilePath&)> applies = {});
    ~ScopedAtomicWriteFailure();
    ScopedAtomicWriteFailure(const ScopedAtomicWriteFailure&) = delete;
    ScopedAtomicWriteFailure& operator=(const ScopedAtomicWriteFailure&) = delete;

    int failures() const { return *m_failures; }

private:
    std::shared_ptr<std::atomic<int>> m_failures = std::make_shared<std::atomic<int>>(0);
};

/// Makes every rename without replacing (`forgekit::renameNoReplace`'s `renameat2` with RENAME_NOREPLACE)
/// fail with `errorNumber` while it lives, the first `times` of them only when given: EINVAL or ENOSYS as on
/// a file system that cannot rename that way (its fallback then runs for real), EEXIST as for a taken name,
/// EXDEV as across file systems. With `reserveErrorNumber` the fallback's first step (taking the target name)
/// fails too. Counts the renames it failed.
class ScopedRenameNoReplaceFailure {
public:
    explicit ScopedRenameNoReplaceFailure(int errorNumber, int times = -1, int reserveErrorNumber = 0);
    ~ScopedRenameNoReplaceFailure();
    ScopedRenameNoReplaceFailure(const ScopedRenameNoReplaceFailure&) = delete;
    ScopedRenameNoReplaceFailure& operator=(const ScopedRenameNoReplaceFailure&) = delete;

    int failures() const { return *m_failures; }

private:
    std::shared_ptr<std::atomic<int>> m_failures = std::make_shared<std::atomic<int>>(0);
};

/// Refuses, while it lives, every place of capture folders (see `forgekit::captureFolderPlaces`) that
/// `applies` accepts (every place without it) with `errorNumber`, as a kernel would. Counts the refusals.
class ScopedCaptureFolderFailure {
public:
    explicit ScopedCaptureFolderFailure(int errorNumber,
                                        std::function<bool(const forgekit::FilePath&)> applies = {});
    ~ScopedCaptureFolderFailure();
    ScopedCaptureFolderFailure(const ScopedCaptureFolderFailure&) = delete;
    ScopedCaptureFolderFailure& operator=(const ScopedCaptureFolderFailure&) = delete;

    int failures() const { return *m_failures; }

private:
    std::shared_ptr<std::atomic<int>> m_failures = std::make_shared<std::atomic<int>>(0);
};

/// Sets or unsets environment variables for the life of the object, then puts the earlier values back.
class EnvironmentOverride {
public:
    EnvironmentOverride() = default;
    EnvironmentOverride(const char* name, const std::optional<QByteArray>& value) { set(name, value); }
    ~EnvironmentOverride();
    EnvironmentOverride(const EnvironmentOverride&) = delete;
    EnvironmentOverride& operator=(const EnvironmentOverride&) = delete;

    /// Sets `name` to `value`, or unsets it for none.
    void set(const char* name, const std::optional<QByteArray>& value);

private:
    std::map<std::string, std::optional<QByteArray>> m_saved;
};

/// Replaces, while it lives, the accounts that the checks of who may change a file read
/// (`forgekit::setAccountsForTesting`), so that no test depends on the machine's groups.
class ScopedAccounts {
public:
    explicit ScopedAccounts(forgekit::AccountDatabase accounts);
    ~ScopedAccounts();
    ScopedAccounts(const ScopedAccounts&) = delete;
    ScopedAccounts& operator=(const ScopedAccounts&) = delete;
};

/// Accounts in which this user is "me", whose effective group (`getegid`), that of the files the test makes,
/// is their own private group "me" with no other member: as where each user has a group of their own.
forgekit::AccountDatabase privateGroupOnly();
/// Accounts in which this user is "me", whose effective group (`getegid`) is their own private group "me"
/// with no other member, and `other` (the second user) is "other", whose primary group (`other.gid`,
/// named "team") lists "me" as well: a group the two share.
forgekit::AccountDatabase privateAndSharedGroups(const SecondUser& other);

/// Grants `user` read and write to `path` through an access ACL, as `setfacl -m u:<user>:rw` does: the
/// ACL's mask, which the group bits of the mode show, grows to match. Gives why it could not (a file system
/// without ACLs).
std::optional<std::string> grantWriteByAcl(const QString& path, uid_t user);

/// The ELF program `program` (64-bit, of this machine's byte order) with `loader` as the loader its PT_INTERP
/// header names: the name appended, the header pointed at it, so that any name fits. Empty when `program` is
/// no such program with a PT_INTERP header.
QByteArray elfWithLoader(const QByteArray& program, const QByteArray& loader);

/// Sets the process's file mode creation mask for the life of the object.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask)
        : m_saved(::umask(mask)) {}
    ~ScopedUmask() { ::umask(m_saved); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t m_saved;
};

/// A clock whose time moves only when told.
class FakeClock : public forgekit::Clock {
public:
    FakeClock();
    std::int64_t monotonicNanoseconds() const override;
    QDateTime now() const override;
    forgekit::PreciseDate preciseNow() const override;
    void advanceNanoseconds(std::int64_t ns);

private:
    mutable std::mutex m_mutex;
    std::int64_t m_monotonic = 1'000'000'000'000;
    forgekit::PreciseDate m_wall;
};

/// A main-thread scheduler that runs delayed work only when its clock is advanced.
/// Work with delay 0 runs on the next `advance` or `runReady` call. Like the real one, it cancels the work it
/// never ran when it goes.
class FakeScheduler : public forgekit::MainScheduler {
public:
    explicit FakeScheduler(std::shared_ptr<FakeClock> clock);
    ~FakeScheduler() override;
    void schedule(std::int64_t delayNanoseconds, forgekit::WorkItemPtr item) override;

    /// Moves the clock forward by `ms`, running every item that falls due, in deadline order, at its time.
    void advanceMs(std::int64_t ms);
    void advanceSeconds(double seconds);
    /// Runs items already due without moving the clock.
    void runReady();
    std::size_t pendingCount() const;

private:
    std::shared_ptr<FakeClock> m_clock;
    mutable std::mutex m_mutex;
    std::multimap<std::pair<std::int64_t, std::uint64_t>, forgekit::WorkItemPtr> m_items;
    std::uint64_t m_sequence = 0;
};

/// Installs a fake clock and scheduler for the life of the object.
class FakeTime {
public:
    FakeTime();
    ~FakeTime();
    FakeClock& clock() { return *m_clock; }
    FakeScheduler& scheduler() { return *m_scheduler; }
    void advanceMs(std::int64_t ms) { m_scheduler->advanceMs(ms); }
    void advanceSeconds(double seconds) { m_scheduler->advanceSeconds(seconds); }

private:
    std::shared_ptr<FakeClock> m_clock;
    std::shared_ptr<FakeScheduler> m_scheduler;
};

} // namespace testsupport
