// The real program, started as a desktop starts it: offscreen, with the test's own home and XDG folders,
// its log on standard error and its output in files. Checked by exit codes, files, processes and the log.

#include "TestSupport.h"

#include "Forgekit/Util/SettingsStore.h"
#include "app/engine/Settings.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

namespace keys = dawnbox::keys;

const QString binary = QStringLiteral(DAWNBOX_BINARY_PATH);
constexpr int startTimeoutMs = 20000;

// The NUL-separated entries of a /proc file of `pid`.
QList<QByteArray> procEntries(pid_t pid, const char* file) {
    QFile proc(QStringLiteral("/proc/%1/%2").arg(pid).arg(QString::fromLatin1(file)));
    if (!proc.open(QIODevice::ReadOnly))
        return {};
    return proc.readAll().split('\0');
}

// Every process, other than this one, whose /proc `file` holds `entry`.
std::vector<pid_t> processesWith(const char* file, const QByteArray& entry) {
    std::vector<pid_t> found;
    for (const QString& name : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = static_cast<pid_t>(name.toInt(&number));
        if (!number || pid == ::getpid())
            continue;
        if (procEntries(pid, file).contains(entry))
            found.push_back(pid);
    }
    return found;
}

// Whether `pid` has taken charge of `signalNumber`: its main thread holds it back or has a handler for it.
bool takesCareOf(pid_t pid, int signalNumber) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    const quint64 bit = quint64(1) << (signalNumber - 1);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigBlk:") || line.startsWith("SigCgt:")) {
            if (line.mid(7).trimmed().toULongLong(nullptr, 16) & bit)
                return true;
        }
    }
    return false;
}

/// One run of the program.
class Dawnbox {
public:
    /// `inChild` runs in the new process before the program replaces it; `program` is a copy of the program
    /// to run instead of the build's.
    Dawnbox(const QProcessEnvironment& environment, const QStringList& arguments, const QString& logPath,
            std::function<void()> inChild = {}, const QString& program = binary)
        : m_logPath(logPath) {
        m_process.setProcessEnvironment(environment);
        if (inChild)
            m_process.setChildProcessModifier(inChild);
        // Files, not pipes: a pipe closed early would raise SIGPIPE, which the program treats as a crash.
        m_process.setStandardOutputFile(logPath + QStringLiteral(".out"));
        m_process.setStandardErrorFile(logPath);
        m_process.start(program, arguments);
        m_process.waitForStarted(startTimeoutMs);
    }

    ~Dawnbox() {
        m_process.kill();
        m_process.waitForFinished();
    }
    Dawnbox(const Dawnbox&) = delete;
    Dawnbox& operator=(const Dawnbox&) = delete;

    pid_t pid() const { return static_cast<pid_t>(m_process.processId()); }
    QString log() const { return QString::fromUtf8(testsupport::readFile(m_logPath)); }
    bool waitForLog(const QString& text, int timeoutMs = startTimeoutMs) const {
        return testsupport::pumpUntil([&] { return log().contains(text); }, timeoutMs);
    }
    /// (Waiting for a process that has finished already gives false.)
    bool hasExited() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(10); }
    bool waitForExit(int timeoutMs = startTimeoutMs) {
        return testsupport::pumpUntil([&] { return hasExited(); }, timeoutMs);
    }
    /// The exit status; -1 after a signal or while it runs.
    int exitCode() const {
        if (m_process.state() != QProcess::NotRunning || m_process.exitStatus() != QProcess::NormalExit)
            return -1;
        return m_process.exitCode();
    }
    void signal(int signalNumber) { ::kill(pid(), signalNumber); }

private:
    QProcess m_process;
    QString m_logPath;
};

class DawnboxBinaryTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = QFileInfo(testsupport::testRoot()).canonicalFilePath();
        items = root + QStringLiteral("/Startup");
        QDir().mkpath(items);
        marker = "DAWNBOX_TEST_MARKER=" + root.toUtf8();
        keys::dawnboxPath().write(QUrl::fromLocalFile(items));
        // A pipe nobody ever writes to: the items wait on it.
        never = root + QStringLiteral("/never");
        ASSERT_EQ(::mkfifo(QFile::encodeName(never).constData(), 0600), 0);
    }

    void TearDown() override {
        // Every process the runs started carries the marker; none is left behind.
        for (const pid_t pid : processesWith("environ", marker))
            ::kill(pid, SIGKILL);
        EXPECT_TRUE(testsupport::pumpUntil([&] { return processesWith("environ", marker).empty(); }));
    }

    QProcessEnvironment environment(bool atLogin) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"login", "DISPLAY", "WAYLAND_DISPLAY", "XCODE_RUNNING_FOR_PREVIEWS"})
            environment.remove(QString::fromLatin1(name));
        if (atLogin)
            environment.insert(QStringLiteral("login"), QStringLiteral("true"));
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("QT_FORCE_STDERR_LOGGING"), QStringLiteral("1"));
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("com.quietforge.Dawnbox.*.debug=true"));
        environment.insert(QStringLiteral("SHELL"), QStringLiteral("/bin/sh"));
        const qsizetype equals = marker.indexOf('=');
        environment.insert(QString::fromUtf8(marker.left(equals)), QString::fromUtf8(marker.mid(equals + 1)));
        return environment;
    }

    std::unique_ptr<Dawnbox> start(bool atLogin, const QStringList& arguments = {},
                                   std::function<void()> inChild = {}) {
        // The settings this test wrote are in the file the program reads.
        forgekit::SettingsStore::flushAll();
        const QString log = root + QStringLiteral("/dawnbox-%1.log").arg(++runs);
        return std::make_unique<Dawnbox>(environment(atLogin), arguments, log, std::move(inChild));
    }

    /// A script item that notes each of its runs (its pid; the file's time tells when it began), writes a
    /// line of output, and then, unless it is `oneShot`, waits until it is ended, in the shell itself: no
    /// child shares its command line.
    QString writeItem(const QString& name, bool oneShot = false) {
        const QString path = items + QLatin1Char('/') + name;
        testsupport::writeFile(
            path, "#!/bin/sh\n"
                  "echo \"$$\" >> '" +
                      runsFile(name).toUtf8() +
                      "'\n"
                      "echo 'output of " +
                      name.toUtf8() + "'\n" +
                      (oneShot ? QByteArray("exit 0\n") : "read never < '" + never.toUtf8() + "'\n"));
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }
    QString runsFile(const QString& name) const { return root + QStringLiteral("/runs-") + name; }
    /// Makes a handler of the test's own the one for "dawnbox-test:" addresses; it adds each address it is
    /// asked to open as a line to the file whose path this gives.
    QString recordOpenedAddresses() const {
        const QString opened = root + QStringLiteral("/opened");
        const QString handler = root + QStringLiteral("/handler.sh");
        testsupport::writeFile(handler, "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened.toUtf8() + "'\n");
        QFile::setPermissions(handler,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        testsupport::writeFile(
            qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications/recorder.desktop"),
            "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" + handler.toUtf8() + " %u\n");
        testsupport::writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
                               "[Default Applications]\nx-scheme-handler/dawnbox-test=recorder.desktop\n");
        return opened;
    }
    /// The pids of the runs of an item so far.
    QList<QByteArray> runsOf(const QString& name) const {
        const QByteArray runs = testsupport::readFile(runsFile(name)).trimmed();
        return runs.isEmpty() ? QList<QByteArray>{} : runs.split('\n');
    }
    /// The shells running the item's script (a lookup naming the path does not count).
    std::size_t instancesOf(const QString& path) const {
        const auto naming = processesWith("cmdline", path.toUtf8());
        return std::count_if(naming.begin(), naming.end(), [&](pid_t pid) {
            return procEntries(pid, "cmdline").value(1) == path.toUtf8();
        });
    }

    /// How often the program's log holds `text`.
    static qsizetype countIn(const QString& log, const QString& text) { return log.count(text); }

    /// The settings file of the program, which this process no longer touches.
    static QString releasedSettingsFile() {
        forgekit::SettingsStore::setStandard(nullptr);
        return forgekit::SettingsStore::standardFilePath();
    }
    static bool isFifo(const QString& path) {
        struct stat info {};
        return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
    }

    QString listening() const { return QStringLiteral("Listening for later starts on ") + socketPath(); }
    QString socketPath() const {
        return qEnvironmentVariable("XDG_RUNTIME_DIR") +
               QStringLiteral("/com.quietforge.Dawnbox-%1.socket").arg(::getuid());
    }

    QString root;
    QString items;
    QString never;
    QByteArray marker;
    int runs = 0;
};

} // namespace

TEST_F(DawnboxBinaryTest, ASecondStartHandsItsFilesOrAReopenToTheFirstAndExitsWithZero) {
    const QString opened = recordOpenedAddresses();
    const QString link = root + QStringLiteral("/page.link");
    testsupport::writeFile(link, "dawnbox-test://opened/from-the-second-start\n");

    const auto first = start(false);
    ASSERT_TRUE(first->waitForLog(listening())) << first->log().toStdString();

    const auto second = start(false, {link});
    ASSERT_TRUE(second->waitForExit());
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        return testsupport::readFile(opened) == "dawnbox-test://opened/from-the-second-start\n";
    })) << testsupport::readFile(opened).toStdString();
    EXPECT_TRUE(first->log().contains(QStringLiteral("Open files: [") + link + QLatin1Char(']')));

    const auto third = start(false);
    ASSERT_TRUE(third->waitForExit());
    EXPECT_EQ(third->exitCode(), 0);
    EXPECT_TRUE(first->waitForLog(QStringLiteral("Reopened")));
    // The later starts left the items, the folder and the agent alone.
    EXPECT_FALSE(second->log().contains(QStringLiteral("Created Dawnbox")));
    EXPECT_FALSE(third->log().contains(QStringLiteral("Quitting on signal")));

    first->signal(SIGTERM);
    ASSERT_TRUE(first->waitForExit());
    EXPECT_EQ(first->exitCode(), 0);

    // A killed instance leaves its socket; the next start is the running one all the same.
    const auto fourth = start(false);
    ASSERT_TRUE(fourth->waitForLog(listening()));
    fourth->signal(SIGKILL);
    ASSERT_TRUE(fourth->waitForExit());
    ASSERT_TRUE(QFileInfo::exists(socketPath()));
    // Two starts at the same moment: one runs, the other hands over to it and exits.
    std::unique_ptr<Dawnbox> both[] = {start(false), start(false)};
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return both[0]->hasExited() || both[1]->hasExited(); }, startTimeoutMs));
    auto& ended = both[0]->hasExited() ? both[0] : both[1];
    auto& running = both[0]->hasExited() ? both[1] : both[0];
    EXPECT_EQ(ended->exitCode(), 0);
    EXPECT_TRUE(running->waitForLog(listening()));
    EXPECT_TRUE(running->waitForLog(QStringLiteral("Reopened")));
    running->signal(SIGTERM);
    ASSERT_TRUE(running->waitForExit());
    EXPECT_EQ(running->exitCode(), 0);
}

