// Two machines are two sync objects, each with its own settings, over two cloud stores on one sync folder.

#include "CloudSyncFixtures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using namespace forgekit;
using cloudtest::Machine;
using cloudtest::settle;
using testsupport::logSink;

namespace {

// The keys both machines monitor in every test of this file.
const QStringList keys{QStringLiteral("theme"), QStringLiteral("volume")};

/// Every change of a key in one settings store.
struct ChangeLog {
    // Appends the new value of every change of one key. Appending and take use the same mutex.
    ChangeLog(SettingsStore& store, const QString& key)
        : subscription(store.observe(key, [this](const SettingsChange& change) {
            std::lock_guard lock(mutex);
            values.push_back(change.newValue);
        })) {}
    std::vector<QJsonValue> take() {
        std::lock_guard lock(mutex);
        return std::exchange(values, {});
    }
    std::mutex mutex;
    std::vector<QJsonValue> values;
    Subscription subscription;
};

// Tells whether the cloud file's contents changed since the last look.
struct FileWrites {
    explicit FileWrites(QString path)
        : path(std::move(path)) {}
    // Reads the file, keeps it as the new snapshot and tells whether it differs from the previous
    // one. The first call mostly just records the starting contents.
    bool changedSince() {
        const QByteArray now = testsupport::readFile(path);
        return std::exchange(last, now) != now;
    }
    QString path;
    QByteArray last;
};

} // namespace

TEST(TwoMachines, AChangeOnOneArrivesOnTheOtherOnceAndNothingEchoes) {
    testsupport::FakeTime time;
    Machine a(QStringLiteral("a"));
    Machine b(QStringLiteral("b"));
    a.settings->set(QStringLiteral("theme"), QStringLiteral("dark"));
    a.settings->set(QStringLiteral("volume"), 0.5);
    b.settings->set(QStringLiteral("theme"), QStringLiteral("light"));

    a.sync->setUpKeys(keys, a.settings);
    ASSERT_TRUE(settle(time, {&a, &b}));
    // b has never written a sync date of its own. The assertions below show that it takes the
    // cloud's values, so its "light" theme becomes "dark".
    time.advanceMs(1000);
    b.sync->setUpKeys(keys, b.settings);
    ASSERT_TRUE(settle(time, {&a, &b}));
    // The machine that came later takes what the cloud holds.
    EXPECT_EQ(b.settings->value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));
    EXPECT_EQ(b.settings->value(QStringLiteral("volume")), QJsonValue(0.5));

    ChangeLog themeOnA(*a.settings, QStringLiteral("theme"));
    ChangeLog themeOnB(*b.settings, QStringLiteral("theme"));
    ChangeLog volumeOnA(*a.settings, QStringLiteral("volume"));
    FileWrites cloudFile(a.cloud->filePath());
    // Records the current file, so later calls compare against the state after both set-ups.
    cloudFile.changedSince();

    time.advanceMs(1000);
    a.settings->set(QStringLiteral("theme"), QStringLiteral("solarized"));
    ASSERT_TRUE(settle(time, {&a, &b}));
    // Exactly one change on each side: a's own write and b's pull. Neither machine's write comes
    // back to the other.
    EXPECT_EQ(themeOnA.take(), std::vector<QJsonValue>{QJsonValue(QStringLiteral("solarized"))});
    EXPECT_EQ(themeOnB.take(), std::vector<QJsonValue>{QJsonValue(QStringLiteral("solarized"))});
    EXPECT_TRUE(volumeOnA.take().empty());

    // Settled: a long quiet time later nobody has written anything.
    cloudFile.changedSince();
    // 100 steps of 100 ms give ten seconds of fake time with events processed, which is long
    // enough for any echo to surface.
    for (int i = 0; i < 100; ++i) {
        QCoreApplication::processEvents();
        time.advanceMs(100);
    }
    EXPECT_FALSE(cloudFile.changedSince());
    EXPECT_TRUE(themeOnA.take().empty());
    EXPECT_TRUE(themeOnB.take().empty());

    // And back the other way.
    b.settings->set(QStringLiteral("volume"), 0.75);
    ASSERT_TRUE(settle(time, {&a, &b}));
    EXPECT_EQ(volumeOnA.take(), std::vector<QJsonValue>{QJsonValue(0.75)});
}

TEST(TwoMachines, ASpoiltCloudFileLosesNoLocalValue) {
    testsupport::FakeTime time;
    Machine a(QStringLiteral("a"));
    Machine b(QStringLiteral("b"));
    a.settings->set(QStringLiteral("theme"), QStringLiteral("dark"));
    a.sync->setUpKeys(keys, a.settings);
    b.sync->setUpKeys(keys, b.settings);
    ASSERT_TRUE(settle(time, {&a, &b}));
    ASSERT_EQ(b.settings->value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));

    // A sync tool leaves half a file behind.
    const QString path = a.cloud->filePath();
    const QByteArray good = testsupport::readFile(path);
    // Truncates the shared file to half its bytes, so it no longer parses.
    testsupport::writeFile(path, good.left(good.size() / 2));
    ASSERT_TRUE(settle(time, {&a, &b}));
    for (Machine* machine : {&a, &b}) {
        EXPECT_EQ(machine->settings->value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));
        EXPECT_EQ(machine->cloud->value(QStringLiteral("theme")), QJsonValue(QStringLiteral("dark")));
    }
    // Each machine's cloud store logs one fault when it reads the broken file: two machines, two
    // faults.
    EXPECT_EQ(logSink().matching(QStringLiteral("Cloud store file cannot be used"), LogLevel::fault).size(),
              2u);

    // The next change writes a whole file again, and it arrives.
    time.advanceMs(1000);
    b.settings->set(QStringLiteral("theme"), QStringLiteral("light"));
    ASSERT_TRUE(settle(time, {&a, &b}));
    EXPECT_EQ(a.settings->value(QStringLiteral("theme")), QJsonValue(QStringLiteral("light")));
    // A store freshly created on the same folder reads "light", which shows that the file on disk
    // is whole again.
    EXPECT_EQ(CloudKeyValueStore::create(a.cloud->folder())->value(QStringLiteral("theme")),
              QJsonValue(QStringLiteral("light")));
    // The broken file is kept beside the good one: exactly one file named after it with a ".bad-"
    // suffix.
    EXPECT_EQ(QFileInfo(path)
                  .dir()
                  .entryList({QFileInfo(path).fileName() + QStringLiteral(".bad-*")}, QDir::Files)
                  .size(),
              1);
}
