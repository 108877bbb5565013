// Replaces a settings-sized file many times through writeFileAtomically and through QSaveFile, and prints
// what each replacement costs on the file system of the given folder (the syncs of the file and its folder
// dominate on a real disk). Run by hand: AtomicWriteBench [folder] [count] [bytes]

#include "Forgekit/Util/AtomicFile.h"

#include <QByteArray>
#include <QDir>
#include <QSaveFile>
#include <QString>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double percentile95(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 95 / 100];
}

template <class Write>
std::vector<double> timed(int count, Write write) {
    std::vector<double> times;
    times.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        if (!write(i)) {
            std::fprintf(stderr, "write %d failed\n", i);
            std::exit(1);
        }
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return times;
}

void report(const char* name, const std::vector<double>& times) {
    std::printf("%-22s median %.3f ms, 95th percentile %.3f ms\n", name, median(times), percentile95(times));
}

} // namespace

int main(int argc, char** argv) {
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int bytes = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2400;
    const QString path = folder + QStringLiteral("/atomic-write-bench.json");
    const auto contents = [bytes](int i) {
        return QByteArray(bytes, static_cast<char>('a' + i % 26));
    };

    report("writeFileAtomically", timed(count, [&](int i) {
               return !forgekit::writeFileAtomically(forgekit::FilePath(path), contents(i));
           }));
    report("QSaveFile", timed(count, [&](int i) {
               QSaveFile file(path);
               const QByteArray data = contents(i);
               return file.open(QIODevice::WriteOnly) && file.write(data) == data.size() && file.commit();
           }));
    QFile::remove(path);
    return 0;
}
