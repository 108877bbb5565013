// The program's windows and menu: serving window requests, the windows' titles and sizes, the settings
// window's content, the main window's content built as it shows and dropped once it closes, and the menu's
// commands.

#include "../../ForgekitFrame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "UiFixtures.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "app/ui/ContentView.h"
#include "app/ui/DawnboxApp.h"
#include "app/ui/ItemListView.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmapCache>
#include <QToolButton>
#include <memory>
#include <optional>

using namespace dawnbox;

namespace {

class DawnboxAppTest : public uitests::ItemFolderTest {
protected:
    void SetUp() override {
        ItemFolderTest::SetUp();
        WindowManager::shared().setWindowToOpen(std::nullopt);
        vandrel::UpdateManager::shared().setUpdater(nullptr);
        auto delegate =
            std::make_unique<AppDelegate>(rig.services(), [this]() -> StartupManager& { return manager; });
        app = std::make_unique<DawnboxApp>(
            [] {
                auto* content = new QLabel(QStringLiteral("settings content"));
                content->setObjectName(QStringLiteral("settingsContent"));
                return content;
            },
            std::move(delegate));
        app->openWindow = [this](const QString& identifier) {
            opened.push_back(identifier);
            app->showWindow(identifier);
        };
        QApplication::processEvents();
    }

    void TearDown() override {
        app.reset();
        WindowManager::shared().setWindowToOpen(std::nullopt);
        ItemFolderTest::TearDown();
    }

    /// Writes the request and lets the program serve it.
    void request(std::optional<QString> identifier) {
        WindowManager::shared().setWindowToOpen(std::move(identifier));
        testsupport::pumpFor(20);
    }

    static int windowsTitled(const QString& title) {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->windowTitle() == title ? 1 : 0;
        return count;
    }

    testsupport::InstalledFakeDialogs dialogs;
    frametest::DelegateRig rig;
    std::unique_ptr<DawnboxApp> app;
    QStringList opened;
};

TEST_F(DawnboxAppTest, TheWindowsHaveTheirTitlesSizesAndContent) {
    QMainWindow* main = app->mainWindow();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->windowTitle(), QStringLiteral("Dawnbox"));
    EXPECT_FALSE(main->isVisible()) << "the launch decides whether the main window shows";
    EXPECT_EQ(main->minimumSize(), QSize(800, 200));
    EXPECT_EQ(main->size(), QSize(800, 750));

    request(DawnboxApp::settingsIdentifier);
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(settings->windowTitle().contains(QStringLiteral("Settings")));
    EXPECT_EQ(WindowManager::settingsWindow(), settings);
    EXPECT_EQ(settings->minimumSize(), QSize(600, 600));
    EXPECT_EQ(settings->size(), QSize(600, 600));
    EXPECT_TRUE(settings->findChild<QLabel*>(QStringLiteral("settingsContent")));
    // Centred, give or take the window's frame.
    const QPoint centre = settings->screen()->availableGeometry().center();
    EXPECT_LE((settings->frameGeometry().center() - centre).manhattanLength(), 12);
}

TEST_F(DawnboxAppTest, ServesWindowRequests) {
    // "main" while the main window exists, though hidden: it comes to the front, nothing else opens.
    request(WindowManager::mainWindowIdentifier);
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::nullopt);
    EXPECT_EQ(windowsTitled(QStringLiteral("Dawnbox")), 1);

    // Absent opens nothing.
    request(std::nullopt);
    EXPECT_TRUE(opened.isEmpty());

    // Another identifier passes to the open-window action unchanged.
    request(QStringLiteral("settings"));
    EXPECT_EQ(opened, QStringList{QStringLiteral("settings")});
    EXPECT_TRUE(app->settingsWindow()->isVisible());
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::nullopt);

    // "main" with no window titled "Dawnbox": the scene opens a new one.
    delete app->mainWindow();
    request(WindowManager::mainWindowIdentifier);
    EXPECT_EQ(opened, (QStringList{QStringLiteral("settings"), QStringLiteral("main")}));
    ASSERT_TRUE(app->mainWindow());
    EXPECT_TRUE(app->mainWindow()->isVisible());
    EXPECT_EQ(windowsTitled(QStringLiteral("Dawnbox")), 1);
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::nullopt);
}

