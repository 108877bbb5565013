// The main window's item list and sidebar: rows of every type and status, with a settings panel open and
// captured output, the three label styles, the sidebar with filters chosen, and the output sheet.

#include "Gallery.h"
#include "ItemFixtures.h"
#include "tests/app/engine/ItemStates.h"

#include "app/engine/CapturedText.h"
#include "app/engine/Favicons.h"
#include "app/engine/StartupItem.h"
#include "app/engine/StartupManager.h"
#include "app/ui/ItemListView.h"
#include "app/ui/OutputSheet.h"
#include "app/ui/SidebarView.h"
#include "app/ui/StartupItemView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolTip>
#include <QVBoxLayout>
#include <unistd.h>

using namespace dawnbox;

namespace {

// The files the items stand for, made once for the whole run.
QString folder() {
    static QTemporaryDir dir;
    static bool made = false;
    if (!made) {
        made = true;
        setFaviconNetworkEnabled(false);
        const auto write = [](const QString& name, const QByteArray& bytes, bool executable = false) {
            gallery::writeFixture(dir.path(), name, bytes, executable);
        };
        write(QStringLiteral("Startup/org.example.MailSorter.desktop"),
              "[Desktop Entry]\nType=Application\nName=Mail Sorter\nExec=true\n");
        write(QStringLiteral("Startup/backup.sh"), "#!/bin/sh\necho backing up\n", true);
        write(QStringLiteral("Startup/sync-photos.py"), "#!/usr/bin/python3\nprint('sync')\n", true);
        write(QStringLiteral("Startup/tools/a/b/watch-folder.sh"), "#!/bin/sh\nsleep 100\n", true);
        write(QStringLiteral("Startup/tools/mount-drives.sh"), "#!/bin/sh\nexit 3\n", true);
        write(QStringLiteral("Startup/tools/clean-tmp.sh"), "#!/bin/sh\nexit 0\n", true);
        write(QStringLiteral("Startup/a-script-with-a-rather-long-name-that-will-not-fit-in-the-row.sh"),
              "#!/bin/sh\n", true);
        write(QStringLiteral("Startup/indexer"),
              QByteArray("\x7f"
                         "ELF\0\0\0",
                         7),
              true);
        write(QStringLiteral("Startup/news.url"), "https://example.com/news\n");
        write(QStringLiteral("Startup/docs.url"), "https://example.com/docs\n");
        write(QStringLiteral("Startup/Daily.shortcut"), "ID-1\n");
        write(QStringLiteral("Startup/notes.pdf"), "%PDF-1.4\n");
        write(QStringLiteral("Trash/old-job.sh"), "#!/bin/sh\n", true);
        QString output;
        for (int i = 1; i <= 40; ++i)
            output += QStringLiteral("[%1] sync: copied photo IMG_%2.jpg (2.4 MB)\n")
                          .arg(i, 2, 10, QChar(u'0'))
                          .arg(4100 + i);
        write(QStringLiteral("out/stdout"), output.toUtf8());
        write(QStringLiteral("out/stderr"), "warning: slow disk\n");
        // Output that went on past what the sheet shows while the sheet was up.
        QByteArray grown;
        for (int i = 1; grown.size() <= 120000; ++i)
            grown += "[" + QByteArray::number(i) + "] index: scanned folder /srv/photos/" +
                     QByteArray::number(i) + "\n";
        write(QStringLiteral("grown/stdout"), grown);
        write(QStringLiteral("empty/stdout"), "");
        write(QStringLiteral("empty/stderr"), "");
    }
    return dir.path();
}

StartupItemPtr item(const QString& name, const QString& subfolder = {}) {
    return gallery::fixtureItem(folder() + QStringLiteral("/Startup"), name, subfolder);
}

using gallery::showRun;

void captureOutput(const StartupItemPtr& item, bool empty = false) {
    const QString base = folder() + (empty ? QStringLiteral("/empty") : QStringLiteral("/out"));
    testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(base + QStringLiteral("/stdout")));
    testsupport::itemState(*item).setStderrFilePath(forgekit::FilePath(base + QStringLiteral("/stderr")));
}

