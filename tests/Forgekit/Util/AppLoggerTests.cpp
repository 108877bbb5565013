/*
 * Checks the logger facade against the recording sink from the test support. Each entry is
 * expected to carry a message and a context argument, a level, a category, and a subsystem taken
 * from the main program's identity. The tests also cover the shortest-form text of reals, and the
 * journal sink's fallback to standard error when its socket path names nothing. Further cases
 * cover debug output gated by Qt logging filter rules, a fallback subsystem, tryOrLogError and
 * traceCalls. Each test expects the sink to start empty.
 */
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "TestSupport.h"

#include <QLoggingCategory>
#include <QTemporaryFile>
#include <cstdio>
#include <gtest/gtest.h>
#include <optional>
#include <stdexcept>
#include <unistd.h>

using namespace forgekit;
using testsupport::logSink;

namespace {
// Sets Qt logging filter rules for its own lifetime and clears them when destroyed, so the next
// test again sees the default rules, under which debug is off.
struct DebugRules {
    explicit DebugRules(const QString& rules) { QLoggingCategory::setFilterRules(rules); }
    ~DebugRules() { QLoggingCategory::setFilterRules(QString()); }
};
} // namespace

TEST(AppLogger, WritesMessageAndContextAsTwoPublicArguments) {
    AppLogger::info(QStringLiteral("hello"));
    AppLogger::error(QStringLiteral("count"), 3);
    const auto entries = logSink().entries();
    ASSERT_EQ(entries.size(), 2u);
    // Even without a context the entry has exactly two arguments, the second an empty string.
    EXPECT_EQ(entries[0].arguments, (QStringList{QStringLiteral("hello"), QString()}));
    // The empty context adds no blank: no line of the log ends with one.
    EXPECT_EQ(entries[0].text(), QStringLiteral("hello"));
    EXPECT_EQ(entries[0].category, QStringLiteral("default"));
    EXPECT_EQ(entries[0].subsystem, QStringLiteral("com.quietforge.Dawnbox"));
    // The int context is rendered as "3", and text() joins the two arguments with one blank:
    // "count 3".
    EXPECT_EQ(entries[1].arguments.value(1), QStringLiteral("3"));
    EXPECT_EQ(entries[1].text(), QStringLiteral("count 3"));
    EXPECT_EQ(entries[1].level, LogLevel::error);
    AppLogger::warning(QStringLiteral("careful"));
    ASSERT_EQ(logSink().entries().size(), 3u);
    EXPECT_EQ(logSink().entries()[2].level, LogLevel::warning);
}

// A real reads as written: its shortest form that reads back as the same value, whole ones with ".0".
TEST(AppLogger, DescribesRealsInTheirShortestForm) {
    EXPECT_EQ(describe(0.1), QStringLiteral("0.1"));
    EXPECT_EQ(describe(3.0), QStringLiteral("3.0"));
    EXPECT_EQ(describe(std::optional<double>(-2.5)), QStringLiteral("-2.5"));
    AppLogger::error(QStringLiteral("ratio"), 0.3);
    EXPECT_EQ(logSink().entries().back().arguments.value(1), QStringLiteral("0.3"));
}

// Where no journal listens, its library would drop the entries without a word: they go to standard error.
TEST(AppLogger, WithoutAJournalEntriesGoToStandardError) {
    QTemporaryFile captured;
    ASSERT_TRUE(captured.open());
    // Flushing first keeps output buffered earlier from landing in the captured file.
    std::fflush(stderr);
    // The saved descriptor lets standard error be restored once the write is done.
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(captured.handle(), STDERR_FILENO), 0);
    // A socket path under the test root that does not exist, so the sink finds no journal.
    const QByteArray missing = (testsupport::testRoot() + QStringLiteral("/no-journal/socket")).toUtf8();
    JournalLogSink(missing.constData())
        .write({QStringLiteral("com.example.App"),
                QStringLiteral("default"),
                LogLevel::fault,
                {QStringLiteral("disk"), QStringLiteral("full")}});
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The fallback line reads: level, then subsystem and category joined by a dot, a colon, then
    // the arguments joined by a blank.
    EXPECT_EQ(testsupport::readFile(captured.fileName()),
              QByteArray("fault com.example.App.default: disk full\n"));
}

TEST(AppLogger, DebugIsOffByDefaultAndFollowsLoggingRules) {
    // Dropped under the default rules, so only the fault below reaches the sink.
    AppLogger::debug(QStringLiteral("quiet"));
    AppLogger::fault(QStringLiteral("loud"));
    ASSERT_EQ(logSink().entries().size(), 1u);
    EXPECT_EQ(logSink().entries()[0].level, LogLevel::fault);

    // The rule names the subsystem, the category and the debug level; it stays in force until
    // `rules` is destroyed at the end of the test.
    DebugRules rules(QStringLiteral("com.quietforge.Dawnbox.default.debug=true"));
    AppLogger::debug(QStringLiteral("now heard"));
    EXPECT_EQ(logSink().matching(QStringLiteral("now heard"), LogLevel::debug).size(), 1u);
}

TEST(AppLogger, ProgramWithoutIdentifierLogsUnderFallbackSubsystem) {
    const auto saved = AppIdentity::main();
    // Without resetLoggers, loggers built for the old identity would keep its subsystem.
    AppIdentity::setMain({QString(), QStringLiteral("x"), QStringLiteral("1")});
    AppLogger::resetLoggers();
    AppLogger::info(QStringLiteral("m"));
    // Restored before the assertions so that an ASSERT returning early cannot leave the altered
    // identity to later tests.
    AppIdentity::setMain(saved);
    AppLogger::resetLoggers();
    ASSERT_EQ(logSink().entries().size(), 1u);
    EXPECT_EQ(logSink().entries()[0].subsystem, QStringLiteral("com.quietforge.Logger"));
}

TEST(AppLogger, TryOrLogErrorLogsOneFaultOnFailureOnly) {
    auto ok = tryOrLogError([] { return 7; });
    EXPECT_EQ(ok, 7);
    EXPECT_TRUE(logSink().entries().empty());

    auto failed = tryOrLogError([]() -> int { throw std::runtime_error("boom"); });
    EXPECT_FALSE(failed.has_value());
    const auto entries = logSink().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].level, LogLevel::fault);
    // The logged text is "Error: " followed by the exception's what().
    EXPECT_EQ(entries[0].text(), QStringLiteral("Error: boom"));
}

TEST(AppLogger, TraceCallsWritesOnlyToTraceCategory) {
    AppLogger::traceCalls();
    EXPECT_TRUE(logSink().entries().empty()); // debug is off

    // The wildcard enables debug for every category of the subsystem, the trace category included.
    DebugRules rules(QStringLiteral("com.quietforge.Dawnbox.*.debug=true"));
    AppLogger::traceCalls();
    const auto entries = logSink().entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].category, QStringLiteral("trace"));
    EXPECT_FALSE(entries[0].text().isEmpty());
}