TEST_F(DawnboxAppTest, TheContentIsBuiltAsTheMainWindowShowsAndDroppedWithItsImagesOnceItHasClosed) {
    write(QStringLiteral("run.sh"), "#!/bin/sh\n", true);
    manager.loadStartupItems();
    keys::firstWindowCloseNoticeShown().write(false);
    QMainWindow* main = app->mainWindow();
    EXPECT_FALSE(app->contentView());
    EXPECT_FALSE(main->findChild<ContentView*>()) << "a window never shown builds no content";

    // However it is shown, the content follows on the next turn.
    main->show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return app->contentView() != nullptr; }));
    ContentView* content = app->contentView();
    EXPECT_TRUE(main->isAncestorOf(content));
    EXPECT_TRUE(content->isVisible());
    ASSERT_TRUE(content->itemList());
    EXPECT_TRUE(content->itemList()->rowFor(find(QStringLiteral("run.sh"))));

    // What was drawn for it.
    itemIconPixmap(IconRef::named(QStringLiteral("no-such-icon")), 16, 1.0, QStringLiteral("terminal"),
                   Qt::black);
    ASSERT_GT(itemIconPixmapCount(), 0);
    QPixmap probe(4, 4);
    probe.fill(Qt::red);
    QPixmapCache::insert(QStringLiteral("probe"), probe);

    // A minimised window keeps it.
    main->showMinimized();
    testsupport::pumpFor(20);
    EXPECT_EQ(app->contentView(), content);

    // Closed: the close notice still comes, then the content and the images go.
    main->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !app->contentView(); }));
    EXPECT_FALSE(main->findChild<ContentView*>());
    EXPECT_TRUE(main->findChildren<StartupItemView*>().isEmpty());
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts.front().messageText, ContentView::closeNoticeMessage());
    EXPECT_EQ(itemIconPixmapCount(), 0);
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(QStringLiteral("probe"), &found));

    // Shown and hidden again before the next turn: nothing is built.
    main->show();
    main->hide();
    testsupport::pumpFor(20);
    EXPECT_FALSE(app->contentView());

    // Shown again, by a request: built afresh.
    request(WindowManager::mainWindowIdentifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return app->contentView() != nullptr; }));
    EXPECT_TRUE(app->contentView()->isVisible());
    EXPECT_TRUE(app->contentView()->itemList()->rowFor(find(QStringLiteral("run.sh"))));
    EXPECT_EQ(dialogs->alerts.size(), 1u);
}

TEST_F(DawnboxAppTest, InAPreviewRunARequestIsNeitherServedNorCleared) {
    app->runningForPreviews = true;
    request(WindowManager::mainWindowIdentifier);
    EXPECT_FALSE(app->mainWindow()->isVisible());
    EXPECT_EQ(WindowManager::shared().windowToOpen(), std::optional<QString>(QStringLiteral("main")));
}

TEST_F(DawnboxAppTest, TheMenuCarriesTheVersionAndTheUsualShortcuts) {
    QAction* check = app->checkForUpdatesAction();
    EXPECT_EQ(
        check->text(),
        QStringLiteral("Check for updates (current version: v%1)").arg(forgekit::Bundle::main().version()));
    EXPECT_EQ(check->shortcut(), QKeySequence(QStringLiteral("Ctrl+U")));
    EXPECT_EQ(app->quitAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));
    EXPECT_EQ(app->closeWindowAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+W")));
    EXPECT_EQ(app->settingsAction()->shortcut(), QKeySequence(QStringLiteral("Ctrl+,")));
    // The check is in the main window's menu bar, where its shortcut works.
    EXPECT_TRUE(app->mainWindow()->findChild<QMenu*>(QStringLiteral("menu.help"))->actions().contains(check));

    // Without an updater the check does nothing.
    check->trigger();
    EXPECT_TRUE(dialogs->alerts.empty());

    // The toolbar's settings control and the menu open the one settings window.
    request(WindowManager::mainWindowIdentifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return app->contentView() != nullptr; }));
    app->contentView()->settingsButton()->click();
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    settings->close();
    app->settingsAction()->trigger();
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
}

} // namespace