// Waits for the rows' background reads of file sizes to land.
void settle() {
    gallery::waitForBackgroundWork();
}

struct Fixture {
    StartupManager* manager;
    StartupItemPtr sorter, backup, sync, watch, mount, clean, longName, indexer, news, daily, notes, trashed;
};

Fixture makeItems(QObject* owner) {
    Fixture f;
    f.manager = new StartupManager(owner);
    // Shown by its desktop entry's Name, "Mail Sorter".
    f.sorter = item(QStringLiteral("org.example.MailSorter.desktop"));
    f.backup = item(QStringLiteral("backup.sh"));
    f.sync = item(QStringLiteral("sync-photos.py"));
    f.watch = item(QStringLiteral("watch-folder.sh"), QStringLiteral("tools/a/b"));
    f.mount = item(QStringLiteral("mount-drives.sh"), QStringLiteral("tools"));
    f.clean = item(QStringLiteral("clean-tmp.sh"), QStringLiteral("tools"));
    f.longName = item(QStringLiteral("a-script-with-a-rather-long-name-that-will-not-fit-in-the-row.sh"));
    f.indexer = item(QStringLiteral("indexer"));
    f.news = item(QStringLiteral("news.url"));
    f.daily = item(QStringLiteral("Daily.shortcut"));
    f.notes = item(QStringLiteral("notes.pdf"));
    f.trashed = StartupItem::create(QUrl::fromLocalFile(folder() + QStringLiteral("/Trash/old-job.sh")));
    testsupport::itemState(*f.trashed).setIsTrashed(true);

    showRun(f.sorter, ExecutionStatus::running, 3725, std::nullopt);
    showRun(f.sync, ExecutionStatus::running, 42.5, std::nullopt);
    captureOutput(f.sync);
    showRun(f.watch, ExecutionStatus::running, 90061, std::nullopt);
    testsupport::itemState(*f.watch).setIsTerminating(true);
    showRun(f.mount, ExecutionStatus::failed, 0.0004, 3);
    captureOutput(f.mount, true);
    showRun(f.clean, ExecutionStatus::succeeded, 1.25, 0);
    captureOutput(f.clean);
    showRun(f.indexer, ExecutionStatus::terminated, 75, 143);
    // Started where no place could hold its output.
    testsupport::itemState(*f.indexer)
        .setOutputNotCaptured(
            QStringLiteral("Cannot create a capture folder in /tmp: Read-only file system (30)"));
    testsupport::itemState(*f.backup).setLaunching(true);
    showRun(f.daily, ExecutionStatus::succeeded, 2, 0);
    captureOutput(f.daily);

    f.manager->setStartupItems({f.sorter, f.backup, f.sync, f.watch, f.mount, f.clean, f.longName, f.indexer,
                                f.news, f.daily, f.notes});
    f.manager->setRecentlyDeletedStartupItems({f.trashed});
    return f;
}

QWidget* listPage(LabelStyleSetting style, int height) {
    auto* root = new QWidget;
    root->setFixedSize(660, height);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    const Fixture f = makeItems(root);
    auto* list = new ItemListView(f.manager, root);
    list->setLabelStyle(style);
    // Keep-alive on for one script, whose panel shows the mode picker.
    keys::keepAlive().write({{f.sync->path(), true}});
    keys::keepAliveMode().write({{f.sync->path(), KeepAliveMode::always}});
    list->setProperty("panels",
                      QVariant::fromValue(QList<QObject*>{f.sorter.get(), f.sync.get(), f.mount.get()}));
    layout->addWidget(list);
    return root;
}

void prepareList(QWidget* page) {
    auto* list = page->findChild<ItemListView*>();
    list->flush();
    // Open the settings panels the way a user does: with the rows' gears.
    for (QObject* object : list->property("panels").value<QList<QObject*>>()) {
        const auto* target = static_cast<StartupItem*>(object);
        for (const auto& [section, items] : list->shownSections()) {
            for (const StartupItemPtr& shown : items) {
                if (shown.get() != target)
                    continue;
                list->scrollToItem(shown);
                if (StartupItemView* row = list->rowFor(shown))
                    row->findChild<QAbstractButton*>(row->objectName() + QStringLiteral(".gear"))->click();
            }
        }
    }
    list->verticalScrollBar()->setValue(0);
    settle();
    list->flush();
}

