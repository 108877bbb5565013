/*
 * Tests crash relaunching in two layers. The pure functions relaunchArgument and
 * parseRelaunchHistory are checked against tables of command lines with a fixed now. The signal
 * handlers are checked end to end by running a helper program through QProcess. The helper gets a
 * log path, a crash mode and a crash count through its environment. It writes one tab-separated
 * line per run, holding the blocked-signal mask and then argv, plus a "quit" line on a normal
 * quit. CrashHelper only reads that log back into a HelperRun and never clears it, so loops that
 * reuse the path remove the file before each run.
 */
#include "Forgekit/Extensions/DoubleDescription.h"
#include "Forgekit/Util/CrashRelaunch.h"
#include "Forgekit/Util/ErrorText.h"
#include "TestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <cerrno>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace forgekit;

namespace {

// Formats a time exactly as the relaunch argument writes it, so the expected strings in the tables
// match the code under test digit for digit.
std::string timeText(double time) {
    return doubleDescription(time).toStdString();
}

} // namespace

TEST(CrashRelaunch, RelaunchArgumentFollowsHistoryAndGiveUpRules) {
    // A fractional now checks that the appended time keeps its fraction, so 1700000000.25 is
    // written back as "1700000000.25".
    const double now = 1700000000.25;
    // Gives the text of a time the given number of seconds before now; negative values give times
    // ahead of now.
    const auto at = [&](double secondsAgo) {
        return timeText(now - secondsAgo);
    };
    // An expected value of nullopt means no relaunch, either because the program gives up or
    // because the command line cannot be used.
    struct Case {
        std::vector<std::string> arguments;
        std::optional<std::string> expected;
    };
    // Read together, the rows fix the window of recent times to ages from 0 up to but not
    // including 60 seconds: at(0) counts, at(60) and at(-0.5) do not. Only four times inside that
    // window refuse a relaunch. The existing argument text is kept verbatim, and only ":" plus now
    // is appended. Only a lower-case "restarts=" argument is read as history. An empty value, a
    // non-number or a number with trailing text rules out a relaunch.
    const std::vector<Case> cases = {
        {{"prog"}, "restarts=1700000000.25"},
        {{"prog", "restarts=100"}, "restarts=100:1700000000.25"},
        // Three recent times still relaunch; the fourth makes the program give up.
        {{"prog", "restarts=" + at(50) + ":" + at(30) + ":" + at(1)},
         "restarts=" + at(50) + ":" + at(30) + ":" + at(1) + ":1700000000.25"},
        {{"prog", "restarts=" + at(50) + ":" + at(30) + ":" + at(10) + ":" + at(1)}, std::nullopt},
        // Exactly 60 seconds old no longer counts, nor does a time ahead of now (the clock was set back).
        {{"prog", "restarts=" + at(60) + ":" + at(30) + ":" + at(10) + ":" + at(1)},
         "restarts=" + at(60) + ":" + at(30) + ":" + at(10) + ":" + at(1) + ":1700000000.25"},
        {{"prog", "restarts=" + at(-500) + ":" + at(30) + ":" + at(10) + ":" + at(1)},
         "restarts=" + at(-500) + ":" + at(30) + ":" + at(10) + ":" + at(1) + ":1700000000.25"},
        {{"prog", "restarts=" + at(-0.5) + ":" + at(-3600) + ":" + at(-3000) + ":" + at(-3300)},
         "restarts=" + at(-0.5) + ":" + at(-3600) + ":" + at(-3000) + ":" + at(-3300) + ":1700000000.25"},
        {{"prog", "restarts=" + at(0) + ":" + at(30) + ":" + at(10) + ":" + at(1)}, std::nullopt},
        // The history is never shortened: old times stay on the line.
        {{"prog", "restarts=1:2:3:4:5:6"}, "restarts=1:2:3:4:5:6:1700000000.25"},
        // Empty pieces are dropped, and text after a second "=" is ignored.
        {{"prog", "restarts=::100::"}, "restarts=::100:::1700000000.25"},
        {{"prog", "restarts=100=abc"}, "restarts=100=abc:1700000000.25"},
        {{"prog", "restarts=1.7e9"}, "restarts=1.7e9:1700000000.25"},
        // Files the crashed run was started with were handled by it: the relaunch gets the history alone.
        {{"prog", "/home/user/page.link"}, "restarts=1700000000.25"},
        {{"prog", "/a.link", "/b.link"}, "restarts=1700000000.25"},
        {{"prog", "--verbose"}, "restarts=1700000000.25"},
        {{"prog", "Restarts=100"}, "restarts=1700000000.25"},
        {{"prog", "restarts=100", "/a.link"}, "restarts=100:1700000000.25"},
        // Command lines that rule out a relaunch.
        {{}, std::nullopt},
        {{"prog", "restarts="}, std::nullopt},
        {{"prog", "restarts=abc"}, std::nullopt},
        {{"prog", "restarts=100:abc"}, std::nullopt},
        {{"prog", "restarts=100x"}, std::nullopt},
    };
    // Bracketing each argument makes the failure message show which row failed, including rows
    // whose arguments are empty.
    for (const auto& c : cases) {
        std::string line;
        for (const auto& argument : c.arguments)
            line += "[" + argument + "]";
        EXPECT_EQ(relaunchArgument(c.arguments, now), c.expected) << line;
    }
}

