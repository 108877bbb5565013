#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/SettingsStore.h"
#include "Forgekit/Util/TypedKey.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>
#include <array>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace forgekit;
using testsupport::logSink;
using testsupport::pumpUntil;

namespace {

enum class Fruit { apple, pear };

constexpr std::array<std::pair<Fruit, const char*>, 2> enumRawValues(Fruit) {
    return {{{Fruit::apple, "apple"}, {Fruit::pear, "pear"}}};
}

// A value whose conversions from its stored form are counted.
struct Counted {
    int value = 0;
};

std::atomic<int> countedDecodes{0};

} // namespace

template <>
struct forgekit::SettingsCodec<Counted> {
    static QJsonValue encode(const Counted& counted) { return counted.value; }
    static std::optional<Counted> decode(const QJsonValue& stored, bool&) {
        ++countedDecodes;
        return stored.isDouble() ? std::optional<Counted>(Counted{stored.toInt()}) : std::nullopt;
    }
};

namespace {

QString storePath(const QString& name = QStringLiteral("store")) {
    return testsupport::testRoot() + QLatin1Char('/') + name + QStringLiteral("/settings.json");
}

using testsupport::readFile;
using testsupport::writeFile;

QJsonObject fileObject(const QString& path) {
    return QJsonDocument::fromJson(readFile(path)).object();
}

// Collects Qt's own warnings while it lives.
class QtWarnings {
public:
    QtWarnings() { previous = qInstallMessageHandler(&QtWarnings::record); }
    ~QtWarnings() { qInstallMessageHandler(previous); }
    static QStringList& seen() {
        static QStringList messages;
        return messages;
    }

private:
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg)
            seen().append(message);
    }
    QtMessageHandler previous = nullptr;
};

QStringList badCopies(const QString& path) {
    const QFileInfo info(path);
    return QDir(info.absolutePath()).entryList({info.fileName() + QStringLiteral(".bad-*")}, QDir::Files);
}

std::size_t faults(const QString& needle) {
    return logSink().matching(needle, LogLevel::fault).size();
}

struct StoreRecorder {
    std::vector<SettingsChange> changes;
    std::function<void(const SettingsChange&)> slot() {
        return [this](const SettingsChange& change) {
            changes.push_back(change);
        };
    }
};

} // namespace

TEST(SettingsStore, ValuesOfEveryKindSurviveARoundTripThroughTheFile) {
    const QString path = storePath();
    const QString pathKey = QStringLiteral("/home/u/Startup/a b.sh");
    const QDateTime date = QDateTime::fromMSecsSinceEpoch(1'700'000'000'123);
    const QByteArray data("\x00\x01\xff"
                          "bytes",
                          8);
    const QJsonObject values{
        {QStringLiteral("bool"), true},
        {QStringLiteral("double"), 2.5},
        {QStringLiteral("int"), 42},
        {QStringLiteral("string"), QStringLiteral("täxt \"quoted\"")},
        {QStringLiteral("list"), QJsonArray{QStringLiteral("a"), QStringLiteral("b")}},
        {QStringLiteral("dictionary"), QJsonObject{{pathKey, true}}},
        {QStringLiteral("date"), SettingsStore::fromDate(date)},
        {QStringLiteral("data"), SettingsStore::fromData(data)},
    };
    {
        SettingsStore store(path);
        for (auto it = values.begin(); it != values.end(); ++it)
            store.set(it.key(), it.value());
    }

    SettingsStore reopened(path);
    for (auto it = values.begin(); it != values.end(); ++it)
        EXPECT_EQ(reopened.value(it.key()), it.value()) << it.key().toStdString();
    EXPECT_EQ(SettingsStore::toDate(reopened.value(QStringLiteral("date"))), date);
    EXPECT_EQ(SettingsStore::toData(reopened.value(QStringLiteral("data"))), data);
    EXPECT_EQ(SettingsStore::toDate(reopened.value(QStringLiteral("double"))), std::nullopt);
    EXPECT_EQ(SettingsStore::toData(QJsonObject{{QStringLiteral("$data"), QStringLiteral("no base64!")}}),
              std::nullopt);
    // The file is plain JSON a person can read, path-like keys included.
    EXPECT_TRUE(readFile(path).contains("\"/home/u/Startup/a b.sh\": true"));
    EXPECT_EQ(fileObject(path), values);
    EXPECT_TRUE(badCopies(path).isEmpty());
    EXPECT_TRUE(logSink().entries().empty());
}

TEST(SettingsStore, RegisteredDefaultsAreReadButNeverWritten) {
    const QString path = storePath();
    SettingsStore store(path);
    store.registerDefaults({{QStringLiteral("d"), 5}, {QStringLiteral("e"), QStringLiteral("x")}});
    store.set(QStringLiteral("e"), QStringLiteral("stored"));
    store.set(QStringLiteral("other"), 1);
    ASSERT_TRUE(store.flush());

    EXPECT_EQ(store.value(QStringLiteral("d")), QJsonValue(5));
    EXPECT_TRUE(store.storedValue(QStringLiteral("d")).isUndefined());
    EXPECT_TRUE(store.value(QStringLiteral("never")).isUndefined());
    EXPECT_EQ(store.dictionaryRepresentation(), (QJsonObject{{QStringLiteral("d"), 5},
                                                             {QStringLiteral("e"), QStringLiteral("stored")},
                                                             {QStringLiteral("other"), 1}}));
    EXPECT_EQ(fileObject(path),
              (QJsonObject{{QStringLiteral("e"), QStringLiteral("stored")}, {QStringLiteral("other"), 1}}));

    store.remove(QStringLiteral("e"));
    EXPECT_EQ(store.value(QStringLiteral("e")), QJsonValue(QStringLiteral("x")));
    store.set(QStringLiteral("other"), QJsonValue(QJsonValue::Undefined));
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(fileObject(path), QJsonObject());
}