// A page `height` high of a list of `items` alone, its buttons in `style`.
QWidget* rowsPage(int height, const StartupManager::ItemList& items, LabelStyleSetting style) {
    auto* root = new QWidget;
    root->setFixedSize(660, height);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* manager = new StartupManager(root);
    manager->setStartupItems(items);
    auto* list = new ItemListView(manager, root);
    list->setLabelStyle(style);
    layout->addWidget(list);
    return root;
}

// Links and another file whose opener found no way to open them, next to one whose opener has not answered.
QWidget* failedOpenPage() {
    const StartupItemPtr news = item(QStringLiteral("news.url"));
    const StartupItemPtr docs = item(QStringLiteral("docs.url"));
    const StartupItemPtr notes = item(QStringLiteral("notes.pdf"));
    testsupport::itemState(*news).setStatus(ExecutionStatus::failed);
    testsupport::itemState(*notes).setStatus(ExecutionStatus::failed);
    testsupport::itemState(*docs).setLaunching(true);
    return rowsPage(260, {news, docs, notes}, LabelStyleSetting::titleOnly);
}

void prepareFailedOpen(QWidget* page) {
    auto* list = page->findChild<ItemListView*>();
    list->flush();
    settle();
    list->flush();
}

QWidget* sidebarPage() {
    auto* root = new QWidget;
    root->setFixedSize(200, 620);
    auto* layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    const Fixture f = makeItems(root);
    auto* sidebar = new SidebarView(f.manager, root);
    sidebar->statusList()->item(1)->setSelected(true);
    sidebar->statusList()->item(3)->setSelected(true);
    sidebar->typeList()->item(5)->setSelected(true);
    sidebar->folderList()->item(2)->setSelected(true);
    layout->addWidget(sidebar);
    return root;
}

// A tool tip showing `text` on `page`, drawn as the desktop draws one (a real one is a window of its own,
// which a rendering of the page leaves out); the caller places it.
QLabel* toolTipLabel(const QString& text, QWidget* page) {
    auto* tip = new QLabel(text, page);
    tip->setObjectName(QStringLiteral("gallery.toolTip"));
    tip->setPalette(QToolTip::palette());
    tip->setFont(QToolTip::font());
    tip->setAutoFillBackground(true);
    tip->setFrameShape(QFrame::Box);
    tip->setMargin(3);
    tip->adjustSize();
    tip->show();
    tip->raise();
    return tip;
}

// A running script's row in the icon-only label style with the pointer on "Restart": the button's tool tip
// says what it does, drawn where the desktop shows it, below the pointer.
QWidget* iconOnlyToolTipPage() {
    const StartupItemPtr sync = item(QStringLiteral("sync-photos.py"));
    showRun(sync, ExecutionStatus::running, 42.5, std::nullopt);
    captureOutput(sync);
    return rowsPage(130, {sync}, LabelStyleSetting::iconOnly);
}

void prepareIconOnlyToolTip(QWidget* page) {
    auto* list = page->findChild<ItemListView*>();
    list->flush();
    settle();
    list->flush();
    const auto sections = list->shownSections();
    if (sections.empty() || sections.front().second.empty())
        return;
    StartupItemView* row = list->rowFor(sections.front().second.front());
    auto* restart =
        row ? row->findChild<QAbstractButton*>(row->objectName() + QStringLiteral(".restart")) : nullptr;
    if (!restart)
        return;
    gallery::hover(restart);
    QLabel* tip = toolTipLabel(restart->toolTip(), page);
    tip->move(restart->mapTo(page, QPoint(restart->width() / 2, restart->height() + 6)));
}

