#include "platform/linux/ProcFs.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "TestSupport.h"

#include <QDateTime>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>

using forgekit::FilePath;
using forgekit::Process;
using platform::ProcFs;

namespace {

// Sets TZ for the life of the object.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* current = std::getenv("TZ"))
            m_saved = current;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (m_saved)
            ::setenv("TZ", m_saved->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    std::optional<std::string> m_saved;
};

// Seconds since 1970 of a local date and time, as the C library converts it.
qint64 localSeconds(int year, int month, int day, int hour, int minute, int second) {
    std::tm parts{};
    parts.tm_year = year - 1900;
    parts.tm_mon = month - 1;
    parts.tm_mday = day;
    parts.tm_hour = hour;
    parts.tm_min = minute;
    parts.tm_sec = second;
    parts.tm_isdst = -1;
    return static_cast<qint64>(std::mktime(&parts));
}

std::shared_ptr<Process> startSleep(const QStringList& arguments, std::vector<std::string> environment) {
    return Process::launch(FilePath("/bin/sleep"), arguments, std::move(environment));
}

// A shell that keeps running with `name` as its $0 (and `argument` as $1 when given), starts nothing that
// could outlive it, and keeps away from the test's output.
constexpr const char* waitingCommand = testsupport::shellWaitUntilSignalled;
std::shared_ptr<Process> startShell(const QString& name, const QString& argument,
                                    std::vector<std::string> environment) {
    QStringList arguments = {QStringLiteral("-c"), QString::fromLatin1(waitingCommand), name};
    if (!argument.isEmpty())
        arguments << argument;
    return Process::launch(FilePath("/bin/sh"), arguments, std::move(environment),
                           forgekit::ProcessOutput::nullDevice(), forgekit::ProcessOutput::nullDevice());
}

void end(const std::shared_ptr<Process>& process) {
    process->sendSignal(SIGKILL);
    process->waitUntilExit();
}

} // namespace

TEST(ProcFs, StartTimeTextIsParsedInTheCLocaleWithDaylightSavingFromTheLibrary) {
    // A zone with summer time, written as a rule so that no time-zone database is needed.
    TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const qint64 winter = localSeconds(2026, 12, 14, 7, 43, 50);
    const qint64 summer = localSeconds(2023, 7, 4, 12, 0, 0);
    // In summer 12:00 local is 10:00 UTC; a parse that assumed no summer time would be an hour late.
    EXPECT_EQ(summer, QDateTime(QDate(2023, 7, 4), QTime(10, 0), Qt::UTC).toSecsSinceEpoch());

    const std::vector<std::pair<QString, std::optional<qint64>>> cases = {
        {QStringLiteral("Mon Dec 14 07:43:50 2026"), winter},
        {QStringLiteral("  Tue Jul  4 12:00:00 2023 \n"), summer},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("garbage"), std::nullopt},
        {QStringLiteral("Mon Dec 14"), std::nullopt},
        {QStringLiteral("Mon Dec 14 07:43:50 2026 and more"), std::nullopt},
        {QStringLiteral("Mo Dez 14 07:43:50 2026"), std::nullopt},
        {QStringLiteral("Mon Dec 32 07:43:50 2026"), std::nullopt},
        {QStringLiteral("Mon Dec 14 25:43:50 2026"), std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        const auto parsed = ProcFs::parseStartTime(text);
        EXPECT_EQ(parsed ? std::optional<qint64>(parsed->toSecsSinceEpoch()) : std::nullopt, expected)
            << text.toStdString();
    }
}

TEST(ProcFs, StartTimeAndLaunchDateOfARealProcess) {
    const QDateTime before = QDateTime::currentDateTime();
    const auto process = startSleep({QStringLiteral("30")}, Process::currentEnvironmentEntries());
    ASSERT_TRUE(process);
    const auto started = ProcFs::startTime(process->pid());
    const auto launched = ProcFs::launchDate(process->pid());
    ASSERT_TRUE(started);
    ASSERT_TRUE(launched);
    // ps gives whole seconds, and the boot time they count from is known to the second only.
    EXPECT_LE(std::abs(started->secsTo(before)), 5);
    EXPECT_LE(std::abs(launched->secsTo(before)), 5);
    end(process);
    EXPECT_FALSE(ProcFs::startTime(process->pid()));
}

TEST(ProcFs, ArgumentsAndEnvironmentAreReadAsBytes) {
    std::vector<std::string> environment = {"PLAIN=1", "__dawnbox_stdout=/tmp/caf\xc3\xa9/\xff\xfe/stdout",
                                            "EMPTY="};
    // An empty argument ($0 of the command) and one after it.
    const auto process = startShell(QString(), QStringLiteral("x"), environment);
    ASSERT_TRUE(process);
    const pid_t pid = process->pid();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !ProcFs::readArguments(pid).empty(); }));

    EXPECT_TRUE(ProcFs::exists(pid));
    EXPECT_EQ(ProcFs::owner(pid), ::geteuid());
    EXPECT_EQ(ProcFs::parent(pid), ::getpid());
    EXPECT_EQ(ProcFs::readArguments(pid),
              (std::vector<QByteArray>{"/bin/sh", "-c", waitingCommand, "", "x"}));
    std::vector<QByteArray> expectedEnvironment;
    for (const std::string& entry : environment)
        expectedEnvironment.emplace_back(entry.data(), static_cast<qsizetype>(entry.size()));
    EXPECT_EQ(ProcFs::readEnvironment(pid), expectedEnvironment);
    EXPECT_EQ(ProcFs::environmentValue(pid, "__dawnbox_stdout"),
              QByteArray("/tmp/caf\xc3\xa9/\xff\xfe/stdout"));
    EXPECT_FALSE(ProcFs::environmentValue(pid, "__dawnbox"));

    // The executable, the arguments and the environment, empty pieces left out.
    const QByteArray shell = QByteArray::fromStdString(std::filesystem::canonical("/bin/sh").string());
    std::vector<QByteArray> all = {shell, "/bin/sh", "-c", waitingCommand, "x"};
    all.insert(all.end(), expectedEnvironment.begin(), expectedEnvironment.end());
    EXPECT_EQ(ProcFs::readArgumentsAndEnvironment(pid), all);

    end(process);
    EXPECT_FALSE(ProcFs::exists(pid));
    EXPECT_TRUE(ProcFs::readArgumentsAndEnvironment(pid).empty());
    EXPECT_FALSE(ProcFs::startTicks(pid));
    EXPECT_FALSE(ProcFs::exists(-1));
    EXPECT_FALSE(ProcFs::exists(0));
}

TEST(ProcFs, PgrepReadsAPatternThatLooksLikeAnOptionAsAPattern) {
    const QString marker = QStringLiteral("-dawnbox-marker-%1").arg(::getpid());
    // The shell keeps running, with the marker as its $0.
    const auto process = startShell(marker, QString(), Process::currentEnvironmentEntries());
    ASSERT_TRUE(process);
    const auto status = ProcFs::findNewest(marker);
    EXPECT_EQ(status.outputString(), QString::number(process->pid()));
    end(process);
}