TEST(CrashRelaunch, TimesUseTheShortestRoundTripText) {
    // The values cover a whole number, long fractions at the limit of double precision and very
    // small magnitudes.
    for (const double now : {1700000000.0, 1712345678.123456, 1712345678.1234567, 0.5, 1e-7}) {
        const auto argument = relaunchArgument({"prog"}, now);
        ASSERT_TRUE(argument);
        EXPECT_EQ(*argument, "restarts=" + timeText(now));
        // Read back as the C locale reads it (std::stod would read a comma in German).
        EXPECT_EQ(QByteArray::fromStdString(argument->substr(9)).toDouble(), now);
    }
    // A whole number still carries ".0", so 1700000000.0 is never written as "1700000000".
    EXPECT_EQ(relaunchArgument({"prog"}, 1700000000.0), "restarts=1700000000.0");
}

TEST(CrashRelaunch, ParsedHistoryKeepsTimesInOrder) {
    // The times come back in the order they were written, unsorted, and prefix is the whole
    // argument with a trailing ":" ready for the new time.
    const auto history = parseRelaunchHistory({"prog", "restarts=3.5:1:2"});
    ASSERT_TRUE(history);
    EXPECT_EQ(history->times, (std::vector<double>{3.5, 1, 2}));
    EXPECT_EQ(history->prefix, "restarts=3.5:1:2:");
}

TEST(CrashRelaunch, FailedExecvReportsPathAndErrorNumber) {
    // A path that does not exist makes the replacement fail with ENOENT, so execv throws instead
    // of returning.
    const QString path = testsupport::testRoot() + QStringLiteral("/missing-program");
    try {
        forgekit::execv(path, {QStringLiteral("a")});
        FAIL() << "execv returned";
    } catch (const POSIXError& error) {
        EXPECT_EQ(error.kind(), POSIXError::Kind::execv);
        EXPECT_EQ(error.path(), path);
        EXPECT_EQ(error.errorNumber(), ENOENT);
        EXPECT_EQ(error.description(),
                  QStringLiteral("execv failed: ") + strerrorText(ENOENT) + QStringLiteral(": ") + path);
        // what() must return the same text as description(), encoded as UTF-8.
        EXPECT_STREQ(error.what(), error.description().toUtf8().constData());
    }
}

TEST(CrashRelaunch, CStringArrayCopiesTextsAndEndsWithNull) {
    // A null QString becomes an empty C string, and non-ASCII text is copied as UTF-8 bytes.
    // size() counts the texts but not the terminating null.
    const CStringArray array({QStringLiteral("/bin/prog"), QString(), QStringLiteral("größe")});
    ASSERT_EQ(array.size(), 3u);
    EXPECT_STREQ(array.data()[0], "/bin/prog");
    EXPECT_STREQ(array.data()[1], "");
    // The literal is split in two because a hex escape would otherwise read the following 'e' as
    // one more hex digit.
    EXPECT_STREQ(array.data()[2], "gr\xc3\xb6\xc3\x9f"
                                  "e");
    EXPECT_EQ(array.data()[3], nullptr);
}