TEST(SettingsStore, ObserversHearEveryWriteOnTheWritingThread) {
    SettingsStore store(storePath());
    store.registerDefaults({{QStringLiteral("k"), 0}});
    StoreRecorder k;
    StoreRecorder other;
    auto kSubscription = store.observe(QStringLiteral("k"), k.slot());
    auto otherSubscription = store.observe(QStringLiteral("other"), other.slot());

    store.set(QStringLiteral("k"), 1);
    store.set(QStringLiteral("k"), 1);
    store.remove(QStringLiteral("k"));
    store.remove(QStringLiteral("k")); // nothing stored: no change
    ASSERT_EQ(k.changes.size(), 3u);
    EXPECT_EQ(k.changes[0].newValue, QJsonValue(1));
    EXPECT_EQ(k.changes[0].oldValue, QJsonValue(0));
    EXPECT_EQ(k.changes[1].oldValue, QJsonValue(1));
    EXPECT_EQ(k.changes[2].newValue, QJsonValue(0));
    EXPECT_EQ(k.changes[2].oldValue, QJsonValue(1));
    EXPECT_TRUE(other.changes.empty());

    // Writes inside a no-propagation run reach the file but no observer; observers may write the store.
    SettingsStore::withoutPropagation([&] { store.set(QStringLiteral("k"), 7); });
    EXPECT_EQ(store.value(QStringLiteral("k")), QJsonValue(7));
    EXPECT_EQ(k.changes.size(), 3u);
    auto chain = store.observe(QStringLiteral("k"), [&](const SettingsChange& change) {
        store.set(QStringLiteral("other"), change.newValue);
    });
    store.set(QStringLiteral("k"), 8);
    ASSERT_EQ(other.changes.size(), 1u);
    EXPECT_EQ(other.changes[0].newValue, QJsonValue(8));

    std::thread::id observedOn;
    auto threadCheck = store.observe(QStringLiteral("t"),
                                     [&](const SettingsChange&) { observedOn = std::this_thread::get_id(); });
    std::thread::id writer;
    std::thread([&] {
        writer = std::this_thread::get_id();
        store.set(QStringLiteral("t"), true);
    }).join();
    EXPECT_EQ(observedOn, writer);

    kSubscription.cancel();
    store.set(QStringLiteral("k"), 9);
    EXPECT_EQ(k.changes.size(), 4u);
}

TEST(SettingsStore, ObserversWithAContextHearEveryWriteOnItsThreadInOrder) {
    SettingsStore store(storePath());
    auto context = std::make_unique<QObject>();
    std::vector<int> seen;
    std::vector<bool> onContextThread;
    auto subscription = store.observe(QStringLiteral("k"), context.get(), [&](const SettingsChange& change) {
        seen.push_back(change.newValue.toInt());
        onContextThread.push_back(QThread::currentThread() == context->thread());
    });

    // A write on the context's thread: at once, inside the write.
    store.set(QStringLiteral("k"), 1);
    EXPECT_EQ(seen, std::vector<int>{1});

    // Writes on another thread: on the context's thread, on a later turn of its loop, each one in order.
    std::thread([&] {
        for (int value = 2; value <= 4; ++value)
            store.set(QStringLiteral("k"), value);
    }).join();
    EXPECT_EQ(seen, std::vector<int>{1});
    // A write here while those wait comes after them.
    store.set(QStringLiteral("k"), 5);
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, 4, 5}));
    std::thread([&] { store.set(QStringLiteral("k"), 6); }).join();
    ASSERT_TRUE(pumpUntil([&] { return seen.size() == 6; }));
    EXPECT_EQ(seen.back(), 6);
    EXPECT_EQ(onContextThread, std::vector<bool>(6, true));

    // Nothing reaches a context that is gone, nor an observer whose subscription ended.
    std::thread([&] { store.set(QStringLiteral("k"), 7); }).join();
    context.reset();
    store.set(QStringLiteral("k"), 8);
    testsupport::pumpFor(20);
    EXPECT_EQ(seen.size(), 6u);

    auto other = std::make_unique<QObject>();
    int calls = 0;
    const TypedKey<int> typed(QStringLiteral("typed"), 0);
    auto typedSubscription = typed.observe(other.get(), [&](const int&) { ++calls; });
    std::thread([&] { typed.write(1); }).join();
    typedSubscription.cancel();
    testsupport::pumpFor(20);
    EXPECT_EQ(calls, 0);
}

TEST(SettingsStore, ConcurrentWritersLoseNothing) {
    const QString path = storePath();
    SettingsStore store(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&store, t] {
            for (int i = 0; i < 20; ++i)
                store.set(QStringLiteral("t%1-%2").arg(t).arg(i), i);
        });
    }
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(fileObject(path).size(), 80);
    EXPECT_EQ(SettingsStore(path).dictionaryRepresentation().size(), 80);
}

