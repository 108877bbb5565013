#pragma once

#include "Forgekit/Extensions/CheckedFolders.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace forgekit {

/// The result of `runProcess`.
struct ProcessStatus {
    /// The whole "stdout" file, read after the command ended; none when the command was not waited for, could
    /// not be launched, or the file could not be read.
    std::optional<QByteArray> output;
    /// The same for the "stderr" file.
    std::optional<QByteArray> error;
    bool success = false;
    /// The launched process; none when it could not be launched.
    ProcessPtr process;

    /// `output` as UTF-8 without white space and line breaks at both ends; none when absent or not UTF-8.
    std::optional<QString> outputString() const;
    /// The same for `error`.
    std::optional<QString> errorString() const;
};

/// The longest file name the file systems of this platform take, in bytes.
inline constexpr std::size_t maxFileNameBytes = 255;

/// The name of the folder that holds a command's output files: the launch path and the arguments joined by
/// blanks, both made safe, the arguments in parentheses ("<safe launch path>(<safe arguments>)"). A name
/// longer than `maxFileNameBytes` keeps a readable start and ends in "~" and a hash of the exact command
/// (launch path and argument bytes), so that two commands never share a shortened name.
std::string captureFolderName(const FilePath& launchPath, const std::vector<std::string>& arguments);

/// The child that a capture folder was made for: its pid and its start (see `processStartTicks`). Its
/// children inherit the output variables, but only this process is the one that was started with them.
struct LaunchRecord {
    pid_t pid = 0;
    quint64 startTicks = 0;

    bool operator==(const LaunchRecord&) const = default;
};

/// The file of a capture folder that holds its `LaunchRecord`, beside "stdout" and "stderr".
inline constexpr const char* launchRecordFileName = "process";

/// The record of the child started with the capture folder `folder` (the folder that holds its "stdout" and
/// "stderr"); none when there is none or it is no record. Reads only a small regular file, never blocks.
std::optional<LaunchRecord> readLaunchRecord(const FilePath& folder);

/// What a launch with captured output met on its way, beyond the process it gives.
struct CaptureReport {
    /// The places that could not hold the output, in the order tried, each with why ("Cannot create a
    /// capture folder in /tmp: Read-only file system"). A child started after a refusal writes into a later
    /// place.
    QStringList refusals;
    /// No place could hold the output, so the child was not started.
    bool noPlace = false;
    /// Why no child was started; empty when one was.
    QString failure;
};

/// Free bytes below which a file system counts as full: output written there would be lost.
inline constexpr std::uint64_t minimumCaptureRoomBytes = 64 * 1024;

/// Where capture folders are made, in the order tried: the user's temporary folder ($TMPDIR, else /tmp),
/// then "output" in the program's folder of the user's cache ($XDG_CACHE_HOME, else ~/.cache), made private
/// when missing. Never the runtime folder ($XDG_RUNTIME_DIR), which is small and which the session's other
/// services need. A place serves only while nobody but the user and root can change it, what is in it, or
/// anything on the way to it (`checkAlongPath`): the user's own folder, say, or root's with the sticky bit
/// where others may write to it (as /tmp).
std::vector<FilePath> captureFolderPlaces();

/// What the launches of one batch (the items of one launch at login) share: each place for capture folders
/// is opened and checked once (`captureFolderPlaces`), and its capture folders are made through the
/// descriptor held; `folders` shares the walks of the folders that hold what the batch starts; the signals
/// this program ignores are read once. A place that passed can change only by the user's or root's hand, and
/// what this program ignores is set as it starts. Any thread.
class LaunchBatch {
public:
    LaunchBatch();
    ~LaunchBatch();
    LaunchBatch(const LaunchBatch&) = delete;
    LaunchBatch& operator=(const LaunchBatch&) = delete;

    /// For the checks of what the batch starts.
    CheckedFolders& folders() { return m_folders; }
    /// The signals this program ignores (`Process::ignoredSignals`), read at the batch's first start.
    std::uint64_t ignoredSignals();

    struct Places;
    Places* places() const { return m_places.get(); }

private:
    std::unique_ptr<Places> m_places;
    CheckedFolders m_folders;
    std::once_flag m_signalsRead;
    std::uint64_t m_ignoredSignals = 0;
};

/// Starts `launchPath` (used as given, never searched for in PATH) with its standard output and standard
/// error going to the files "stdout" and "stderr" of a new private folder (0700) made in the first of
/// `captureFolderPlaces` that can hold it: <place>/<new folder>/<captureFolderName>/{stdout,stderr}. A
/// place is passed over when it is not safe (see `captureFolderPlaces`) or when the folder or the files
/// cannot be made there. A place whose file system is full (less than `minimumCaptureRoomBytes` free, or
/// no room or quota left for the folder or the files) ends the search: no place holds the output then,
/// since output that never ends would fill each place in turn. The
/// folders and files are new, made and opened here through the descriptors of the folders above them
/// (never through a link), and the child gets the files open. The child gets `environment` (this program's
/// own when none) with
/// `__dawnbox_stdout` and `__dawnbox_stderr` set to the two files' full paths. Once the child runs, its
/// `LaunchRecord` is written beside the two files (readable by the user alone). Gives none, and logs
/// nothing, when no place can hold the output or the child cannot be started; the folder is then removed
/// again. `report` (when given) says which places were passed over and why no child was started. The
/// folder of a started child stays.
ProcessPtr launchCapturingOutput(const FilePath& launchPath, const QStringList& arguments,
                                 const std::optional<ProcessEnvironment>& environment = std::nullopt,
                                 CaptureReport* report = nullptr);
