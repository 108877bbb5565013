// The program's windows and menu: serving window requests, the windows' titles and sizes, the settings
// window's content, the main window's content built as it shows and dropped once it closes, and the menu's
// commands.

#include "../../Forgekit/frame/FrameTestDoubles.h"
#include "FakeDialogs.h"
#include "UiFixtures.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Extensions/Geometry.h"
#include "Forgekit/frame/PlatformApplication.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/Updater.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/WindowManager.h"
#include "app/ui/ContentView.h"
#include "app/ui/DawnboxApp.h"
#include "app/ui/ItemListView.h"
#include "app/ui/SettingsView.h"
#include "app/ui/StartupItemView.h"
#include "app/ui/ViewSupport.h"
#include "platform/linux/LinuxFileOperations.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPixmapCache>
#include <QProcessEnvironment>
#include <QScreen>
#include <QTest>
#include <QToolButton>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

using namespace dawnbox;

namespace {

// `image` as a window icon holds it: a pixmap stores premultiplied pixels, made from the read image in place.
// Icons are compared in that form. Taken back to straight alpha, a pixel of little opacity may come out a
// step off, and which pixels do depends on the processor (Qt picks its conversion by the processor's
// instruction sets, and the variants round differently), so a comparison in straight alpha holds on some
// machines only.
QImage asPixmapImage(const QImage& image) {
    return QPixmap::fromImage(QImage(image)).toImage();
}

class DawnboxAppTest : public uitests::ItemFolderTest {
protected:
    void SetUp() override {
        ItemFolderTest::SetUp();
        WindowManager::shared().setWindowToOpen(std::nullopt);
        vandrel::UpdateManager::shared().setUpdater(nullptr);
        auto delegate =
            std::make_unique<AppDelegate>(rig.services(), [this]() -> StartupManager& { return manager; });
        app = std::make_unique<DawnboxApp>([this] { return settingsContent(); }, std::move(delegate));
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

    /// Writes the request and lets the program serve it: the program takes it on a later turn of the loop,
    /// before anything posted after it.
    void request(std::optional<QString> identifier) {
        WindowManager::shared().setWindowToOpen(std::move(identifier));
        bool taken = false;
        QMetaObject::invokeMethod(
            qApp, [&taken] { taken = true; }, Qt::QueuedConnection);
        EXPECT_TRUE(testsupport::pumpUntil([&taken] { return taken; }));
        testsupport::pumpFor(20);
    }

    static int windowsTitled(const QString& title) {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += widget->windowTitle() == title ? 1 : 0;
        return count;
    }

    /// What the settings window holds when it is first made: a label, unless a test wants the real form.
    std::function<QWidget*()> settingsContent = [] {
        auto* content = new QLabel(QStringLiteral("settings content"));
        content->setObjectName(QStringLiteral("settingsContent"));
        return content;
    };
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
    const QSize unplaced = main->size();
    // The test screen (800×600) is too low for the default size: the window fits it, once it shows.
    request(WindowManager::mainWindowIdentifier);
    ASSERT_TRUE(main->isVisible());
    EXPECT_NE(main->size(), unplaced) << "placed as it first shows, not before";
    const QRect available = main->screen()->availableGeometry();
    // The offscreen screen reports itself whole as free: room is left for panels at its edges.
    const QRect area = forgekit::openingArea(main->screen()->geometry(), available);
    EXPECT_EQ(main->width(), std::min(800, area.width() - 8));
    EXPECT_LT(main->height(), available.height());
    EXPECT_TRUE(available.contains(main->frameGeometry())) << "the title bar on the screen";

    request(DawnboxApp::settingsIdentifier);
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->isVisible());
    EXPECT_TRUE(settings->windowTitle().contains(QStringLiteral("Settings")));
    EXPECT_EQ(WindowManager::settingsWindow(), settings);
    EXPECT_EQ(settings->width(), 600);
    EXPECT_TRUE(available.contains(settings->frameGeometry()));
    EXPECT_TRUE(settings->findChild<QLabel*>(QStringLiteral("settingsContent")));
    // A window to a screen reader, named by its title, as the main window is.
    for (QWidget* window : {static_cast<QWidget*>(main), settings}) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(window);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::Window) << window->windowTitle().toStdString();
        EXPECT_EQ(accessible->text(QAccessible::Name), window->windowTitle());
    }
    // Centred, give or take the window's frame.
    const QPoint centre = settings->screen()->availableGeometry().center();
    EXPECT_LE((settings->frameGeometry().center() - centre).manhattanLength(), 24);
}