// What a row says under its header: keep-alive that gave up on a script whose runs all ended with 0, and a
// stop that did not end (Force Quit ends it), beside a failed run whose badge has the keyboard's focus and
// shows its reason as a tool tip.
QWidget* noticesPage() {
    const StartupItemPtr clean = item(QStringLiteral("clean-tmp.sh"), QStringLiteral("tools"));
    const StartupItemPtr watch = item(QStringLiteral("watch-folder.sh"), QStringLiteral("tools/a/b"));
    const StartupItemPtr mount = item(QStringLiteral("mount-drives.sh"), QStringLiteral("tools"));
    showRun(clean, ExecutionStatus::succeeded, 0.02, 0);
    testsupport::itemState(*clean).setLaunchFailure(
        QStringLiteral("Keep alive stopped: the item ended 6 times within 30 seconds"));
    testsupport::itemState(*clean).setKeepAliveGaveUp(true);
    showRun(watch, ExecutionStatus::running, 312, std::nullopt);
    testsupport::itemState(*watch).setDidNotEnd(true);
    showRun(mount, ExecutionStatus::failed, 0.0004, 3);
    return rowsPage(330, {clean, watch, mount}, LabelStyleSetting::titleOnly);
}

void prepareNotices(QWidget* page) {
    auto* list = page->findChild<ItemListView*>();
    list->flush();
    settle();
    list->flush();
    QWidget* badge = nullptr;
    for (const auto& [section, items] : list->shownSections()) {
        for (const StartupItemPtr& shown : items) {
            StartupItemView* row = list->rowFor(shown);
            if (row && shown->name() == QStringLiteral("mount-drives.sh"))
                badge = row->findChild<QWidget*>(row->objectName() + QStringLiteral(".badge"));
        }
    }
    if (!badge)
        return;
    // The keyboard brought the focus: the badge draws its ring, and its tool tip shows below it.
    QApplication::setActiveWindow(page);
    page->setAttribute(Qt::WA_KeyboardFocusChange);
    badge->setFocus(Qt::TabFocusReason);
    QLabel* tip = toolTipLabel(badge->toolTip(), page);
    tip->move(badge->mapTo(page, QPoint(badge->width() - tip->width(), badge->height() + 4)));
}

QWidget* sheetPage() {
    QString text;
    for (int i = 1; i <= 40; ++i)
        text += QStringLiteral("[%1] sync: copied photo IMG_%2.jpg (2.4 MB)\n")
                    .arg(i, 2, 10, QChar(u'0'))
                    .arg(4100 + i);
    return new OutputSheet(text, forgekit::FilePath(folder() + QStringLiteral("/out/stdout")));
}

// The sheet of output that has grown past what the sheet shows while it was up: it follows no further and
// says so beside "Open in editor".
QWidget* grownSheetPage() {
    QString text;
    for (int i = 1; i <= 40; ++i)
        text += QStringLiteral("[%1] index: scanned folder /srv/photos/%1\n").arg(i);
    return new OutputSheet(text, forgekit::FilePath(folder() + QStringLiteral("/grown/stdout")));
}

// Output with bytes that are no UTF-8 (a file name in Latin-1, two stray bytes): each shows as U+FFFD, the
// rest as written.
QWidget* replacedBytesSheetPage() {
    const QByteArray bytes = "copying /srv/share/caf\xE9 menu.txt\n"
                             "line\n\377\376\nline\n"
                             "done: 3 files, 1 name not UTF-8\n";
    return new OutputSheet(decodeCapturedText(bytes),
                           forgekit::FilePath(folder() + QStringLiteral("/bytes/stdout")));
}

// Rows with the keyboard's focus on one row's gear: the ring shows where the keys act.
QWidget* focusedRowPage() {
    const StartupItemPtr fail = item(QStringLiteral("fail.sh"));
    const StartupItemPtr sync = item(QStringLiteral("sync-photos.sh"));
    showRun(fail, ExecutionStatus::failed, 0.01, 3);
    showRun(sync, ExecutionStatus::running, 95, std::nullopt);
    return rowsPage(260, {fail, sync}, LabelStyleSetting::titleOnly);
}

