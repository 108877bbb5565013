/*
 * Routes the library's log messages: it builds, on first use, a "default" and a "trace" Qt logging
 * category named after the bundle identifier, filters each message by its category's enabled
 * levels, and hands a LogEntry to the current sink. The sink is shared and replaceable: the
 * systemd journal by default, standard error when QT_FORCE_STDERR_LOGGING is non-zero, or a memory
 * sink that collects entries. Logger and sink state sit in heap objects that are never freed, so
 * logging still works while the process exits.
 */
#include "Forgekit/Util/AppLogger.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/FileSystem.h"

#include <atomic>
#include <execinfo.h>
#include <mutex>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

namespace forgekit {

namespace {

// QLoggingCategory keeps the name pointer it is given, so each name's bytes live in the same
// object as its category.
struct Loggers {
    QByteArray subsystem;
    QByteArray defaultName;
    QByteArray traceName;
    std::unique_ptr<QLoggingCategory> defaultCategory;
    std::unique_ptr<QLoggingCategory> traceCategory;
};

// The logging state is never destroyed: background work may still log while the process exits, after
// static objects have gone.
std::mutex& loggersMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// Old logger sets are kept alive: a category may still be in use on another thread while tests rebuild them.
std::vector<std::unique_ptr<Loggers>>& allLoggers() {
    static auto* loggers = new std::vector<std::unique_ptr<Loggers>>;
    return *loggers;
}
std::atomic<Loggers*> currentLoggers{nullptr};

// The first load needs no lock; the second, under the lock, keeps two threads from both building a
// set. With identifier "<id>", the categories are "<id>.default" and "<id>.trace", enabled from
// info upward, so debug needs logging rules to turn it on.
Loggers& loggers() {
    if (auto* current = currentLoggers.load())
        return *current;
    std::lock_guard lock(loggersMutex());
    if (auto* current = currentLoggers.load())
        return *current;
    auto made = std::make_unique<Loggers>();
    QString subsystem = AppIdentity::main().bundleIdentifier;
    if (subsystem.isEmpty())
        subsystem = QStringLiteral("com.quietforge.Logger");
    made->subsystem = subsystem.toUtf8();
    made->defaultName = made->subsystem + ".default";
    made->traceName = made->subsystem + ".trace";
    made->defaultCategory = std::make_unique<QLoggingCategory>(made->defaultName.constData(), QtInfoMsg);
    made->traceCategory = std::make_unique<QLoggingCategory>(made->traceName.constData(), QtInfoMsg);
    auto* raw = made.get();
    // The set is stored before it is published, so a reader never sees a set that nobody owns.
    allLoggers().push_back(std::move(made));
    currentLoggers.store(raw);
    return *raw;
}

std::mutex& sinkMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
// The variable is read whenever a default sink is made: on first use of the sink and on each
// setSink with null.
std::shared_ptr<LogSink> defaultSink() {
    if (qEnvironmentVariableIntValue("QT_FORCE_STDERR_LOGGING") != 0)
        return std::make_shared<StandardErrorLogSink>();
    return std::make_shared<JournalLogSink>();
}

std::shared_ptr<LogSink>& sinkSlot() {
    static auto* sink = new std::shared_ptr<LogSink>(defaultSink());
    return *sink;
}

const char* levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::warning:
        return "warning";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "info";
}

// The shared pointer is copied under the lock and the write happens outside it, so a sink that
// setSink replaces stays alive until its write ends.
std::shared_ptr<LogSink> currentSink() {
    std::lock_guard lock(sinkMutex());
    return sinkSlot();
}

int priorityOf(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return LOG_DEBUG;
    case LogLevel::info:
        return LOG_INFO;
    case LogLevel::warning:
        return LOG_WARNING;
    case LogLevel::error:
        return LOG_ERR;
    case LogLevel::fault:
        return LOG_CRIT;
    }
    return LOG_INFO;
}

} // namespace

// Whether the journal socket is writable is checked once, here; a sink made while it was not
// writes to standard error for its whole life.
JournalLogSink::JournalLogSink(const char* socket)
    : m_journalListens(::access(socket, W_OK) == 0) {}

void JournalLogSink::write(const LogEntry& entry) {
    if (!m_journalListens) {
        StandardErrorLogSink().write(entry);
        return;
    }
    const QByteArray message = entry.text().toUtf8();
    const QByteArray subsystem = entry.subsystem.toUtf8();
    const QByteArray category = entry.category.toUtf8();
    const int result =
        sd_journal_send("MESSAGE=%s", message.constData(), "PRIORITY=%i", priorityOf(entry.level),
                        "SYSLOG_IDENTIFIER=%s", subsystem.constData(), "SUBSYSTEM=%s", subsystem.constData(),
                        "CATEGORY=%s", category.constData(), nullptr);
    // A send that fails still reaches standard error, so the entry is not lost.
    if (result < 0)
        StandardErrorLogSink().write(entry);
}