TEST(SettingsStore, ChangesByAnotherWriterReachObserversOfChangedKeysOnly) {
    const QString path = storePath();
    SettingsStore mine(path);
    mine.set(QStringLiteral("x"), 1);
    mine.set(QStringLiteral("y"), 1);
    StoreRecorder x;
    StoreRecorder y;
    auto xSubscription = mine.observe(QStringLiteral("x"), x.slot());
    auto ySubscription = mine.observe(QStringLiteral("y"), y.slot());

    // Another store replaces the file atomically.
    {
        SettingsStore other(path);
        other.set(QStringLiteral("x"), 2);
    }
    ASSERT_TRUE(pumpUntil([&] { return x.changes.size() == 1; }));
    EXPECT_EQ(x.changes[0].newValue, QJsonValue(2));
    EXPECT_EQ(x.changes[0].oldValue, QJsonValue(1));
    EXPECT_EQ(mine.value(QStringLiteral("x")), QJsonValue(2));

    // A plain writer rewrites the file in place (after the replacement above, so the new file is watched).
    writeFile(path, R"({"x": 3, "y": 1})");
    ASSERT_TRUE(pumpUntil([&] { return x.changes.size() == 2; }));
    EXPECT_EQ(x.changes[1].newValue, QJsonValue(3));

    // Our own write first takes in an outside change it has not yet seen, instead of undoing it.
    writeFile(path, R"({"x": 4, "y": 1})");
    mine.set(QStringLiteral("y"), 2);
    ASSERT_TRUE(mine.flush());
    ASSERT_EQ(x.changes.size(), 3u);
    EXPECT_EQ(x.changes[2].newValue, QJsonValue(4));
    EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("x"), 4}, {QStringLiteral("y"), 2}}));

    testsupport::pumpFor(200);
    EXPECT_EQ(x.changes.size(), 3u);
    ASSERT_EQ(y.changes.size(), 1u); // only our own write; the outside edits left y unchanged
    EXPECT_EQ(y.changes[0].newValue, QJsonValue(2));
}

TEST(SettingsStore, StoreMadeOffTheMainThreadStillNoticesOutsideChanges) {
    const QString path = storePath();
    std::shared_ptr<SettingsStore> store;
    {
        QtWarnings warnings;
        QtWarnings::seen().clear();
        // A plain thread runs no Qt loop: nothing of the watch may be made there.
        std::thread([&] { store = std::make_shared<SettingsStore>(path); }).join();
        testsupport::pumpFor(20); // the watch is set up on the main loop
        EXPECT_TRUE(QtWarnings::seen().isEmpty())
            << QtWarnings::seen().join(QStringLiteral("; ")).toStdString();
    }
    StoreRecorder x;
    auto subscription = store->observe(QStringLiteral("x"), x.slot());

    writeFile(path, R"({"x": 1})");
    ASSERT_TRUE(pumpUntil([&] { return x.changes.size() == 1; }));
    EXPECT_EQ(x.changes[0].newValue, QJsonValue(1));

    std::thread([store = std::exchange(store, nullptr)]() mutable { store.reset(); }).join();
    writeFile(path, R"({"x": 2})");
    testsupport::pumpFor(100);
    EXPECT_EQ(x.changes.size(), 1u);
}

TEST(SettingsStore, UnreadableFileGivesDefaultsAndIsKeptBeforeTheNextWrite) {
    const std::vector<std::pair<const char*, QByteArray>> cases{
        {"truncated", R"({"a": 1, "b": )"},
        {"not JSON", "not json at all"},
        {"not an object", "[1, 2]"},
        {"empty", ""},
    };
    int n = 0;
    for (const auto& [label, bytes] : cases) {
        SCOPED_TRACE(label);
        logSink().clear();
        const QString path = storePath(QStringLiteral("case%1").arg(++n));
        writeFile(path, bytes);

        SettingsStore store(path);
        store.registerDefaults({{QStringLiteral("a"), 7}});
        EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(7));
        store.reload();
        EXPECT_EQ(faults(QStringLiteral("Settings file cannot be read")), 1u);
        EXPECT_EQ(readFile(path), bytes); // nothing written before the first write
        EXPECT_TRUE(badCopies(path).isEmpty());

        store.set(QStringLiteral("b"), true);
        store.set(QStringLiteral("c"), true);
        ASSERT_TRUE(store.flush());
        const QStringList copies = badCopies(path);
        ASSERT_EQ(copies.size(), 1);
        EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + copies.first()), bytes);
        EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("b"), true}, {QStringLiteral("c"), true}}));
        EXPECT_EQ(faults(QStringLiteral("Settings")), 1u);
    }
}

TEST(SettingsStore, FileSpoiltWhileRunningKeepsTheLastValues) {
    const QString path = storePath();
    SettingsStore store(path);
    store.set(QStringLiteral("a"), 1);
    StoreRecorder a;
    auto subscription = store.observe(QStringLiteral("a"), a.slot());

    writeFile(path, R"({"a": 2, "b")");
    store.reload();
    EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(1));
    EXPECT_EQ(faults(QStringLiteral("Settings file cannot be read")), 1u);

    store.set(QStringLiteral("c"), 3);
    ASSERT_TRUE(store.flush());
    EXPECT_TRUE(a.changes.empty());
    EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("c"), 3}}));
    ASSERT_EQ(badCopies(path).size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + badCopies(path).first()),
              R"({"a": 2, "b")");
}

TEST(SettingsStore, ValueOfTheWrongTypeReadsAsTheDefaultAndIsKept) {
    const QString path = SettingsStore::standardFilePath();
    const QByteArray bytes = R"({"flag": "yes", "fruits": ["apple", 3, "Pear", "pear"], "count": 2.5})";
    writeFile(path, bytes);

    const TypedKey<bool> flag(QStringLiteral("flag"), true);
    const TypedKey<std::vector<Fruit>> fruits(QStringLiteral("fruits"), {});
    const TypedKey<int> count(QStringLiteral("count"), 1);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(flag.read());
        EXPECT_EQ(fruits.read(), (std::vector<Fruit>{Fruit::apple, Fruit::pear}));
        EXPECT_EQ(count.read(), 1);
    }
    EXPECT_EQ(faults(QStringLiteral("Settings value cannot be read")), 3u); // once per key
    EXPECT_EQ(faults(QStringLiteral("flag: unexpected value \"yes\"")), 1u);

    const TypedKey<QString> other(QStringLiteral("other"), QString());
    other.write(QStringLiteral("x"));
    ASSERT_TRUE(SettingsStore::standard()->flush());
    const QStringList copies = badCopies(path);
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(readFile(QFileInfo(path).absolutePath() + QLatin1Char('/') + copies.first()), bytes);
    // The value a key could not read stays in the file until that key is written.
    EXPECT_EQ(fileObject(path).value(QStringLiteral("flag")), QJsonValue(QStringLiteral("yes")));
    flag.write(false);
    ASSERT_TRUE(SettingsStore::standard()->flush());
    EXPECT_FALSE(flag.read());
    EXPECT_EQ(badCopies(path).size(), 1);
}