// The tests below run a helper program that installs the handlers and crashes.
namespace {

// Outcome of one helper process, collected from QProcess and from the helper's log file.
struct HelperRun {
    QProcess::ExitStatus exitStatus = QProcess::NormalExit;
    // Stays -1 until finish() copies the real exit code in.
    int exitCode = -1;
    /// Per run of the program (the same process after each relaunch): the blocked-signal mask and argv.
    std::vector<QStringList> runs;
    // Set when the helper logged a "quit" line, which the test that sends SIGINT expects.
    bool quit = false;
};

// Wraps one QProcess running the helper. The crash mode and crash count reach the helper only
// through its environment.
class CrashHelper {
public:
    CrashHelper(const QByteArray& mode, int crashes)
        : m_log(testsupport::testRoot() + QStringLiteral("/crash-helper.log")) {
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("CRASH_HELPER_LOG"), m_log);
        environment.insert(QStringLiteral("CRASH_HELPER_MODE"), QString::fromLatin1(mode));
        environment.insert(QStringLiteral("CRASH_HELPER_CRASHES"), QString::number(crashes));
        m_process.setProcessEnvironment(environment);
        m_process.setProgram(QStringLiteral(CRASH_HELPER_PATH));
        // Forwarding stderr lets the helper's own diagnostics show up in the test output.
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    }

    // An ASSERT inside a void helper returns only from start(), not from the calling test.
    void start(const QStringList& arguments = {}) {
        m_process.setArguments(arguments);
        m_process.start();
        ASSERT_TRUE(m_process.waitForStarted());
    }

    // Waits up to 30 seconds. A relaunch replaces the program inside the same process, so QProcess
    // sees one process across all runs and reports only the last run's exit.
    HelperRun finish() {
        EXPECT_TRUE(m_process.waitForFinished(30000));
        HelperRun run;
        run.exitStatus = m_process.exitStatus();
        run.exitCode = m_process.exitCode();
        // Every log line other than "quit" stands for one run: the mask first, then argv.
        for (const QString& line : lines()) {
            if (line == QStringLiteral("quit"))
                run.quit = true;
            else
                run.runs.push_back(line.split(QLatin1Char('\t')));
        }
        return run;
    }

    HelperRun run(const QStringList& arguments = {}) {
        start(arguments);
        return finish();
    }

