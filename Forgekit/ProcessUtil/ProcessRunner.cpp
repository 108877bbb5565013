#include "Forgekit/ProcessUtil/ProcessRunner.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/SafeFilename.h"
#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/FileSystem.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace forgekit {

namespace {

struct CapturedLaunch {
    ProcessPtr process;
    /// The private folder made for this launch (removed again when the launch failed).
    std::string folder;
};

// How much of a shortened capture folder name stays readable; the rest is "~" and the hash.
constexpr std::size_t shortenedPrefixBytes = 200;
// A launch record is two decimal numbers on one line.
constexpr qint64 launchRecordMaxBytes = 64;

std::mutex captureFailureMutex;
std::function<int(const FilePath&)> captureFailure;

int injectedCaptureFailure(const FilePath& place) {
    std::lock_guard lock(captureFailureMutex);
    return captureFailure ? captureFailure(place) : 0;
}

// An absolute path from the environment; none when unset, empty or relative (which the base directory rules
// say to ignore).
std::optional<std::string> absoluteVariable(const char* name) {
    auto value = programEnvironmentValue(name);
    if (!value || !value->starts_with('/'))
        return std::nullopt;
    return value;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// Makes every missing folder of `path` private to the user. Gives the C error number of the first failure.
int makePrivateFolders(const std::string& path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string folder = path.substr(0, end);
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
            return errno;
        if (end == std::string::npos)
            return 0;
    }
}

// A place for capture folders; the program's own folder in the cache is made when missing, the others are
// the user's or the system's.
struct Place {
    FilePath path;
    bool makeWhenMissing = false;
};

// The temporary folder, then the program's folder in the cache. Never the runtime folder: it is small, and
// output filling it would break the session's other services.
std::vector<Place> places() {
    std::vector<Place> result;
    const auto temporary = programEnvironmentValue("TMPDIR");
    result.push_back({FilePath(temporary && !temporary->empty() ? *temporary : std::string("/tmp")), false});
    auto cache = absoluteVariable("XDG_CACHE_HOME");
    if (!cache) {
        if (const auto home = absoluteVariable("HOME"))
            cache = withoutTrailingSlashes(*home) + "/.cache";
    }
    if (cache) {
        std::string program = safeFilename(AppIdentity::main().name).toStdString();
        if (program.empty() || program == "." || program == "..")
            program = "forgekit";
        result.push_back({FilePath(withoutTrailingSlashes(*cache) + '/' + program + "/output"), true});
    }
    return result;
}

// A full file system or a used-up quota: the place is safe but has no room, which is no reason to fill the
// next one as well.
bool isOutOfRoom(int error) {
    return error == ENOSPC || error == EDQUOT;
}

// Why the folder `path`, open as `fd`, must not hold capture folders; none when nobody but the user and root
// can change it or anything on the way to it (`checkAlongPath`): the user's own folder, say, or one of
// root's that others may write to only with the sticky bit, as /tmp. Anyone else could swap a capture
// folder made there for one of their own, or the folder itself.
std::optional<QString> unsafePlaceReason(const std::string& path, int fd) {
    const PathCheck check = checkAlongPath(FilePath(path));
    if (check.problem)
        return *check.problem;
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return errorTextWithDescriptorLimit(errno);
    if (fileIdentity(info) != fileIdentity(check.info))
        return QStringLiteral("it was replaced while it was checked");
    return std::nullopt;
}

// Moves `fd` above the standard descriptors, where a program started without them may have been given it:
// a child's copy onto one of them would then be the descriptor itself, which stays close-on-exec.
UniqueFd aboveStandardDescriptors(int fd) {
    if (fd < 0 || fd > STDERR_FILENO)
        return UniqueFd(fd);
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    const int error = errno;
    ::close(fd);
    errno = error;
    return UniqueFd(moved);
}

// A new folder "<program>-XXXXXX" (0700, "dawnbox-XXXXXX" for Dawnbox) in the folder `place`, opened; its
// name goes to `name`. None with errno when it cannot be made.
UniqueFd makeUniqueFolder(int place, std::string& name) {
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    const std::string prefix = AppIdentity::main().namePrefix().toStdString() + '-';
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = prefix;
        for (int i = 0; i < 6; ++i)
            candidate += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
        if (::mkdirat(place, candidate.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return {};
        }
        name = candidate;
        // The folder is new and the place passed (`unsafePlaceReason`): nobody but the user and root can
        // have put another in its stead, so it needs no look of its own.
        UniqueFd opened(::openat(place, candidate.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        // Made and not opened for want of a descriptor: the empty folder is ours, and goes again.
        if (!opened.isValid() && (errno == EMFILE || errno == ENFILE)) {
            const int error = errno;
            ::unlinkat(place, candidate.c_str(), AT_REMOVEDIR);
            errno = error;
        }
        return opened;
    }
    errno = EEXIST;
    return {};
}

// A new private folder in `place`, opened, or none with the reason added to `refusals` (and `outOfRoom` set
// when the place has no room for it).
struct CaptureFolder {
    std::string path;
    UniqueFd fd;
};

} // namespace

// A place opened and checked: the descriptor through which its capture folders are made, or why it cannot
// hold them.
struct HeldPlace {
    UniqueFd fd;
    /// The C error number that kept it from being opened (0 when it was).
    int error = 0;
    /// Why it must not hold capture folders; none when it may.
    std::optional<QString> unsafe;
};

namespace {

HeldPlace openPlace(const Place& place) {
    const std::string base = withoutTrailingSlashes(place.path.native());
    HeldPlace held;
    if (place.makeWhenMissing) {
        if ((held.error = makePrivateFolders(base)))
            return held;
    }
    // Everything below goes through this descriptor, so what it was checked as is what is written to.
    held.fd = UniqueFd(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!held.fd.isValid()) {
        held.error = errno;
        return held;
    }
    held.unsafe = unsafePlaceReason(base, held.fd.get());
    return held;
}

} // namespace

struct LaunchBatch::Places {
    std::mutex mutex;
    /// The places opened so far, by path: each checked once in the batch. A place that could not be opened
    /// is tried again by the next launch.
    std::map<std::string, std::shared_ptr<const HeldPlace>> held;
};

LaunchBatch::LaunchBatch()
    : m_places(std::make_unique<Places>()) {}

LaunchBatch::~LaunchBatch() = default;

std::uint64_t LaunchBatch::ignoredSignals() {
    std::call_once(m_signalsRead, [this] { m_ignoredSignals = Process::ignoredSignals(); });
    return m_ignoredSignals;
}

namespace {

std::shared_ptr<const HeldPlace> heldPlace(const Place& place, LaunchBatch* batch,
                                           LaunchBatch::Places* places) {
    if (!batch)
        return std::make_shared<const HeldPlace>(openPlace(place));
    std::lock_guard lock(places->mutex);
    auto& held = places->held[place.path.native()];
    if (!held || held->error != 0)
        held = std::make_shared<const HeldPlace>(openPlace(place));
    return held;
}

std::optional<CaptureFolder> makeCaptureFolder(const Place& place, QStringList& refusals, bool& outOfRoom,
                                               LaunchBatch* batch, LaunchBatch::Places* places) {
    const std::string base = withoutTrailingSlashes(place.path.native());
    const QString shown = QString::fromStdString(base);
    const auto refuseWith = [&](const QString& reason) -> std::optional<CaptureFolder> {
        refusals << QStringLiteral("Cannot create a capture folder in ") + shown + QStringLiteral(": ") +
                        reason;
        return std::nullopt;
    };
    const auto refuse = [&](int errorNumber) {
        outOfRoom = isOutOfRoom(errorNumber);
        return refuseWith(errorTextWithDescriptorLimit(errorNumber));
    };
    if (const int injected = injectedCaptureFailure(place.path))
        return refuse(injected);
    const auto held = heldPlace(place, batch, places);
    if (held->error != 0)
        return refuse(held->error);
    if (held->unsafe)
        return refuseWith(*held->unsafe);
    const int placeFd = held->fd.get();
    // A full file system takes the folder and the empty files but none of the output, which would be lost
    // without a word.
    struct statvfs room {};
    if (::fstatvfs(placeFd, &room) == 0) {
        const std::uint64_t freeBytes = std::uint64_t(room.f_bavail) * std::uint64_t(room.f_frsize);
        if (freeBytes < minimumCaptureRoomBytes) {
            refusals << QStringLiteral("Cannot keep output in ") + shown +
                            QStringLiteral(": the file system is full (%1 bytes free)").arg(freeBytes);
            outOfRoom = true;
            return std::nullopt;
        }
    }
    std::string name;
    UniqueFd folder = makeUniqueFolder(placeFd, name);
    if (!folder.isValid())
        return refuse(errno);
    return CaptureFolder{base + '/' + name, std::move(folder)};
}

// The longest start of `text` of at most `limit` bytes that ends between two UTF-8 characters.
std::string utf8Prefix(const std::string& text, std::size_t limit) {
    if (text.size() <= limit)
        return text;
    std::size_t end = limit;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

void removeFolder(const std::string& folder) {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Removes the capture folder `folder`, with the folder `inner` in it, made for a launch that did not
// happen. What a capture puts there goes by name first, which takes no descriptor (the launch may have
// failed for want of one); anything else by a walk.
void removeCaptureFolder(const std::string& folder, const std::string& inner) {
    for (const char* file : {"stdout", "stderr", launchRecordFileName})
        ::unlink((inner + '/' + file).c_str());
    ::rmdir(inner.c_str());
    if (::rmdir(folder.c_str()) != 0 && errno != ENOENT)
        removeFolder(folder);
}

// Creates the output file `name` (a path below the folder `folder`) for writing: a new file, never one that
// was there and never a link. Invalid with errno when it cannot be made.
UniqueFd createOutputFile(int folder, const char* name) {
    return aboveStandardDescriptors(
        ::openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600));
}

// Without its record the child is still started; it is then known by its arguments alone. `record` is the
// record's path below the folder `folder`.
void writeLaunchRecord(int folder, const std::string& record, const Process& process) {
    if (!process.startTicks())
        return;
    UniqueFd fd(::openat(folder, record.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600));
    if (!fd.isValid())
        return;
    const std::string line =
        std::to_string(process.pid()) + ' ' + std::to_string(*process.startTicks()) + '\n';
    const int error = writeAll(fd.get(), QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
    fd.reset();
    // A cut record must not stand for another process.
    if (error != 0)
        ::unlinkat(folder, record.c_str(), 0);
}

// The entries of `environment`, or this program's own when none is given.
std::vector<std::string> entriesOf(const std::optional<ProcessEnvironment>& environment) {
    return environment ? Process::environmentEntries(*environment) : Process::currentEnvironmentEntries();
}

void setVariable(std::vector<std::string>& entries, const std::string& name, const std::string& value) {
    removeVariable(entries, name);
    entries.push_back(name + '=' + value);
}

// Makes the folder and the empty files of one capture in `place`: the outer folder, the paths of the two
// files and the outer folder and files open. None with the reason added to `refusals` (and nothing left
// behind), `outOfRoom` set when the place has no room for them.
struct CaptureFiles {
    std::string folder;
    /// The inner folder's name, and its path.
    std::string name;
    std::string inner;
    std::string stdoutPath;
    std::string stderrPath;
    UniqueFd folderFd;
    UniqueFd stdoutFd;
    UniqueFd stderrFd;
};

std::optional<CaptureFiles> prepareCapture(const Place& place, const std::string& name, QStringList& refusals,
                                           bool& outOfRoom, LaunchBatch* batch) {
    auto folder = makeCaptureFolder(place, refusals, outOfRoom, batch, batch ? batch->places() : nullptr);
    if (!folder)
        return std::nullopt;
    CaptureFiles files;
    files.folder = folder->path;
    files.name = name;
    files.inner = folder->path + '/' + name;
    files.stdoutPath = files.inner + "/stdout";
    files.stderrPath = files.inner + "/stderr";
    files.folderFd = std::move(folder->fd);
    // The inner folder and its files are reached through the outer folder, which is new, the user's own and
    // private: nobody else can have put anything in it, so the inner folder needs no check of its own.
    if (::mkdirat(files.folderFd.get(), name.c_str(), 0700) != 0) {
        const int error = errno;
        outOfRoom = isOutOfRoom(error);
        refusals << QStringLiteral("Cannot create the capture folder ") +
                        QString::fromStdString(files.inner) + QStringLiteral(": ") +
                        errorTextWithDescriptorLimit(error);
        removeCaptureFolder(files.folder, files.inner);
        return std::nullopt;
    }
    for (auto [fd, fileName, path] : {std::tuple{&files.stdoutFd, "/stdout", &files.stdoutPath},
                                      std::tuple{&files.stderrFd, "/stderr", &files.stderrPath}}) {
        *fd = createOutputFile(files.folderFd.get(), (name + fileName).c_str());
        if (!fd->isValid()) {
            const int error = errno;
            outOfRoom = isOutOfRoom(error);
            refusals << QStringLiteral("Cannot create the output file ") + QString::fromStdString(*path) +
                            QStringLiteral(": ") + errorTextWithDescriptorLimit(error);
            removeCaptureFolder(files.folder, files.inner);
            return std::nullopt;
        }
    }
    return files;
}

} // namespace

struct CapturingStart::State {
    CaptureReport ignored;
    CaptureReport* outcome = &ignored;
    FilePath launchPath;
    std::optional<CaptureFiles> files;
    std::unique_ptr<Process::Starting> starting;
    bool finished = false;
    ProcessPtr process;
};

CapturingStart::CapturingStart()
    : d(std::make_unique<State>()) {}

CapturingStart::~CapturingStart() {
    finish();
}

bool CapturingStart::settled() const {
    return d->finished || !d->starting || d->starting->settled();
}

ProcessPtr CapturingStart::finish() {
    if (d->finished || !d->starting)
        return d->process;
    d->finished = true;
    auto process = d->starting->finish();
    CaptureFiles& files = *d->files;
    if (!process) {
        d->outcome->failure = QStringLiteral("Cannot start ") + d->launchPath.string() +
                              QStringLiteral(": ") + errorTextWithDescriptorLimit(errno);
        removeCaptureFolder(files.folder, files.inner);
        return nullptr;
    }
    process->holdOutputFiles(FilePath(files.stdoutPath), FilePath(files.stderrPath));
    writeLaunchRecord(files.folderFd.get(), files.name + '/' + launchRecordFileName, *process);
    files.folderFd.reset();
    d->process = std::move(process);
    return d->process;
}

const std::string& CapturingStart::folder() const {
    static const std::string none;
    return d->files ? d->files->folder : none;
}

namespace {

std::unique_ptr<CapturingStart> beginCapturing(const FilePath& launchPath,
                                               const std::vector<std::string>& arguments,
                                               const std::optional<ProcessEnvironment>& environment,
                                               CaptureReport* report, ProcessGroup group,
                                               const LastCheck& lastCheck, LaunchBatch* batch) {
    auto capture = std::make_unique<CapturingStart>();
    CapturingStart::State& state = *capture->d;
    if (report)
        state.outcome = report;
    CaptureReport& outcome = *state.outcome;
    outcome = {};
    state.launchPath = launchPath;
    const std::string name = captureFolderName(launchPath, arguments);
    std::optional<CaptureFiles>& files = state.files;
    for (const Place& place : places()) {
        bool outOfRoom = false;
        files = prepareCapture(place, name, outcome.refusals, outOfRoom, batch);
        // A place chosen as safe that is full fails this capture: the output of a run that writes without
        // end would otherwise fill every place in turn.
        if (files || outOfRoom)
            break;
    }
    if (!files) {
        outcome.noPlace = true;
        outcome.failure = outcome.refusals.join(QStringLiteral("; "));
        return capture;
    }

    auto entries = entriesOf(environment);
    setVariable(entries, Process::stdoutVariable, files->stdoutPath);
    setVariable(entries, Process::stderrVariable, files->stderrPath);
    if (const auto refusal = lastCheck ? lastCheck() : std::nullopt) {
        outcome.failure = *refusal;
        removeCaptureFolder(files->folder, files->inner);
        files.reset();
        return capture;
    }
    state.starting = Process::startWithArgumentBytes(
        launchPath, arguments, std::move(entries), ProcessOutput::descriptor(files->stdoutFd.get()),
        ProcessOutput::descriptor(files->stderrFd.get()), group,
        batch ? std::optional(batch->ignoredSignals()) : std::nullopt);
    // The child has its own copies (or the start is over).
    files->stdoutFd.reset();
    files->stderrFd.reset();
    return capture;
}

CapturedLaunch launchCapturing(const FilePath& launchPath, const std::vector<std::string>& arguments,
                               const std::optional<ProcessEnvironment>& environment, CaptureReport* report,
                               ProcessGroup group = ProcessGroup::inherited, const LastCheck& lastCheck = {},
                               LaunchBatch* batch = nullptr) {
    auto capture = beginCapturing(launchPath, arguments, environment, report, group, lastCheck, batch);
    auto process = capture->finish();
    if (!process)
        return {};
    return {std::move(process), capture->folder()};
}

std::optional<QString> decodedTrimmed(const std::optional<QByteArray>& bytes) {
    if (!bytes || !bytes->isValidUtf8())
        return std::nullopt;
    return QString::fromUtf8(*bytes).trimmed();
}

} // namespace

std::string captureFolderName(const FilePath& launchPath, const std::vector<std::string>& arguments) {
    std::string joined;
    for (const auto& argument : arguments) {
        if (!joined.empty())
            joined += ' ';
        joined += argument;
    }
    // Parentheses are added after the parts are made safe, so they always stay.
    const std::string name = safeFilename(QString::fromStdString(launchPath.native())).toStdString() + '(' +
                             safeFilename(QString::fromStdString(joined)).toStdString() + ')';
    if (name.size() <= maxFileNameBytes)
        return name;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(QByteArray::fromStdString(launchPath.native()));
    for (const auto& argument : arguments) {
        hash.addData(QByteArray(1, '\0'));
        hash.addData(QByteArray::fromStdString(argument));
    }
    return utf8Prefix(name, shortenedPrefixBytes) + '~' + hash.result().toHex().left(40).toStdString();
}

std::optional<LaunchRecord> readLaunchRecord(const FilePath& folder) {
    const auto data = readRegularFile(folder / launchRecordFileName, launchRecordMaxBytes);
    if (!data || !data->endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> fields = data->chopped(1).split(' ');
    if (fields.size() != 2)
        return std::nullopt;
    bool pidOk = false;
    bool ticksOk = false;
    const int pid = fields[0].toInt(&pidOk);
    const quint64 ticks = fields[1].toULongLong(&ticksOk);
    if (!pidOk || !ticksOk || pid <= 0)
        return std::nullopt;
    return LaunchRecord{static_cast<pid_t>(pid), ticks};
}

std::optional<QString> ProcessStatus::outputString() const {
    return decodedTrimmed(output);
}

std::optional<QString> ProcessStatus::errorString() const {
    return decodedTrimmed(error);
}

std::vector<FilePath> captureFolderPlaces() {
    std::vector<FilePath> paths;
    for (const Place& place : places())
        paths.push_back(place.path);
    return paths;
}

void setCaptureFolderFailureForTesting(std::function<int(const FilePath& place)> failure) {
    std::lock_guard lock(captureFailureMutex);
    captureFailure = std::move(failure);
}

ProcessPtr launchCapturingOutput(const FilePath& launchPath, const QStringList& arguments,
                                 const std::optional<ProcessEnvironment>& environment,
                                 CaptureReport* report) {
    return launchCapturing(launchPath, Process::argumentBytes(arguments), environment, report).process;
}

ProcessPtr launchCapturingOutputWithArgumentBytes(const FilePath& launchPath,
                                                  const std::vector<std::string>& arguments,
                                                  const std::optional<ProcessEnvironment>& environment,
                                                  CaptureReport* report, ProcessGroup group,
                                                  const LastCheck& lastCheck, LaunchBatch* batch) {
    return launchCapturing(launchPath, arguments, environment, report, group, lastCheck, batch).process;
}

std::unique_ptr<CapturingStart>
startCapturingOutputWithArgumentBytes(const FilePath& launchPath, const std::vector<std::string>& arguments,
                                      const std::optional<ProcessEnvironment>& environment,
                                      CaptureReport* report, ProcessGroup group, const LastCheck& lastCheck,
                                      LaunchBatch* batch) {
    return beginCapturing(launchPath, arguments, environment, report, group, lastCheck, batch);
}

ProcessStatus runProcess(const FilePath& launchPath, const QStringList& arguments,
                         std::optional<double> timeLimit,
                         const std::optional<ProcessEnvironment>& environment, bool wait, ProcessGroup group,
                         const std::function<void(const ProcessPtr&)>& started) {
    auto launched =
        launchCapturing(launchPath, Process::argumentBytes(arguments), environment, nullptr, group);
    ProcessStatus status;
    if (!launched.process)
        return status;
    if (started)
        started(launched.process);
    status.process = launched.process;
    if (!wait) {
        status.success = true;
        return status;
    }
    // Our waiter already watches the child, so the limit is a timed wait on it rather than a thread blocked
    // in another wait.
    bool ended = true;
    if (timeLimit)
        ended = launched.process->waitUntilExit(*timeLimit);
    else
        launched.process->waitUntilExit();
    if (!ended)
        launched.process->terminate();
    status.output = launched.process->capturedOutputText();
    status.error = launched.process->capturedErrorText();
    status.success = ended && launched.process->terminationStatus() == 0;
    // The output has been read back: the folder would otherwise pile up with every run of a tool.
    removeFolder(launched.folder);
    return status;
}

ProcessStatus shell(const FilePath& shellPath, const QString& command, std::optional<double> timeLimit,
                    const std::optional<ProcessEnvironment>& environment, bool wait) {
    return runProcess(shellPath, {QStringLiteral("-c"), command}, timeLimit, environment, wait);
}

ProcessPtr launchWithNullOutput(const FilePath& launchPath, const QStringList& arguments,
                                const std::optional<ProcessEnvironment>& environment) {
    auto process =
        launchWithNullOutputWithArgumentBytes(launchPath, Process::argumentBytes(arguments), environment);
    return process ? *process : nullptr;
}

Fallible<ProcessPtr>
launchWithNullOutputWithArgumentBytes(const FilePath& launchPath, const std::vector<std::string>& arguments,
                                      const std::optional<ProcessEnvironment>& environment,
                                      ProcessGroup group, const LastCheck& lastCheck) {
    auto entries = entriesOf(environment);
    // Inherited paths would name the output files of another run as this child's.
    for (const char* name : {Process::stdoutVariable, Process::stderrVariable})
        removeVariable(entries, name);
    if (auto refusal = lastCheck ? lastCheck() : std::nullopt)
        return Failed{std::move(*refusal)};
    auto process =
        Process::launchWithArgumentBytes(launchPath, arguments, std::move(entries),
                                         ProcessOutput::nullDevice(), ProcessOutput::nullDevice(), group);
    if (!process)
        return Failed{QStringLiteral("Cannot start ") + launchPath.string() + QStringLiteral(": ") +
                      errorTextWithDescriptorLimit(errno)};
    return process;
}

ProcessPtr launchProcess(const FilePath& launchPath, const QStringList& arguments,
                         const std::optional<ProcessEnvironment>& environment) {
    return Process::launch(launchPath, arguments, entriesOf(environment));
}

} // namespace forgekit