TEST(SettingsStore, FailedWriteIsLoggedAndTheValueKeptInMemory) {
    const QString path = storePath();
    SettingsStore store(path);
    store.set(QStringLiteral("a"), 1);
    ASSERT_TRUE(store.flush());
    const QByteArray written = readFile(path);

    int failures = 0;
    {
        // A full disk: the file stays whole, the value lives on in memory.
        const testsupport::ScopedAtomicWriteFailure full(AtomicWriteStep::write, ENOSPC);
        store.set(QStringLiteral("b"), 2);
        EXPECT_FALSE(store.flush());
        // The change's own background write may come due meanwhile on a slow machine, and fail as well.
        failures = full.failures();
        EXPECT_GE(failures, 1);
    }
    EXPECT_EQ(store.value(QStringLiteral("b")), QJsonValue(2));
    EXPECT_EQ(readFile(path), written);
    const auto entries =
        logSink().matching(QStringLiteral("Settings file cannot be written"), LogLevel::fault);
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(failures)) << "one entry for each failed write";
    EXPECT_TRUE(entries[0].text().contains(path) && entries[0].text().contains(strerrorText(ENOSPC)))
        << entries[0].text().toStdString();
    EXPECT_TRUE(badCopies(path).isEmpty());

    // The next write that succeeds takes the value along.
    store.set(QStringLiteral("c"), 3);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(fileObject(path),
              (QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}}));

    // Settings too large to be read back at the next start are not written. (The change's own background
    // write may come due before the flush on a slow machine, and be refused as well.)
    store.set(QStringLiteral("huge"), QString(SettingsStore::maxFileBytes, QLatin1Char('x')));
    EXPECT_FALSE(store.flush());
    const auto refused =
        logSink().matching(QStringLiteral("Settings file cannot be written"), LogLevel::fault);
    ASSERT_GE(refused.size(), static_cast<std::size_t>(failures) + 1);
    EXPECT_TRUE(refused.back().text().contains(QStringLiteral("size limit")))
        << refused.back().text().toStdString();
    EXPECT_FALSE(fileObject(path).contains(QStringLiteral("huge")));
}

namespace {

// Counts the replacements of one file by `writeFileAtomically` and the threads that made them, while it
// lives.
class FileWrites {
public:
    explicit FileWrites(const QString& path) {
        auto state = m_state;
        setAtomicWriteFailureForTesting([state, path](AtomicWriteStep step, const FilePath& written) {
            if (step == AtomicWriteStep::rename && written.string() == path) {
                std::lock_guard lock(state->mutex);
                state->threads.push_back(std::this_thread::get_id());
            }
            return 0;
        });
    }
    ~FileWrites() { setAtomicWriteFailureForTesting(nullptr); }
    FileWrites(const FileWrites&) = delete;
    FileWrites& operator=(const FileWrites&) = delete;

    std::vector<std::thread::id> threads() const {
        std::lock_guard lock(m_state->mutex);
        return m_state->threads;
    }
    std::size_t count() const { return threads().size(); }

private:
    struct State {
        mutable std::mutex mutex;
        std::vector<std::thread::id> threads;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

// Gives the file at `path` the modification time `time`, as a writer on a clock of its own would.
void setModificationTime(const QString& path, const timespec& time) {
    const timespec times[2] = {{0, UTIME_OMIT}, time};
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0)
        << strerrorText(errno).toStdString();
}

timespec realTime(clockid_t clock, std::chrono::seconds offset = {}) {
    timespec now{};
    ::clock_gettime(clock, &now);
    now.tv_sec += offset.count();
    return now;
}

} // namespace

// Writes cost their caller no disk time: a burst of them is one replacement of the file, made on another
// thread a little later, holding the last values; observers heard every write at once, and our own write is
// never taken for a change made elsewhere.
TEST(SettingsStore, ABurstOfWritesIsOneFileWriteOffTheCallersThread) {
    const QString path = storePath();
    SettingsStore store(path);
    StoreRecorder counter;
    auto subscription = store.observe(QStringLiteral("counter"), counter.slot());
    const FileWrites writes(path);

    for (int i = 1; i <= 200; ++i) {
        store.set(QStringLiteral("counter"), i);
        store.set(QStringLiteral("key%1").arg(i % 10), i);
    }
    store.remove(QStringLiteral("key0"));
    EXPECT_EQ(counter.changes.size(), 200u);
    EXPECT_TRUE(store.hasUnsavedChanges());

    // The changes leave the waiting list once the file holds them (the write is counted before its file
    // takes the new one's place).
    ASSERT_TRUE(pumpUntil([&] { return !store.hasUnsavedChanges(); }));
    ASSERT_EQ(writes.count(), 1u);
    const QJsonObject written = fileObject(path);
    EXPECT_EQ(written.value(QStringLiteral("counter")), QJsonValue(200));
    EXPECT_EQ(written.value(QStringLiteral("key9")), QJsonValue(199));
    EXPECT_FALSE(written.contains(QStringLiteral("key0")));
    EXPECT_EQ(written.size(), 10);
    EXPECT_NE(writes.threads().front(), std::this_thread::get_id());

    // Nothing more: no second write, and the folder watch that saw ours reports no change.
    testsupport::pumpFor(SettingsStore::writeDelayMs + 200);
    EXPECT_EQ(writes.count(), 1u);
    EXPECT_EQ(counter.changes.size(), 200u);
    EXPECT_TRUE(store.flush());
    EXPECT_EQ(writes.count(), 1u) << "a flush with nothing waiting writes nothing";
}

// What waits for the file reaches it when asked, and when the store or the program ends.
TEST(SettingsStore, WritesWaitingForTheFileAreFlushed) {
    const QString path = storePath();
    {
        SettingsStore store(path);
        store.set(QStringLiteral("a"), 1);
        EXPECT_TRUE(store.flush());
        EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("a"), 1}}));
        store.set(QStringLiteral("b"), 2);
    }
    EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}}));

    auto first = std::make_shared<SettingsStore>(path);
    auto second = std::make_shared<SettingsStore>(storePath(QStringLiteral("second")));
    first->set(QStringLiteral("c"), 3);
    second->set(QStringLiteral("d"), 4);
    SettingsStore::flushAll();
    EXPECT_EQ(fileObject(path).value(QStringLiteral("c")), QJsonValue(3));
    EXPECT_EQ(fileObject(second->filePath()), (QJsonObject{{QStringLiteral("d"), 4}}));
}

