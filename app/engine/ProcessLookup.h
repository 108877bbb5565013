#pragma once

#include "Forgekit/Util/FilePath.h"
#include "app/engine/ProcessTracking.h"
#include "app/engine/Shortcut.h"
#include "app/engine/StartupItemType.h"
#include "platform/ProcessTable.h"
#include "platform/Workspace.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

// Finding an item's own running instance. Only the user's own processes count, and of those only one whose
// argument list names the item's path (as launched, or with its symbolic links resolved) exactly, byte for
// byte: as the script that an interpreter runs (one of the engine's runners, the program of the script's
// "#!" line, or a shell listed in /etc/shells), directly or through a launcher (`env` with its options and
// variables, or a shell running a launcher script of its own, as a version manager's shim does) that names
// the interpreter right before it, or, for a binary, as the program itself when the program the
// kernel runs is the item's very file (device and inode; a program that cannot be read is no match). A
// script never counts by its own path as the program: the kernel and the runners put the interpreter there,
// so only a process that chose that name for itself (`exec -a`) shows it. A process that Dawnbox started is
// also known by the capture folder its output variables name, but only when it is the very process recorded
// in that folder (pid and start) when it was started: the children of a script inherit the variables, and a
// process whose folder records another process is never an instance, whatever its arguments (a subshell
// that a script left in the background shows the script's own arguments). A
// `tail`, `less` or editor that names the path is never an instance, and neither is a file whose name merely
// begins like the item's.

namespace dawnbox {

/// A program that runs scripts, and the arguments it puts before the script's path.
struct Interpreter {
    /// Its path; empty when only its name is known.
    std::string path;
    /// Its file name (for "#!/usr/bin/env prog", prog): a process that names it by name alone counts.
    std::string name;
    /// The arguments between the interpreter and the script's path (a "#!" line's option).
    std::vector<std::string> options;

