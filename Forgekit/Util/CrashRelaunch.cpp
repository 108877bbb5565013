#include "Forgekit/Util/CrashRelaunch.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FilePath.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstring>
#include <ctime>
#include <exception>
#include <fcntl.h>
#include <limits>
#include <sys/mman.h>
#include <sys/types.h>
#include <unistd.h>

namespace forgekit {

namespace {

const std::string historyKey = "restarts=";
constexpr std::size_t timeTextCapacity = 64;
constexpr int maximumRecentRelaunches = 3;
constexpr double recentWindowSeconds = 60;

// Both run inside the crash handler: no allocation, no locale, no locks.

// The times of the last 60 seconds. A time ahead of now is none of them: the wall clock was set back since
// (by hand, or by a time service at boot), and counting it would end the relaunches at the first crashes.
int recentCount(const std::vector<double>& times, double now) {
    int count = 0;
    for (const double time : times) {
        const double age = now - time;
        if (age >= 0 && age < recentWindowSeconds)
            ++count;
    }
    return count;
}

// The double's standard text: the shortest digits that read back as the same value, ".0" on whole numbers,
// the exponent form only for very small or very large values. Returns the end of the text, or nullptr when
// the room is too small.
char* writeTimeText(char* first, char* last, double value) {
    auto copy = [&](const char* text) -> char* {
        const std::size_t length = std::strlen(text);
        if (static_cast<std::size_t>(last - first) < length)
            return nullptr;
        std::memcpy(first, text, length);
        return first + length;
    };
    if (std::isnan(value))
        return copy("nan");
    if (std::isinf(value))
        return copy(value < 0 ? "-inf" : "inf");
    const double magnitude = std::fabs(value);
    const bool exponent = magnitude != 0 && (magnitude < 1e-4 || magnitude > 0x1.0p54);
    const auto result = std::to_chars(first, last, value,
                                      exponent ? std::chars_format::scientific : std::chars_format::fixed);
    if (result.ec != std::errc())
        return nullptr;
    char* end = result.ptr;
    if (!exponent && std::memchr(first, '.', static_cast<std::size_t>(end - first)) == nullptr) {
        if (last - end < 2)
            return nullptr;
        *end++ = '.';
        *end++ = '0';
    }
    return end;
}

std::vector<std::string> splitDroppingEmpty(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

std::optional<double> parseNumber(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return value;
}

double wallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The command line as the kernel keeps it, which no argument parsing of the program has touched.
std::vector<std::string> processArguments() {
    const QByteArray cmdline =
        readRegularFile(FilePath("/proc/self/cmdline"), std::numeric_limits<qint64>::max())
            .value_or(QByteArray());
    std::vector<std::string> arguments;
    qsizetype start = 0;
    while (start < cmdline.size()) {
        qsizetype end = cmdline.indexOf('\0', start);
        if (end < 0)
            end = cmdline.size();
        arguments.emplace_back(cmdline.constData() + start, static_cast<std::size_t>(end - start));
        start = end + 1;
    }
    return arguments;
}

std::string executablePath() {
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
        if (length < 0)
            return "/proc/self/exe";
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// Everything the crash handler needs, made before any crash. Once published it is never changed or freed,
// so a handler running on another thread never sees it half-built.
struct PreparedRelaunch {
    std::optional<RelaunchHistory> history;
    std::string programPath;
    std::unique_ptr<char[]> argument;
    char* argumentEnd = nullptr;
    char* argv[3] = {nullptr, nullptr, nullptr};
};

std::atomic<PreparedRelaunch*> preparedRelaunch{nullptr};
std::atomic<pid_t> relaunchingThread{0};

PreparedRelaunch* prepareRelaunch() {
    auto* prepared = new PreparedRelaunch;
    prepared->history = parseRelaunchHistory(processArguments());
    prepared->programPath = executablePath();
    if (prepared->history) {
        const std::string& prefix = prepared->history->prefix;
        const std::size_t size = prefix.size() + timeTextCapacity;
        prepared->argument = std::make_unique<char[]>(size);
        std::memcpy(prepared->argument.get(), prefix.data(), prefix.size());
        prepared->argumentEnd = prepared->argument.get() + size;
    }
    prepared->argv[0] = prepared->programPath.data();
    prepared->argv[1] = prepared->argument.get();
    // The command line and the program do not change: the first preparation stands for the whole process.
    PreparedRelaunch* published = nullptr;
    if (!preparedRelaunch.compare_exchange_strong(published, prepared, std::memory_order_acq_rel)) {
        delete prepared;
        return published;
    }
    return prepared;
}

// The interrupt handler hands over to the main loop through this pipe.
int interruptPipe[2] = {-1, -1};
QPointer<QSocketNotifier> interruptNotifier;

bool prepareInterrupt() {
    if (QCoreApplication::instance() == nullptr)
        return false;
    return runOnMainSync([] {
        if (interruptPipe[0] < 0 && ::pipe2(interruptPipe, O_CLOEXEC | O_NONBLOCK) != 0)
            return false;
        if (interruptNotifier.isNull()) {
            interruptNotifier =
                new QSocketNotifier(interruptPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
            QObject::connect(interruptNotifier.data(), &QSocketNotifier::activated, [] {
                char drained[64];
                while (::read(interruptPipe[0], drained, sizeof drained) > 0) {
                }
                QCoreApplication::quit();
            });
        }
        return true;
    });
}

[[noreturn]] void handleUncaughtException() {
    relaunchAfterCrash();
}

void handleCrashSignal(int) {
    relaunchAfterCrash();
}

void handleInterrupt(int) {
    const int savedErrno = errno;
    const char byte = 'i';
    [[maybe_unused]] const ssize_t written = ::write(interruptPipe[1], &byte, 1);
    errno = savedErrno;
}

void installSignalHandler(int signalNumber, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    // What signal() sets on glibc: system calls interrupted by the signal resume. A thread with a signal
    // stack of its own handles the signal there: a crash that filled the stack (runaway recursion) has no
    // room left on it for the handler.
    action.sa_flags = SA_RESTART | SA_ONSTACK;
    sigaction(signalNumber, &action, nullptr);
}

// The signal stack of one thread, given up (and freed) when the thread ends.
class AlternateSignalStack {
public:
    AlternateSignalStack() {
        const long wanted = ::sysconf(_SC_SIGSTKSZ);
        m_size = std::max<std::size_t>(64 * 1024, wanted > 0 ? static_cast<std::size_t>(wanted) : 0);
        void* memory =
            ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
        if (memory == MAP_FAILED)
            return;
        stack_t stack{};
        stack.ss_sp = memory;
        stack.ss_size = m_size;
        if (::sigaltstack(&stack, nullptr) != 0) {
            ::munmap(memory, m_size);
            return;
        }
        m_memory = memory;
    }
    ~AlternateSignalStack() {
        if (m_memory == nullptr)
            return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(m_memory, m_size);
    }
    AlternateSignalStack(const AlternateSignalStack&) = delete;
    AlternateSignalStack& operator=(const AlternateSignalStack&) = delete;

private:
    void* m_memory = nullptr;
    std::size_t m_size = 0;
};

} // namespace

POSIXError::POSIXError(Kind kind, QString path, int errorNumber)
    : std::runtime_error(
          (QStringLiteral("execv failed: ") + strerrorText(errorNumber) + QStringLiteral(": ") + path)
              .toStdString())
    , m_kind(kind)
    , m_path(std::move(path))
    , m_errorNumber(errorNumber) {}

POSIXError POSIXError::execv(const QString& path, int errorNumber) {
    return POSIXError(Kind::execv, path, errorNumber);
}

QString POSIXError::description() const {
    return QString::fromStdString(what());
}

CStringArray::CStringArray(const QStringList& texts) {
    m_copies.reserve(static_cast<std::size_t>(texts.size()));
    m_pointers.reserve(static_cast<std::size_t>(texts.size()) + 1);
    for (const QString& text : texts) {
        const QByteArray bytes = text.toUtf8();
        auto copy = std::make_unique<char[]>(static_cast<std::size_t>(bytes.size()) + 1);
        std::memcpy(copy.get(), bytes.constData(), static_cast<std::size_t>(bytes.size()) + 1);
        m_pointers.push_back(copy.get());
        m_copies.push_back(std::move(copy));
    }
    m_pointers.push_back(nullptr);
}

void execv(const QString& path, const QStringList& arguments) {
    const CStringArray argv(QStringList{path} + arguments);
    const QByteArray nativePath = path.toUtf8();
    if (::execv(nativePath.constData(), argv.data()) == -1)
        throw POSIXError::execv(path, errno);
    qFatal("Impossible if execv succeeded");
}

std::optional<RelaunchHistory> parseRelaunchHistory(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return std::nullopt;
    // Other arguments (the files a desktop opened the program with) were handled by the run that crashed:
    // the next run gets the history alone.
    if (arguments.size() == 1 || !arguments[1].starts_with(historyKey))
        return RelaunchHistory{{}, historyKey};
    const std::string& argument = arguments[1];
    const auto parts = splitDroppingEmpty(argument, '=');
    if (parts.size() < 2)
        return std::nullopt;
    RelaunchHistory history{{}, argument + ":"};
    for (const std::string& piece : splitDroppingEmpty(parts[1], ':')) {
        const auto time = parseNumber(piece);
        if (!time)
            return std::nullopt;
        history.times.push_back(*time);
    }
    return history;
}

std::optional<std::string> relaunchArgument(const std::vector<std::string>& arguments, double now) {
    const auto history = parseRelaunchHistory(arguments);
    if (!history || recentCount(history->times, now) > maximumRecentRelaunches)
        return std::nullopt;
    char text[timeTextCapacity];
    char* end = writeTimeText(text, text + sizeof text, now);
    return history->prefix + std::string(text, end);
}

void relaunchAfterCrash() {
    // Two threads may crash at once; the first one ends the process, by a relaunch or an exit, and the
    // others wait for that instead of writing into the same prepared argument. A crash inside the relaunch
    // itself gives up.
    const pid_t self = ::gettid();
    pid_t expected = 0;
    if (!relaunchingThread.compare_exchange_strong(expected, self)) {
        if (expected == self)
            ::_exit(1);
        for (;;)
            ::pause();
    }

    const PreparedRelaunch* prepared = preparedRelaunch.load(std::memory_order_acquire);
    if (prepared == nullptr)
        prepared = prepareRelaunch();
    if (!prepared->history)
        ::_exit(1);
    const double now = wallClockNow();
    if (recentCount(prepared->history->times, now) > maximumRecentRelaunches)
        ::_exit(1);
    char* const timeStart = prepared->argv[1] + prepared->history->prefix.size();
    char* end = writeTimeText(timeStart, prepared->argumentEnd - 1, now);
    if (end == nullptr)
        ::_exit(1);
    *end = '\0';

    // The signal being handled is blocked while its handler runs, and a blocked signal stays blocked across
    // execv: without this, the next crash of the new run would kill it instead of relaunching it.
    sigset_t nothing;
    sigemptyset(&nothing);
    sigprocmask(SIG_SETMASK, &nothing, nullptr);
    // The new run raises the limit of open files again, and its programs keep the usual one.
    forgekit::restoreDescriptorLimit();
    // /proc/self/exe is the image this process runs, even when its file has been moved or replaced since.
    ::execv("/proc/self/exe", prepared->argv);
    ::_exit(0);
}

void useAlternateSignalStack() {
    thread_local AlternateSignalStack stack;
}

void installCrashHandlers() {
    if (preparedRelaunch.load(std::memory_order_acquire) == nullptr)
        prepareRelaunch();
    useAlternateSignalStack();
    const bool interruptReady = prepareInterrupt();

    std::set_terminate(handleUncaughtException);
    for (const int signalNumber : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE, SIGTRAP, SIGHUP})
        installSignalHandler(signalNumber, handleCrashSignal);
    if (interruptReady)
        installSignalHandler(SIGINT, handleInterrupt);
}

} // namespace forgekit