// A write of the file that fails is logged and made again with the next change; the values live on.
TEST(SettingsStore, AFailedWriteOfTheFileIsLoggedAndTriedAgainWithTheNextChange) {
    const QString path = storePath();
    SettingsStore store(path);
    store.set(QStringLiteral("a"), 1);
    ASSERT_TRUE(store.flush());
    {
        const testsupport::ScopedAtomicWriteFailure full(AtomicWriteStep::write, ENOSPC);
        store.set(QStringLiteral("b"), 2);
        ASSERT_TRUE(
            pumpUntil([&] { return faults(QStringLiteral("Settings file cannot be written")) == 1; }));
        EXPECT_EQ(full.failures(), 1);
    }
    EXPECT_TRUE(store.hasUnsavedChanges());
    EXPECT_EQ(store.value(QStringLiteral("b")), QJsonValue(2));
    EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("a"), 1}}));

    store.set(QStringLiteral("c"), 3);
    ASSERT_TRUE(pumpUntil([&] { return fileObject(path).size() == 3; }));
    EXPECT_EQ(fileObject(path),
              (QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}}));
    EXPECT_TRUE(pumpUntil([&] { return !store.hasUnsavedChanges(); }));
}

// A change made to the file elsewhere while ours wait: both stay; for the same key, the later one, whatever
// time the file carries. Within one tick of the kernel's coarse clock, a file written after our change
// carries an earlier time than the change; a writer on another machine dates its file by its own clock.
TEST(SettingsStore, WritesWaitingForTheFileMeetChangesMadeElsewhere) {
    struct Case {
        const char* name;
        bool oursFirst;
        // The other writer's file time, from the tick of the coarse clock in which both changes are made.
        std::chrono::seconds fileTimeAhead;
    };
    for (const Case& c : {Case{"ours first, the file dated the tick of our change", true, {}},
                          Case{"ours after, the file dated an hour ahead", false, std::chrono::hours(1)}}) {
        SCOPED_TRACE(c.name);
        const QString path = storePath(QString::fromLatin1(c.name).remove(u',').replace(u' ', u'-'));
        SettingsStore store(path);
        store.set(QStringLiteral("k"), QStringLiteral("start"));
        ASSERT_TRUE(store.flush());
        StoreRecorder k;
        StoreRecorder other;
        auto kSubscription = store.observe(QStringLiteral("k"), k.slot());
        auto otherSubscription = store.observe(QStringLiteral("other"), other.slot());

        // An editor of the file: what it holds, with two values changed.
        const timespec fileTime = realTime(CLOCK_REALTIME_COARSE, c.fileTimeAhead);
        const auto writeElsewhere = [&] {
            QJsonObject file = fileObject(path);
            file.insert(QStringLiteral("k"), QStringLiteral("elsewhere"));
            file.insert(QStringLiteral("other"), 1);
            writeFile(path, QJsonDocument(file).toJson());
            setModificationTime(path, fileTime);
        };
        if (c.oursFirst) {
            store.set(QStringLiteral("k"), QStringLiteral("ours"));
            store.set(QStringLiteral("mine"), true);
            writeElsewhere();
        } else {
            writeElsewhere();
            store.set(QStringLiteral("k"), QStringLiteral("ours"));
            store.set(QStringLiteral("mine"), true);
        }
        ASSERT_TRUE(store.flush());
        const QString later = c.oursFirst ? QStringLiteral("elsewhere") : QStringLiteral("ours");
        EXPECT_EQ(store.value(QStringLiteral("k")), QJsonValue(later));
        EXPECT_EQ(fileObject(path), (QJsonObject{{QStringLiteral("k"), later},
                                                 {QStringLiteral("other"), 1},
                                                 {QStringLiteral("mine"), true}}));
        testsupport::pumpFor(200); // the folder watch sees both writes
        ASSERT_EQ(other.changes.size(), 1u);
        EXPECT_EQ(other.changes[0].newValue, QJsonValue(1));
        // Our own write, and the change made elsewhere when it is the later one.
        ASSERT_EQ(k.changes.size(), c.oursFirst ? 2u : 1u);
        EXPECT_EQ(k.changes.back().newValue, QJsonValue(later));
    }
}

namespace {

// Runs `work` on a thread of its own and waits for it a while, without running the main loop (whose folder
// watch would wait for the same store). Should it hang on the FIFO at `fifo`, a writer comes along and ends
// its wait, and the result is false.
bool finishesWithoutBlocking(const QString& fifo, const std::function<void()>& work) {
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread thread([&] {
        work();
        done.set_value();
    });
    bool inTime = finished.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    while (!inTime && finished.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        const int fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0)
            ::close(fd);
    }
    thread.join();
    return inTime;
}

