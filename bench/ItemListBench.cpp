// The main window's item list over a folder of a thousand items: building the list, applying a sidebar
// filter and lifting it, a rescan, scrolling from top to bottom, the memory the rows add, and a launch and
// end of every item (each sets several properties of its item). For comparison, the same thousand rows
// built as plain widgets, one per item.
// Run by hand: ItemListBench [items] [rounds] [quick]

#include "BenchSupport.h"
#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/ui/Animator.h"
#include "app/engine/Favicons.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/ItemListView.h"
#include "app/ui/SidebarView.h"
#include "app/ui/StartupItemView.h"
#include "platform/linux/LinuxServices.h"
#include "tests/app/engine/ItemStates.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <numeric>
#include <unistd.h>
#include <vector>

using namespace dawnbox;
using Clock = std::chrono::steady_clock;

namespace {

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const double mean =
        std::accumulate(samples.begin(), samples.end(), 0.0) / static_cast<double>(samples.size());
    std::printf("%-52s mean %8.2f ms   median %8.2f ms   max %8.2f ms\n", name, mean,
                samples[samples.size() / 2], samples.back());
}

// Bytes of heap in use.
std::size_t heapInUse() {
    malloc_trim(0);
    return mallinfo2().uordblks;
}

void drain() {
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
}

