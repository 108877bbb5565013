// A small program for the crash relaunch tests. It installs the crash handlers, appends one line about the
// way it was started to the file named by CRASH_HELPER_LOG, then crashes the way CRASH_HELPER_MODE asks:
// "segv", "stackoverflow" (on the main thread), "poolstackoverflow" (on a thread of the background pool),
// "abort", "exception", "sigpipe", "sighup", or "wait" (run the event loop until asked to quit). Runs beyond
// the first CRASH_HELPER_CRASHES ones exit with status 7 instead of crashing.
//
// A line holds the SigBlk mask of /proc/self/status, then each command-line argument, separated by tabs;
// a quit through the event loop adds the line "quit".

#include "Forgekit/Util/CrashRelaunch.h"
#include "Forgekit/Util/Dispatch.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <unistd.h>

namespace {

QString blockedSignals() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:"))
            return QString::fromLatin1(line.mid(7).trimmed());
    }
    return QStringLiteral("?");
}

int appendLine(const QString& line) {
    QFile log(qEnvironmentVariable("CRASH_HELPER_LOG"));
    if (!log.open(QIODevice::ReadWrite | QIODevice::Append))
        std::_Exit(3);
    log.write(line.toUtf8() + '\n');
    log.seek(0);
    return static_cast<int>(log.readAll().count('\n'));
}

// A real fault, as a bug makes it. The undefined-behaviour checks of a sanitizer build would stop the program
// before the store, where its crash handlers never run.
__attribute__((no_sanitize("undefined"))) void storeThroughNull() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

// Recursion that runs until the stack is full, as a bug or a hostile input makes it. Each level keeps a
// buffer that the compiler cannot drop; the bound is never reached.
volatile int recursionBound = std::numeric_limits<int>::max();

__attribute__((noinline)) int recurse(int depth) {
    volatile char buffer[512];
    buffer[depth % sizeof buffer] = static_cast<char>(depth);
    if (depth >= recursionBound)
        return buffer[0];
    return recurse(depth + 1) + buffer[depth % sizeof buffer];
}

[[noreturn]] void crash(const QByteArray& mode) {
    if (mode == "segv") {
        storeThroughNull();
    } else if (mode == "stackoverflow") {
        std::_Exit(recurse(0) == 0 ? 5 : 6);
    } else if (mode == "poolstackoverflow") {
        forgekit::runInBackground([] { std::_Exit(recurse(0) == 0 ? 5 : 6); });
        ::sleep(60);
    } else if (mode == "abort") {
        std::abort();
    } else if (mode == "exception") {
        throw std::runtime_error("uncaught");
    } else if (mode == "sigpipe") {
        int ends[2];
        if (::pipe(ends) == 0) {
            ::close(ends[0]);
            const char byte = 'x';
            [[maybe_unused]] const ssize_t written = ::write(ends[1], &byte, 1);
        }
    } else if (mode == "sighup") {
        std::raise(SIGHUP);
    }
    std::_Exit(4);
}

} // namespace

int main(int argc, char** argv) {
    QStringList record{blockedSignals()};
    for (int i = 0; i < argc; ++i)
        record << QString::fromLocal8Bit(argv[i]);

    QCoreApplication app(argc, argv);
    forgekit::installCrashHandlers();
    const int runs = appendLine(record.join(QLatin1Char('\t')));

    const QByteArray mode = qgetenv("CRASH_HELPER_MODE");
    if (mode == "wait") {
        const int status = app.exec();
        appendLine(QStringLiteral("quit"));
        return status;
    }
    if (runs > qEnvironmentVariableIntValue("CRASH_HELPER_CRASHES"))
        return 7;
    crash(mode);
}
