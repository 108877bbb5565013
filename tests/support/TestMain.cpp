// The main function of every test executable: a Qt application (offscreen unless the executable holds X11
// tests), a fresh HOME, XDG folders and TMPDIR for every test, and an in-memory log instead of the journal.

#include "TestSupport.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/MainScheduler.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/Util/Shared.h"
#if defined(DAWNBOX_TEST_LINUX_SERVICES)
#include "platform/linux/LinuxServices.h"
#endif

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>
#include <thread>

#if defined(DAWNBOX_TEST_WIDGETS)
#include <QApplication>
using TestApplication = QApplication;
#else
#include <QGuiApplication>
using TestApplication = QGuiApplication;
#endif

namespace testsupport {

namespace {
std::shared_ptr<forgekit::MemoryLogSink> sharedSink = std::make_shared<forgekit::MemoryLogSink>();
QString processRoot;
QString currentTestRoot;
int testCounter = 0;

void setPath(const char* name, const QString& path) {
    QDir().mkpath(path);
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv(name, QFile::encodeName(path));
}

// How long the work that a test left under way may take to end.
constexpr std::chrono::seconds settleLimit{30};

// What a test left under way ends, and hands its results back, while the test's services are still
// installed: the children it left running are ended (each end runs a handler that reaches its item), then
// the work on the background pool runs out and what it hands to the main thread is delivered. Otherwise that
// work would reach the next test's world, or the statics at exit, through services that are gone.
void settleTestWork() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + settleLimit;
    for (;;) {
        for (const auto& child : forgekit::Process::watchedChildren())
            child->sendSignal(SIGKILL);
        while (!forgekit::Process::watchedChildren().empty() && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
        // What the pool's work hands back may start children again.
        if (forgekit::waitForBackgroundWork(std::max(left, 0.0)) &&
            forgekit::Process::watchedChildren().empty())
            return;
        if (Clock::now() >= deadline) {
            ADD_FAILURE() << "The work this test left under way did not end within " << settleLimit.count()
                          << " s of its end";
            return;
        }
    }
}

// Every shared instance goes (the managers, the hubs, the caches, the installed dialogs): the next use makes
// a fresh one. The real clock and scheduler are back, no settings store is open, and no platform services
// are installed: a test that wants the real ones installs them (platform::installLinuxServices), one with
// doubles installs those.
void resetInstalledState() {
    forgekit::resetSharedInstances();
}

class PerTestEnvironment : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        currentTestRoot = processRoot + QStringLiteral("/test-") + QString::number(++testCounter);
        // HOME stays one folder for the process (values derived from it are built once), emptied per test.
        QDir home(processRoot + QStringLiteral("/home"));
        home.removeRecursively();
        setPath("HOME", home.path());
        setPath("XDG_CONFIG_HOME", currentTestRoot + QStringLiteral("/config"));
        setPath("XDG_DATA_HOME", currentTestRoot + QStringLiteral("/data"));
        setPath("XDG_CACHE_HOME", currentTestRoot + QStringLiteral("/cache"));
        setPath("XDG_STATE_HOME", currentTestRoot + QStringLiteral("/state"));
        setPath("XDG_RUNTIME_DIR", currentTestRoot + QStringLiteral("/runtime"));
        setPath("TMPDIR", currentTestRoot + QStringLiteral("/tmp"));
        // The next use of the standard settings store opens a fresh one under this test's XDG_CONFIG_HOME,
        // and no test sees what the ones before it left in a shared instance.
        resetInstalledState();
#if defined(DAWNBOX_TEST_LINUX_SERVICES)
        // The programs whose tests run against the real platform services; a test with doubles installs them
        // over these.
        platform::installLinuxServices();
#endif
        // The log holds what the test does, not what installing its services said (that no display answers,
        // say).
        sharedSink->clear();
    }
    // The test's work ends first; then its shared instances, clock, scheduler and settings go, while the
    // application still exists.
    void OnTestEnd(const ::testing::TestInfo&) override {
        settleTestWork();
        resetInstalledState();
        // So that the test's folders can be removed.
        unmountFileSystems();
    }
};
} // namespace

forgekit::MemoryLogSink& logSink() {
    return *sharedSink;
}

QString testRoot() {
    return currentTestRoot;
}

} // namespace testsupport

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);

    // Listing the tests (CTest's discovery) needs no application and no display.
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

#if defined(DAWNBOX_TEST_X11)
    // Without an X server the program still starts, and each test that needs one skips (or fails in CI).
    if (testsupport::missingDisplay())
        qputenv("QT_QPA_PLATFORM", "offscreen");
#elif defined(DAWNBOX_TEST_SCREENS)
    // Executables that place windows on several screens describe them in the offscreen platform's file.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" DAWNBOX_TEST_SCREENS);
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    // A test run again on screens of its own (`rerunWithEnvironment`).
    if (const QByteArray platform = qgetenv("DAWNBOX_TEST_QPA_PLATFORM"); !platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
    // The tests' own files and folders are as a umask of 022 makes them, whatever the machine's: what the
    // group may write to counts as open to others unless the group is the user's alone.
    ::umask(022);
    testsupport::standInForUnmappedRoot();
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/dawnbox-tests-XXXXXX"));
    if (!root.isValid())
        return 2;
    testsupport::processRoot = root.path();
    // The application looks for its runtime folder as it starts, before the first test sets one.
    testsupport::setPath("XDG_RUNTIME_DIR", root.path() + QStringLiteral("/runtime"));
    forgekit::AppLogger::setSink(testsupport::sharedSink);

    TestApplication app(argc, argv);
    // The application took the machine's locale. The system's error texts ("No such file or directory")
    // that the tests expect are its English ones whatever the machine's language; the other categories stay
    // the machine's, so that a number written or read by its rules still shows.
    std::setlocale(LC_MESSAGES, "C.UTF-8");
    ::testing::UnitTest::GetInstance()->listeners().Append(new testsupport::PerTestEnvironment);
    const int status = RUN_ALL_TESTS();
    // Background work that the tests left (a scan's lookups, a row's file sizes) ends, and hands its results
    // back, before the application and the statics it uses go.
    if (!forgekit::finishBackgroundWork(30.0, true))
        std::fprintf(stderr, "Background work was still running at exit\n");
    // The temporary root keeps its absolute path: it removes itself whatever TMPDIR the last test set.
    return status;
}
