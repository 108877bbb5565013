// The test double of the workspace behaves as the engine's tests rely on.

#include "platform/fake/FakeWorkspace.h"

#include "Forgekit/Util/Dispatch.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

using forgekit::FilePath;
using platform::FakeRunningApplication;
using platform::FakeWorkspace;
using platform::RunningApplicationPtr;
using platform::Workspace;
using platform::WorkspaceError;

TEST(FakeWorkspace, OpensAsScriptedAndGivesARunningInstance) {
    auto workspace = std::make_shared<FakeWorkspace>();
    // Held delivery keeps every answer back until completePendingOpens, so none of the three
    // requests below has been answered before that call.
    workspace->setDelivery(FakeWorkspace::Delivery::held);
    const FilePath mail("/apps/Mail.desktop");
    const FilePath broken("/apps/Broken.desktop");
    // Scripted answer for this path: no application and a noExec error; the other two paths get
    // the fake's own answers.
    workspace->setOpenAnswer(
        broken, {nullptr, WorkspaceError{WorkspaceError::Kind::noExec, 0, QStringLiteral("no")}});
    // Mail counts as running already, so opening its entry is expected to answer with this same
    // instance.
    const auto running = workspace->addApplication(QStringLiteral("Mail"));

    std::vector<std::pair<RunningApplicationPtr, std::optional<WorkspaceError>>> answers;
    const auto record = [&](const RunningApplicationPtr& application,
                            const std::optional<WorkspaceError>& error) {
        answers.emplace_back(application, error);
    };
    workspace->openApplication(mail, {false, true}, record);
    workspace->openApplication(broken, {}, record);
    // No script and no running instance: the fake starts an application named after the file's
    // base name, "New", and lists it as running under that name.
    workspace->openApplication(FilePath("/apps/New.desktop"), {}, record);
    EXPECT_TRUE(answers.empty());
    workspace->completePendingOpens();

    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].first, running);
    EXPECT_EQ(answers[1].second->kind, WorkspaceError::Kind::noExec);
    EXPECT_FALSE(answers[1].first);
    ASSERT_TRUE(answers[2].first);
    EXPECT_EQ(answers[2].first->bundleIdentifier(), QStringLiteral("New"));
    EXPECT_EQ(workspace->runningApplications(QStringLiteral("New")),
              std::vector<RunningApplicationPtr>{answers[2].first});
    ASSERT_EQ(workspace->openRequests().size(), 3u);
    EXPECT_TRUE(workspace->openRequests()[0].configuration.hides);
    EXPECT_EQ(workspace->openRequests()[0].configuration.description(), QStringLiteral("hidden"));

    // Replaceable as the shared workspace.
    Workspace::setShared(workspace);
    EXPECT_EQ(Workspace::shared(), workspace);
    // Clearing the shared workspace must stop shared() from handing back the fake.
    Workspace::setShared(nullptr);
    EXPECT_NE(Workspace::shared(), workspace);
}

TEST(FakeWorkspace, ApplicationsEndAsTheTestSays) {
    FakeRunningApplication application(42, QStringLiteral("Mail"));
    std::vector<bool> seen;
    // The observer hears the current state, false, at once and true when forceTerminate ends it;
    // the later setTerminated(true) changes nothing, so the list stays {false, true}.
    auto observation = application.observeTerminated([&](bool terminated) { seen.push_back(terminated); });

    // With quitting turned off, terminate() reports success but the application keeps running,
    // which leaves forceTerminate to end it.
    application.setQuitsOnTerminate(false);
    EXPECT_TRUE(application.terminate());
    EXPECT_FALSE(application.isTerminated());
    EXPECT_TRUE(application.hide());
    EXPECT_TRUE(application.forceTerminate());
    EXPECT_TRUE(application.isTerminated());
    application.setTerminated(true);

    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // Each call is counted once; setTerminated adds to none of the counters.
    EXPECT_EQ(application.terminateCount(), 1);
    EXPECT_EQ(application.forceTerminateCount(), 1);
    EXPECT_EQ(application.hideCount(), 1);
    EXPECT_EQ(application.description(), QStringLiteral("Mail (pid 42)"));
}