TEST_F(DawnboxBinaryTest, SigtermAndSigintExitWithZeroAfterTheCleanupOfTheSetting) {
    struct Case {
        int signalNumber;
        bool terminateProcesses;
    };
    for (const Case c :
         {Case{SIGTERM, true}, Case{SIGINT, true}, Case{SIGTERM, false}, Case{SIGINT, false}}) {
        SCOPED_TRACE(testing::Message()
                     << "signal " << c.signalNumber << (c.terminateProcesses ? ", terminate" : ""));
        keys::onCleanup().write(
            c.terminateProcesses
                ? std::vector<dawnbox::CleanupBehavior>{dawnbox::CleanupBehavior::terminateProcesses}
                : std::vector<dawnbox::CleanupBehavior>{});
        const QString name = QStringLiteral("item-%1.sh").arg(runs);
        const QString item = writeItem(name);

        const auto dawnbox = start(true);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return instancesOf(item) == 1; }, startTimeoutMs))
            << dawnbox->log().toStdString();
        dawnbox->signal(c.signalNumber);
        ASSERT_TRUE(dawnbox->waitForExit());
        EXPECT_EQ(dawnbox->exitCode(), 0) << dawnbox->log().toStdString();
        if (c.terminateProcesses) {
            EXPECT_TRUE(testsupport::pumpUntil([&] { return instancesOf(item) == 0; }));
        } else {
            EXPECT_EQ(instancesOf(item), 1u) << "the default cleanup leaves the items running";
            for (const pid_t pid : processesWith("cmdline", item.toUtf8()))
                ::kill(pid, SIGKILL);
        }
        QFile::remove(item);
    }
}

TEST_F(DawnboxBinaryTest, ASignalThatComesWhileTheProgramStartsEndsItBeforeAnyItemIsLaunched) {
    for (const int signalNumber : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(testing::Message() << "signal " << signalNumber);
        const QString name = QStringLiteral("early-%1.sh").arg(signalNumber);
        const QString item = writeItem(name);

        const auto dawnbox = start(true);
        // As early as the program is ready for it, long before its launch.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return takesCareOf(dawnbox->pid(), signalNumber); }));
        dawnbox->signal(signalNumber);
        ASSERT_TRUE(dawnbox->waitForExit()) << dawnbox->log().toStdString();
        EXPECT_EQ(dawnbox->exitCode(), 0) << dawnbox->log().toStdString();
        EXPECT_TRUE(dawnbox->log().contains(QStringLiteral("Quitting on signal %1").arg(signalNumber)));
        // A launched item would run now, waiting on its pipe.
        EXPECT_EQ(instancesOf(item), 0u);
        EXPECT_TRUE(runsOf(name).isEmpty());
        QFile::remove(item);
    }
}

// Settings reach their file a little after they are written; a program that ends right after a write keeps
// it all the same. Each start counts itself in the settings, just before it would handle a signal that came
// while it started.
TEST_F(DawnboxBinaryTest, ASettingWrittenRightBeforeTheProgramEndsIsKept) {
    const QString settingsFile = releasedSettingsFile();
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(testing::Message() << "signal " << signalNumber);
        const auto dawnbox = start(true);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return takesCareOf(dawnbox->pid(), signalNumber); }));
        dawnbox->signal(signalNumber);
        ASSERT_TRUE(dawnbox->waitForExit()) << dawnbox->log().toStdString();
        EXPECT_EQ(dawnbox->exitCode(), 0) << dawnbox->log().toStdString();
        const QJsonObject settings = QJsonDocument::fromJson(testsupport::readFile(settingsFile)).object();
        EXPECT_EQ(settings.value(QStringLiteral("launchCount")), QJsonValue(runs));
    }
}

