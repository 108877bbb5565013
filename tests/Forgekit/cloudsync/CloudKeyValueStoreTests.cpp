/*
 * Tests CloudKeyValueStore, a key-value store kept as one JSON file that every store opened on the
 * same folder shares. Writes go to memory and reach the file on synchronize or after a one-second
 * delay. synchronize also reads the file first, taking in other writers' changes, and a folder
 * watch reports keys changed by others as didChangeExternally notifications. The helpers collect
 * those reports, read the file directly, list copies kept aside and count logged faults. The later
 * tests cover where the folder comes from, bad or odd files, a file rewritten mid-read and writes
 * that fail on a full disk.
 */
#include "CloudSyncFixtures.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/SettingsStore.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <sys/stat.h>
#include <thread>

using namespace forgekit;
using cloudtest::folderIn;
using testsupport::logSink;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Each notification adds one list of changed keys. The subscription is declared after keys, so it
// is destroyed first and no callback can append to a list already gone.
struct Reports {
    explicit Reports(const CloudKeyValueStore& store)
        : subscription(store.didChangeExternally().connect([this](const CloudStoreNotification& n) {
            EXPECT_EQ(n.name, QString::fromLatin1(CloudKeyValueStore::didChangeExternallyNotification));
            keys.append(
                n.userInfo->value(QString::fromLatin1(CloudKeyValueStore::changedKeysKey)).toStringList());
        })) {}
    QList<QStringList> keys;
    Subscription subscription;
};

// Yields an empty object when the file is not a JSON object.
QJsonObject fileObject(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Copies kept aside sit beside the file, named after it with ".bad-" and a suffix.
QStringList badCopies(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
}

// Counts fault-level log entries saying the file cannot be used; callers clear the log sink when
// they need a per-case count.
std::size_t faults() {
    return logSink().matching(QStringLiteral("Cloud store file cannot be used"), LogLevel::fault).size();
}

// Lets the folder watch deliver: the loop reads the kernel's events, the fake clock passes the latency.
bool waitForReport(testsupport::FakeTime& time, const Reports& reports, qsizetype count) {
    // At most 200 steps of 50 ms, ten fake seconds in all; the result is true only for the exact
    // count, so an extra report fails too.
    for (int step = 0; step < 200 && reports.keys.size() < count; ++step) {
        QCoreApplication::processEvents();
        time.advanceMs(50);
    }
    return reports.keys.size() == count;
}

} // namespace

