#pragma once

#include "Forgekit/Extensions/DoubleDescription.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <type_traits>
#include <vector>

namespace forgekit {

/// `warning`: something the user may want to know of, that works otherwise than asked and needs no action.
enum class LogLevel { debug, info, warning, error, fault };

/// One entry as written to the system log: its arguments (the message, then its context), all public.
struct LogEntry {
    QString subsystem;
    QString category;
    LogLevel level = LogLevel::info;
    QStringList arguments;

    /// The entry's text: the arguments joined by one blank.
    /// The arguments joined by one blank; an empty last one (no context) adds none.
    QString text() const;
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void write(const LogEntry& entry) = 0;
};

/// Sends entries to the systemd journal, with the subsystem and category as fields; where the journal cannot
/// be reached, to standard error. The journal is looked for at `socket` as the sink is made.
class JournalLogSink : public LogSink {
public:
    static inline const char* const journalSocket = "/run/systemd/journal/socket";

    explicit JournalLogSink(const char* socket = journalSocket);
    void write(const LogEntry& entry) override;

private:
    // The journal's library drops entries without a word where no journal listens (a session without
    // systemd, a container), so the socket is looked for first.
    bool m_journalListens;
};

/// Writes each entry as one line to standard error: "<level> <subsystem>.<category>: <text>".
class StandardErrorLogSink : public LogSink {
public:
    void write(const LogEntry& entry) override;
};

/// Keeps entries in memory (for tests).
class MemoryLogSink : public LogSink {
public:
    void write(const LogEntry& entry) override;
    std::vector<LogEntry> entries() const;
    /// Entries at `level` (all levels when absent) whose text contains `needle`.
    std::vector<LogEntry> matching(const QString& needle, std::optional<LogLevel> level = std::nullopt) const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<LogEntry> m_entries;
};

/// The textual description of a context value. Numbers read as written: a real in its shortest form that
/// reads back as the same value ("0.1", "3.0", `doubleDescription`).
inline QString describe(const QString& value) {
    return value;
}
inline QString describe(const char* value) {
    return QString::fromUtf8(value);
}
inline QString describe(const std::string& value) {
    return QString::fromStdString(value);
}
inline QString describe(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}
inline QString describe(const std::exception& error) {
    return QString::fromUtf8(error.what());
}
template <class T>
requires std::is_arithmetic_v<T> QString describe(T value) {
    if constexpr (std::is_floating_point_v<T>)
        return doubleDescription(static_cast<double>(value));
    else
        return QString::number(value);
}
template <class T>
QString describe(const std::optional<T>& value) {
    return value ? describe(*value) : QStringLiteral("nil");
}
template <class T>
requires requires(std::ostream& os, const T& v) {
    os << v;
} &&(!std::is_arithmetic_v<T>)QString describe(const T& value) {
    std::ostringstream stream;
    stream << value;
    return QString::fromStdString(stream.str());
}

/// The one logging facade. Entries go to the system log under the subsystem (the program's bundle identifier,
/// or "com.quietforge.Logger" without one) and the categories "default" and "trace". The level test comes
/// before any formatting; the categories follow Qt's logging rules (debug off by default), so
/// QT_LOGGING_RULES="<subsystem>.default.debug=true" turns debug entries on (for Dawnbox
/// "com.quietforge.Dawnbox.default.debug=true").
class AppLogger {
public:
    AppLogger() = delete;

    static void debug(const QString& message) { write(message, QString(), LogLevel::debug); }
    static void info(const QString& message) { write(message, QString(), LogLevel::info); }
    static void warning(const QString& message) { write(message, QString(), LogLevel::warning); }
    static void error(const QString& message) { write(message, QString(), LogLevel::error); }
    static void fault(const QString& message) { write(message, QString(), LogLevel::fault); }

    template <class C>
    static void debug(const QString& message, const C& context) {
        writeWithContext(message, context, LogLevel::debug);
    }
    template <class C>
    static void info(const QString& message, const C& context) {
        writeWithContext(message, context, LogLevel::info);
    }
    template <class C>
    static void warning(const QString& message, const C& context) {
        writeWithContext(message, context, LogLevel::warning);
    }
    template <class C>
    static void error(const QString& message, const C& context) {
        writeWithContext(message, context, LogLevel::error);
    }
    template <class C>
    static void fault(const QString& message, const C& context) {
        writeWithContext(message, context, LogLevel::fault);
    }

    /// Writes the calling thread's call stack as one debug entry of the category "trace".
    static void traceCalls();

    /// The shared body of the level operations.
    static void write(const QString& message, const QString& context, LogLevel level);

    static bool isEnabled(const QLoggingCategory& category, LogLevel level);
    static const QLoggingCategory& defaultLogger();
    static const QLoggingCategory& traceLogger();
    static QString subsystem();

    /// Replaces where entries go (nullptr restores the default: standard error when the environment variable
    /// QT_FORCE_STDERR_LOGGING holds a number other than 0, as Qt's own logging does, else the journal).
    static void setSink(std::shared_ptr<LogSink> sink);
    /// Rebuilds the loggers from the current identity (tests that change the identity call this).
    static void resetLoggers();

private:
    template <class C>
    static void writeWithContext(const QString& message, const C& context, LogLevel level) {
        if (!isEnabled(defaultLogger(), level))
            return;
        emitEntry(defaultLogger(), level, {message, describe(context)});
    }
    static void emitEntry(const QLoggingCategory& category, LogLevel level, const QStringList& arguments);
};

/// A failure of a platform service or an operation: domain, code and description.
class PlatformError : public std::runtime_error {
public:
    PlatformError(QString domain, int code, const QString& description)
        : std::runtime_error(description.toStdString())
        , m_domain(std::move(domain))
        , m_code(code) {}
    const QString& domain() const { return m_domain; }
    int code() const { return m_code; }

private:
    QString m_domain;
    int m_code;
};

/// Writes the fault entry "Error: <description>" for a failure.
void logFailure(const QString& description);

/// Runs `operation`; on failure writes one fault entry "Error: <description>" and gives none.
template <class F>
auto tryOrLogError(F&& operation) -> std::optional<std::invoke_result_t<F>> {
    try {
        return std::optional<std::invoke_result_t<F>>(operation());
    } catch (const std::exception& error) {
        logFailure(QString::fromUtf8(error.what()));
    } catch (...) {
        logFailure(QStringLiteral("unknown error"));
    }
    return std::nullopt;
}

} // namespace forgekit
