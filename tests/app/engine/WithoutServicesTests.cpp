// The engine where its platform services are not installed (before the installation, or after a test's
// services went while its work was under way); what a test finds in the log as it starts, and what becomes of
// the work that it leaves under way as it ends.

#include "LaunchTestSupport.h"
#include "tests/app/engine/ItemStates.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Shared.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/LaunchAgent.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/ProcessTracking.h"
#include "app/engine/Settings.h"
#include "platform/DesktopActivity.h"
#include "platform/Workspace.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <gmock/gmock.h>
#include <thread>
#include <unistd.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using forgekit::LogLevel;
using testing::HasSubstr;
using testing::Not;

namespace {

// Every path of the engine that asks a platform service goes without one that is not installed: a fault
// entry names the service, and the caller carries on as when the service found nothing.
TEST(WithoutServices, EveryEnginePathGoesWithoutTheServiceAndSaysSo) {
    forgekit::resetInstalledServices();
    const auto app = appItem(QStringLiteral("Mail"));
    const auto script = scriptItem(QStringLiteral("run.sh"), "exit 0\n");
    const auto link = linkItem();

    struct Case {
        const char* name;
        const char* service;
        std::function<void()> use;
    };
    const Case cases[] = {
        {"an item's bundle identifier", "workspace",
         [&] {
             EXPECT_FALSE(script->bundleIdentifier());
         }},
        {"an application item's name", "workspace",
         [&] {
             EXPECT_FALSE(app->appName());
         }},
        {"an application's icon", "workspace",
         [&] {
             (void)fileIcon(app->filePath());
         }},
        {"the editor of scripts", "workspace",
         [] {
             EXPECT_TRUE(defaultEditorAppUrl().isEmpty());
         }},
        {"an adopted process", "process table",
         [&] {
             testsupport::itemState(*script).setPid(::getpid());
             EXPECT_EQ(script->pid(), ::getpid());
         }},
        {"when a process started", "workspace",
         [] {
             EXPECT_FALSE(processStartTime(::getpid()));
         }},
        {"a process's environment", "process table",
         [] {
             EXPECT_TRUE(readProcessEnvironment(::getpid()).empty());
         }},
        {"the key of an application to look for", "workspace",
         [&] {
             EXPECT_FALSE(instanceKey(app->filePath(), StartupItemType::app, std::nullopt).bundleIdentifier);
         }},
        {"a lookup of running instances", "process table",
         [&] {
             ProcessLookup lookup;
             EXPECT_FALSE(lookup.newestInstance(
                 instanceKey(script->filePath(), StartupItemType::script, std::nullopt)));
         }},
        {"a lookup of running applications", "workspace",
         [] {
             EXPECT_FALSE(ProcessLookup().runningApplication(QStringLiteral("Mail")));
         }},
        {"the start at login", "launch agent service",
         [] {
             syncLaunchAgent(1);
         }},
        {"a launch of an application item", "workspace",
         [&] {
             app->start();
             EXPECT_TRUE(testsupport::pumpUntil([&] { return app->status() == ExecutionStatus::failed; }));
         }},
        {"an open of a link item", "workspace",
         [&] {
             link->start();
             EXPECT_TRUE(testsupport::pumpUntil([&] { return link->status() == ExecutionStatus::failed; }));
         }},
        {"a move to the Trash", "Trash",
         [&] {
             script->trash();
             EXPECT_FALSE(script->isTrashed());
             EXPECT_TRUE(QFile::exists(script->path()));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::logSink().clear();
        c.use();
        EXPECT_FALSE(
            testsupport::logSink()
                .matching(QStringLiteral("No %1 is installed").arg(QLatin1String(c.service)), LogLevel::fault)
                .empty());
    }
}

// A test's log holds what the test does, not what installing its services said: without a display, that
// the frontmost application is not observed.
TEST(TestStart, TheLogHoldsNothingThatInstallingTheServicesSaid) {
    constexpr char variable[] = "DAWNBOX_TEST_WITHOUT_DISPLAY";
    if (!qEnvironmentVariableIsSet(variable)) {
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(variable), QStringLiteral("1"));
        environment.insert(QStringLiteral("DISPLAY"), QString());
        const testsupport::NamespaceRun run = testsupport::rerunWithEnvironment(environment);
        EXPECT_TRUE(run.passed) << run.output;
        return;
    }
    EXPECT_FALSE(platform::DesktopActivity::shared()->isAvailable());
    const auto entries = testsupport::logSink().entries();
    EXPECT_TRUE(entries.empty()) << entries.front().text().toStdString();
}

constexpr char leaveWorkVariable[] = "DAWNBOX_TEST_LEAVE_WORK";

void say(const char* what) {
    std::fprintf(stderr, "%s %s a workspace\n", what, platform::Workspace::shared() ? "with" : "without");
}

// A test that ends while its work is under way: a child's end on its way to its item, a child left running,
// work on the background pool. Whatever the test leaves ends, and is handed back, before the test's services
// go; otherwise the item's keep-alive would ask a workspace that is gone (in this test's own process: at its
// exit; in a run of many tests: in the next test).
TEST(TestEnd, WorkLeftUnderWayHandsBackBeforeTheServicesGo) {
    if (!qEnvironmentVariableIsSet(leaveWorkVariable)) {
        QProcessEnvironment environment;
        environment.insert(QString::fromLatin1(leaveWorkVariable), QStringLiteral("1"));
        const testsupport::NamespaceRun run = testsupport::rerunWithEnvironment(environment);
        EXPECT_TRUE(run.passed) << run.output;
        EXPECT_THAT(run.output, HasSubstr("ended run handed back with a workspace"));
        EXPECT_THAT(run.output, HasSubstr("run left running handed back with a workspace"));
        EXPECT_THAT(run.output, HasSubstr("pool work handed back with a workspace"));
        EXPECT_THAT(run.output, Not(HasSubstr("without a workspace")));
        return;
    }

    // Items that outlive the test, as a window might hold them, and tell how their runs' ends reach them.
    auto* holder = new QObject(QCoreApplication::instance());
    const auto leave = [holder](const QString& name, const char* what) {
        const auto item = scriptItem(name, loopingScript);
        item->start();
        QObject::connect(item.get(), &StartupItem::statusChanged, holder, [item, what] {
            if (item->status() != ExecutionStatus::running)
                say(what);
        });
        return item->process();
    };
    const auto ended = leave(QStringLiteral("ended.sh"), "ended run handed back");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(leave(QStringLiteral("running.sh"), "run left running handed back"));
    // This run ends now; its end reaches the item later, on the main loop.
    ASSERT_TRUE(ended->sendSignal(SIGKILL));
    forgekit::runInBackground([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        forgekit::runOnMainAsync([] { say("pool work handed back"); });
    });
}

} // namespace