    // A missing log yields an empty list. SkipEmptyParts drops the empty piece after the final
    // newline.
    QStringList lines() const {
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Used to send signals to the running helper.
    qint64 pid() const { return m_process.processId(); }

private:
    QString m_log;
    QProcess m_process;
};

// Wall-clock seconds with millisecond resolution, in the same unit as the times in the history.
double nowSeconds() {
    return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Mask text the helper logs when no signal is blocked; it is compared against index 0 of a run.
const QString noSignalsBlocked = QStringLiteral("0000000000000000");

// argv of one run, without the mask in front.
QStringList argumentsOf(const QStringList& run) {
    return run.mid(1);
}

} // namespace

TEST(CrashRelaunch, EveryCrashKindRelaunchesAPlainStartWithItsTime) {
    for (const QByteArray mode :
         {"segv", "stackoverflow", "poolstackoverflow", "abort", "exception", "sigpipe", "sighup"}) {
        SCOPED_TRACE(mode.toStdString());
        // Every mode writes to the same log path, so the previous mode's lines are removed first.
        QFile::remove(testsupport::testRoot() + QStringLiteral("/crash-helper.log"));
        CrashHelper helper(mode, 1);
        // The times before and after the run bracket the time that the relaunch records.
        const double before = nowSeconds();
        const HelperRun result = helper.run();
        const double after = nowSeconds();

        EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
        // Exit 7 marks a run that ends normally after its crashes. Giving up and a failed
        // replacement end with 1 and 0 in the tests below.
        EXPECT_EQ(result.exitCode, 7);
        ASSERT_EQ(result.runs.size(), 2u);
        // The first run's argv holds only the program path.
        EXPECT_EQ(argumentsOf(result.runs[0]).size(), 1);
        const QStringList relaunched = argumentsOf(result.runs[1]);
        ASSERT_EQ(relaunched.size(), 2);
        // The paths are compared after resolving them, so only the file must match, not its
        // spelling.
        EXPECT_EQ(QFileInfo(relaunched[0]).canonicalFilePath(),
                  QFileInfo(QStringLiteral(CRASH_HELPER_PATH)).canonicalFilePath());
        ASSERT_TRUE(relaunched[1].startsWith(QStringLiteral("restarts=")));
        bool isNumber = false;
        // mid(9) skips "restarts=", leaving only the number.
        const double time = relaunched[1].mid(9).toDouble(&isNumber);
        EXPECT_TRUE(isNumber) << relaunched[1].toStdString();
        // One second of slack on each side absorbs the rounding of the written time.
        EXPECT_GE(time, before - 1);
        EXPECT_LE(time, after + 1);
        // The handled signal must not stay blocked in the new run.
        EXPECT_EQ(result.runs[1][0], noSignalsBlocked);
    }
}

TEST(CrashRelaunch, KeepsCrashingUntilFourRecentRelaunchesThenExitsWithOne) {
    // With 100 crashes requested, the helper would crash on every run, so only the give-up rule
    // can end it.
    CrashHelper helper("segv", 100);
    const HelperRun result = helper.run();

    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 1);
    // Five runs: the first start plus four relaunches. The fifth crash sees four recent times and
    // exits with 1.
    ASSERT_EQ(result.runs.size(), 5u);
    QString previous;
    for (std::size_t i = 1; i < result.runs.size(); ++i) {
        const QStringList arguments = argumentsOf(result.runs[i]);
        ASSERT_EQ(arguments.size(), 2);
        const QString history = arguments[1];
        // Run i carries i times and so i-1 colons; for example, run 1 has none and run 4 has
        // three.
        EXPECT_EQ(history.count(QLatin1Char(':')), static_cast<qsizetype>(i - 1)) << history.toStdString();
        if (!previous.isEmpty()) {
            // Each history extends the previous one rather than rewriting it.
            EXPECT_TRUE(history.startsWith(previous + QLatin1Char(':'))) << history.toStdString();
        }
        previous = history;
        EXPECT_EQ(result.runs[i][0], noSignalsBlocked);
    }
}

TEST(CrashRelaunch, StartedWithHistoryAppendsOrGivesUp) {
    // Builds time text relative to the current wall clock, because the helper judges ages against
    // the real time.
    const auto ago = [](double seconds) {
        return QString::fromStdString(timeText(nowSeconds() - seconds));
    };
    {
        SCOPED_TRACE("one of four times is old");
        // The 120-second time lies outside the 60-second window, so only three of the four times
        // count and a relaunch still happens.
        const QString history = QStringLiteral("restarts=") + ago(120) + QLatin1Char(':') + ago(20) +
                                QLatin1Char(':') + ago(10) + QLatin1Char(':') + ago(5);
        CrashHelper helper("abort", 1);
        const HelperRun result = helper.run({history});
        EXPECT_EQ(result.exitCode, 7);
        ASSERT_EQ(result.runs.size(), 2u);
        const QStringList relaunched = argumentsOf(result.runs[1]);
        ASSERT_EQ(relaunched.size(), 2);
        EXPECT_TRUE(relaunched[1].startsWith(history + QLatin1Char(':'))) << relaunched[1].toStdString();
        // Four colons means five times: the four passed in plus the crash's own.
        EXPECT_EQ(relaunched[1].count(QLatin1Char(':')), 4);
    }
    struct Case {
        const char* name;
        QStringList arguments;
    };
    {
        // After the clock was set back an hour, the earlier relaunches lie 50 to 60 minutes ahead: the
        // program is still relaunched at each of the next crashes.
        SCOPED_TRACE("times ahead of now");
        QFile::remove(testsupport::testRoot() + QStringLiteral("/crash-helper.log"));
        const QString history = QStringLiteral("restarts=") + ago(-3600) + QLatin1Char(':') + ago(-3300) +
                                QLatin1Char(':') + ago(-3000);
        CrashHelper helper("segv", 2);
        const HelperRun result = helper.run({history});
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(result.exitCode, 7);
        // Three runs: the start plus one relaunch for each of the two crashes.
        ASSERT_EQ(result.runs.size(), 3u);
        // The last run holds the three times ahead plus two new ones, five in all. value(1) yields
        // an empty string if argv is short, so a failure shows as a wrong count rather than an
        // out-of-range access.
        EXPECT_EQ(argumentsOf(result.runs[2]).value(1).count(QLatin1Char(':')), 4);
    }
    const std::vector<Case> givingUp = {
        {"four recent times",
         {QStringLiteral("restarts=") + ago(40) + QLatin1Char(':') + ago(20) + QLatin1Char(':') + ago(10) +
          QLatin1Char(':') + ago(5)}},
        {"history piece that is no number", {QStringLiteral("restarts=abc")}},
    };
    for (const auto& c : givingUp) {
        SCOPED_TRACE(c.name);
        QFile::remove(testsupport::testRoot() + QStringLiteral("/crash-helper.log"));
        CrashHelper helper("segv", 1);
        const HelperRun result = helper.run(c.arguments);
        EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
        EXPECT_EQ(result.exitCode, 1);
        // Only the first run is logged, because no relaunch happened.
        EXPECT_EQ(result.runs.size(), 1u);
    }
}