QString LogEntry::text() const {
    // A message without context is the message alone: no line of the log ends with a blank.
    if (arguments.size() > 1 && arguments.back().isEmpty())
        return arguments.first(arguments.size() - 1).join(QLatin1Char(' '));
    return arguments.join(QLatin1Char(' '));
}

void StandardErrorLogSink::write(const LogEntry& entry) {
    // One write per entry, so that lines of several threads never interleave.
    const QByteArray line = QByteArray(levelName(entry.level)) + ' ' + entry.subsystem.toUtf8() + '.' +
                            entry.category.toUtf8() + ": " + entry.text().toUtf8() + '\n';
    // Nobody can be told of a failure to write the log: it is dropped.
    (void)writeAll(STDERR_FILENO, line);
}

void MemoryLogSink::write(const LogEntry& entry) {
    std::lock_guard lock(m_mutex);
    m_entries.push_back(entry);
}

std::vector<LogEntry> MemoryLogSink::entries() const {
    std::lock_guard lock(m_mutex);
    return m_entries;
}

// The level filter is an exact match, not a minimum; an empty needle matches every entry's text.
std::vector<LogEntry> MemoryLogSink::matching(const QString& needle, std::optional<LogLevel> level) const {
    std::vector<LogEntry> found;
    std::lock_guard lock(m_mutex);
    for (const auto& entry : m_entries) {
        if (level && entry.level != *level)
            continue;
        if (entry.text().contains(needle))
            found.push_back(entry);
    }
    return found;
}

void MemoryLogSink::clear() {
    std::lock_guard lock(m_mutex);
    m_entries.clear();
}

bool AppLogger::isEnabled(const QLoggingCategory& category, LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return category.isDebugEnabled();
    case LogLevel::info:
        return category.isInfoEnabled();
    case LogLevel::warning:
    // Qt has no separate error level, so errors follow the category's warning setting.
    case LogLevel::error:
        return category.isWarningEnabled();
    case LogLevel::fault:
        return category.isCriticalEnabled();
    }
    return false;
}

const QLoggingCategory& AppLogger::defaultLogger() {
    return *loggers().defaultCategory;
}

const QLoggingCategory& AppLogger::traceLogger() {
    return *loggers().traceCategory;
}

QString AppLogger::subsystem() {
    return QString::fromUtf8(loggers().subsystem);
}

void AppLogger::write(const QString& message, const QString& context, LogLevel level) {
    const auto& category = defaultLogger();
    if (!isEnabled(category, level))
        return;
    emitEntry(category, level, {message, context});
}

void AppLogger::traceCalls() {
    const auto& category = traceLogger();
    if (!isEnabled(category, LogLevel::debug))
        return;
    // At most 128 frames are taken; when the symbols cannot be made, an entry with empty text is
    // still sent.
    void* frames[128];
    const int count = backtrace(frames, 128);
    QStringList symbols;
    if (char** names = backtrace_symbols(frames, count)) {
        for (int i = 0; i < count; ++i)
            symbols << QString::fromUtf8(names[i]);
        // backtrace_symbols returns one malloc'd block holding all strings, so one free releases
        // it.
        free(names);
    }
    emitEntry(category, LogLevel::debug, {symbols.join(QLatin1Char('\n'))});
}

void AppLogger::emitEntry(const QLoggingCategory& category, LogLevel level, const QStringList& arguments) {
    LogEntry entry;
    const QString name = QString::fromUtf8(category.categoryName());
    entry.subsystem = subsystem();
    // The category is the name after "<subsystem>.": "<id>.trace" gives "trace".
    entry.category = name.mid(entry.subsystem.size() + 1);
    entry.level = level;
    entry.arguments = arguments;
    if (auto sink = currentSink())
        sink->write(entry);
}

void AppLogger::setSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex());
    // A null sink brings back the default, with the environment variable read again.
    sinkSlot() = sink ? std::move(sink) : defaultSink();
}

// The next loggers call builds a new set from the identity at that time; the old set stays in
// allLoggers, so categories already handed out remain valid.
void AppLogger::resetLoggers() {
    std::lock_guard lock(loggersMutex());
    currentLoggers.store(nullptr);
}

void logFailure(const QString& description) {
    // The empty context is dropped by LogEntry::text, so the line reads "Error: <description>"
    // with no trailing blank.
    AppLogger::write(QStringLiteral("Error: ") + description, QString(), LogLevel::fault);
}

} // namespace forgekit
