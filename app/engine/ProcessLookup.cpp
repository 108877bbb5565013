#include "app/engine/ProcessLookup.h"

#include "Forgekit/Extensions/EnvCommandLine.h"
#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/ProgramTrust.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/ScriptRunner.h"
#include "app/engine/ShortcutsManager.h"
#include "platform/InstalledServices.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_set>

namespace dawnbox {

using forgekit::FilePath;

namespace {

// Arguments beyond these never name an instance's path (at most an interpreter and its options come first).
constexpr std::size_t indexedArguments = 8;
// The questions a reading answers by looking through the processes, before it makes an index of them.
constexpr std::size_t linearQuestionsMax = 16;
// A process read this soon after its start may still be replacing its program (a shell that runs one
// command replaces itself by it): it is read again by the next reading, not taken from memory.
constexpr qint64 memoryMinimumAgeMs = 2000;

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

QByteArray bytes(const std::string& text) {
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

// The list of shells, read from /etc/shells (or the file a test names) when first asked for.
std::mutex shellsMutex;
FilePath shellsFile("/etc/shells");
std::shared_ptr<const std::vector<Interpreter>> shellsRead;
constexpr qint64 shellsFileMaxBytes = 64 * 1024;

std::vector<Interpreter> readShells(const FilePath& file) {
    std::vector<Interpreter> shells;
    const auto text = forgekit::readRegularFile(file, shellsFileMaxBytes);
    if (!text)
        return shells;
    for (const QByteArray& line : text->split('\n')) {
        const std::string path = line.trimmed().toStdString();
        if (!path.starts_with('/'))
            continue;
        Interpreter shell{path, baseName(path), {}};
        if (std::find(shells.begin(), shells.end(), shell) == shells.end())
            shells.push_back(std::move(shell));
    }
    return shells;
}

// The name of the capture folder that an output file's path lies in.
std::string captureFolderOf(const QByteArray& outputFile) {
    const FilePath folder = FilePath(outputFile.toStdString()).parent();
    const auto last = folder.lastComponent();
    return last ? last->native() : std::string();
}

} // namespace

std::shared_ptr<const std::vector<Interpreter>> loginShells() {
    std::lock_guard lock(shellsMutex);
    if (!shellsRead)
        shellsRead = std::make_shared<const std::vector<Interpreter>>(readShells(shellsFile));
    return shellsRead;
}

void setShellsFileForTesting(const FilePath& path) {
    std::lock_guard lock(shellsMutex);
    shellsFile = path;
    shellsRead.reset();
}

const std::vector<Interpreter>& runnerInterpreters() {
    static const std::vector<Interpreter> runners = [] {
        std::vector<Interpreter> interpreters;
        for (const ScriptRunner runner : allScriptRunners()) {
            const std::string program = interpreterPath(runner).toStdString();
            interpreters.push_back({program, baseName(program), {}});
        }
        return interpreters;
    }();
    return runners;
}

std::string scriptArgument(const FilePath& path) {
    return path.native().starts_with('-') ? "./" + path.native() : path.native();
}

std::vector<Interpreter> shebangInterpreters(const QByteArray& head) {
    const auto shebang =
        forgekit::shebangOf(std::string_view(head.constData(), static_cast<std::size_t>(head.size())));
    if (!shebang || shebang->interpreter.empty())
        return {};
    const std::string& program = shebang->interpreter;
    std::vector<Interpreter> interpreters{{program, baseName(program), {}}};
    if (!shebang->argument)
        return interpreters;
    const std::string& option = *shebang->argument;
    interpreters.push_back({program, baseName(program), {option}});

    // env runs the program it names, which then runs the script with the same arguments after it: as env
    // reads the line, and finds its program (in this program's environment, which the line may change).
    if (baseName(program) == "env") {
        forgekit::StartContext context = forgekit::StartContext::current();
        const auto line = forgekit::readEnvCommandLine({option}, context.environment);
        if (line && !line->command.empty()) {
            const std::string& name = line->command.front();
            std::string found = name;
            if (name.find('/') == std::string::npos) {
                context.environment = forgekit::environmentAfter(*line, std::move(context.environment));
                const auto inPath = forgekit::findInSearchPath(name, context);
                found = inPath ? inPath->native() : std::string();
            }
            interpreters.push_back(
                {found, baseName(name),
                 std::vector<std::string>(line->command.begin() + 1, line->command.end())});
        }
    }
    return interpreters;
}

std::vector<std::string> captureFolderNames(const FilePath& path, StartupItemType type,
                                            const std::optional<Shortcut>& shortcut) {
    std::vector<std::string> names;
    switch (type) {
    case StartupItemType::script:
    case StartupItemType::binary:
        if (path.isEmpty())
            break;
        // Whichever way it was started: as itself, or through the runner of its extension.
        names.push_back(forgekit::captureFolderName(path, {}));
        if (const auto runner = scriptRunnerForExtension(itemExtension(path)))
            names.push_back(
                forgekit::captureFolderName(FilePath(interpreterPath(*runner)), {scriptArgument(path)}));
        break;
    case StartupItemType::shortcut:
        if (shortcut)
            names.push_back(forgekit::captureFolderName(ShortcutsManager::toolPath(),
                                                        ShortcutsManager::runArguments(*shortcut)));
        break;
    case StartupItemType::app:
    case StartupItemType::link:
    case StartupItemType::other:
        break;
    }
    return names;
}

InstanceKey instanceKey(const FilePath& path, StartupItemType type, const std::optional<Shortcut>& shortcut,
                        const std::optional<FilePath>& resolvedPath) {
    InstanceKey key;
    key.type = type;
    key.captureFolderNames = captureFolderNames(path, type, shortcut);
    switch (type) {
    case StartupItemType::app:
        if (const auto workspace = platform::installed<platform::Workspace>(
                "to read the bundle identifier of an item to look for"))
            key.bundleIdentifier =
                workspace->bundleIdentifier(resolvedPath ? *resolvedPath : resolvedItemTarget(path));
        break;
    case StartupItemType::script:
    case StartupItemType::binary: {
        if (path.isEmpty())
            break;
        const FilePath resolved = resolvedPath ? *resolvedPath : resolvedItemTarget(path);
        key.paths.push_back(path.native());
        if (resolved != path)
            key.paths.push_back(resolved.native());
        struct stat file {};
        if (type == StartupItemType::binary && ::stat(path.native().c_str(), &file) == 0)
            key.executableFile = forgekit::fileIdentity(file);
        if (type == StartupItemType::script) {
            std::vector<Interpreter> named;
            if (const auto head = readFilePrefix(path, static_cast<qint64>(forgekit::executableHeadBytes)))
                named = shebangInterpreters(*head);
            // A script started by hand through any shell (`bash loop.sh` for a "#!/bin/sh" script) runs it
            // as well. Every script's key shares the one list of shells, as it shares the runners: a key
            // is kept by its item, and a copy of them in each would cost a thousand items megabytes.
            key.shells = loginShells();
            const auto& runners = runnerInterpreters();
            const auto listed = [](const std::vector<Interpreter>& list, const Interpreter& interpreter) {
                return std::find(list.begin(), list.end(), interpreter) != list.end();
            };
            for (auto& interpreter : named) {
                if (!listed(runners, interpreter) && !listed(*key.shells, interpreter) &&
                    !listed(key.interpreters, interpreter))
                    key.interpreters.push_back(std::move(interpreter));
            }
            key.interpreters.shrink_to_fit();
        }
        break;
    }
    case StartupItemType::shortcut:
        if (shortcut) {
            key.toolPath = ShortcutsManager::toolPath().native();
            key.toolArguments = ShortcutsManager::runArguments(*shortcut);
        }
        break;
    case StartupItemType::link:
    case StartupItemType::other:
        break;
    }
    return key;
}

ProcessLookup::ProcessLookup(std::shared_ptr<platform::ProcessTable> table,
                             std::shared_ptr<platform::Workspace> workspace)
    : m_table(std::move(table))
    , m_workspace(std::move(workspace)) {}

void ProcessLookup::setKeys(const std::vector<InstanceKey>& keys) {
    std::vector<std::vector<std::string>> names;
    names.reserve(keys.size());
    for (const auto& key : keys)
        names.push_back(key.captureFolderNames);
    setCaptureFolderNames(names);
}

void ProcessLookup::setCaptureFolderNames(const std::vector<std::vector<std::string>>& namesOfKeys) {
    std::unordered_map<std::string_view, int> uses;
    uses.reserve(namesOfKeys.size() * 2);
    for (const auto& names : namesOfKeys) {
        // One item's own names count once, however many of them are equal (an item has one or two).
        for (auto name = names.begin(); name != names.end(); ++name) {
            if (std::find(names.begin(), name, *name) == name)
                ++uses[*name];
        }
    }
    m_ambiguousFolderNames.clear();
    for (const auto& [name, count] : uses) {
        if (count > 1)
            m_ambiguousFolderNames.emplace(name);
    }
}

ProcessMemory::Processes ProcessMemory::take() {
    std::lock_guard lock(m_mutex);
    return std::exchange(m_processes, {});
}

void ProcessMemory::keep(Processes processes) {
    std::lock_guard lock(m_mutex);
    m_processes = std::move(processes);
}

void ProcessMemory::forget(const std::vector<pid_t>& pids) {
    std::lock_guard lock(m_mutex);
    for (const pid_t pid : pids)
        m_processes.erase(pid);
}

void ProcessLookup::readProcesses() {
    if (m_processesLoaded)
        return;
    m_processesLoaded = true;
    if (!platform::isInstalled(m_table, "to look for the running instances of items"))
        return;
    // Executables are read only for the few processes that may be a binary item (see `isInstance`). Another
    // user's processes are never the user's items, whatever they name (nor is this program): on a desktop
    // most processes are the system's, and they are not read at all. Nor are those that earlier readings
    // read, as long as the table tells that they are the same, and the runs of items that are tracked.
    const pid_t self = ::getpid();
    const uid_t user = ::geteuid();
    ProcessMemory::Processes kept = m_memory ? m_memory->take() : ProcessMemory::Processes();
    for (auto& entry : kept)
        entry.second.listed = false;
    platform::KnownProcesses known;
    known.ignored = m_ignored;
    known.holds = [&kept](pid_t pid, std::uint64_t identity) {
        const auto found = kept.find(pid);
        if (found == kept.end() || found->second.process->info.identity != identity)
            return false;
        found->second.listed = true;
        return true;
    };
    auto processes = m_table->snapshotSkipping(
        {forgekit::Process::stdoutVariable, forgekit::Process::stderrVariable}, false, user, known);
    // Kept for the next reading: what was kept and is still listed, and what was read now of processes that
    // have run for a while (one that has just started may still be replacing its program).
    std::erase_if(kept, [](const auto& entry) { return !entry.second.listed; });
    m_processes.reserve(kept.size() + processes.size());
    for (const auto& entry : kept) {
        const auto& info = entry.second.process->info;
        if (info.pid != self && info.owner == user)
            m_processes.push_back(entry.second.process);
    }
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The record of each capture folder, read once however many new processes name the folder.
    std::unordered_map<std::string, std::optional<forgekit::LaunchRecord>> records;
    for (auto& info : processes) {
        if (info.pid == self || info.owner != user)
            continue;
        auto process = std::make_shared<ReadProcess>();
        const auto output =
            forgekit::variableValueIn(info.environment, QByteArrayView(forgekit::Process::stdoutVariable));
        if (output && !output->isEmpty() && info.startTicks) {
            // The variables alone say nothing: every child of the process started with them inherits them.
            const FilePath folder = FilePath(output->toStdString()).parent();
            auto record = records.find(folder.native());
            if (record == records.end())
                record = records.emplace(folder.native(), forgekit::readLaunchRecord(folder)).first;
            if (record->second == forgekit::LaunchRecord{info.pid, *info.startTicks})
                process->launchedIn = captureFolderOf(*output);
            // Else a fork of the process started there (a subshell shows the script's arguments) or its
            // child.
            else if (record->second)
                process->notTheLaunched = true;
        }
        const bool remember = info.identity != 0 && info.started &&
                              now - info.started->toMSecsSinceEpoch() >= memoryMinimumAgeMs;
        if (remember && info.arguments.size() > indexedArguments) {
            info.arguments.resize(indexedArguments);
            info.arguments.shrink_to_fit();
        }
        process->info = std::move(info);
        if (remember)
            kept.insert_or_assign(process->info.pid, ProcessMemory::Kept{process, true});
        m_processes.push_back(std::move(process));
    }
    if (m_memory)
        m_memory->keep(std::move(kept));
}

void ProcessLookup::forEachArgument(
    const QByteArray& argument, const std::function<void(std::size_t index, std::size_t position)>& found) {
    if (m_indexed) {
        if (const auto at = m_byArgument.constFind(argument); at != m_byArgument.constEnd()) {
            for (const auto& [index, position] : *at)
                found(index, position);
        }
        return;
    }
    for (std::size_t index = 0; index < m_processes.size(); ++index) {
        const auto& arguments = m_processes[index]->info.arguments;
        const std::size_t count = std::min(arguments.size(), indexedArguments);
        for (std::size_t position = 0; position < count; ++position) {
            if (arguments[position] == argument)
                found(index, position);
        }
    }
}

void ProcessLookup::clear() {
    // What was found is tracked from now on: readings pass over it, and need not keep it.
    if (m_memory && !m_found.empty())
        m_memory->forget(m_found);
    m_found = {};
    m_ambiguousFolderNames = {};
    m_processesLoaded = false;
    m_processes = {};
    m_questions = 0;
    m_indexed = false;
    m_byArgument = {};
    m_byCaptureFolder = {};
    m_applicationsLoaded = false;
    m_applications = {};
}

bool ProcessLookup::namesInterpreter(const QByteArray& program, const Interpreter& interpreter) const {
    const std::string text = program.toStdString();
    return (!interpreter.path.empty() && text == interpreter.path) ||
           (!interpreter.name.empty() && baseName(text) == interpreter.name);
}

bool ProcessLookup::isInstance(const platform::ProcessInfo& process, std::size_t position,
                               const InstanceKey& key) const {
    const auto& arguments = process.arguments;
    if (position == 0) {
        // The item is the program: only a binary, and only when the kernel runs its very file. Any program
        // can call itself by any name.
        if (key.type != StartupItemType::binary || !key.executableFile)
            return false;
        return m_table->executableFile(process.pid) == key.executableFile;
    }
    // The item is the script that an interpreter runs: the interpreter first (or after a launcher), its
    // options, then the path.
    const auto runs = [&](const Interpreter& interpreter) {
        if (interpreter.options.size() + 1 > position)
            return false;
        const std::size_t at = position - interpreter.options.size() - 1;
        if (!namesInterpreter(arguments[at], interpreter))
            return false;
        if (!std::equal(interpreter.options.begin(), interpreter.options.end(), arguments.begin() + at + 1,
                        [](const std::string& option, const QByteArray& argument) {
                            return bytes(option) == argument;
                        }))
            return false;
        return at == 0 || isLauncher(arguments, at, key);
    };
    if (key.type == StartupItemType::script &&
        std::any_of(runnerInterpreters().begin(), runnerInterpreters().end(), runs))
        return true;
    if (key.shells && std::any_of(key.shells->begin(), key.shells->end(), runs))
        return true;
    return std::any_of(key.interpreters.begin(), key.interpreters.end(), runs);
}

bool ProcessLookup::isLauncher(const std::vector<QByteArray>& arguments, std::size_t interpreterAt,
                               const InstanceKey& key) const {
    // env, with only its options and variables before the program it runs.
    if (baseName(arguments.front().toStdString()) == "env")
        return std::all_of(
            arguments.begin() + 1, arguments.begin() + interpreterAt,
            [](const QByteArray& argument) { return argument.startsWith('-') || argument.contains('='); });
    // A shell running a launcher script, which gets the interpreter and the path (pyenv's
    // "bash .../pyenv-exec python3 <path>").
    return interpreterAt == 2 && !arguments[1].startsWith('-') && key.shells &&
           std::any_of(key.shells->begin(), key.shells->end(),
                       [&](const Interpreter& shell) { return namesInterpreter(arguments.front(), shell); });
}

std::optional<ProcessFinding> ProcessLookup::newestInstance(const InstanceKey& key) {
    if (key.paths.empty() && key.toolArguments.empty())
        return std::nullopt;
    readProcesses();
    // A scan of many new entries asks many questions: an index of the arguments answers them at once.
    if (!m_indexed && ++m_questions > linearQuestionsMax) {
        for (std::size_t index = 0; index < m_processes.size(); ++index) {
            const auto& process = *m_processes[index];
            const std::size_t count = std::min(process.info.arguments.size(), indexedArguments);
            for (std::size_t position = 0; position < count; ++position)
                m_byArgument[process.info.arguments[position]].emplace_back(index, position);
            if (!process.launchedIn.empty())
                m_byCaptureFolder[process.launchedIn].push_back(index);
        }
        m_indexed = true;
    }

    std::vector<std::size_t> candidates;
    const auto consider = [&](std::size_t index) {
        // Whatever its arguments say, a process is not the item while the record of the launch it comes
        // from names another process as the one started; nor is the tracked run of another item.
        if (!m_processes[index]->notTheLaunched && !m_ignored.count(m_processes[index]->info.pid))
            candidates.push_back(index);
    };

    for (const std::string& path : key.paths) {
        forEachArgument(bytes(path), [&](std::size_t index, std::size_t position) {
            if (isInstance(m_processes[index]->info, position, key))
                consider(index);
        });
    }
    if (!key.toolArguments.empty()) {
        // The shortcuts tool running exactly this shortcut.
        const std::size_t position = key.toolArguments.size();
        const Interpreter tool{key.toolPath, baseName(key.toolPath), {}};
        forEachArgument(bytes(key.toolArguments.back()), [&](std::size_t index, std::size_t at) {
            const auto& arguments = m_processes[index]->info.arguments;
            if (at == position && namesInterpreter(arguments.front(), tool) &&
                std::equal(key.toolArguments.begin(), key.toolArguments.end() - 1, arguments.begin() + 1,
                           [](const std::string& expected, const QByteArray& argument) {
                               return bytes(expected) == argument;
                           }))
                consider(index);
        });
    }
    for (const std::string& name : key.captureFolderNames) {
        if (m_ambiguousFolderNames.count(name))
            continue;
        if (m_indexed) {
            if (const auto found = m_byCaptureFolder.find(name); found != m_byCaptureFolder.end()) {
                for (const std::size_t index : found->second)
                    consider(index);
            }
            continue;
        }
        for (std::size_t index = 0; index < m_processes.size(); ++index) {
            if (m_processes[index]->launchedIn == name)
                consider(index);
        }
    }
    // A shell forks before it runs each command, and until the fork runs the command it shows the same
    // arguments as the shell: a candidate whose parent is a candidate too is such a fork, never the instance.
    std::unordered_set<pid_t> candidatePids;
    for (const std::size_t index : candidates)
        candidatePids.insert(m_processes[index]->info.pid);
    std::optional<std::size_t> newest;
    const auto order = [this](std::size_t i) {
        const auto& info = m_processes[i]->info;
        return std::make_tuple(info.startTicks.value_or(0), info.pid);
    };
    for (const std::size_t index : candidates) {
        if (candidatePids.count(m_processes[index]->info.parent))
            continue;
        if (!newest || order(index) > order(*newest))
            newest = index;
    }
    if (!newest)
        return std::nullopt;
    const auto& process = m_processes[*newest]->info;
    if (!process.startTicks)
        return std::nullopt;
    // Held only while it is still the process the table showed: a pid that went to another process since
    // is no instance at all.
    auto held = m_table->hold(process.pid, *process.startTicks);
    if (!held)
        return std::nullopt;
    m_found.push_back(process.pid);
    return ProcessFinding{process.pid, std::move(held), outputFilesIn(process.environment), process.started};
}

bool ProcessLookup::anyLaunchedIn(const std::vector<std::string>& names) {
    readProcesses();
    return std::any_of(m_processes.begin(), m_processes.end(), [&names](const ReadProcessPtr& process) {
        return !process->launchedIn.empty() &&
               std::find(names.begin(), names.end(), process->launchedIn) != names.end();
    });
}

platform::RunningApplicationPtr ProcessLookup::runningApplication(const QString& bundleIdentifier) {
    if (!m_applicationsLoaded) {
        m_applicationsLoaded = true;
        if (platform::isInstalled(m_workspace, "to look for the running applications of items"))
            m_applications = m_workspace->runningApplications();
    }
    for (const auto& application : m_applications) {
        if (application->bundleIdentifier() == bundleIdentifier)
            return application;
    }
    return nullptr;
}

ProcessTableReading::ProcessTableReading(std::shared_ptr<ProcessMemory> memory,
                                         std::shared_ptr<platform::ProcessTable> table,
                                         std::shared_ptr<platform::Workspace> workspace)
    : m_lookup(std::move(table), std::move(workspace))
    , m_madeAt(forgekit::Clock::current().monotonicNanoseconds()) {
    m_lookup.setMemory(std::move(memory));
}

std::shared_ptr<ProcessTableReading>
ProcessTableReading::beginInBackground(std::shared_ptr<ProcessMemory> memory) {
    auto reading = std::make_shared<ProcessTableReading>(std::move(memory));
    reading->m_pending = true;
    forgekit::runInBackground([reading] { reading->read(); });
    return reading;
}

void ProcessTableReading::read() {
    m_lookup.readProcesses();
    std::function<void()> then;
    {
        std::lock_guard lock(m_mutex);
        m_pending = false;
        then = std::move(m_then);
    }
    m_read.notify_all();
    if (then)
        then();
}

bool ProcessTableReading::waitUntilRead(double seconds) {
    std::unique_lock lock(m_mutex);
    return m_read.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !m_pending; });
}

void ProcessTableReading::whenRead(std::function<void()> then) {
    {
        std::lock_guard lock(m_mutex);
        if (m_pending) {
            m_then = std::move(then);
            return;
        }
    }
    then();
}

} // namespace dawnbox