// A program that a desktop started with files to open (Exec=... %F) is relaunched all the same, with its
// history alone: the crashed run has handled the files.
TEST(CrashRelaunch, AStartWithFilesRelaunchesWithTheHistoryAlone) {
    CrashHelper helper("segv", 1);
    // The helper is started with two file arguments, as a desktop launcher would pass them.
    const HelperRun result = helper.run({QStringLiteral("/home/user/a.link"), QStringLiteral("/b.link")});
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 7);
    ASSERT_EQ(result.runs.size(), 2u);
    // The program path plus the two files make three entries.
    EXPECT_EQ(argumentsOf(result.runs[0]).size(), 3);
    const QStringList relaunched = argumentsOf(result.runs[1]);
    ASSERT_EQ(relaunched.size(), 2);
    EXPECT_TRUE(relaunched[1].startsWith(QStringLiteral("restarts="))) << relaunched[1].toStdString();
    // No colon means the history holds one time, the crash's own; the files are not carried over.
    EXPECT_EQ(relaunched[1].count(QLatin1Char(':')), 0);
}

TEST(CrashRelaunch, ExecutableThatCannotStartExitsWithZero) {
    // A history argument just under the kernel's limit for one argument (32 pages): appending the new time
    // makes the replacement fail with E2BIG.
    const qsizetype limit = 32 * static_cast<qsizetype>(::sysconf(_SC_PAGESIZE));
    QString history = QStringLiteral("restarts=");
    // Each "1:" adds two characters, until fewer than a dozen remain. The appended ":" and time
    // text always need more than that.
    while (history.size() < limit - 12)
        history += QStringLiteral("1:");
    CrashHelper helper("segv", 1);
    const HelperRun result = helper.run({history});
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 0);
    // Only one run is logged, because the replacement never started a second one.
    EXPECT_EQ(result.runs.size(), 1u);
}

TEST(CrashRelaunch, InterruptQuitsTheApplicationNormally) {
    CrashHelper helper("wait", 0);
    helper.start();
    // Waits until the helper has logged its first run, so SIGINT is not sent before the helper is
    // running its own code.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !helper.lines().isEmpty(); }, 10000));
    ASSERT_EQ(::kill(static_cast<pid_t>(helper.pid()), SIGINT), 0);
    const HelperRun result = helper.finish();
    EXPECT_EQ(result.exitStatus, QProcess::NormalExit);
    EXPECT_EQ(result.exitCode, 0);
    // The "quit" line shows that SIGINT took the application's normal quit path rather than the
    // crash path.
    EXPECT_TRUE(result.quit);
    EXPECT_EQ(result.runs.size(), 1u);
}
