#pragma once

#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FileSystem.h"

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace dawnbox {

/// What a launch at login had done when the run that began it ended early, as its record tells. Times are
/// monotonic nanoseconds (`forgekit::Clock`), which a run that replaces the process shares.
struct LoginLaunchProgress {
    /// When the launch was asked for.
    std::int64_t begunAt = 0;
    /// The start delay it waited before its first item.
    std::int64_t startDelay = 0;
    /// When its first item was to start, once it had scheduled its items; item i of the series at
    /// `itemsFrom` + i × `gap`.
    std::optional<std::int64_t> itemsFrom;
    std::int64_t gap = 0;
    /// The paths (as bytes) of the items it started, or was about to start: none of them is started again.
    std::set<std::string> started;

    bool operator==(const LoginLaunchProgress&) const = default;
};

/// The durable record of one launch at login, kept while the launch runs so that a run of the program that
/// replaces this one after a crash (the same process, relaunched in place) finishes the launch instead of
/// losing it, and starts no item twice.
///
/// One small file, private to the user, in the runtime folder (else the state folder): a header written
/// atomically when the launch begins, naming this process (boot, pid and start), then one line appended per
/// item just before the item is started, so an item costs one write of one line however many there are. A
/// line cut short by a crash counts as not written, and so its item as not started; the file is removed
/// when the launch completes or is cancelled. A record whose appends fail is removed at once: a record
/// that misses a started item would have it started twice. Main thread.
class LoginLaunchRecord {
public:
    /// "<bundle identifier>.login-launch" in `$XDG_RUNTIME_DIR`; where that is not set, "login-launch" in
    /// the program's private folder of `$XDG_STATE_HOME` (else ~/.local/state).
    static forgekit::FilePath defaultPath();

    /// Begins the record of a launch by this process at `path`, replacing any earlier one. Null, with the
    /// reason logged, when it cannot be written.
    static std::shared_ptr<LoginLaunchRecord> begin(const forgekit::FilePath& path, std::int64_t begunAt,
                                                    std::int64_t startDelay);
    /// The progress of the unfinished launch that this process began before it was relaunched in place;
    /// none when the record at `path` is missing, unreadable, or another process's.
    static std::optional<LoginLaunchProgress> readOwn(const forgekit::FilePath& path);
    /// Goes on recording, at `path`, the launch that `progress` describes. Null, with the reason logged,
    /// when the record can no longer be written (it is removed then).
    static std::shared_ptr<LoginLaunchRecord> resume(const forgekit::FilePath& path,
                                                     const LoginLaunchProgress& progress);

    /// The text that names this process in a record: the boot, the pid and the start of the process, which a
    /// relaunch in place keeps and no other process shares.
    static QByteArray processIdentity();

    /// A launch that has not ended keeps its record: the run that replaces this one after a crash finishes
    /// it.
    ~LoginLaunchRecord() = default;
    LoginLaunchRecord(const LoginLaunchRecord&) = delete;
    LoginLaunchRecord& operator=(const LoginLaunchRecord&) = delete;

    const forgekit::FilePath& path() const { return m_path; }
    /// The launch has scheduled its items.
    bool hasSchedule() const { return m_hasSchedule; }
    /// The launch schedules its items: the first at `itemsFrom`, then one every `gap`.
    void noteSchedule(std::int64_t itemsFrom, std::int64_t gap);
    /// The item at `item` is about to be started.
    void noteStarting(const forgekit::FilePath& item);
    /// The launch has completed or was cancelled: the record is removed.
    void finish();
    /// The record is still kept (it has neither finished nor failed).
    bool isOpen() const { return m_fd.isValid(); }

private:
    LoginLaunchRecord(forgekit::FilePath path, forgekit::UniqueFd fd, bool hasSchedule);
    static std::shared_ptr<LoginLaunchRecord> openForAppending(const forgekit::FilePath& path,
                                                               bool hasSchedule);
    void append(const QByteArray& line);
    /// Closes and removes the file.
    void close();

    forgekit::FilePath m_path;
    forgekit::UniqueFd m_fd;
    bool m_hasSchedule = false;
};

} // namespace dawnbox