bool isFifo(const QString& path) {
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

} // namespace

// Anything but a regular file of a sane size is never opened for reading and never written over: the
// store starts with the defaults, says why once, and leaves the path exactly as it is.
TEST(SettingsStore, WhatIsNoRegularFileIsLeftAloneAndTheDefaultsServe) {
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* reason;
    };
    const auto link = [](const char* target) {
        return [target](const QString& path) {
            QDir().mkpath(QFileInfo(path).absolutePath());
            ASSERT_EQ(::symlink(target, QFile::encodeName(path).constData()), 0);
        };
    };
    const std::vector<Case> cases{
        {"FIFO",
         [](const QString& path) {
             QDir().mkpath(QFileInfo(path).absolutePath());
             ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
         },
         "not a regular file (a FIFO)"},
        {"link to /dev/zero", link("/dev/zero"), "not a regular file (a character device)"},
        {"folder", [](const QString& path) { QDir().mkpath(path); }, "not a regular file (a folder)"},
        {"too large",
         [](const QString& path) {
             writeFile(path, "{\"a\": \"" + QByteArray(SettingsStore::maxFileBytes, 'x') + "\"}");
         },
         "larger than"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logSink().clear();
        const QString path = storePath(QStringLiteral("case%1").arg(++n));
        c.make(path);
        const QFileInfo before(path);
        const QByteArray bytesBefore = before.isFile() && !before.isSymLink() ? readFile(path) : QByteArray();

        std::unique_ptr<SettingsStore> store;
        ASSERT_TRUE(finishesWithoutBlocking(path, [&] { store = std::make_unique<SettingsStore>(path); }));
        store->registerDefaults({{QStringLiteral("a"), 7}});
        EXPECT_EQ(store->value(QStringLiteral("a")), QJsonValue(7));
        store->set(QStringLiteral("b"), true);
        store->set(QStringLiteral("c"), true);
        EXPECT_EQ(store->value(QStringLiteral("b")), QJsonValue(true));
        store->reload();

        const auto entries = logSink().matching(QStringLiteral("Settings"), LogLevel::fault);
        ASSERT_EQ(entries.size(), 1u);
        const QString text = entries[0].text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Settings file cannot be read")) && text.contains(path) &&
                    text.contains(QString::fromLatin1(c.reason)))
            << text.toStdString();
        const QFileInfo after(path);
        EXPECT_EQ(after.isSymLink(), before.isSymLink());
        EXPECT_EQ(after.isDir(), before.isDir());
        EXPECT_EQ(isFifo(path), std::string(c.name) == "FIFO");
        if (!bytesBefore.isEmpty()) {
            EXPECT_EQ(readFile(path), bytesBefore);
        }
        // Nothing beside it either: no copy kept aside, no new file left over.
        EXPECT_EQ(QDir(QFileInfo(path).absolutePath())
                      .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
                  QStringList{QFileInfo(path).fileName()});
    }
}

// The settings decide what runs: a file another user placed, or reached through a link another user made,
// is not read. The store starts with the defaults, says why once, and leaves the path as it is. A link of
// the user's own to a file of the user's is read as ever.
TEST(SettingsStore, OnlyAFileOfTheUsersOwnIsRead) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const QString elsewhere = testsupport::testRoot() + QStringLiteral("/elsewhere/settings.json");
    const auto giveAway = [&other](const QString& path) {
        ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), other.uid, other.gid), 0);
    };
    const auto linkTo = [](const QString& target, const QString& path) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
    };
    struct Case {
        const char* name;
        std::function<void(const QString& path)> make;
        const char* reason; // none: read
    };
    const std::vector<Case> cases{
        {"another user's file",
         [&](const QString& path) {
             writeFile(path, R"({"a": 1})");
             giveAway(path);
         },
         "the file belongs to another user"},
        {"a link to another user's file",
         [&](const QString& path) {
             writeFile(elsewhere, R"({"a": 1})");
             giveAway(elsewhere);
             linkTo(elsewhere, path);
         },
         "the file belongs to another user"},
        {"another user's link to the user's file",
         [&](const QString& path) {
             writeFile(elsewhere, R"({"a": 1})");
             linkTo(elsewhere, path);
             giveAway(path);
         },
         "it is a link made by another user"},
        {"the user's link to the user's file",
         [&](const QString& path) {
             writeFile(elsewhere, R"({"a": 1})");
             linkTo(elsewhere, path);
         },
         nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        logSink().clear();
        QFile::remove(elsewhere);
        const QString path = storePath(QStringLiteral("case%1").arg(++n));
        c.make(path);

        SettingsStore store(path);
        store.registerDefaults({{QStringLiteral("a"), 7}});
        store.set(QStringLiteral("b"), true);
        store.flush();
        store.reload();

        const auto entries = logSink().matching(QStringLiteral("Settings"), LogLevel::fault);
        if (!c.reason) {
            EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(1));
            EXPECT_TRUE(entries.empty());
            EXPECT_EQ(fileObject(elsewhere),
                      (QJsonObject{{QStringLiteral("a"), 1}, {QStringLiteral("b"), true}}));
            continue;
        }
        EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(7));
        ASSERT_EQ(entries.size(), 1u);
        const QString text = entries[0].text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("Settings file cannot be read")) && text.contains(path) &&
                    text.contains(QString::fromLatin1(c.reason)))
            << text.toStdString();
        EXPECT_EQ(readFile(path), QByteArray(R"({"a": 1})"));
        EXPECT_EQ(QFileInfo(path).isSymLink(), QFileInfo::exists(elsewhere));
    }
}

