// What the record of a launch at login costs for a large item folder: beginning it, noting each item before
// its start, and reading it back as the run that replaces the program after a crash does. Run by hand:
// LoginLaunchRecordBench [folder] [items]

#include "BenchSupport.h"
#include "app/engine/LoginLaunchRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    forgekit::AppLogger::setSink(std::make_shared<bench::QuietSink>());
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int items = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1000;
    const forgekit::FilePath path(folder + QStringLiteral("/login-launch-bench"));

    auto start = bench::SteadyClock::now();
    auto record = dawnbox::LoginLaunchRecord::begin(path, 0, 0);
    if (!record) {
        std::fprintf(stderr, "cannot begin the record at %s\n", qPrintable(path.string()));
        return 1;
    }
    const double begun = bench::millisecondsSince(start);
    record->noteSchedule(0, 1);

    start = bench::SteadyClock::now();
    for (int i = 0; i < items; ++i)
        record->noteStarting(forgekit::FilePath(
            QStringLiteral("/home/someone/Startup/a sub-folder/item number %1 with a longer name.sh")
                .arg(i)));
    const double noted = bench::millisecondsSince(start);

    start = bench::SteadyClock::now();
    const auto progress = dawnbox::LoginLaunchRecord::readOwn(path);
    const double read = bench::millisecondsSince(start);
    const auto bytes = QFile(path.string()).size();
    record->finish();

    std::printf("begin (atomic header):      %8.3f ms\n", begun);
    std::printf("note %d items:            %8.3f ms (%.2f us per item)\n", items, noted,
                noted * 1000 / items);
    std::printf("read back (%lld bytes):   %8.3f ms, %zu items\n", static_cast<long long>(bytes), read,
                progress ? progress->started.size() : 0);
    return 0;
}