TEST_F(DawnboxBinaryTest, AWriteBeyondTheFileSizeLimitFailsLikeAnyWriteAndTheProgramRunsOn) {
    // A settings file larger than the limit that the program gets; its log fits below the limit.
    constexpr rlim_t fileSizeLimit = 64 * 1024;
    const auto settings = forgekit::SettingsStore::standard();
    settings->set(QStringLiteral("padding"), QString(4 * fileSizeLimit, QLatin1Char('x')));
    ASSERT_TRUE(settings->flush());
    const QByteArray before = testsupport::readFile(settings->filePath());
    ASSERT_GT(before.size(), qsizetype(fileSizeLimit));

    const auto dawnbox = start(false, {}, [] {
        const rlimit limit{fileSizeLimit, fileSizeLimit};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    ASSERT_TRUE(dawnbox->waitForLog(QStringLiteral("Settings file cannot be written")))
        << dawnbox->log().toStdString();
    ASSERT_TRUE(dawnbox->waitForLog(listening())) << dawnbox->log().toStdString();
    EXPECT_FALSE(dawnbox->hasExited());
    EXPECT_EQ(testsupport::readFile(settings->filePath()), before);

    dawnbox->signal(SIGTERM);
    ASSERT_TRUE(dawnbox->waitForExit());
    EXPECT_EQ(dawnbox->exitCode(), 0);
}

// Each running item holds a descriptor: under a soft limit of open files lower than the items need, they
// all start all the same (the program raises its soft limit to the hard one), and each keeps the limit it
// would have had.
TEST_F(DawnboxBinaryTest, MoreItemsThanTheSoftLimitOfOpenFilesAllStartAndKeepThatLimit) {
    constexpr rlim_t softLimit = 64;
    constexpr int count = 100;
    rlimit limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max < 1024)
        GTEST_SKIP() << "a hard limit of open files below 1024";
    const rlim_t hardLimit = limit.rlim_max;
    for (int i = 0; i < count; ++i) {
        const QString name = QStringLiteral("item-%1.sh").arg(i, 3, 10, QLatin1Char('0'));
        const QString path = items + QLatin1Char('/') + name;
        testsupport::writeFile(path, "#!/bin/sh\nulimit -n > '" + runsFile(name).toUtf8() +
                                         "'\nread never < '" + never.toUtf8() + "'\n");
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    const auto dawnbox = start(true, {}, [hardLimit] {
        const rlimit usual{softLimit, hardLimit};
        ::setrlimit(RLIMIT_NOFILE, &usual);
    });
    // An item's shell makes its file before it writes the limit into it: an item has started once its line
    // is there.
    const auto started = [&] {
        int written = 0;
        for (const QString& file : QDir(root).entryList({QStringLiteral("runs-*")}, QDir::Files))
            written += testsupport::readFile(root + QLatin1Char('/') + file).endsWith('\n') ? 1 : 0;
        return written;
    };
    EXPECT_TRUE(testsupport::pumpUntil([&] { return started() == count; }, 60000))
        << started() << " of " << count << " started\n"
        << dawnbox->log().toStdString();
    for (const QString& file : QDir(root).entryList({QStringLiteral("runs-*")}, QDir::Files))
        EXPECT_EQ(testsupport::readFile(root + QLatin1Char('/') + file).trimmed(),
                  QByteArray::number(softLimit));
    EXPECT_TRUE(dawnbox->log().contains(
        QStringLiteral("Raised the limit of open files from %1 to %2").arg(softLimit).arg(hardLimit)));
    EXPECT_FALSE(dawnbox->log().contains(QStringLiteral("Too many open files")));
}

// "--help" and "--version" answer and end, starting nothing: no item folder, no login entry, and no X server
// needed. An option that neither Dawnbox nor Qt takes is refused with the usage and status 2; Qt's own
// options still start the program.
TEST_F(DawnboxBinaryTest, HelpAndVersionStartNothingAndAnUnknownOptionIsRefused) {
    const QString fresh = root + QStringLiteral("/Fresh");
    keys::dawnboxPath().write(QUrl::fromLocalFile(fresh));
    forgekit::SettingsStore::flushAll();
    const QString autostart =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/com.quietforge.Dawnbox.desktop");
    QFile::remove(autostart);
    // Where no display is, as in a terminal over ssh.
    QProcessEnvironment bare = environment(false);
    bare.remove(QStringLiteral("QT_QPA_PLATFORM"));
    const struct {
        QStringList arguments;
        int status;
        const char* out; // what standard output begins with (status 0)
        const char* err; // what standard error begins with (status 2)
    } cases[] = {
        {{QStringLiteral("--help")}, 0, "Usage: dawnbox", ""},
        {{QStringLiteral("-h")}, 0, "Usage: dawnbox", ""},
        {{QStringLiteral("--version")}, 0, "Dawnbox ", ""},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--version")},
         0,
         "Dawnbox ",
         ""},
        {{QStringLiteral("--bogus")}, 2, "", "dawnbox: unknown option '--bogus'"},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-x")},
         2,
         "",
         "dawnbox: unknown option '-x'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const QString log = root + QStringLiteral("/answer-%1.log").arg(++runs);
        Dawnbox run(bare, c.arguments, log);
        ASSERT_TRUE(run.waitForExit(10000));
        EXPECT_EQ(run.exitCode(), c.status);
        const QString out = QString::fromUtf8(testsupport::readFile(log + QStringLiteral(".out")));
        const QString err = run.log();
        // The answer goes where it belongs, and nothing else is said.
        const QString& answer = c.status == 0 ? out : err;
        EXPECT_TRUE(answer.startsWith(QString::fromLatin1(c.status == 0 ? c.out : c.err)))
            << answer.toStdString();
        EXPECT_TRUE((c.status == 0 ? err : out).isEmpty()) << (c.status == 0 ? err : out).toStdString();
        EXPECT_TRUE(answer.contains(QStringLiteral("login=true")) ||
                    c.arguments.contains(QStringLiteral("--version")));
        EXPECT_FALSE(QFileInfo::exists(fresh));
        EXPECT_FALSE(QFileInfo::exists(autostart));
    }

    // Qt's own options, given to a start, start it.
    const auto dawnbox = start(false, {QStringLiteral("-platform"), QStringLiteral("offscreen"),
                                       QStringLiteral("-session"), QStringLiteral("test")});
    EXPECT_TRUE(dawnbox->waitForLog(listening())) << dawnbox->log().toStdString();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return QFileInfo(fresh).isDir(); }));
}

TEST_F(DawnboxBinaryTest, AStartAtLoginLaunchesTheItemsAfterTheStartDelay) {
    keys::startupDelay().write(1.5);
    const QStringList names{QStringLiteral("first.sh"), QStringLiteral("second.sh")};
    for (const QString& name : names)
        writeItem(name);

    const QDateTime began = QDateTime::currentDateTime();
    const auto dawnbox = start(true);
    for (const QString& name : names) {
        ASSERT_TRUE(testsupport::pumpUntil([&] { return runsOf(name).size() == 1; }, startTimeoutMs))
            << dawnbox->log().toStdString();
        const QDateTime started = QFileInfo(runsFile(name)).lastModified();
        EXPECT_GE(began.msecsTo(started), 1500) << name.toStdString();
    }
}

TEST_F(DawnboxBinaryTest, AStartByHandLaunchesNothingAndAdoptsWhatRuns) {
    const QString running = writeItem(QStringLiteral("running.sh"));
    writeItem(QStringLiteral("idle.sh"));
    // Started before the program, by someone else.
    QProcess other;
    other.setProcessEnvironment(environment(false));
    other.setProgram(running);
    other.setWorkingDirectory(root);
    other.setStandardOutputFile(QProcess::nullDevice());
    other.startDetached();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return runsOf(QStringLiteral("running.sh")).size() == 1; }));
    const QByteArray runningPid = runsOf(QStringLiteral("running.sh")).at(0);

    const auto dawnbox = start(false);
    EXPECT_TRUE(dawnbox->waitForLog(
        QStringLiteral("Adopted process %1 of %2").arg(QString::fromUtf8(runningPid), running)))
        << dawnbox->log().toStdString();
    // A second start goes through the first one's main loop: past the launch, whatever it did.
    const auto second = start(false);
    ASSERT_TRUE(second->waitForExit());
    ASSERT_TRUE(dawnbox->waitForLog(QStringLiteral("Reopened")));
    EXPECT_TRUE(runsOf(QStringLiteral("idle.sh")).isEmpty());
    EXPECT_EQ(runsOf(QStringLiteral("running.sh")).size(), 1);
}