// A FIFO put in the file's place while the program runs: reading again neither blocks nor forgets.
TEST(SettingsStore, AFifoSwappedInKeepsTheValuesAndIsLeftUntilAFileReturns) {
    const QString path = storePath();
    SettingsStore store(path);
    store.set(QStringLiteral("a"), 1);
    ASSERT_TRUE(store.flush());
    StoreRecorder a;
    auto subscription = store.observe(QStringLiteral("a"), a.slot());

    const QString fifo = path + QStringLiteral(".fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_EQ(::rename(QFile::encodeName(fifo).constData(), QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(finishesWithoutBlocking(path, [&] { store.reload(); }));
    EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(1));
    ASSERT_TRUE(finishesWithoutBlocking(path, [&] {
        store.set(QStringLiteral("b"), 2);
        store.flush();
    }));
    EXPECT_TRUE(isFifo(path));
    EXPECT_EQ(faults(QStringLiteral("Settings file cannot be read")), 1u);
    EXPECT_EQ(faults(QStringLiteral("Settings")), 1u);

    // A file in its place again is taken as it stands, like any change made elsewhere, and written again,
    // with the value that could not be written meanwhile.
    ASSERT_TRUE(QFile::remove(path));
    writeFile(path, R"({"a": 5})");
    store.reload();
    EXPECT_EQ(store.value(QStringLiteral("a")), QJsonValue(5));
    ASSERT_EQ(a.changes.size(), 1u);
    store.set(QStringLiteral("c"), 3);
    ASSERT_TRUE(store.flush());
    EXPECT_EQ(fileObject(path),
              (QJsonObject{{QStringLiteral("a"), 5}, {QStringLiteral("b"), 2}, {QStringLiteral("c"), 3}}));
}

TEST(SettingsStore, StandardStoreLivesUnderTheConfigFolder) {
    const QString id = AppIdentity::main().bundleIdentifier;
    ASSERT_FALSE(id.isEmpty());
    const QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::standardFilePath(),
              configHome + QLatin1Char('/') + id + QStringLiteral("/settings.json"));
    EXPECT_EQ(SettingsStore::standard()->filePath(), SettingsStore::standardFilePath());
    EXPECT_EQ(SettingsStore::standard(), SettingsStore::standard());

    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(SettingsStore::standardFilePath(), FilePath::home().string() + QStringLiteral("/.config/") +
                                                     id + QStringLiteral("/settings.json"));
    qputenv("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(SettingsStore::standardFilePath(), FilePath::home().string() + QStringLiteral("/.config/") +
                                                     id + QStringLiteral("/settings.json"));
    qputenv("XDG_CONFIG_HOME", configHome.toUtf8());
}

TEST(TypedKey, ReadsWritesAndRegistersInTheCurrentStandardStore) {
    const TypedKey<double> speed(QStringLiteral("speed"), 1.5);
    auto first = SettingsStore::standard();
    EXPECT_EQ(first->value(QStringLiteral("speed")), QJsonValue(1.5));
    EXPECT_TRUE(first->storedValue(QStringLiteral("speed")).isUndefined());
    EXPECT_FALSE(fileObject(first->filePath()).contains(QStringLiteral("speed")));

    std::vector<double> seen;
    auto subscription = speed.observe([&](const double& value) { seen.push_back(value); });
    speed.write(2.0);
    first->set(QStringLiteral("speed"), QStringLiteral("fast")); // unreadable: observers get the default
    first->set(QStringLiteral("speed"), 3.0);
    EXPECT_EQ(seen, (std::vector<double>{2.0, 1.5, 3.0}));
    EXPECT_EQ(speed.read(), 3.0);

    // A replaced standard store gets the default registered again at the next use.
    SettingsStore::setStandard(std::make_shared<SettingsStore>(storePath(QStringLiteral("second"))));
    EXPECT_EQ(speed.read(), 1.5);
    EXPECT_EQ(SettingsStore::standard()->value(QStringLiteral("speed")), QJsonValue(1.5));
    EXPECT_EQ(first->value(QStringLiteral("speed")), QJsonValue(3.0));
}

// A key's value is converted once for each value it takes: until it changes (by a write, by another
// writer of the file, with a new store), reads share that conversion. A value that cannot be read is
// reported again once the file has changed.
TEST(TypedKey, ReadsConvertEachValueOnce) {
    const TypedKey<Counted> key(QStringLiteral("counted"), Counted{1});
    const TypedKey<int> other(QStringLiteral("other"), 0);
    countedDecodes = 0;
    const auto first = key.readShared();
    EXPECT_EQ(first->value, 1);
    EXPECT_EQ(key.readShared(), first);
    EXPECT_EQ(key.read().value, 1);
    other.write(5);
    EXPECT_EQ(key.readShared(), first);
    EXPECT_EQ(countedDecodes, 1);

    key.write(Counted{2});
    EXPECT_EQ(key.read().value, 2);
    EXPECT_EQ(key.read().value, 2);
    EXPECT_EQ(countedDecodes, 2);

    const auto store = SettingsStore::standard();
    ASSERT_TRUE(store->flush());
    writeFile(store->filePath(), R"({"counted": 3, "other": 5})");
    store->reload();
    EXPECT_EQ(key.read().value, 3);
    EXPECT_EQ(key.read().value, 3);
    EXPECT_EQ(countedDecodes, 3);

    writeFile(store->filePath(), R"({"counted": "three", "other": 5})");
    store->reload();
    EXPECT_EQ(key.read().value, 1);
    EXPECT_EQ(key.read().value, 1);
    EXPECT_EQ(faults(QStringLiteral("counted: unexpected value")), 1u);
    writeFile(store->filePath(), R"({"counted": "three", "other": 6})");
    store->reload();
    EXPECT_EQ(key.read().value, 1);
    EXPECT_EQ(faults(QStringLiteral("counted: unexpected value")), 2u);
    EXPECT_EQ(countedDecodes, 5);

    SettingsStore::setStandard(std::make_shared<SettingsStore>(storePath(QStringLiteral("second"))));
    EXPECT_EQ(key.read().value, 1);
    EXPECT_EQ(key.read().value, 1);
    EXPECT_EQ(countedDecodes, 6);
}