    bool operator==(const Interpreter&) const = default;
};

/// Everything that tells an item's own process from every other process. Made from the item's file (a
/// script's "#!" line is read), so best on a background thread.
struct InstanceKey {
    StartupItemType type = StartupItemType::other;
    /// The item's path as it is launched, and with its symbolic links resolved when that differs.
    std::vector<std::string> paths;
    /// For a binary: its file (symbolic links followed), which the kernel runs for an instance.
    std::optional<forgekit::FileIdentity> executableFile;
    /// For a script: the programs of its own "#!" line that are neither runners nor `shells`. The engine's
    /// runners (`runnerInterpreters`) and the shells run any script, and count for every key of a script
    /// without being listed in each.
    std::vector<Interpreter> interpreters;
    /// For a script: the shells of /etc/shells, which run it and may run a launcher script that runs the
    /// interpreter. One list that every key of a script shares; null for any other key.
    std::shared_ptr<const std::vector<Interpreter>> shells;
    /// The names of the capture folders that launches of the item get.
    std::vector<std::string> captureFolderNames;
    /// For a shortcut: the shortcuts tool and the arguments that run the shortcut.
    std::string toolPath;
    std::vector<std::string> toolArguments;
    /// For an application: the bundle identifier of its desktop entry.
    std::optional<QString> bundleIdentifier;
};

/// The key of the item file at `path` of `type` (`shortcut`: a shortcut item's shortcut). `resolved`, when
/// given, is `path` with its symbolic links resolved, as a scan that knows it tells (else the file system
/// is asked). Any thread.
InstanceKey instanceKey(const forgekit::FilePath& path, StartupItemType type,
                        const std::optional<Shortcut>& shortcut,
                        const std::optional<forgekit::FilePath>& resolved = std::nullopt);
/// The key's `captureFolderNames` alone, made from the path without reading any file.
std::vector<std::string> captureFolderNames(const forgekit::FilePath& path, StartupItemType type,
                                            const std::optional<Shortcut>& shortcut);

/// The shells that /etc/shells lists (read once; lines that are no absolute path are passed over).
std::shared_ptr<const std::vector<Interpreter>> loginShells();
/// Until replaced, `loginShells` reads `path` instead of /etc/shells. For tests.
void setShellsFileForTesting(const forgekit::FilePath& path);
/// The engine's runners as interpreters of scripts, the same for every script.
const std::vector<Interpreter>& runnerInterpreters();

/// The interpreters that a "#!" line at the start of `head` names, as the kernel reads it: the program and
/// its one optional argument (the rest of the line); for "/usr/bin/env prog" also prog itself (found in
/// PATH), and for "/usr/bin/env -S prog args" prog with its arguments. Empty without a "#!" line.
std::vector<Interpreter> shebangInterpreters(const QByteArray& head);

/// A script's path as an interpreter's one argument. Item paths are absolute; should one ever be relative
/// and begin with "-", "./" in front keeps the interpreter from reading it as an option.
std::string scriptArgument(const forgekit::FilePath& path);

/// A running instance found for an item, with what adopting it takes.
struct ProcessFinding {
    pid_t pid = 0;
    /// The process, held since it was found (confirmed against the start the snapshot read).
    platform::ProcessHandlePtr process;
    ProcessOutputFiles outputFiles;
    std::optional<QDateTime> started;
};

/// One process as the lookups use it: what a reading read of it, and what its output variables say.
struct ReadProcess {
    platform::ProcessInfo info;
    /// The name of the capture folder whose record names this very process as the one started there; empty
    /// for any other process.
    std::string launchedIn;
    /// The record of the capture folder its output variables name names another process: it is a child or a
    /// fork of the one started there, never the item.
    bool notTheLaunched = false;
};
using ReadProcessPtr = std::shared_ptr<const ReadProcess>;

/// What the readings of the process table for one manager's scans keep of the processes they read, so that
/// a later reading reads only the processes that are new since (or that it cannot tell from those it read):
/// of each process its first arguments (those a lookup looks at), its output variables and what they say, its
/// start and what tells it from a later process of the same pid. A process read within a few seconds of its
/// start may still be replacing its program: it is read again by the next reading. Any thread; one reading at
/// a time takes what is kept (another reading meanwhile reads every process).
class ProcessMemory {
public:
    struct Kept {
        ReadProcessPtr process;
        /// The reading that takes it has seen it listed.
        bool listed = false;
    };
    using Processes = std::unordered_map<pid_t, Kept>;
    /// What is kept, taken out (empty while another reading has it).
    Processes take();
    /// Keeps `processes` for the next reading.
    void keep(Processes processes);
    /// Forgets the processes `pids` (they are tracked now, and readings pass over them).
    void forget(const std::vector<pid_t>& pids);

private:
    std::mutex m_mutex;
    Processes m_processes;
};

/// The process table and the running applications, each read once (on first need) and then matched in
/// memory, for any number of items. Used by one thread at a time.
class ProcessLookup {
public:
    explicit ProcessLookup(std::shared_ptr<platform::ProcessTable> table = platform::ProcessTable::shared(),
                           std::shared_ptr<platform::Workspace> workspace = platform::Workspace::shared());

    /// Where the reading of the process table finds what earlier readings read, and leaves what it read.
    void setMemory(std::shared_ptr<ProcessMemory> memory) { m_memory = std::move(memory); }
    /// Processes that are no instance of any item looked up: the runs of items that are tracked already.
    /// They are not read (unless the table has been read already), and never found.
    void setIgnoredProcesses(std::unordered_set<pid_t> pids) { m_ignored = std::move(pids); }

    /// Every key that this lookup will be asked about, told before the first question: a capture folder
    /// name that several of them share identifies none of them.
    void setKeys(const std::vector<InstanceKey>& keys);
    /// The same with each key's `captureFolderNames` alone, which is all that `setKeys` takes of them.
    void setCaptureFolderNames(const std::vector<std::vector<std::string>>& namesOfKeys);

    /// The newest process (by start) that is an instance of the item of `key`, held; none when none runs, or
    /// when it ended (or its pid went to another process) since the process table was read.
    std::optional<ProcessFinding> newestInstance(const InstanceKey& key);
    /// Whether a process runs that was started in a capture folder of one of `names`: a process that only
    /// these names tell (see `setCaptureFolderNames`, whose keys need not be known yet).
    bool anyLaunchedIn(const std::vector<std::string>& names);
    /// The oldest running application of `bundleIdentifier`; null when none runs.
    platform::RunningApplicationPtr runningApplication(const QString& bundleIdentifier);