/// Asked right before a child is started, when all else is ready: none lets it start, else why it must not.
/// Runs on the launching thread.
using LastCheck = std::function<std::optional<QString>()>;

/// The same with the arguments as the bytes the child gets, the child leading a process group of its own
/// when `group` says so. With `lastCheck`, a child that it refuses is not started (its folder goes again),
/// and `report`'s `failure` is the refusal. With `batch`, the places are those the batch holds.
ProcessPtr launchCapturingOutputWithArgumentBytes(const FilePath& launchPath,
                                                  const std::vector<std::string>& arguments,
                                                  const std::optional<ProcessEnvironment>& environment,
                                                  CaptureReport* report = nullptr,
                                                  ProcessGroup group = ProcessGroup::inherited,
                                                  const LastCheck& lastCheck = {},
                                                  LaunchBatch* batch = nullptr);

/// A launch with captured output under way (`startCapturingOutputWithArgumentBytes`): its child may not have
/// run its program yet.
class CapturingStart {
public:
    CapturingStart();
    /// Finishes the start when it was not.
    ~CapturingStart();
    CapturingStart(const CapturingStart&) = delete;
    CapturingStart& operator=(const CapturingStart&) = delete;

    /// True once `finish` would return at once. Never blocks.
    bool settled() const;
    /// Waits until the child runs its program or has failed to, and completes the launch: gives what
    /// `launchCapturingOutputWithArgumentBytes` would have given, its report filled in the same way.
    ProcessPtr finish();
    /// The capture folder made for the launch; empty when none was.
    const std::string& folder() const;

    struct State;
    std::unique_ptr<State> d;
};

/// `launchCapturingOutputWithArgumentBytes` in two steps: the folder, the check and the child's start here,
/// without waiting for the child to run its program (see `Process::startWithArgumentBytes`), and the rest
/// with the returned start's `finish`, before which `report` must not be read (it must live until then).
std::unique_ptr<CapturingStart>
startCapturingOutputWithArgumentBytes(const FilePath& launchPath, const std::vector<std::string>& arguments,
                                      const std::optional<ProcessEnvironment>& environment,
                                      CaptureReport* report = nullptr,
                                      ProcessGroup group = ProcessGroup::inherited,
                                      const LastCheck& lastCheck = {}, LaunchBatch* batch = nullptr);

/// Until replaced, making a capture folder in a place asks `failure` first; a non-zero answer refuses the
/// place with that C error number, as the kernel would. An empty function refuses nothing. For tests.
void setCaptureFolderFailureForTesting(std::function<int(const FilePath& place)> failure);

/// Runs a command through `launchCapturingOutput`. With `wait`, blocks until it ends or `timeLimit` seconds
/// pass (then it is asked to terminate and the run counts as failed), reads both files and removes the
/// capture folder; success means the command ended with status 0. Without `wait`, returns at once with
/// success true, no outputs and the running process, whose folder stays. The child leads a process group of
/// its own when `group` says so; `started` (when given) gets it as soon as it runs, before the wait, so that
/// another thread can end it meanwhile.
ProcessStatus runProcess(const FilePath& launchPath, const QStringList& arguments,
                         std::optional<double> timeLimit = std::nullopt,
                         const std::optional<ProcessEnvironment>& environment = std::nullopt,
                         bool wait = true, ProcessGroup group = ProcessGroup::inherited,
                         const std::function<void(const ProcessPtr&)>& started = {});

/// `runProcess` of `shellPath` with the arguments "-c" and `command`.
ProcessStatus shell(const FilePath& shellPath, const QString& command,
                    std::optional<double> timeLimit = std::nullopt,
                    const std::optional<ProcessEnvironment>& environment = std::nullopt, bool wait = true);

/// Starts a child whose standard output and standard error go to the null device. Its environment holds no
/// `__dawnbox_stdout` or `__dawnbox_stderr`, not even inherited ones: it has no output files.
ProcessPtr launchWithNullOutput(const FilePath& launchPath, const QStringList& arguments,
                                const std::optional<ProcessEnvironment>& environment = std::nullopt);
/// The same with the arguments as the bytes the child gets, the child leading a process group of its own
/// when `group` says so; else why it did not start. With `lastCheck`, a child that it refuses is not
/// started, and the refusal is why.
Fallible<ProcessPtr>
launchWithNullOutputWithArgumentBytes(const FilePath& launchPath, const std::vector<std::string>& arguments,
                                      const std::optional<ProcessEnvironment>& environment,
                                      ProcessGroup group = ProcessGroup::inherited,
                                      const LastCheck& lastCheck = {});

/// Starts a child that shares this program's standard output and standard error.
ProcessPtr launchProcess(const FilePath& launchPath, const QStringList& arguments,
                         const std::optional<ProcessEnvironment>& environment = std::nullopt);

} // namespace forgekit