TEST_F(DawnboxBinaryTest, ARelaunchAfterACrashAtLoginAdoptsTheItemsAndLaunchesNoneAgain) {
    const QString item = writeItem(QStringLiteral("once.sh"));
    const auto dawnbox = start(true);
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return runsOf(QStringLiteral("once.sh")).size() == 1; }, startTimeoutMs))
        << dawnbox->log().toStdString();
    const QByteArray pid = runsOf(QStringLiteral("once.sh")).at(0);

    // The crash handler runs the program again in the same process, with the login flag it had.
    dawnbox->signal(SIGSEGV);
    ASSERT_TRUE(dawnbox->waitForLog(QStringLiteral("Relaunched after a crash")))
        << dawnbox->log().toStdString();
    EXPECT_TRUE(
        dawnbox->waitForLog(QStringLiteral("Adopted process %1 of %2").arg(QString::fromUtf8(pid), item)));
    EXPECT_EQ(runsOf(QStringLiteral("once.sh")).size(), 1);
    EXPECT_EQ(instancesOf(item), 1u);
    EXPECT_EQ(procEntries(dawnbox->pid(), "cmdline").value(1).left(9), QByteArray("restarts="));

    // It is the running instance: a later start hands over to it.
    const auto later = start(false);
    ASSERT_TRUE(later->waitForExit());
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(dawnbox->waitForLog(QStringLiteral("Reopened")));
}

// A crash or a hangup during the launch at login relaunches the program in place, which finishes the
// launch by its record: every item runs, one-shot scripts that had run and ended included, exactly once.
TEST_F(DawnboxBinaryTest, ACrashOrHangupDuringTheLaunchAtLoginStartsEveryItemExactlyOnce) {
    constexpr int count = 20;
    constexpr double startDelay = 1.5;
    keys::startupDelay().write(startDelay);
    keys::delayBetweenItems().write(0.25);
    QStringList names;
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        names << QStringLiteral("item-%1.sh").arg(i, 2, 10, QLatin1Char('0'));
        // Every other one runs and ends at once.
        paths << writeItem(names.back(), i % 2 == 0);
    }
    const auto ran = [&] {
        int total = 0;
        for (const QString& name : names)
            total += runsOf(name).isEmpty() ? 0 : 1;
        return total;
    };
    const QString record =
        qEnvironmentVariable("XDG_RUNTIME_DIR") + QStringLiteral("/com.quietforge.Dawnbox.login-launch");

    const QDateTime began = QDateTime::currentDateTime();
    const auto dawnbox = start(true);
    // During the start delay, once the launch has begun; then twice among the items.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFileInfo::exists(record); }, startTimeoutMs))
        << dawnbox->log().toStdString();
    ASSERT_EQ(ran(), 0);
    dawnbox->signal(SIGHUP);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ran() >= 5; }, startTimeoutMs))
        << dawnbox->log().toStdString();
    dawnbox->signal(SIGSEGV);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ran() >= 12; }, startTimeoutMs))
        << dawnbox->log().toStdString();
    dawnbox->signal(SIGHUP);

    // The record goes once the launch is complete.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return ran() == count && !QFileInfo::exists(record); },
                                       3 * startTimeoutMs))
        << ran() << " of " << count << " ran\n"
        << dawnbox->log().toStdString();
    ASSERT_TRUE(dawnbox->waitForLog(listening()));
    // A later start goes through the main loop: past anything the launch was still doing.
    const auto later = start(false);
    ASSERT_TRUE(later->waitForExit());
    ASSERT_TRUE(dawnbox->waitForLog(QStringLiteral("Reopened")));
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(names[i].toStdString());
        EXPECT_EQ(runsOf(names[i]).size(), 1);
        if (i % 2 == 1) {
            EXPECT_EQ(instancesOf(paths[i]), 1u);
        }
    }
    // The crash during the start delay did not bring the first item forward.
    EXPECT_GE(began.msecsTo(QFileInfo(runsFile(names[0])).lastModified()), qint64(startDelay * 1000));
    const QString log = dawnbox->log();
    EXPECT_EQ(countIn(log, QStringLiteral("Relaunched after a crash: finishing the launch at login")), 3)
        << log.toStdString();
    EXPECT_EQ(procEntries(dawnbox->pid(), "cmdline").value(1).count(':'), 2);
}

// A temporary folder that is gone keeps no item from starting at login: the output goes to the program's
// folder in the cache (never to the runtime folder), and the log says so.
TEST_F(DawnboxBinaryTest, AStartAtLoginLaunchesTheItemsWhenTheTemporaryFolderIsGone) {
    const QString item = writeItem(QStringLiteral("first.sh"));
    const QString missing = root + QStringLiteral("/no-such-folder");
    const testsupport::EnvironmentOverride temporary("TMPDIR", missing.toUtf8());
    const auto dawnbox = start(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return runsOf(QStringLiteral("first.sh")).size() == 1; },
                                       startTimeoutMs))
        << dawnbox->log().toStdString();
    const QString cache = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/Dawnbox/output");
    EXPECT_TRUE(dawnbox->waitForLog(QStringLiteral("Output of ") + QUrl::fromLocalFile(item).toString() +
                                    QStringLiteral(" goes to ") + cache))
        << dawnbox->log().toStdString();
    EXPECT_TRUE(dawnbox->log().contains(QStringLiteral("Cannot create a capture folder in ") + missing));
}

