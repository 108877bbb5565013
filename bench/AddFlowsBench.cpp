// Times the add flows where their input can grow: listing thousands of installed applications and showing
// them in the application panel, naming entries after huge texts, creating entries in a crowded item folder,
// the rescans that an add into a large watched item folder costs, and laying out the shortcut menu of a large
// catalogue.
// Run by hand: QT_QPA_PLATFORM=offscreen AddFlowsBench [applications]

#include "BenchSupport.h"
#include "Forgekit/frame/Dialogs.h"
#include "app/engine/AddEntries.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/ShortcutChoiceMenu.h"
#include "platform/linux/InstalledApplications.h"
#include "platform/linux/LinuxServices.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>

using namespace dawnbox;
using Clock = std::chrono::steady_clock;

namespace {

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void applications(const QString& root, int count) {
    const QString folder = root + QStringLiteral("/applications");
    for (int i = 0; i < count; ++i) {
        const QString sub = i % 10 == 0 ? QStringLiteral("/vendor%1").arg(i % 7) : QString();
        QDir().mkpath(folder + sub);
        QFile file(folder + sub + QStringLiteral("/app%1.desktop").arg(i));
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write("[Desktop Entry]\nType=Application\nName=Application " + QByteArray::number(count - i) +
                   "\nGenericName=Something\nIcon=app" + QByteArray::number(i) + "\nExec=app %U\n" +
                   (i % 13 == 0 ? "NoDisplay=true\n" : ""));
    }
    std::vector<platform::DesktopEntryFile> found;
    for (const char* pass : {"first", "again"}) {
        const auto start = Clock::now();
        found = platform::installedApplications({forgekit::FilePath(folder)});
        std::printf("installed applications, %5d entries: %8.2f ms to list (%zu shown, %s)\n", count,
                    millisecondsSince(start), found.size(), pass);
    }

    std::vector<forgekit::OpenPanelChoice> choices;
    for (const auto& file : found)
        choices.push_back({file.path.string(), file.entry.name(), file.id, {}});
    forgekit::OpenPanelRequest request;
    request.allowsMultipleSelection = true;
    request.choices = choices;
    const auto start = Clock::now();
    forgekit::OpenPanelWindow panel(request);
    panel.show();
    QApplication::processEvents();
    panel.list()->selectAll();
    QApplication::processEvents();
    std::printf("application panel,      %5d choices: %8.2f ms to build, show and select all\n",
                static_cast<int>(choices.size()), millisecondsSince(start));
}

void names(int rounds) {
    const QString url = QStringLiteral("https://example.com/") + QString(10200, u'x');
    const QString combining = u'a' + QString(100000, QChar(0x0301));
    auto start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        (void)entryFileName(url, QStringLiteral(".link"));
    std::printf("entry name of a 10220-character URL:          %8.4f ms\n",
                millisecondsSince(start) / rounds);
    start = Clock::now();
    for (int i = 0; i < rounds; ++i)
        (void)entryFileName(combining);
    std::printf("entry name of one 100001-code-point character: %8.4f ms\n",
                millisecondsSince(start) / rounds);
}

void crowdedFolder(const QString& root, int existing, int created) {
    const forgekit::FilePath folder(root + QStringLiteral("/crowded"));
    QDir().mkpath(folder.string());
    for (int i = 0; i < existing; ++i)
        createEntryFile(folder, QStringLiteral("item %1").arg(i), "x", 0644);
    auto start = Clock::now();
    for (int i = 0; i < created; ++i)
        createEntryFile(folder, QStringLiteral("new %1.link").arg(i), "https://example.com/", 0644);
    std::printf("create in a folder of %5d entries:          %8.4f ms per entry\n", existing,
                millisecondsSince(start) / created);
    start = Clock::now();
    for (int i = 0; i < created; ++i)
        createEntryFile(folder, QStringLiteral("item %1").arg(i), "x", 0644);
    std::printf("refuse a taken name there:                    %8.4f ms per entry\n",
                millisecondsSince(start) / created);
}

// Serves the main loop for `milliseconds`, asleep while nothing happens (so that the main thread's CPU time
// is its work).
void waitQuietly(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// An add flow into a watched item folder of `items` entries, `adds` times, each after the folder has been
// quiet for longer than the watch's latency (as a user's adds are): the entry is written and the folder
// rescanned, as the footer does; then whatever the watch makes of it follows.
void watchedAdds(const QString& root, int items, int adds) {
    const QString folder = root + QStringLiteral("/watched");
    QDir().mkpath(folder);
    for (int i = 0; i < items; ++i)
        createEntryFile(forgekit::FilePath(folder), QStringLiteral("item %1.sh").arg(i), "#!/bin/sh\n", 0755);
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder));
    // Settled entries, as in a folder that has been there for a while.
    waitQuietly(1500);
    StartupManager manager;
    manager.watchItemFolder();
    manager.loadStartupItems();
    int scans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&scans] { ++scans; });
    double cpu = 0;
    for (int i = 0; i < adds; ++i) {
        waitQuietly(3500);
        const double before = bench::threadCpuMilliseconds();
        createEntryFile(forgekit::FilePath(folder), QStringLiteral("new %1.link").arg(i),
                        "https://example.com/", 0644);
        manager.loadStartupItems();
        waitQuietly(200);
        cpu += bench::threadCpuMilliseconds() - before;
    }
    waitQuietly(3500);
    std::printf("add to a watched folder of %5d entries:      %8.2f ms of main-thread CPU, %d scans for %d "
                "adds\n",
                items, cpu / adds, scans, adds);
}

void menuLines(int folders, int perFolder) {
    ShortcutsMap map;
    for (int f = 0; f < folders; ++f) {
        QList<Shortcut> list;
        for (int s = 0; s < perFolder; ++s)
            list.append(
                Shortcut{QStringLiteral("Shortcut %1 of folder %2").arg(s).arg(f), QString::number(s)});
        map.insert(QStringLiteral("Folder %1").arg(folders - f), list);
    }
    const auto start = Clock::now();
    const auto lines = shortcutMenuLines(map);
    std::printf("shortcut menu, %d folders of %d:             %8.2f ms (%zu lines)\n", folders, perFolder,
                millisecondsSince(start), lines.size());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    forgekit::AppLogger::setSink(std::make_shared<bench::QuietSink>());
    platform::installLinuxServices();
    const int count = argc > 1 ? std::atoi(argv[1]) : 3000;
    QTemporaryDir root;
    if (!root.isValid())
        return 1;
    // The settings of the watched folder's run stay in the run's own folder.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.path() + QStringLiteral("/config")));
    applications(root.path(), count);
    names(200);
    crowdedFolder(root.path(), 10000, 1000);
    watchedAdds(root.path(), 2000, 3);
    menuLines(200, 50);
    return 0;
}