TEST(CloudKeyValueStore, TypedValuesTravelBetweenStoresOnOneFolder) {
    testsupport::FakeTime time;
    const QString folder = folderIn(QStringLiteral("sync"));
    auto writer = CloudKeyValueStore::create(folder);
    auto reader = CloudKeyValueStore::create(folder);
    Reports readerReports(*reader);
    Reports writerReports(*writer);

    // The explicit length of 8 keeps the leading zero byte, which a C string would stop at.
    const QByteArray data("\x00\x01\xff"
                          "bytes",
                          8);
    const QJsonObject values{
        {QStringLiteral("date"), SettingsStore::fromDate(QDateTime::fromMSecsSinceEpoch(1'700'000'000'123))},
        {QStringLiteral("data"), SettingsStore::fromData(data)},
        {QStringLiteral("int"), 42},
        {QStringLiteral("large"), QJsonValue(qint64(9'007'199'254'740'993))},
        {QStringLiteral("double"), 0.1},
        {QStringLiteral("bool"), false},
        {QStringLiteral("text"), QStringLiteral("täxt \"quoted\"\n")},
        {QStringLiteral("list"), QJsonArray{1, QStringLiteral("b"), QJsonArray{}}},
        {QStringLiteral("map"), QJsonObject{{QStringLiteral("/home/u/a b.sh"), true}}},
        {QStringLiteral("null"), QJsonValue::Null},
    };
    for (auto it = values.begin(); it != values.end(); ++it)
        writer->set(it.key(), it.value());
    ASSERT_TRUE(writer->synchronize());

    ASSERT_TRUE(waitForReport(time, readerReports, 1));
    // QJsonObject keys are sorted, so this also requires the reported keys in sorted order.
    EXPECT_EQ(readerReports.keys[0], values.keys());
    EXPECT_EQ(reader->dictionaryRepresentation(), values);
    EXPECT_EQ(SettingsStore::toData(reader->value(QStringLiteral("data"))), data);
    EXPECT_EQ(reader->value(QStringLiteral("large")).toInteger(), 9'007'199'254'740'993);
    EXPECT_EQ(CloudKeyValueStore::create(folder)->dictionaryRepresentation(), values);
    // A store hears nothing of its own writes.
    EXPECT_TRUE(writerReports.keys.isEmpty());
    EXPECT_EQ(QFileInfo(writer->filePath()).fileName(),
              AppIdentity::main().bundleIdentifier + QStringLiteral(".json"));
}

TEST(CloudKeyValueStore, ReportsOnlyTheKeysWhoseValueChanged) {
    testsupport::FakeTime time;
    const QString folder = folderIn(QStringLiteral("sync"));
    auto mine = CloudKeyValueStore::create(folder);
    mine->set(QStringLiteral("same"), 1);
    mine->set(QStringLiteral("changed"), 1);
    mine->set(QStringLiteral("removed"), 1);
    ASSERT_TRUE(mine->synchronize());
    Reports reports(*mine);

    auto other = CloudKeyValueStore::create(folder);
    other->set(QStringLiteral("same"), 1);
    other->set(QStringLiteral("changed"), 2);
    other->set(QStringLiteral("added"), QJsonArray{1});
    other->remove(QStringLiteral("removed"));
    ASSERT_TRUE(other->synchronize());
    ASSERT_TRUE(waitForReport(time, reports, 1));
    // "same" is left out because its value did not change; the rest come sorted.
    EXPECT_EQ(reports.keys[0],
              (QStringList{QStringLiteral("added"), QStringLiteral("changed"), QStringLiteral("removed")}));

    // Rewriting equal values changes bytes on disk but no value.
    writeFile(mine->filePath(),
              QJsonDocument(mine->dictionaryRepresentation()).toJson(QJsonDocument::Compact));
    mine->synchronize();
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        time.advanceMs(50);
    }
    EXPECT_EQ(reports.keys.size(), 1);
}

TEST(CloudKeyValueStore, WritersOnOneFolderKeepEachOthersChanges) {
    const QString folder = folderIn(QStringLiteral("sync"));
    auto first = CloudKeyValueStore::create(folder);
    auto second = CloudKeyValueStore::create(folder);
    // Neither has seen the other's change when it writes: each write takes the file's changes first.
    std::vector<std::thread> writers;
    for (auto* store : {first.get(), second.get()}) {
        // Each thread writes 25 keys under its own prefix and synchronizes after each one.
        writers.emplace_back([store, prefix = store == first.get() ? "a" : "b"] {
            for (int i = 0; i < 25; ++i) {
                store->set(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(i), i);
                store->synchronize();
            }
        });
    }
    for (auto& writer : writers)
        writer.join();
    // 50 keys on disk means no synchronize wrote over the other thread's keys.
    EXPECT_EQ(fileObject(first->filePath()).size(), 50);
    // first needs one more synchronize to read the keys second wrote after first's last write.
    first->synchronize();
    EXPECT_EQ(first->dictionaryRepresentation().size(), 50);

    // Changes not followed by a synchronize are written a second later.
    testsupport::FakeTime time;
    auto third = CloudKeyValueStore::create(folder);
    third->set(QStringLiteral("late"), true);
    // At 999 ms the file still lacks the change; one more millisecond writes it.
    time.advanceMs(999);
    EXPECT_FALSE(fileObject(first->filePath()).contains(QStringLiteral("late")));
    time.advanceMs(1);
    EXPECT_EQ(fileObject(first->filePath()).value(QStringLiteral("late")), QJsonValue(true));
}

TEST(CloudKeyValueStore, TheFolderComesFromTheEnvironmentThenTheSettingThenTheDefault) {
    const QString home = FilePath::home().string();
    // The default is <XDG_DATA_HOME>/<bundle identifier>/cloud.
    const QString byDefault = qEnvironmentVariable("XDG_DATA_HOME") + QLatin1Char('/') +
                              AppIdentity::main().bundleIdentifier + QStringLiteral("/cloud");
    struct Case {
        std::optional<QByteArray> environment;
        std::optional<QString> setting;
        QString expected;
    };
    // An absolute environment value wins over the setting. An empty one defers to the setting,
    // whose "~" becomes the home folder. Relative paths on both, or a blank setting, fall back to
    // the default.
    const std::vector<Case> cases{
        {std::nullopt, std::nullopt, byDefault},
        {QByteArray("/srv/sync/a"), QStringLiteral("/elsewhere"), QStringLiteral("/srv/sync/a")},
        {QByteArray(""), QStringLiteral("~/Sync/dawnbox"), home + QStringLiteral("/Sync/dawnbox")},
        {QByteArray("relative/folder"), QStringLiteral("also/relative"), byDefault},
        {std::nullopt, QStringLiteral("  "), byDefault},
    };
    EXPECT_EQ(CloudKeyValueStore::folderEnvironmentVariable(), QByteArray("DAWNBOX_CLOUD_DIR"));
    for (const Case& c : cases) {
        testsupport::EnvironmentOverride environment(CloudKeyValueStore::folderEnvironmentVariable(),
                                                     c.environment);
        if (c.setting)
            SettingsStore::standard()->set(QString::fromLatin1(CloudKeyValueStore::folderSettingKey),
                                           *c.setting);
        else
            SettingsStore::standard()->remove(QString::fromLatin1(CloudKeyValueStore::folderSettingKey));
        EXPECT_EQ(CloudKeyValueStore::configuredFolder(), c.expected) << c.expected.toStdString();
    }

    // With no setting, the default store uses the default folder and creates it.
    SettingsStore::standard()->remove(QString::fromLatin1(CloudKeyValueStore::folderSettingKey));
    EXPECT_EQ(CloudKeyValueStore::defaultStore()->folder(), byDefault);
    EXPECT_TRUE(QFileInfo(byDefault).isDir());
}

// Whatever lands in the file, the values read before stay until a good file comes, the problem is logged
// once, and what the file held is kept aside before it is written over, the log saying where. Anything but
// a regular file, also at the end of a link, is left as it is.
TEST(CloudKeyValueStore, ABadFileNeverReplacesGoodValues) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> spoil;
        // Only regular files are copied aside.
        bool keptAside; // a regular file is copied aside; anything else is not
        bool writable;  // whether our next write replaces what is there
    };
    // The old file is removed first because mkfifo fails on a path that exists.
    const auto fifoAt = [](const QString& p) {
        QFile::remove(p);
        ASSERT_EQ(::mkfifo(QFile::encodeName(p).constData(), 0600), 0);
    };
    // 2000 nested arrays, deeper than the store accepts.
    const QByteArray nested = QByteArray(2000, '[') + QByteArray(2000, ']');
    const std::vector<Case> cases{
        {"truncated", [](const QString& p) { writeFile(p, "{\"k\": \"good\", \"other\": [1, 2"); }, true,
         true},
        {"garbage", [](const QString& p) { writeFile(p, QByteArray("\x00\xff\xfe garbage", 12)); }, true,
         true},
        {"not an object", [](const QString& p) { writeFile(p, "[\"k\", \"hostile\"]"); }, true, true},
        {"too deep", [&](const QString& p) { writeFile(p, "{\"k\": " + nested + "}"); }, true, true},
        {"too large",
         [](const QString& p) {
             // The payload alone is maxFileBytes, so with the wrapping the file is over the limit.
             writeFile(p, "{\"k\": \"" + QByteArray(CloudKeyValueStore::maxFileBytes, 'x') + "\"}");
         },
         true, true},
        {"fifo", fifoAt, false, false},
        {"link to a fifo",
         [&](const QString& p) {
             // The fifo sits beside the file and the file's path becomes a symbolic link to it.
             fifoAt(p + QStringLiteral(".fifo"));
             QFile::remove(p);
             ASSERT_TRUE(QFile::link(p + QStringLiteral(".fifo"), p));
         },
         false, false},
        {"folder",
         [](const QString& p) {
             QFile::remove(p);
             ASSERT_TRUE(QDir().mkpath(p + QStringLiteral("/inside")));
         },
         false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logSink().clear();
        // Each case gets its own folder, named from the case with spaces made into dashes.
        const QString folder = folderIn(
            QStringLiteral("bad-") + QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('-')));
        auto store = CloudKeyValueStore::create(folder);
        Reports reports(*store);
        store->set(QStringLiteral("k"), QStringLiteral("good"));
        ASSERT_TRUE(store->synchronize());

        c.spoil(store->filePath());
        // Two synchronizes against the bad file must still log only one fault.
        store->synchronize();
        store->synchronize();
        EXPECT_EQ(store->value(QStringLiteral("k")), QJsonValue(QStringLiteral("good")));
        // The good value stays, so there is no change to report.
        EXPECT_TRUE(reports.keys.isEmpty());
        EXPECT_EQ(faults(), 1u);

        const QFileInfo before(store->filePath());
        store->set(QStringLiteral("new"), 1);
        // synchronize returns whether the file was written; a fifo, a link to one, or a folder is
        // left in place, so it returns false.
        EXPECT_EQ(store->synchronize(), c.writable);
        const QStringList copies = badCopies(store->filePath());
        EXPECT_EQ(copies.size(), c.keptAside ? 1 : 0);
        EXPECT_EQ(store->dictionaryRepresentation(),
                  (QJsonObject{{QStringLiteral("k"), QStringLiteral("good")}, {QStringLiteral("new"), 1}}));
        if (c.writable) {
            EXPECT_EQ(fileObject(store->filePath()), store->dictionaryRepresentation());
        } else {
            const QFileInfo after(store->filePath());
            EXPECT_EQ(after.isSymLink(), before.isSymLink());
            // The path keeps its link-or-not form, and whatever it resolves to is still not a
            // regular file.
            EXPECT_FALSE(QFileInfo(after.canonicalFilePath()).isFile());
            EXPECT_EQ(logSink().matching(QStringLiteral("it is left as it is"), LogLevel::fault).size(), 1u);
        }
        if (c.keptAside) {
            ASSERT_EQ(copies.size(), 1);
            // The error names the full path of the copy kept aside.
            EXPECT_EQ(logSink()
                          .matching(QStringLiteral("Cloud store file kept aside: what it held is in ") +
                                        QFileInfo(store->filePath()).absolutePath() + QLatin1Char('/') +
                                        copies.front(),
                                    LogLevel::error)
                          .size(),
                      1u);
        }
    }
}

TEST(CloudKeyValueStore, AFileChangedWhileBeingReadIsReadAgain) {
    const QString folder = folderIn(QStringLiteral("sync"));
    auto store = CloudKeyValueStore::create(folder);
    store->set(QStringLiteral("k"), 1);
    ASSERT_TRUE(store->synchronize());
    Reports reports(*store);

    // A writer that rewrites the file in place catches the first read half-way.
    const QString path = store->filePath();
    writeFile(path, "{\"k\": 2, \"half");
    int reads = 0;
    // The hook runs on each read; on the first it finishes the half-written file, so the store
    // sees the file change and reads it again.
    CloudKeyValueStore::setReadHookForTesting([&] {
        if (++reads == 1)
            writeFile(path, "{\"k\": 2, \"half\": \"written\"}");
    });
    store->synchronize();
    CloudKeyValueStore::setReadHookForTesting(nullptr);

    // Two reads: the half-written one, then the finished one, with no fault logged.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(store->value(QStringLiteral("half")), QJsonValue(QStringLiteral("written")));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return reports.keys.size() == 1; }));
    // The report lists the new key and the changed one, sorted.
    EXPECT_EQ(reports.keys[0], (QStringList{QStringLiteral("half"), QStringLiteral("k")}));
    EXPECT_EQ(faults(), 0u);
}

// A full disk: the file keeps every key it held, the changes stay to be written, and synchronize says so.
TEST(CloudKeyValueStore, AFailedWriteKeepsTheFileWholeAndSynchronizeSaysSo) {
    const QString folder = folderIn(QStringLiteral("sync"));
    auto store = CloudKeyValueStore::create(folder);
    for (int i = 0; i < 400; ++i)
        store->set(QStringLiteral("key%1").arg(i), i);
    ASSERT_TRUE(store->synchronize());
    const QByteArray written = readFile(store->filePath());

    store->set(QStringLiteral("new"), true);
    // Each pass makes one atomic-write step fail with ENOSPC. The file must stay byte for byte as
    // it was, and the unwritten change must stay in memory.
    for (const AtomicWriteStep step : {AtomicWriteStep::write, AtomicWriteStep::sync}) {
        SCOPED_TRACE(static_cast<int>(step));
        const testsupport::ScopedAtomicWriteFailure full(step, ENOSPC);
        EXPECT_FALSE(store->synchronize());
        EXPECT_EQ(full.failures(), 1);
        EXPECT_EQ(readFile(store->filePath()), written);
        EXPECT_EQ(store->value(QStringLiteral("new")), QJsonValue(true));
    }
    // One fault for each failed step.
    EXPECT_EQ(
        logSink().matching(QStringLiteral("Cloud store file cannot be written"), LogLevel::fault).size(), 2u);

    // With no failure injected, the kept change is written along with all 400 earlier keys, 401 in
    // all.
    EXPECT_TRUE(store->synchronize());
    const QJsonObject file = fileObject(store->filePath());
    EXPECT_EQ(file.size(), 401);
    EXPECT_EQ(file.value(QStringLiteral("new")), QJsonValue(true));
}