TEST(TypedKey, CodecsKeepTheirStoredForms) {
    bool partial = false;
    EXPECT_EQ(SettingsCodec<Fruit>::encode(Fruit::pear), QJsonValue(QStringLiteral("pear")));
    EXPECT_EQ(allCases<Fruit>(), (std::vector<Fruit>{Fruit::apple, Fruit::pear}));
    for (const char* text : {"Apple", "APPLE", " apple", "apple ", ""})
        EXPECT_EQ(fromRaw<Fruit>(QString::fromUtf8(text)), std::nullopt) << text;
    EXPECT_EQ(fromRaw<Fruit>(QStringLiteral("apple")), Fruit::apple);

    const std::map<QString, Fruit> dictionary{{QStringLiteral("/a b"), Fruit::apple},
                                              {QStringLiteral("k"), Fruit::pear}};
    const QJsonValue storedDictionary = SettingsCodec<std::map<QString, Fruit>>::encode(dictionary);
    EXPECT_EQ(storedDictionary, (QJsonObject{{QStringLiteral("/a b"), QStringLiteral("apple")},
                                             {QStringLiteral("k"), QStringLiteral("pear")}}));
    using FruitDictionaryCodec = SettingsCodec<std::map<QString, Fruit>>;
    EXPECT_EQ(FruitDictionaryCodec::decode(storedDictionary, partial), dictionary);
    EXPECT_FALSE(partial);
    const auto mixed =
        FruitDictionaryCodec::decode(QJsonObject{{QStringLiteral("a"), QStringLiteral("Pear")},
                                                 {QStringLiteral("b"), QStringLiteral("pear")}},
                                     partial);
    EXPECT_EQ(mixed, (std::map<QString, Fruit>{{QStringLiteral("b"), Fruit::pear}}));
    EXPECT_TRUE(partial);

    partial = false;
    EXPECT_EQ(SettingsCodec<int>::decode(2.5, partial), std::nullopt);
    EXPECT_EQ(SettingsCodec<int>::decode(1e12, partial), std::nullopt);
    EXPECT_EQ(SettingsCodec<bool>::decode(1, partial), std::nullopt);
    EXPECT_EQ(SettingsCodec<double>::decode(QStringLiteral("1"), partial), std::nullopt);

    // A URL is the JSON text of a one-element array without its brackets.
    const QUrl url = QUrl::fromLocalFile(QStringLiteral("/home/u/My Startup"));
    const QJsonValue storedUrl = SettingsCodec<QUrl>::encode(url);
    EXPECT_EQ(storedUrl, QJsonValue(QStringLiteral("\"file:///home/u/My%20Startup\"")));
    EXPECT_EQ(SettingsCodec<QUrl>::decode(storedUrl, partial), url);
    EXPECT_EQ(SettingsCodec<QUrl>::decode(QStringLiteral("\"file:\\/\\/\\/tmp\""), partial),
              QUrl(QStringLiteral("file:///tmp")));
    EXPECT_TRUE(SettingsCodec<QUrl>::encode(QUrl()).isUndefined());
    for (const QJsonValue& bad :
         {QJsonValue(QStringLiteral("file:///tmp")), QJsonValue(QStringLiteral("\"a\", \"b\"")),
          QJsonValue(QStringLiteral("42")), QJsonValue(QStringLiteral("\"\"")),
          QJsonValue(QStringLiteral("[\"x\"]")), QJsonValue(QStringLiteral("\"x\"]")), QJsonValue(42)})
        EXPECT_EQ(SettingsCodec<QUrl>::decode(bad, partial), std::nullopt) << bad.toString().toStdString();
    EXPECT_FALSE(partial);

    // A key whose default has no stored form registers nothing; writing such a value removes the key.
    const TypedKey<QUrl> editor(QStringLiteral("editor"), QUrl());
    EXPECT_TRUE(SettingsStore::standard()->value(QStringLiteral("editor")).isUndefined());
    editor.write(url);
    EXPECT_EQ(editor.read(), url);
    editor.write(QUrl());
    EXPECT_TRUE(SettingsStore::standard()->storedValue(QStringLiteral("editor")).isUndefined());
}

// A home on a network share or a FUSE file system, which cannot rename without replacing: the file is still
// replaced whole, and a second store reads what the first wrote.
TEST(SettingsStore, WritesItsFileOnAFileSystemWithoutRenameNoReplace) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString mount = testsupport::testRoot() + QStringLiteral("/mount");
    if (const auto problem =
            testsupport::mountBindfs(testsupport::testRoot() + QStringLiteral("/back"), mount))
        DAWNBOX_REQUIRE(problem);
    const QString path = mount + QStringLiteral("/store/settings.json");
    writeFile(path, R"({"old": 1})");
    {
        SettingsStore store(path);
        store.set(QStringLiteral("new"), QStringLiteral("value"));
        ASSERT_TRUE(store.flush());
    }
    EXPECT_EQ(fileObject(path),
              (QJsonObject{{QStringLiteral("old"), 1}, {QStringLiteral("new"), QStringLiteral("value")}}));
    EXPECT_EQ(QDir(mount + QStringLiteral("/store"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("settings.json")});
    EXPECT_EQ(SettingsStore(path).value(QStringLiteral("new")), QJsonValue(QStringLiteral("value")));
    EXPECT_TRUE(logSink().entries().empty());
}
