// The main window: a folder with every section, a running item and the pointer over the start/stop button
// during a launch; the same folder with icon-only labels and every item launched; an empty folder.

#include "Gallery.h"
#include "ItemFixtures.h"
#include "tests/app/engine/ItemStates.h"

#include "app/engine/Favicons.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupItem.h"
#include "app/engine/StartupManager.h"
#include "app/shell/WindowManager.h"
#include "app/ui/ContentView.h"
#include "app/ui/ItemListView.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenuBar>
#include <QTemporaryDir>
#include <unistd.h>

using namespace dawnbox;

namespace {

// Builds the fixture tree once in a function-local static temporary directory, which lives until
// the program exits. Every later call returns the same path, so items made for different pages all
// point into one tree.
QString folder() {
    static QTemporaryDir dir;
    // The flag makes the writes below run on the first call only; later calls skip straight to
    // returning the path.
    static bool made = false;
    if (!made) {
        made = true;
        // Favicon fetching is switched off before any item exists, so an item such as news.url
        // never asks the network for an icon while a page is built.
        setFaviconNetworkEnabled(false);
        // The wrapper fixes the root to the temporary directory and defaults to a plain file;
        // scripts and the binary pass true to be written executable.
        const auto write = [](const QString& name, const QByteArray& bytes, bool executable = false) {
            gallery::writeFixture(dir.path(), name, bytes, executable);
        };
        write(QStringLiteral("Startup/Mail Sorter.desktop"),
              "[Desktop Entry]\nType=Application\nName=Mail Sorter\nExec=true\n");
        write(QStringLiteral("Startup/backup.sh"), "#!/bin/sh\n", true);
        write(QStringLiteral("Startup/work/sync-photos.py"), "#!/usr/bin/python3\n", true);
        // The literal is split so the hex escape ends before the next character, since E is itself
        // a hex digit. The explicit length 7 keeps the embedded zero bytes, which a plain C string
        // would cut off at the first one.
        write(QStringLiteral("Startup/indexer"),
              QByteArray("\x7f"
                         "ELF\0\0\0",
                         7),
              true);
        write(QStringLiteral("Startup/news.url"), "https://example.com/news\n");
        write(QStringLiteral("Startup/Daily.shortcut"), "ID-1\n");
        write(QStringLiteral("Startup/notes.pdf"), "%PDF-1.4\n");
        write(QStringLiteral("Trash/old-job.sh"), "#!/bin/sh\n", true);
        // The sync item's output files: stdout holds one line and stderr stays empty.
        write(QStringLiteral("out/stdout"), "synced 12 photos\n");
        write(QStringLiteral("out/stderr"), "");
    }
    return dir.path();
}

// Resolves a fixture under Startup, optionally inside a subfolder such as "work". Calling folder()
// here guarantees the files exist before the item is made.
StartupItemPtr item(const QString& name, const QString& subfolder = {}) {
    return gallery::fixtureItem(folder() + QStringLiteral("/Startup"), name, subfolder);
}

using gallery::showRun;

// Gives the manager seven live items and one recently deleted item. The run states cover running,
// succeeded and failed; daily and notes get no run at all.
StartupManager* fullManager(QObject* owner) {
    auto* manager = new StartupManager(owner);
    const StartupItemPtr sorter = item(QStringLiteral("Mail Sorter.desktop"));
    const StartupItemPtr backup = item(QStringLiteral("backup.sh"));
    const StartupItemPtr sync = item(QStringLiteral("sync-photos.py"), QStringLiteral("work"));
    const StartupItemPtr indexer = item(QStringLiteral("indexer"));
    const StartupItemPtr news = item(QStringLiteral("news.url"));
    const StartupItemPtr daily = item(QStringLiteral("Daily.shortcut"));
    const StartupItemPtr notes = item(QStringLiteral("notes.pdf"));
    // The trashed item is made straight from its Trash path, because item() only looks under
    // Startup.
    const StartupItemPtr trashed =
        StartupItem::create(QUrl::fromLocalFile(folder() + QStringLiteral("/Trash/old-job.sh")));
    testsupport::itemState(*trashed).setIsTrashed(true);

    // Both running items get no exit code (nullopt); backup finishes with 0 and indexer with 2,
    // while news succeeds without one.
    showRun(sorter, ExecutionStatus::running, 3725, std::nullopt);
    showRun(sync, ExecutionStatus::running, 42.5, std::nullopt);
    testsupport::itemState(*sync).setStdoutFilePath(
        forgekit::FilePath(folder() + QStringLiteral("/out/stdout")));
    testsupport::itemState(*sync).setStderrFilePath(
        forgekit::FilePath(folder() + QStringLiteral("/out/stderr")));
    showRun(backup, ExecutionStatus::succeeded, 1.25, 0);
    showRun(indexer, ExecutionStatus::failed, 0.5, 2);
    showRun(news, ExecutionStatus::succeeded, 0.1, std::nullopt);
    // Only the items in this list are live; the trashed item goes to the separate recently-deleted
    // list.
    manager->setStartupItems({sorter, backup, sync, indexer, news, daily, notes});
    manager->setRecentlyDeletedStartupItems({trashed});
    return manager;
}

// A main window as the program makes it, over `manager`.
QWidget* mainWindow(StartupManager* (*makeManager)(QObject*), LabelStyleSetting style,
                    QSize size = {800, 750}) {
    // The label style is stored in settings before anything is built, since the pages that share
    // fullManager differ only in this value.
    keys::labelStyle().write(style);
    auto* window = new QMainWindow;
    window->setWindowTitle(WindowManager::mainWindowTitle);
    // The window is handed to the factory as owner of the manager it makes.
    StartupManager* manager = makeManager(window);
    // As on a plain Linux machine: no shortcuts tool, so the footer offers no "Add Shortcut".
    gallery::useShortcutsTool(false);
    window->setCentralWidget(new ContentView(*manager, ShortcutsManager::shared(), window));
    window->menuBar()->addMenu(QStringLiteral("&File"));
    window->menuBar()->addMenu(QStringLiteral("&Help"));
    // The program's default size, unless the page wants another.
    window->setFixedSize(size);
    // Stored as a dynamic property because the prepare callbacks receive only the page widget;
    // managerOf reads it back.
    window->setProperty("manager", QVariant::fromValue<QObject*>(manager));
    return window;
}

// A manager with neither live nor deleted items.
StartupManager* emptyManager(QObject* owner) {
    return new StartupManager(owner);
}

// Every item deleted: nothing to list but what can be put back.
StartupManager* allDeletedManager(QObject* owner) {
    auto* manager = new StartupManager(owner);
    const StartupItemPtr trashed =
        StartupItem::create(QUrl::fromLocalFile(folder() + QStringLiteral("/Trash/old-job.sh")));
    testsupport::itemState(*trashed).setIsTrashed(true);
    manager->setRecentlyDeletedStartupItems({trashed});
    return manager;
}

// Waits for background work, then flushes the item list if the page has one; findChild returns
// null when there is no list, and the flush is then skipped.
void settle(QWidget* page) {
    gallery::waitForBackgroundWork();
    if (auto* list = page->findChild<ItemListView*>())
        list->flush();
}

StartupManager* managerOf(QWidget* page) {
    // qobject_cast gives null when the property is missing or holds another kind of object.
    return qobject_cast<StartupManager*>(page->property("manager").value<QObject*>());
}

// Each entry pairs a page name with a builder and a prepare step that runs on the built page.
const gallery::Registration registrations[] = {
    gallery::Registration({QStringLiteral("app-main-window"),
                           [] { return mainWindow(fullManager, LabelStyleSetting::titleOnly); },
                           [](QWidget* page) {
                               // A launch in progress, with the pointer over the button: "Cancel".
                               managerOf(page)->setLaunchInProgress(true);
                               // Settling comes after the state change, so the view shows the
                               // launch before the pointer is placed over the button.
                               settle(page);
                               gallery::hover(page->findChild<QWidget*>(QStringLiteral("toolbar.startStop")));
                           }}),
    gallery::Registration({QStringLiteral("app-main-window-busy-icon-only"),
                           [] { return mainWindow(fullManager, LabelStyleSetting::iconOnly); },
                           [](QWidget* page) {
                               // A stop in progress instead of a launch, shown with icon-only
                               // labels.
                               managerOf(page)->setStopInProgress(true);
                               settle(page);
                           }}),
    gallery::Registration({QStringLiteral("app-main-window-all-launched"),
                           [] { return mainWindow(fullManager, LabelStyleSetting::titleAndIcon); },
                           [](QWidget* page) {
                               // Marks every item launched, so the window shows its all-launched
                               // state.
                               managerOf(page)->setAllLaunched(true);
                               settle(page);
                           }}),
    // A window made as short as it goes on a small screen: the sidebar scrolls, nothing overlaps.
    gallery::Registration({QStringLiteral("app-main-window-short"),
                           [] {
                               // Only the height differs from the default size: 400 instead of
                               // 750.
                               return mainWindow(fullManager, LabelStyleSetting::titleOnly, {800, 400});
                           },
                           settle}),
    gallery::Registration({QStringLiteral("app-main-window-empty"),
                           [] { return mainWindow(emptyManager, LabelStyleSetting::titleOnly); }, settle}),
    gallery::Registration({QStringLiteral("app-main-window-all-deleted"),
                           [] { return mainWindow(allDeletedManager, LabelStyleSetting::titleOnly); },
                           settle}),
};

} // namespace