    /// Reads the process table now, unless it has been read already; `newestInstance` does so on its first
    /// call otherwise.
    void readProcesses();
    /// Lets go of what has been read (the process table, the running applications) and of the keys told;
    /// a later question reads afresh.
    void clear();

private:
    /// Calls `found` with each process (by index) and position among its first arguments where `argument`
    /// stands.
    void forEachArgument(const QByteArray& argument,
                         const std::function<void(std::size_t index, std::size_t position)>& found);
    bool namesInterpreter(const QByteArray& program, const Interpreter& interpreter) const;
    bool isInstance(const platform::ProcessInfo& process, std::size_t position, const InstanceKey& key) const;
    /// Whether the arguments before `interpreterAt` are a launcher that runs the program there.
    bool isLauncher(const std::vector<QByteArray>& arguments, std::size_t interpreterAt,
                    const InstanceKey& key) const;

    std::shared_ptr<platform::ProcessTable> m_table;
    std::shared_ptr<platform::Workspace> m_workspace;
    std::shared_ptr<ProcessMemory> m_memory;
    std::unordered_set<pid_t> m_ignored;
    /// The processes found as instances, which their items track from now on.
    std::vector<pid_t> m_found;
    std::unordered_set<std::string> m_ambiguousFolderNames;

    bool m_processesLoaded = false;
    std::vector<ReadProcessPtr> m_processes;
    /// The questions asked of this reading. The first few look through the processes; the later ones (a scan
    /// of many new entries) through an index of their arguments, made once.
    std::size_t m_questions = 0;
    bool m_indexed = false;
    /// Each argument (of the first few) to the processes and positions where it stands.
    QHash<QByteArray, std::vector<std::pair<std::size_t, std::size_t>>> m_byArgument;
    /// Each capture folder name to the processes recorded in the folders of that name as started with them.
    std::unordered_map<std::string, std::vector<std::size_t>> m_byCaptureFolder;

    bool m_applicationsLoaded = false;
    platform::RunningApplicationList m_applications;
};

/// A `ProcessLookup` whose process table may be read ahead of the questions, on another thread, before the
/// items to look for are known: the reading then overlaps with whatever comes before them. Whichever comes
/// last, the end of the reading or the wish to use it, goes on to use it; nothing waits for the other.
class ProcessTableReading {
public:
    /// A reading that takes place when the lookup first needs the table, on the thread that asks, with what
    /// `memory` (when given) kept of earlier readings.
    explicit ProcessTableReading(
        std::shared_ptr<ProcessMemory> memory = nullptr,
        std::shared_ptr<platform::ProcessTable> table = platform::ProcessTable::shared(),
        std::shared_ptr<platform::Workspace> workspace = platform::Workspace::shared());
    /// Begins reading the table now, on a background thread.
    static std::shared_ptr<ProcessTableReading>
    beginInBackground(std::shared_ptr<ProcessMemory> memory = nullptr);

    /// When the reading was made (monotonic nanoseconds of `Clock`).
    std::int64_t madeAt() const { return m_madeAt; }
    /// Runs `then` once the table has been read: at once, on this thread, when it has been or is read on
    /// demand; else on the reading's thread as soon as it ends. From then on `lookup()` is `then`'s to use.
    void whenRead(std::function<void()> then);
    /// Waits at most `seconds` for the reading begun in the background to end. True when it has (or reads
    /// on demand): `lookup()` is then the caller's to use until it hands it on (`whenRead`).
    bool waitUntilRead(double seconds);
    ProcessLookup& lookup() { return m_lookup; }

private:
    void read();

    ProcessLookup m_lookup;
    std::int64_t m_madeAt = 0;
    std::mutex m_mutex;
    std::condition_variable m_read;
    bool m_pending = false;
    std::function<void()> m_then;
};

} // namespace dawnbox