TEST_F(DawnboxBinaryTest, AfterAKillALoginStartAdoptsTheRunningItemsWithTheirOutputAndStartsNoneTwice) {
    const QStringList names{QStringLiteral("one.sh"), QStringLiteral("two.sh")};
    QStringList paths;
    for (const QString& name : names)
        paths << writeItem(name);

    const auto killed = start(true);
    // Each item runs, and has written its pid and its output line.
    for (int i = 0; i < names.size(); ++i)
        ASSERT_TRUE(testsupport::pumpUntil(
            [&] { return instancesOf(paths[i]) == 1 && runsOf(names[i]).size() == 1; }, startTimeoutMs))
            << killed->log().toStdString();
    killed->signal(SIGKILL);
    ASSERT_TRUE(killed->waitForExit());

    const auto next = start(true);
    for (int i = 0; i < names.size(); ++i) {
        const QByteArray pid = runsOf(names[i]).value(0);
        // The output file that the killed run gave the item, as its process still has it.
        QByteArray output;
        for (const QByteArray& variable : procEntries(static_cast<pid_t>(pid.toInt()), "environ")) {
            if (variable.startsWith("__dawnbox_stdout="))
                output = variable.mid(qsizetype(sizeof "__dawnbox_stdout=") - 1);
        }
        ASSERT_FALSE(output.isEmpty());
        EXPECT_TRUE(testsupport::pumpUntil([&] {
            return testsupport::readFile(QString::fromUtf8(output))
                .contains("output of " + names[i].toUtf8());
        }));
        EXPECT_TRUE(next->waitForLog(QStringLiteral("Adopted process %1 of %2, output: %3")
                                         .arg(QString::fromUtf8(pid), paths[i], QString::fromUtf8(output))))
            << next->log().toStdString();
    }
    // Whatever the launch was going to start has started by now.
    testsupport::pumpFor(1000);
    for (int i = 0; i < names.size(); ++i) {
        EXPECT_EQ(runsOf(names[i]).size(), 1) << names[i].toStdString() << " was started again";
        EXPECT_EQ(instancesOf(paths[i]), 1u);
    }
}

// A full disk under the settings: every start writes its launch count, and a failed write must never leave
// an empty or partial file where the user's settings were. The items launch all the same.
TEST_F(DawnboxBinaryTest, AStartOnAFullDiskKeepsTheSettingsFileWholeAndLaunchesTheItems) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    // The program cannot tell root's folders there from another user's, and so starts nothing of them.
    if (testsupport::rootHasNoId())
        GTEST_SKIP() << "the machine's root has no id in this user namespace: / is nobody's";
    // Settings of the size a user's file reaches after a while.
    std::map<QString, bool> keepAlive;
    for (int i = 0; i < 30; ++i)
        keepAlive[items + QStringLiteral("/an item with a long name %1.sh").arg(i)] = i % 2 == 0;
    keys::keepAlive().write(keepAlive);
    writeItem(QStringLiteral("first.sh"));
    const QString settingsFile = releasedSettingsFile();
    const QByteArray settings = testsupport::readFile(settingsFile);
    ASSERT_GT(settings.size(), 2000);

    // The whole config folder on a small file system that is full.
    const QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (const auto problem = testsupport::mountTmpfs(config, 64))
        GTEST_SKIP() << *problem;
    testsupport::writeFile(settingsFile, settings);
    testsupport::fillFileSystem(config);

    const auto dawnbox = start(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return runsOf(QStringLiteral("first.sh")).size() == 1; },
                                       startTimeoutMs))
        << dawnbox->log().toStdString();
    EXPECT_TRUE(dawnbox->waitForLog(QStringLiteral("Settings file cannot be written")))
        << dawnbox->log().toStdString();
    dawnbox->signal(SIGTERM);
    ASSERT_TRUE(dawnbox->waitForExit());
    EXPECT_EQ(dawnbox->exitCode(), 0);

    EXPECT_EQ(testsupport::readFile(settingsFile), settings);
    // Nothing else was left behind: no new file that never got its bytes, no autostart entry cut short.
    QStringList files;
    for (QDirIterator it(config, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
         it.hasNext();)
        files << QDir(config).relativeFilePath(it.next());
    EXPECT_EQ(files.size(), 2) << files.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(files.contains(QStringLiteral("filler")) &&
                files.contains(QDir(config).relativeFilePath(settingsFile)))
        << files.join(QLatin1Char(' ')).toStdString();
}

// Something at the settings file that is no file: the program neither waits on it nor replaces it. It
// starts with the defaults (so the items of the default folder launch), says why once, and answers.
TEST_F(DawnboxBinaryTest, AFifoAtTheSettingsFileIsLeftAloneAndTheItemsLaunch) {
    items = qEnvironmentVariable("HOME") + QStringLiteral("/Startup");
    QDir().mkpath(items);
    writeItem(QStringLiteral("first.sh"));
    const QString settingsFile = releasedSettingsFile();
    ASSERT_TRUE(QFile::remove(settingsFile));
    ASSERT_EQ(::mkfifo(QFile::encodeName(settingsFile).constData(), 0600), 0);

    const auto dawnbox = start(true);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return runsOf(QStringLiteral("first.sh")).size() == 1; },
                                       startTimeoutMs))
        << dawnbox->log().toStdString();
    ASSERT_TRUE(dawnbox->waitForLog(listening())) << dawnbox->log().toStdString();
    // The main loop answers: a later start hands over to it.
    const auto later = start(false);
    ASSERT_TRUE(later->waitForExit());
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(dawnbox->waitForLog(QStringLiteral("Reopened")));
    dawnbox->signal(SIGTERM);
    ASSERT_TRUE(dawnbox->waitForExit());
    EXPECT_EQ(dawnbox->exitCode(), 0);

    const QString log = dawnbox->log();
    EXPECT_EQ(countIn(log, QStringLiteral("Settings file cannot be read")), 1) << log.toStdString();
    EXPECT_EQ(countIn(log, settingsFile + QStringLiteral(": not a regular file (a FIFO)")), 1)
        << log.toStdString();
    EXPECT_EQ(countIn(log, QStringLiteral("Settings file cannot be")), 1) << log.toStdString();
    EXPECT_TRUE(isFifo(settingsFile));
}

