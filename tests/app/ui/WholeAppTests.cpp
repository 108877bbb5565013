// The whole program in the test process, made as `main` makes it and driven through its controls by object
// name: a script added through the footer, started, its output read in the output sheet, stopped, and the
// program quit; the files and processes are checked at each step. The desktop services are doubles, so
// that nothing is opened outside the test.

#include "../../Forgekit/frame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "TestSupport.h"

#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/Updater.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "app/ui/ContentView.h"
#include "app/ui/DawnboxApp.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/SettingsView.h"
#include "platform/fake/FakeServices.h"
#include "platform/linux/LinuxFileOperations.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace dawnbox;

namespace {

bool processExists(pid_t pid) {
    return QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid));
}

template <class W = QWidget>
W* control(QWidget* root, const QString& name) {
    W* found = nullptr;
    testsupport::pumpUntil([&] {
        found = root ? root->findChild<W*>(name) : nullptr;
        return found && found->isVisible();
    });
    EXPECT_TRUE(found) << name.toStdString();
    return found;
}

TEST(WholeApp, AddsAScriptStartsItReadsItsOutputStopsItAndQuits) {
    platform::FakeServices services;
    testsupport::InstalledFakeDialogs dialogs;
    frametest::DelegateRig rig;
    WindowManager::shared().setWindowToOpen(std::nullopt);
    vandrel::UpdateManager::shared().setUpdater(nullptr);
    const QString itemFolder = QDir::homePath() + QStringLiteral("/Startup");
    ASSERT_FALSE(QFileInfo::exists(itemFolder));

    // As `main` makes it, with the delegate's outside services as doubles.
    auto delegate = std::make_unique<AppDelegate>(rig.services());
    delegate->isLaunchedAtLogin = false;
    delegate->instanceSocketPath = testsupport::testRoot() + QStringLiteral("/instance");
    std::vector<int> exits;
    delegate->exitProcess = [&](int status) {
        exits.push_back(status);
    };
    DawnboxApp app([] { return new QWidget; }, std::move(delegate));
    app.application().setExitHandler([&](int status) { exits.push_back(status); });
    StartupManager& manager = app.delegate().startupManager();
    app.application().start();

    // Started by hand: the item folder is made and the main window comes up.
    QMainWindow* window = app.mainWindow();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->isVisible(); }));
    EXPECT_TRUE(QFileInfo(itemFolder).isDir());
    EXPECT_TRUE(control(window, QStringLiteral("list.empty")));
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::nullopt);

    // Add a script through the footer.
    control<QAbstractButton>(window, QStringLiteral("footer.addScript"))->click();
    auto* name = control<QLineEdit>(window, QStringLiteral("addScript.name"));
    ASSERT_TRUE(name);
    QTest::keyClicks(name, QStringLiteral("hello"));
    control<QAbstractButton>(window, QStringLiteral("addScript.confirm"))->click();
    const QString script = itemFolder + QStringLiteral("/hello");
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QFileInfo::exists(script); }));
    EXPECT_EQ(testsupport::readFile(script), QByteArray("#!/bin/sh\n"));
    EXPECT_TRUE(QFileInfo(script).isExecutable());
    ASSERT_EQ(services.workspace->openedWithApplication().size(), 1u);
    EXPECT_EQ(services.workspace->openedWithApplication().front().urls,
              std::vector<QUrl>{QUrl::fromLocalFile(script)});

    // What the user writes in the editor.
    testsupport::writeFile(script, QByteArray("#!/bin/sh\necho hello from dawnbox\n") +
                                       testsupport::shellWaitUntilSignalled + "\n");
    StartupItemPtr item;
    // Whatever fails on the way, the script does not outlive the test.
    const std::shared_ptr<void> killScript(nullptr, [&](void*) {
        if (item && item->process()) {
            item->process()->sendSignal(SIGKILL);
            item->process()->waitUntilExit(5);
        }
    });
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        for (const auto& candidate : manager.scriptItems())
            if (candidate->name() == QStringLiteral("hello"))
                item = candidate;
        return item != nullptr;
    }));
    const QString row = QStringLiteral("row.") + item->id() + u'.';

    // Start it: a process runs and writes its output file.
    control<QAbstractButton>(window, row + QStringLiteral("start"))->click();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::running; }));
    ASSERT_TRUE(item->process());
    const pid_t pid = item->process()->pid();
    EXPECT_TRUE(processExists(pid));
    ASSERT_TRUE(item->stdoutFilePath());
    const QString output = item->stdoutFilePath()->string();
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return testsupport::readFile(output).contains("hello from dawnbox"); }));

    // Read it in the output sheet.
    // The row looks at the output's size again as the pointer comes to it.
    QWidget* rowView = control(window, row.chopped(1));
    ASSERT_TRUE(rowView);
    const QPointF inside(rowView->width() / 2.0, rowView->height() / 2.0);
    QEnterEvent enter(inside, rowView->mapToGlobal(inside), rowView->mapToGlobal(inside));
    QApplication::sendEvent(rowView, &enter);
    auto* viewOutput = control<QAbstractButton>(window, row + QStringLiteral("output"));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return viewOutput->isEnabled(); }));
    viewOutput->click();
    auto* sheet = control<OutputSheet>(window, QStringLiteral("outputSheet"));
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->textView()->toPlainText().contains(QStringLiteral("hello from dawnbox")));
    control<QAbstractButton>(sheet, QStringLiteral("outputSheet.close"))->click();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !window->findChild<OutputSheet*>(); }));

    // Stop it: the process ends.
    control<QAbstractButton>(window, row + QStringLiteral("quit"))->click();
    EXPECT_TRUE(testsupport::pumpUntil([&] { return item->status() == ExecutionStatus::terminated; }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !processExists(pid); }));
    EXPECT_TRUE(QFileInfo::exists(script));

    // Quit, answering the quit dialog with "Quit".
    dialogs->alertAnswer = [](const forgekit::AlertRequest&) {
        return forgekit::AlertAnswer{1, false};
    };
    app.quitAction()->trigger();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts.front().messageText, AppDelegate::quitMessage);
    EXPECT_EQ(exits, std::vector<int>{0});
    EXPECT_TRUE(keys::quitDirectly().read());
    EXPECT_FALSE(keys::stopAskingOnQuit().read());
    EXPECT_TRUE(QFileInfo::exists(script));
}