// Run from the build no icon theme knows the program: its icon is the one built in, every size of it; the
// windows carry the sizes up to 128 pixels.
TEST_F(DawnboxAppTest, TheProgramIconHasEverySizeAndTheWindowsTheSmallOnes) {
    const auto sides = [](const QIcon& icon) {
        QList<int> result;
        for (const QSize& size : icon.availableSizes())
            result << size.width();
        std::sort(result.begin(), result.end());
        return result;
    };
    const QIcon program = DawnboxApp::programIcon();
    EXPECT_EQ(sides(program), (QList<int>{16, 24, 32, 48, 64, 128, 256, 512}));
    EXPECT_EQ(sides(QApplication::windowIcon()), (QList<int>{16, 24, 32, 48, 64, 128}));
    EXPECT_FALSE(QApplication::windowIcon().isNull());

    // Drawn from the image of the size asked for, or the next larger one made smaller.
    const QImage bundled(QStringLiteral(":/dawnbox/icons/48x48/apps/com.quietforge.Dawnbox.png"));
    ASSERT_FALSE(bundled.isNull());
    const auto image = [](const QIcon& icon, int side) {
        return icon.pixmap(QSize(side, side), 1.0).toImage();
    };
    EXPECT_EQ(image(QApplication::windowIcon(), 48), asPixmapImage(bundled));
    EXPECT_EQ(image(program, 40).size(), QSize(40, 40));
    EXPECT_EQ(image(program, 512).size(), QSize(512, 512));
}

// The first main window takes the images of its icon read meanwhile on another thread: each size is its own
// bundled image, as when the window reads it.
TEST_F(DawnboxAppTest, TheMainWindowCarriesEachBundledImageOfTheIcon) {
    QPixmapCache::clear();
    request(WindowManager::mainWindowIdentifier);
    ASSERT_TRUE(app->mainWindow()->isVisible());
    for (const int side : {16, 24, 32, 48, 64, 128}) {
        const QImage bundled(
            QStringLiteral(":/dawnbox/icons/%1x%1/apps/com.quietforge.Dawnbox.png").arg(side));
        ASSERT_FALSE(bundled.isNull()) << side;
        const QImage carried = app->mainWindow()->windowIcon().pixmap(QSize(side, side), 1.0).toImage();
        EXPECT_TRUE(carried == asPixmapImage(bundled)) << "the image of " << side << " pixels";
    }
}

// An icon theme that installed the program's icon gives the windows theirs, once the main window has shown.
TEST_F(DawnboxAppTest, TheWindowsTakeTheIconThemesIconOnceTheMainWindowHasShown) {
    const QString icons = testsupport::testRoot() + QStringLiteral("/icons");
    testsupport::writeFile(icons + QStringLiteral("/apptest/index.theme"),
                           "[Icon Theme]\nName=apptest\nDirectories=48x48/apps\n\n"
                           "[48x48/apps]\nSize=48\nType=Fixed\n");
    QDir().mkpath(icons + QStringLiteral("/apptest/48x48/apps"));
    QImage blue(48, 48, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    ASSERT_TRUE(blue.save(icons + QStringLiteral("/apptest/48x48/apps/com.quietforge.Dawnbox.png")));
    const QStringList searchPaths = QIcon::themeSearchPaths();
    const QString themeName = QIcon::themeName();
    QIcon::setThemeSearchPaths({icons});
    QIcon::setThemeName(QStringLiteral("apptest"));
    const auto centre = [] {
        return QApplication::windowIcon().pixmap(QSize(48, 48), 1.0).toImage().pixelColor(24, 24);
    };

    EXPECT_NE(centre(), QColor(Qt::blue)) << "the bundled icon until the main window shows";
    request(WindowManager::mainWindowIdentifier);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return app->contentView() != nullptr; }));
    EXPECT_TRUE(testsupport::pumpUntil([&] { return centre() == QColor(Qt::blue); }));
    EXPECT_EQ(DawnboxApp::programIcon().pixmap(QSize(48, 48), 1.0).toImage().pixelColor(24, 24),
              QColor(Qt::blue));

    QIcon::setThemeName(themeName);
    QIcon::setThemeSearchPaths(searchPaths);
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
    // A build without an update feed has no updater: the check is there, off, and says why.
    EXPECT_FALSE(check->isEnabled());
    EXPECT_EQ(check->toolTip(), QStringLiteral("This build of Dawnbox has no update feed"));
    check->trigger();
    EXPECT_TRUE(dialogs->alerts.empty());
    {
        struct Quiet : vandrel::UpdaterDelegate, vandrel::UserDriverDelegate {
            bool supportsGentleScheduledUpdateReminders() override { return true; }
            bool shouldHandleShowingScheduledUpdate(const vandrel::UpdateItem&, bool) override {
                return false;
            }
            void willHandleShowingUpdate(bool, const vandrel::UpdateItem&,
                                         const vandrel::UserUpdateState&) override {}
            void willFinishUpdateSession() override {}
        } delegate;
        vandrel::Updater updater(&delegate, &delegate);
        vandrel::UpdateManager::shared().setUpdater(&updater);
        EXPECT_TRUE(check->isEnabled());
        EXPECT_NE(check->toolTip(), QStringLiteral("This build of Dawnbox has no update feed"));
        vandrel::UpdateManager::shared().setUpdater(nullptr);
        EXPECT_FALSE(check->isEnabled());
    }

    // The main window's menu bar, made as the window first shows, holds the check, where its shortcut works.
    EXPECT_FALSE(app->mainWindow()->findChild<QMenu*>(QStringLiteral("menu.help")));
    request(WindowManager::mainWindowIdentifier);
    const QMenu* help = app->mainWindow()->findChild<QMenu*>(QStringLiteral("menu.help"));
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->actions().contains(check));
    EXPECT_TRUE(help->toolTipsVisible());

    // The toolbar's settings control and the menu open the one settings window.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return app->contentView() != nullptr; }));
    app->contentView()->settingsButton()->click();
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(settings);
    settings->close();
    app->settingsAction()->trigger();
    EXPECT_EQ(app->settingsWindow(), settings);
    EXPECT_TRUE(settings->isVisible());
}