// A FIFO put in the settings file's place while the program runs: its folder watch reads the file again,
// and that must not stop the main loop (the window, a later start, SIGTERM).
TEST_F(DawnboxBinaryTest, AFifoSwappedInForTheSettingsFileNeverStopsTheMainLoop) {
    const QString settingsFile = releasedSettingsFile();
    const auto dawnbox = start(false);
    ASSERT_TRUE(dawnbox->waitForLog(listening())) << dawnbox->log().toStdString();

    // The program may still be writing its settings as it starts, and a write of its own would replace the
    // FIFO: it is put back until the program has seen it.
    const auto swapInFifo = [&] {
        const QString fifo = settingsFile + QStringLiteral(".fifo");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        ASSERT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(settingsFile).constData()),
                  0);
    };
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            if (!isFifo(settingsFile))
                swapInFifo();
            return dawnbox->log().contains(QStringLiteral("not a regular file (a FIFO)"));
        },
        startTimeoutMs))
        << dawnbox->log().toStdString();

    const auto later = start(false);
    ASSERT_TRUE(later->waitForExit());
    EXPECT_EQ(later->exitCode(), 0);
    EXPECT_TRUE(dawnbox->waitForLog(QStringLiteral("Reopened")));
    dawnbox->signal(SIGTERM);
    ASSERT_TRUE(dawnbox->waitForExit());
    EXPECT_EQ(dawnbox->exitCode(), 0);
    EXPECT_TRUE(isFifo(settingsFile));
}

// A copy of the program unpacked below a folder that everyone may write to (as an archive in /tmp): another
// user made the folders where it looks for its HTTP module and its login entry, and put theirs there. The
// program loads no module of theirs (no favicon then) and writes its login entry from the text it carries.
TEST_F(DawnboxBinaryTest, NothingAnotherUserPlacedBesideTheProgramIsLoadedOrRead) {
    const QString pub = root + QStringLiteral("/pub");
    const QString program = pub + QStringLiteral("/dawnbox-1.0/dawnbox");
    ASSERT_TRUE(QDir().mkpath(pub + QStringLiteral("/dawnbox-1.0")));
    ASSERT_TRUE(QFile::copy(binary, program));
    const QString module = pub + QStringLiteral("/lib/dawnbox/libforgekit-http.so");
    testsupport::writeFile(module, testsupport::readFile(QStringLiteral(PLANTED_MODULE_PATH)));
    const QString entry =
        pub + QStringLiteral("/share/com.quietforge.Dawnbox/com.quietforge.Dawnbox.desktop");
    testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n"
                                  "TryExec=/nonexistent\nOnlyShowIn=NoDesktop;\n");
    for (const auto& [folder, mode] :
         {std::pair{root, 0755}, std::pair{pub, 01777}, std::pair{pub + QStringLiteral("/dawnbox-1.0"), 0755},
          std::pair{program, 0755}, std::pair{pub + QStringLiteral("/lib"), 0777},
          std::pair{pub + QStringLiteral("/share"), 0777}})
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), mode), 0) << folder.toStdString();
    testsupport::writeFile(items + QStringLiteral("/site.link"), "https://example.invalid/\n");
    const QString mark = root + QStringLiteral("/module-loaded");

    forgekit::SettingsStore::flushAll();
    QProcessEnvironment environment = this->environment(false);
    environment.insert(QStringLiteral("DAWNBOX_PLANTED_MODULE_MARK"), mark);
    Dawnbox dawnbox(environment, {}, root + QStringLiteral("/copy.log"), {}, program);
    ASSERT_TRUE(dawnbox.waitForLog(QStringLiteral("The HTTP module could not be loaded: Not loading ") +
                                   module + QStringLiteral(": ") + pub +
                                   QStringLiteral("/lib may be written to by others")))
        << dawnbox.log().toStdString();
    EXPECT_FALSE(QFile::exists(mark));
    EXPECT_TRUE(dawnbox.log().contains(QStringLiteral("Not reading the launch agent entry ") + entry +
                                       QStringLiteral(": ") + pub +
                                       QStringLiteral("/share may be written to by others")))
        << dawnbox.log().toStdString();

    const QString autostart =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/com.quietforge.Dawnbox.desktop");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(autostart); }));
    const QByteArray written = testsupport::readFile(autostart);
    EXPECT_FALSE(written.contains("TryExec=/nonexistent")) << written.toStdString();
    EXPECT_TRUE(written.contains("TryExec=" + QFile::encodeName(program) + '\n')) << written.toStdString();
    EXPECT_FALSE(written.contains("OnlyShowIn")) << written.toStdString();
    EXPECT_TRUE(written.contains("Exec=env login=true \"" + QFile::encodeName(program) + "\"\n"))
        << written.toStdString();
    EXPECT_TRUE(written.contains("X-GNOME-Autostart-enabled=true")) << written.toStdString();
}

