// How soon a file saved the way many editors and tools save (written under a temporary name, then renamed)
// is listed, with the folder watched and the main window's item list open over a large item folder. Each
// round a shell writes "zz-N.part" and renames it to "zz-N.sh" (as `printf ... > zz.part && mv zz.part zz.sh`
// does), after a quiet time longer than the watch's latency; the round ends when the list shows "zz-N.sh"
// and no "zz-N.part". It prints the time from the shell's start, and how many scans the save cost. Run by
// hand: RenameSaveBench [N] [rounds]    (defaults: N = 1000 scripts, 5 rounds)

#include "ListBenchSupport.h"
#include "app/engine/StartupManager.h"
#include "app/ui/ItemListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

using namespace dawnbox;

namespace {

bool lists(const StartupManager::ItemList& items, const QString& name) {
    return std::any_of(items.begin(), items.end(),
                       [&](const StartupItemPtr& item) { return item->name() == name; });
}

void pumpFor(int ms) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
}

} // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::installQuietListServices();

    const bench::PrivateHome home(QStringLiteral("dawnbox-rename"));
    if (!bench::useFolderOfScripts(home, count))
        return 1;
    const QString folder = home.itemFolder();

    StartupManager manager;
    manager.watchItemFolder();
    manager.loadStartupItems();
    ItemListView list(&manager);
    list.resize(640, 700);
    list.show();
    list.flush();
    int scans = 0;
    QObject::connect(&manager, &StartupManager::startupItemsChanged, [&] { ++scans; });

    std::printf("%d items, window's list open, %d saves by rename; load average %s\n", count, rounds,
                bench::loadAverage().constData());
    std::vector<double> times;
    int failures = 0;
    for (int round = 0; round < rounds; ++round) {
        // Quiet for longer than the watch's latency: the save's first change begins a new batch.
        pumpFor(3500);
        const QString name = QStringLiteral("zz-%1").arg(round);
        const std::string command = "printf '#!/bin/sh\\nexec sleep 100000\\n' > '" +
                                    (folder + u'/' + name).toStdString() + ".part' && mv '" +
                                    (folder + u'/' + name).toStdString() + ".part' '" +
                                    (folder + u'/' + name).toStdString() + ".sh'";
        const char* shellArguments[] = {"/bin/sh", "-c", command.c_str(), nullptr};
        scans = 0;
        QElapsedTimer timer;
        timer.start();
        pid_t shell = -1;
        if (posix_spawn(&shell, "/bin/sh", nullptr, nullptr, const_cast<char* const*>(shellArguments),
                        environ) != 0)
            return 1;
        bool listed = false;
        while (timer.elapsed() < 10000) {
            QApplication::processEvents(QEventLoop::AllEvents, 2);
            list.flush();
            const auto& items = manager.scriptItems();
            if (lists(items, name + QStringLiteral(".sh")) &&
                !lists(manager.startupItems(), name + QStringLiteral(".part"))) {
                listed = true;
                break;
            }
        }
        const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        ::waitpid(shell, nullptr, 0);
        if (!listed) {
            ++failures;
            std::printf("round %d: not listed within 10 s\n", round + 1);
            continue;
        }
        times.push_back(ms);
        std::printf("round %d: listed after %7.1f ms, %d scans\n", round + 1, ms, scans);
        std::fflush(stdout);
    }
    if (!times.empty()) {
        std::sort(times.begin(), times.end());
        std::printf("listed after: median %.1f ms, min %.1f ms, max %.1f ms\n", times[times.size() / 2],
                    times.front(), times.back());
    }
    return failures == 0 ? 0 : 1;
}