TEST(WholeApp, AStartAtLoginThatKeepsTheWindowClosedBuildsItsContentOnlyAsItFirstShows) {
    platform::FakeServices services;
    testsupport::InstalledFakeDialogs dialogs;
    frametest::DelegateRig rig;
    WindowManager::shared().setWindowToOpen(std::nullopt);
    vandrel::UpdateManager::shared().setUpdater(nullptr);
    keys::showWindowAtStartup().write(false);
    keys::firstWindowCloseNoticeShown().write(false);

    auto delegate = std::make_unique<AppDelegate>(rig.services());
    delegate->isLaunchedAtLogin = true;
    delegate->instanceSocketPath = testsupport::testRoot() + QStringLiteral("/instance");
    delegate->exitProcess = [](int) {
    };
    DawnboxApp app([] { return new QWidget; }, std::move(delegate));
    app.application().setExitHandler([](int) {});
    app.application().start();

    // The launch closed the window that was never shown: no content was built for it.
    QMainWindow* window = app.mainWindow();
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] { return app.application().activationPolicy() == forgekit::ActivationPolicy::accessory; }));
    testsupport::pumpFor(50);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(app.contentView());
    EXPECT_FALSE(window->findChild<ContentView*>());

    // A second start brings the window up, with its content.
    app.delegate().applicationShouldHandleReopen();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return window->isVisible() && app.contentView(); }));
    EXPECT_TRUE(control(window, QStringLiteral("list.empty")));

    // The first close after the start at login: no notice, and the content goes.
    window->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !app.contentView(); }));
    EXPECT_TRUE(dialogs->alerts.empty());
}

TEST(WholeApp, OffersUpdatesOnlyWithAFeed) {
    struct Case {
        const char* name;
        bool environment; // the feed named by the environment variable
        bool setting;     // the feed named by the setting
    };
    const Case cases[] = {
        {"no feed", false, false},
        {"a feed from the environment", true, false},
        {"a feed from the setting", false, true},
    };
    const QString feedPath = testsupport::testRoot() + QStringLiteral("/feed.xml");
    testsupport::writeFile(feedPath, "<updates><release version=\"0.1\"/></updates>");
    const QByteArray feed = QUrl::fromLocalFile(feedPath).toEncoded();
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::FakeServices services;
        testsupport::InstalledFakeDialogs dialogs;
        frametest::DelegateRig rig;
        testsupport::EnvironmentOverride environment(vandrel::feedURLEnvironmentVariable(),
                                                     c.environment ? std::optional<QByteArray>(feed)
                                                                   : std::nullopt);
        vandrel::keys::feedURL().write(c.setting ? QString::fromUtf8(feed) : QString());
        vandrel::setLastUpdateCheckDate(QDateTime::currentDateTime());
        WindowManager::shared().setWindowToOpen(std::nullopt);
        vandrel::UpdateManager::shared().setUpdater(nullptr);

        // As `main` makes it, with its settings form.
        auto delegate = std::make_unique<AppDelegate>(rig.services());
        delegate->isLaunchedAtLogin = false;
        delegate->instanceSocketPath = testsupport::testRoot() + QStringLiteral("/instance-%1").arg(++index);
        delegate->exitProcess = [](int) {
        };
        std::unique_ptr<DawnboxApp> app;
        app = std::make_unique<DawnboxApp>([&app]() -> QWidget* {
            return makeSettingsContent(
                new SettingsView(app->delegate().startupManager(), platform::linuxFileOperations()));
        });
        app->application().setExitHandler([](int) {});
        app->application().start();
        ASSERT_TRUE(testsupport::pumpUntil([&] { return app->mainWindow()->isVisible(); }));

        const bool feedConfigured = c.environment || c.setting;
        vandrel::Updater* updater = vandrel::UpdateManager::shared().updater();
        EXPECT_EQ(updater != nullptr, feedConfigured);
        // With a feed the next check is scheduled a day after the last; without, no updater schedules any.
        if (updater) {
            EXPECT_TRUE(updater->nextScheduledCheck().has_value());
        }

        app->settingsAction()->trigger();
        QWidget* settings = app->settingsWindow();
        ASSERT_TRUE(settings);
        ASSERT_TRUE(testsupport::pumpUntil([&] { return settings->isVisible(); }));
        EXPECT_EQ(settings->findChild<QWidget*>(QStringLiteral("settings.updates")) != nullptr,
                  feedConfigured);
        EXPECT_EQ(settings->findChild<QWidget*>(QStringLiteral("settings.checkForUpdates")) != nullptr,
                  feedConfigured);

        // Help > Check for updates: the outcome of a check with a feed; nothing at all without one.
        app->checkForUpdatesAction()->trigger();
        if (feedConfigured) {
            ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialogs->alerts.empty(); }));
            EXPECT_NE(dialogs->alerts.front().messageText.indexOf(QStringLiteral("up to date")), -1)
                << dialogs->alerts.front().messageText.toStdString();
        } else {
            testsupport::pumpFor(50);
            EXPECT_TRUE(dialogs->alerts.empty());
        }
        app.reset();
        vandrel::UpdateManager::shared().setUpdater(nullptr);
    }
}

} // namespace