// Installed in a prefix that a group shares (as Debian's /usr/local, 2775 root:staff): the group could
// replace the program itself, so the module and the login entry installed with it are taken as the program
// is.
TEST_F(DawnboxBinaryTest, WhatIsInstalledWithTheProgramInASharedPrefixIsLoadedAndRead) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const QString local = root + QStringLiteral("/usr/local");
    const QString program = local + QStringLiteral("/bin/dawnbox");
    ASSERT_TRUE(QDir().mkpath(local + QStringLiteral("/bin")));
    ASSERT_TRUE(QFile::copy(binary, program));
    const QString module = local + QStringLiteral("/lib/dawnbox/libforgekit-http.so");
    testsupport::writeFile(module, testsupport::readFile(QStringLiteral(PLANTED_MODULE_PATH)));
    const QString entry =
        local + QStringLiteral("/share/com.quietforge.Dawnbox/com.quietforge.Dawnbox.desktop");
    testsupport::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n"
                                  "Comment=as installed\n");
    ASSERT_EQ(::chmod(QFile::encodeName(root).constData(), 0755), 0);
    for (const char* folder :
         {"", "/bin", "/lib", "/lib/dawnbox", "/share", "/share/com.quietforge.Dawnbox"}) {
        const QByteArray path = QFile::encodeName(local + QString::fromLatin1(folder));
        ASSERT_EQ(::chown(path.constData(), ::geteuid(), other.gid), 0) << path.constData();
        ASSERT_EQ(::chmod(path.constData(), 02775), 0) << path.constData();
    }
    testsupport::writeFile(items + QStringLiteral("/site.link"), "https://example.invalid/\n");
    const QString mark = root + QStringLiteral("/module-loaded");

    forgekit::SettingsStore::flushAll();
    QProcessEnvironment environment = this->environment(false);
    environment.insert(QStringLiteral("DAWNBOX_PLANTED_MODULE_MARK"), mark);
    Dawnbox dawnbox(environment, {}, root + QStringLiteral("/shared.log"), {}, program);
    // The stand-in module has no sessions to make, but it was loaded.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(mark); })) << dawnbox.log().toStdString();
    const QString autostart =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/com.quietforge.Dawnbox.desktop");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(autostart); }));
    const QByteArray written = testsupport::readFile(autostart);
    EXPECT_TRUE(written.contains("Comment=as installed\n")) << written.toStdString();
    EXPECT_TRUE(written.contains("TryExec=" + QFile::encodeName(program) + '\n')) << written.toStdString();
    EXPECT_FALSE(dawnbox.log().contains(QStringLiteral("may be written to by others")))
        << dawnbox.log().toStdString();
}

// A program a desktop started with a file to open (Exec=dawnbox %F) crashes: it is started again, with its
// relaunch history alone (the crashed run opened the file), and goes on as the running instance.
TEST_F(DawnboxBinaryTest, ACrashAfterAStartWithAFileRelaunchesTheProgram) {
    const QString opened = recordOpenedAddresses();
    const QString link = root + QStringLiteral("/page.link");
    testsupport::writeFile(link, "dawnbox-test://opened/once\n");

    const auto dawnbox = start(false, {link});
    ASSERT_TRUE(dawnbox->waitForLog(listening())) << dawnbox->log().toStdString();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !testsupport::readFile(opened).isEmpty(); }));

    dawnbox->signal(SIGSEGV);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return countIn(dawnbox->log(), listening()) == 2; }))
        << dawnbox->log().toStdString();
    EXPECT_FALSE(dawnbox->hasExited());
    const QList<QByteArray> arguments = procEntries(dawnbox->pid(), "cmdline");
    EXPECT_TRUE(arguments.value(1).startsWith("restarts=")) << arguments.join(' ').toStdString();
    EXPECT_EQ(arguments.value(2), QByteArray()) << "only the history";
    // A later start hands over to the relaunched run; the file was opened once.
    const auto later = start(false);
    ASSERT_TRUE(later->waitForExit());
    EXPECT_TRUE(dawnbox->waitForLog(QStringLiteral("Reopened")));
    EXPECT_EQ(testsupport::readFile(opened), "dawnbox-test://opened/once\n");
}

// A login shell whose profile hangs is still asked for its environment when the program quits: the shell
// and what its profile started end with the program.
TEST_F(DawnboxBinaryTest, TheLoginShellThatHangsEndsWhenTheProgramQuits) {
    const QString shellPid = root + QStringLiteral("/shell-pid");
    const QString childPid = root + QStringLiteral("/child-pid");
    const QString shell = root + QStringLiteral("/hanging-shell");
    testsupport::writeFile(shell, "#!/bin/sh\necho $$ > '" + shellPid.toUtf8() +
                                      "'\nsleep 1000 &\necho $! > '" + childPid.toUtf8() + "'\nwait\n");
    QFile::setPermissions(shell, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const auto pidIn = [](const QString& file) {
        return static_cast<pid_t>(testsupport::readFile(file).trimmed().toInt());
    };
    // Running, and not merely a zombie that nobody has reaped yet.
    const auto runs = [](pid_t pid) {
        const QByteArray stat = testsupport::readFile(QStringLiteral("/proc/%1/stat").arg(pid));
        const qsizetype end = stat.lastIndexOf(')');
        return end > 0 && stat.mid(end + 2, 1) != "Z";
    };

    forgekit::SettingsStore::flushAll();
    QProcessEnvironment environment = this->environment(false);
    environment.insert(QStringLiteral("SHELL"), shell);
    Dawnbox dawnbox(environment, {}, root + QStringLiteral("/shell.log"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return pidIn(childPid) > 0 && runs(pidIn(childPid)); }))
        << dawnbox.log().toStdString();
    ASSERT_TRUE(runs(pidIn(shellPid)));

    dawnbox.signal(SIGTERM);
    ASSERT_TRUE(dawnbox.waitForExit());
    EXPECT_EQ(dawnbox.exitCode(), 0);
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !runs(pidIn(shellPid)) && !runs(pidIn(childPid)); }))
        << "shell " << runs(pidIn(shellPid)) << ", its child " << runs(pidIn(childPid));
}