void writeFile(const QString& path, const QByteArray& bytes, bool executable) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// A folder like a heavy user's: mostly scripts, some applications, links and other files, in sub-folders
// three deep, a few with captured output.
void fillFolder(const QString& folder, int count) {
    for (int i = 0; i < count; ++i) {
        const QString sub =
            i % 3 == 0 ? QString() : QStringLiteral("group-%1/part-%2/").arg(i % 7).arg(i % 3);
        const QString base = folder + u'/' + sub;
        switch (i % 10) {
        case 0:
            writeFile(base + QStringLiteral("App %1.desktop").arg(i),
                      "[Desktop Entry]\nType=Application\nName=App\nExec=true\n", false);
            break;
        case 1:
            writeFile(base + QStringLiteral("site-%1.url").arg(i), "https://example.com/\n", false);
            break;
        case 2:
            writeFile(base + QStringLiteral("notes-%1.pdf").arg(i), "%PDF-1.4\n", false);
            break;
        default:
            writeFile(base + QStringLiteral("job-%1.sh").arg(i), "#!/bin/sh\nexit 0\n", true);
            break;
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::installLinuxServices();
    const int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 10;

    QTemporaryDir root;
    forgekit::SettingsStore::setStandard(
        std::make_shared<forgekit::SettingsStore>(root.filePath(QStringLiteral("settings.json"))));
    forgekit::Animations::setInstant(true);
    setFaviconNetworkEnabled(false);
    const QString folder = root.filePath(QStringLiteral("Startup"));
    fillFolder(folder, count);
    keys::dawnboxPath().write(QUrl::fromLocalFile(folder));

    StartupManager manager;
    auto start = Clock::now();
    manager.loadStartupItems();
    std::printf("%d items scanned in %.1f ms (not part of the list's cost)\n",
                static_cast<int>(manager.startupItems().size()), msSince(start));
    // Some items ran and left output behind; some run now (in this process, as adopted processes) and write
    // to files of their own, which the rows in view watch.
    const QString out = root.filePath(QStringLiteral("out/stdout"));
    writeFile(out, "output\n", false);
    writeFile(root.filePath(QStringLiteral("out/stderr")), "", false);
    int n = 0;
    for (const auto& item : manager.startupItems()) {
        if (item->type() != StartupItemType::script)
            continue;
        if (++n % 4 == 0) {
            testsupport::itemState(*item).setStdoutFilePath(forgekit::FilePath(out));
            testsupport::itemState(*item).setStderrFilePath(
                forgekit::FilePath(root.filePath(QStringLiteral("out/stderr"))));
            testsupport::itemState(*item).setStatus(ExecutionStatus::failed);
        } else if (n % 4 == 1) {
            const QString run = root.filePath(QStringLiteral("runs/%1/").arg(n));
            writeFile(run + QStringLiteral("stdout"), "", false);
            writeFile(run + QStringLiteral("stderr"), "", false);
            testsupport::itemState(*item).setStdoutFilePath(
                forgekit::FilePath(run + QStringLiteral("stdout")));
            testsupport::itemState(*item).setStderrFilePath(
                forgekit::FilePath(run + QStringLiteral("stderr")));
            testsupport::itemState(*item).setPid(::getpid());
            testsupport::itemState(*item).setStatus(ExecutionStatus::running);
        }
    }
    // Let the scan's background look-ups for running instances end before measuring.
    const auto settle = Clock::now();
    while (msSince(settle) < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);

    std::vector<double> build;
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        auto* list = new ItemListView(&manager);
        list->resize(640, 700);
        list->show();
        list->flush();
        QApplication::processEvents();
        build.push_back(msSince(start));
        delete list;
        drain();
    }
    report("build and show the list", build);

    // The building above warmed the process's shared caches (fonts, symbols); what remains is the list's.
    const std::size_t heapBefore = heapInUse();
    ItemListView list(&manager);
    list.resize(640, 700);
    list.show();
    list.flush();
    SidebarView sidebar(&manager);
    sidebar.show();
    drain();

    std::vector<double> scroll;
    std::vector<double> place;
    std::vector<double> step;
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        for (int value = 0; value <= list.verticalScrollBar()->maximum(); value += 120) {
            const auto one = Clock::now();
            list.verticalScrollBar()->setValue(value);
            place.push_back(msSince(one));
            QApplication::processEvents();
            step.push_back(msSince(one));
        }
        scroll.push_back(msSince(start));
        list.verticalScrollBar()->setValue(0);
        QApplication::processEvents();
    }
    report("scroll top to bottom (120 px steps, painted)", scroll);
    report("  one step: rows placed and bound", place);
    report("  one step: placed, bound and painted", step);
    std::vector<double> repaint;
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        list.viewport()->repaint();
        repaint.push_back(msSince(start));
    }
    report("paint the whole view (an expose)", repaint);
    drain();
    const std::size_t heapAfter = heapInUse();
    std::printf("%-52s %8.2f MB (%d row widgets)\n", "heap the list and sidebar add (scrolled through)",
                (static_cast<double>(heapAfter) - static_cast<double>(heapBefore)) / 1e6,
                list.rowWidgetCount());

    // A burst: every item's status changes at once (a stop of all, a login launch).
    std::vector<double> burst;
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        for (const auto& item : manager.startupItems())
            testsupport::itemState(*item).setStatus(r % 2 ? ExecutionStatus::terminated
                                                          : ExecutionStatus::notStarted);
        list.flush();
        QApplication::processEvents();
        burst.push_back(msSince(start));
    }
    report("a burst: every item's status changes", burst);

    std::vector<double> filter;
    std::vector<double> unfilter;
    QListWidgetItem* running =
        sidebar.typeList()->findItems(QStringLiteral("Script"), Qt::MatchExactly).front();
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        running->setSelected(true);
        list.flush();
        QApplication::processEvents();
        filter.push_back(msSince(start));
        start = Clock::now();
        sidebar.resetFilters();
        list.flush();
        QApplication::processEvents();
        unfilter.push_back(msSince(start));
    }
    report("apply a type filter: scripts (sidebar to list)", filter);
    report("reset the filters", unfilter);

    std::vector<double> scan;
    std::vector<double> rescan;
    list.verticalScrollBar()->setValue(list.verticalScrollBar()->maximum() / 2);
    for (int r = 0; r < rounds; ++r) {
        start = Clock::now();
        manager.loadStartupItems();
        scan.push_back(msSince(start));
        start = Clock::now();
        list.flush();
        QApplication::processEvents();
        rescan.push_back(msSince(start));
    }
    report("rescan: the engine's scan (not the list's)", scan);
    report("rescan: the list follows", rescan);

    // For comparison: one plain row widget per item (slow; left out with a third argument "quick").
    if (argc <= 3 || QByteArray(argv[3]) != "quick") {
        const std::size_t before = heapInUse();
        start = Clock::now();
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        for (const auto& item : manager.startupItems())
            layout->addWidget(new StartupItemView(item, &manager));
        column->resize(640, 700);
        column->show();
        QApplication::processEvents();
        const double ms = msSince(start);
        drain();
        std::printf("%-52s %8.2f ms, %8.2f MB\n", "comparison: one plain row widget per item", ms,
                    (static_cast<double>(heapInUse()) - static_cast<double>(before)) / 1e6);
        delete column;
    }

    // A launch of every item, as a login launch does it: each run sets some ten properties of its item
    // (launching, end time, the output files, pid, failure, status, start time), and its end three more.
    // Then the same for the items whose rows exist (in view and just beyond), where the rows' work is most
    // of it. Timed with the main thread's CPU time as well, which the machine's other work does not stretch.
    const forgekit::FilePath stdoutFile(out);
    const forgekit::FilePath stderrFile(root.filePath(QStringLiteral("out/stderr")));
    const auto runs = [&](const StartupManager::ItemList& items, int times, const char* launchName,
                          const char* endName) {
        struct Figures {
            std::vector<double> wall, cpu, applied;
        };
        Figures launch, end;
        const auto timed = [&](Figures& figures, const auto& change) {
            start = Clock::now();
            const double cpuStart = bench::threadCpuMilliseconds();
            for (const auto& item : items)
                change(*item);
            list.flush();
            figures.applied.push_back(bench::threadCpuMilliseconds() - cpuStart);
            QApplication::processEvents();
            figures.wall.push_back(msSince(start));
            figures.cpu.push_back(bench::threadCpuMilliseconds() - cpuStart);
            // The rows' looks at their file sizes land before the next round.
            forgekit::waitForBackgroundWork(5);
            drain();
        };
        for (int r = 0; r < times; ++r) {
            timed(launch, [&](StartupItem& item) {
                testsupport::itemState(item).setLaunching(true);
                testsupport::itemState(item).setEndTime(std::nullopt);
                testsupport::itemState(item).setStdoutFilePath(stdoutFile);
                testsupport::itemState(item).setStderrFilePath(stderrFile);
                testsupport::itemState(item).setPid(::getpid());
                testsupport::itemState(item).setOutputNotCaptured(std::nullopt);
                testsupport::itemState(item).setLaunchFailure(std::nullopt);
                testsupport::itemState(item).setStatus(ExecutionStatus::running);
                testsupport::itemState(item).setStartTime(forgekit::Clock::current().preciseNow());
                testsupport::itemState(item).setLaunching(false);
            });
            timed(end, [&](StartupItem& item) {
                testsupport::itemState(item).setExitCode(0);
                testsupport::itemState(item).setEndTime(forgekit::Clock::current().preciseNow());
                testsupport::itemState(item).setStatus(ExecutionStatus::succeeded);
            });
        }
        for (auto [name, figures] : {std::pair{launchName, &launch}, std::pair{endName, &end}}) {
            report(name, figures->wall);
            report("  its main-thread CPU time", figures->cpu);
            report("  of which up to the list laid out (no paint)", figures->applied);
        }
    };
    runs(manager.startupItems(), rounds, "a launch of every item (ten properties each)",
         "the end of every item's run (three properties)");
    StartupManager::ItemList withRows;
    for (const auto& item : manager.startupItems()) {
        if (list.rowFor(item))
            withRows.push_back(item);
    }
    std::printf("%d items have rows\n", static_cast<int>(withRows.size()));
    runs(withRows, rounds * 10, "a launch of the items with rows", "the end of their runs");
    return 0;
}