void prepareFocusedRow(QWidget* page) {
    auto* list = page->findChild<ItemListView*>();
    list->flush();
    settle();
    list->flush();
    for (const auto& [section, items] : list->shownSections()) {
        for (const StartupItemPtr& shown : items) {
            StartupItemView* row = list->rowFor(shown);
            if (row && shown->name() == QStringLiteral("fail.sh")) {
                if (QWidget* gear = row->findChild<QWidget*>(row->objectName() + QStringLiteral(".gear")))
                    gallery::focusByKeyboard(gear);
            }
        }
    }
}

// The settings panels of an application, a script kept alive (the mode picker) and a binary: the first two at
// rest (the pointer elsewhere), the last under the pointer. At rest only the panel's frame recedes; its texts
// and controls read as they do under the pointer.
QWidget* settingsPanelsPage() {
    const StartupItemPtr sorter = item(QStringLiteral("org.example.MailSorter.desktop"));
    const StartupItemPtr sync = item(QStringLiteral("sync-photos.py"));
    const StartupItemPtr indexer = item(QStringLiteral("indexer"));
    showRun(sorter, ExecutionStatus::running, 3725, std::nullopt);
    showRun(sync, ExecutionStatus::failed, 42.5, 1);
    showRun(indexer, ExecutionStatus::succeeded, 75, 0);
    keys::keepAlive().write({{sync->path(), true}, {indexer->path(), true}});
    keys::keepAliveMode().write({{sync->path(), KeepAliveMode::always}});
    QWidget* root = rowsPage(400, {sorter, sync, indexer}, LabelStyleSetting::titleOnly);
    root->findChild<ItemListView*>()->setProperty(
        "panels", QVariant::fromValue(QList<QObject*>{sorter.get(), sync.get(), indexer.get()}));
    return root;
}

void prepareSettingsPanels(QWidget* page) {
    prepareList(page);
    auto* list = page->findChild<ItemListView*>();
    for (const auto& [section, items] : list->shownSections()) {
        for (const StartupItemPtr& shown : items) {
            StartupItemView* row = list->rowFor(shown);
            if (row && shown->name() == QStringLiteral("indexer"))
                gallery::hover(row->findChild<QWidget*>(row->objectName() + QStringLiteral(".panel")));
        }
    }
}

const gallery::Registration registrations[] = {
    gallery::Registration(
        {QStringLiteral("app-row-settings-panels"), settingsPanelsPage, prepareSettingsPanels}),
    gallery::Registration({QStringLiteral("app-item-list"),
                           [] { return listPage(LabelStyleSetting::titleOnly, 1120); }, prepareList}),
    gallery::Registration({QStringLiteral("app-item-list-title-and-icon"),
                           [] { return listPage(LabelStyleSetting::titleAndIcon, 560); }, prepareList}),
    gallery::Registration({QStringLiteral("app-item-list-icon-only"),
                           [] { return listPage(LabelStyleSetting::iconOnly, 560); }, prepareList}),
    gallery::Registration(
        {QStringLiteral("app-row-icon-only-tool-tip"), iconOnlyToolTipPage, prepareIconOnlyToolTip}),
    gallery::Registration({QStringLiteral("app-row-failed-open"), failedOpenPage, prepareFailedOpen}),
    gallery::Registration({QStringLiteral("app-row-notices"), noticesPage, prepareNotices}),
    gallery::Registration({QStringLiteral("app-sidebar"), sidebarPage, nullptr}),
    gallery::Registration({QStringLiteral("app-output-sheet"), sheetPage, nullptr}),
    gallery::Registration(
        {QStringLiteral("app-output-sheet-replaced-bytes"), replacedBytesSheetPage, nullptr}),
    gallery::Registration({QStringLiteral("app-row-focused"), focusedRowPage, prepareFocusedRow}),
    gallery::Registration({QStringLiteral("app-output-sheet-grown"), grownSheetPage,
                           [](QWidget*) {
                               settle();
                           }}),
};

} // namespace