// Escape closes the settings window as it closes a sheet, wherever the focus is in the form; a control that
// takes Escape for itself (an open list of choices) keeps it.
TEST_F(DawnboxAppTest, EscapeClosesTheSettingsWindow) {
    settingsContent = [this] {
        return makeSettingsContent(
            new SettingsView(app->delegate().startupManager(), platform::linuxFileOperations()));
    };
    for (const char* focused :
         {"settings.codeEditor", "settings.startupDelay", "settings.showWindowAtStartup"}) {
        SCOPED_TRACE(focused);
        request(DawnboxApp::settingsIdentifier);
        QWidget* settings = app->settingsWindow();
        ASSERT_TRUE(settings && settings->isVisible());
        settings->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(settings));
        auto* control = settings->findChild<QWidget*>(QString::fromLatin1(focused));
        ASSERT_TRUE(control);
        control->setFocus(Qt::TabFocusReason);
        QTest::keyClick(control, Qt::Key_Escape);
        EXPECT_FALSE(settings->isVisible());
    }
}

// Windows open within the screen's free area at any scale, with room for their content where the screen
// has it: each screen below runs the test again in a child process of its own, on that screen and scale.
TEST_F(DawnboxAppTest, TheWindowsOpenWithinTheScreenAtAnyScale) {
    if (qEnvironmentVariableIsEmpty("DAWNBOX_TEST_QPA_PLATFORM")) {
        const struct {
            int width;
            int height;
            int scale;
        } screens[] = {{1600, 1000, 1}, {1600, 1000, 2}, {1280, 800, 1}, {1920, 1080, 2}, {1024, 600, 1}};
        for (const auto& screen : screens) {
            const QString name =
                QStringLiteral("%1x%2@%3").arg(screen.width).arg(screen.height).arg(screen.scale);
            SCOPED_TRACE(name.toStdString());
            const QString file =
                testsupport::testRoot() + QStringLiteral("/screens-") + name + QStringLiteral(".json");
            testsupport::writeFile(file,
                                   QStringLiteral("{\"screens\": [{\"name\": \"one\", \"x\": 0, \"y\": 0, "
                                                  "\"width\": %1, \"height\": %2, \"logicalDpi\": 96, "
                                                  "\"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                                       .arg(screen.width)
                                       .arg(screen.height)
                                       .toUtf8());
            QProcessEnvironment environment;
            environment.insert(QStringLiteral("DAWNBOX_TEST_QPA_PLATFORM"),
                               QStringLiteral("offscreen:configfile=") + file);
            environment.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(screen.scale));
            const testsupport::NamespaceRun run = testsupport::rerunWithEnvironment(environment);
            EXPECT_TRUE(run.passed) << run.output;
        }
        return;
    }

    settingsContent = [this] {
        return makeSettingsContent(
            new SettingsView(app->delegate().startupManager(), platform::linuxFileOperations()));
    };
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // A title bar and a border, as window managers draw them.
    const QSize frame(8, 40);
    QMainWindow* main = app->mainWindow();
    main->show();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return main->isVisible(); }));
    EXPECT_TRUE(available.contains(main->frameGeometry()))
        << "within " << available.width() << "x" << available.height();
    // The offscreen screen reports itself whole as free, as Wayland compositors do: room is left for panels.
    const QRect area = forgekit::openingArea(QGuiApplication::primaryScreen()->geometry(), available);
    EXPECT_EQ(main->size(), DawnboxApp::mainDefaultSize.boundedTo(area.size() - frame)
                                .expandedTo(main->minimumSize().expandedTo(main->minimumSizeHint())));
    EXPECT_LT(main->minimumSize().expandedTo(main->minimumSizeHint()).width(), available.width())
        << "the window can be made narrower than the screen";

    request(DawnboxApp::settingsIdentifier);
    QWidget* settings = app->settingsWindow();
    ASSERT_TRUE(settings && settings->isVisible());
    EXPECT_TRUE(available.contains(settings->frameGeometry()));
    EXPECT_GE(settings->height(), std::min(settings->sizeHint().height(), area.height() - frame.height()))
        << "tall enough for the whole form where the screen has room";
}

} // namespace
