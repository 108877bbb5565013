/*
 * Drives the shortcuts catalogue against a fake command-line tool. The tool path is redirected to
 * a script that answers from files in the tool folder named after the request (folders, all,
 * folder-<name>) and logs each argument list to a calls file. The tests check how listing lines
 * are parsed, grouping by folder, the timed cache and its invalidation, debouncing of folder
 * events, the folder watcher and its logging, and the Shortcut value type's URL and JSON forms.
 * The fixture waits for the shared manager's first publish before each test, then empties the
 * caches, the call log and the log sink, so counts of calls and log entries start at zero.
 */
#include "EngineTestSupport.h"
#include "FakeShortcutsTool.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "TestSupport.h"
#include "app/engine/Shortcut.h"
#include "app/engine/ShortcutsManager.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <gtest/gtest.h>

using namespace dawnbox;
using forgekit::FilePath;
using forgekit::LogLevel;

namespace {

class ShortcutsManagerTests : public ::testing::Test {
protected:
    void SetUp() override {
        m_toolDir = testsupport::testRoot() + QStringLiteral("/tool");
        ASSERT_TRUE(QDir().mkpath(m_toolDir));
        enginetests::writeFileAt(m_toolDir + QStringLiteral("/shortcuts"), testsupport::fakeShortcutsTool,
                                 true);
        ShortcutsManager::setToolPathForTesting(FilePath(m_toolDir + QStringLiteral("/shortcuts")));

        // Start from a settled catalogue: its creation fetch published and the caches emptied.
        auto& manager = ShortcutsManager::shared();
        // The shared manager fetches when it is created, and waiting here keeps that first fetch
        // out of a test's call counts and publishes.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return manager.shortcutsMap().has_value(); }));
        // Marking the cache invalid after that publish makes the first refetch in a test run the
        // tool again instead of answering from cache.
        invalidateShortcutsCache();
        QFile::remove(m_toolDir + QStringLiteral("/calls"));
        // Debug entries too, so that "quiet" means quiet at every level.
        QLoggingCategory::setFilterRules(QStringLiteral("com.quietforge.Dawnbox.*.debug=true"));
        testsupport::logSink().clear();
    }

    // Restores the normal tool path and log filters so the shared manager no longer points at this
    // test's folder.
    void TearDown() override {
        QLoggingCategory::setFilterRules(QString());
        ShortcutsManager::setToolPathForTesting(FilePath("/usr/bin/shortcuts"));
    }

    // Files written here are what the fake tool answers with, named after the request.
    void write(const QString& name, const QByteArray& content) const {
        testsupport::writeFile(m_toolDir + QLatin1Char('/') + name, content);
    }

    // Each tool run adds one line of arguments; with no calls file there were no runs, and the
    // result is an empty list.
    QStringList calls() const {
        QFile file(m_toolDir + QStringLiteral("/calls"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    // Refetches and waits until the result is published and the cache is marked valid again.
    ShortcutsMap refetchAndWait() {
        auto& manager = ShortcutsManager::shared();
        // Counts only publishes caused by this refetch; the guard is the connection's context, so
        // the connection ends with this method and later publishes never touch the local counter.
        int published = 0;
        QObject guard;
        QObject::connect(&manager, &ShortcutsManager::shortcutsMapChanged, &guard, [&] { ++published; });
        manager.refetch();
        // Requiring one publish as well as a valid cache means a refetch answered from cache must
        // still publish.
        EXPECT_TRUE(testsupport::pumpUntil([&] { return published == 1 && manager.cacheIsValid(); }));
        // If the wait timed out the map may be absent, and an empty map is returned so the failed
        // expectation above is the one reported.
        return manager.shortcutsMap().value_or(ShortcutsMap{});
    }

    QString m_toolDir;
};

TEST_F(ShortcutsManagerTests, ParsesListingLines) {
    write(QStringLiteral("folder-Parse"), "\n\n"
                                          "Morning  Routine   (ID-1)\n"
                                          "\n"
                                          "(ID-2)\n"
                                          "    \n"
                                          "Evening ((ID-3))\n"
                                          "Nested (a(b)c)\n"
                                          "Bare ID-5\n\n");
    const QList<Shortcut> expected{
        {QStringLiteral("Morning Routine"), QStringLiteral("ID-1")},
        {QString(), QStringLiteral("ID-2")},
        {QStringLiteral("Evening"), QStringLiteral("ID-3")},
        {QStringLiteral("Nested"), QStringLiteral("a(b)c")},
        {QStringLiteral("Bare"), QStringLiteral("ID-5")},
    };
    // Runs of spaces in a name collapse to one and blank lines are skipped; the examples show that
    // ((ID-3)) gives ID-3, (a(b)c) keeps its inner parentheses, a line with only (ID-2) gives an
    // empty name, and a line without parentheses gives the name Bare and the identifier ID-5.
    EXPECT_EQ(listShortcuts(QStringLiteral("Parse")), expected);
    // A folder reaches the tool as two arguments after list --show-identifiers.
    EXPECT_EQ(calls(), QStringList{QStringLiteral("list --show-identifiers --folder-name Parse")});
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("Getting shortcuts for folder Parse"), LogLevel::debug)
                  .size(),
              1u);

    // Without a folder the tool gets no folder arguments.
    write(QStringLiteral("all"), "Solo (S1)\n");
    EXPECT_EQ(listShortcuts(std::nullopt),
              QList<Shortcut>{Shortcut({QStringLiteral("Solo"), QStringLiteral("S1")})});
    // value(1) is the second run, since the call log is not cleared between these listings.
    EXPECT_EQ(calls().value(1), QStringLiteral("list --show-identifiers"));
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("Getting shortcuts for folder nil")).size(), 1u);

    // Nothing usable: no shortcut at all, or output that is not UTF-8.
    write(QStringLiteral("folder-Blank"), " \n\n  \n");
    write(QStringLiteral("folder-Binary"), "Name (\xff\xfe)\n");
    // Blank output, a folder with no listing file and output that is not UTF-8 all give nullopt
    // rather than an empty list.
    EXPECT_EQ(listShortcuts(QStringLiteral("Blank")), std::nullopt);
    EXPECT_EQ(listShortcuts(QStringLiteral("Missing")), std::nullopt);
    EXPECT_EQ(listShortcuts(QStringLiteral("Binary")), std::nullopt);
}

TEST_F(ShortcutsManagerTests, GroupsByFolderWithOtherForLooseShortcuts) {
    // The folder listing gives one name per line; Empty has no listing file of its own.
    write(QStringLiteral("folders"), "Work\nnone\nOther\nEmpty\n");
    write(QStringLiteral("folder-Work"), "Deploy (W1)\nBackup (W2)\n");
    write(QStringLiteral("folder-none"), "Loose (N1)\n");
    write(QStringLiteral("folder-Other"), "Real Other (O1)\n");

    const ShortcutsMap expected{
        {QStringLiteral("Work"),
         {{QStringLiteral("Deploy"), QStringLiteral("W1")},
          {QStringLiteral("Backup"), QStringLiteral("W2")}}},
        // A folder named "none" is shown as "Other", and the loose shortcuts, asked last, replace a real
        // folder named "Other". The empty folder is left out.
        {QStringLiteral("Other"), {{QStringLiteral("Loose"), QStringLiteral("N1")}}},
    };
    EXPECT_EQ(refetchAndWait(), expected);
    // Here the folder listing is the first tool run of the refetch.
    EXPECT_EQ(calls().value(0), QStringLiteral("list --folders"));
    // The real Other folder is still asked for, even though its result is then replaced.
    EXPECT_TRUE(calls().contains(QStringLiteral("list --show-identifiers --folder-name Other")));
}

TEST_F(ShortcutsManagerTests, EmptyFolderIsAskedAgainWhileOthersComeFromCache) {
    write(QStringLiteral("folders"), "Work\nEmpty\n");
    write(QStringLiteral("folder-Work"), "Deploy (W1)\n");

    const ShortcutsMap expected{{QStringLiteral("Work"), {{QStringLiteral("Deploy"), QStringLiteral("W1")}}}};
    // listAllShortcuts keeps per-folder results: the second call runs the folder listing again and
    // asks again for the folders that gave nothing, Empty and none, but takes Work from cache,
    // giving counts of 1 for Work and 2 for the others.
    EXPECT_EQ(listAllShortcuts(), expected);
    EXPECT_EQ(listAllShortcuts(), expected);
    EXPECT_EQ(calls().count(QStringLiteral("list --show-identifiers --folder-name Work")), 1);
    EXPECT_EQ(calls().count(QStringLiteral("list --show-identifiers --folder-name Empty")), 2);
    EXPECT_EQ(calls().count(QStringLiteral("list --show-identifiers --folder-name none")), 2);
    EXPECT_EQ(calls().count(QStringLiteral("list --folders")), 2);
}

TEST_F(ShortcutsManagerTests, CachesForSixtySecondsUntilInvalidated) {
    testsupport::FakeTime time;
    auto& manager = ShortcutsManager::shared();
    write(QStringLiteral("folders"), "Work\n");
    write(QStringLiteral("folder-Work"), "Deploy (W1)\n");

    const ShortcutsMap first = refetchAndWait();
    const qsizetype toolRuns = calls().size();
    // The catalogue is fetched as three runs here; each later multiple of toolRuns means one more
    // complete fetch.
    EXPECT_EQ(toolRuns, 3); // the folders, "Work" and "none"

    // The map cache answers within 60 seconds, also after the listing changed.
    write(QStringLiteral("folder-Work"), "Changed (W9)\n");
    // At 59 999 ms the cache still answers, so the changed listing is not seen and the tool does
    // not run.
    time.advanceMs(59'999);
    EXPECT_EQ(refetchAndWait(), first);
    EXPECT_EQ(calls().size(), toolRuns);

    // An invalidation marks the cache invalid but keeps the published map until the next refetch.
    invalidateShortcutsCache();
    EXPECT_FALSE(manager.cacheIsValid());
    // Only the validity flag changes; the old map stays readable.
    EXPECT_EQ(manager.shortcutsMap(), first);
    const ShortcutsMap changed{{QStringLiteral("Work"), {{QStringLiteral("Changed"), QStringLiteral("W9")}}}};
    EXPECT_EQ(refetchAndWait(), changed);
    EXPECT_TRUE(manager.cacheIsValid());
    // After the invalidation a complete fetch of three runs happens again, doubling the count.
    EXPECT_EQ(calls().size(), 2 * toolRuns);

    // A listing exactly 60 seconds old is stale.
    time.advanceMs(60'000);
    refetchAndWait();
    // Exactly 60 000 ms after the last fetch counts as expired, so a third complete fetch happens
    // without any invalidation.
    EXPECT_EQ(calls().size(), 3 * toolRuns);
}

TEST_F(ShortcutsManagerTests, MissingToolGivesEmptyCatalogueQuietly) {
    ShortcutsManager::setToolPathForTesting(FilePath(m_toolDir + QStringLiteral("/absent/shortcuts")));
    const auto published = refetchAndWait();
    // A tool path that does not exist publishes an empty map rather than leaving the map absent,
    // and with debug logging enabled it still logs nothing at all.
    EXPECT_TRUE(published.isEmpty());
    EXPECT_TRUE(ShortcutsManager::shared().shortcutsMap().has_value());
    EXPECT_TRUE(testsupport::logSink().entries().empty());
}

TEST_F(ShortcutsManagerTests, BurstOfFolderEventsInvalidatesOnce) {
    testsupport::FakeTime time;
    auto& manager = ShortcutsManager::shared();
    int invalidations = 0;
    QObject guard;
    QObject::connect(&manager, &ShortcutsManager::cacheIsValidChanged, &guard, [&] { ++invalidations; });
    refetchAndWait();
    invalidations = 0;

    // Ten events 5 ms apart each restart the delay, so the invalidation waits for 100 ms after the
    // last event rather than after the first.
    for (int i = 0; i < 10; ++i) {
        handleShortcutsFolderEvent(forgekit::FolderEvent{});
        time.advanceMs(5);
    }
    time.advanceMs(94); // 99 ms after the last event
    EXPECT_EQ(invalidations, 0);
    EXPECT_TRUE(manager.cacheIsValid());
    // At 100 ms the single pending invalidation runs and emits one change.
    time.advanceMs(1);
    EXPECT_EQ(invalidations, 1);
    EXPECT_FALSE(manager.cacheIsValid());
    // A further second brings no more changes, so the whole burst left only one pending
    // invalidation.
    time.advanceMs(1000);
    EXPECT_EQ(invalidations, 1);
}

TEST_F(ShortcutsManagerTests, FolderWatchInvalidatesOnChange) {
    const QString folder = FilePath::home().string() + QStringLiteral("/Library/Shortcuts");
    ASSERT_TRUE(QDir().mkpath(folder));
    refetchAndWait();
    const int owner = 0;
    // The owner's address identifies the watch, and stop with the same address ends it before the
    // local goes out of scope.
    watchShortcutsFolder(&owner);
    testsupport::writeFile(folder + QStringLiteral("/new.shortcut"));
    // The invalidation arrives after the debounce, so the test pumps the event loop instead of
    // checking at once.
    EXPECT_TRUE(testsupport::pumpUntil([] { return !ShortcutsManager::shared().cacheIsValid(); }));
    forgekit::FolderWatcher::stop(&owner);
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
}

TEST_F(ShortcutsManagerTests, FolderWatchWithoutFolderIsSilentAndRefusalIsLogged) {
    const int owner = 0;
    watchShortcutsFolder(&owner);
    // With no Shortcuts folder, watching starts nothing and logs nothing, not even at debug level.
    EXPECT_TRUE(testsupport::logSink().entries().empty());

    // A file where the folder belongs cannot be watched.
    testsupport::writeFile(FilePath::home().string() + QStringLiteral("/Library/Shortcuts"));
    watchShortcutsFolder(&owner);
    forgekit::FolderWatcher::stop(&owner);
    const auto faults = testsupport::logSink().matching(QString(), LogLevel::fault);
    ASSERT_EQ(faults.size(), 1u);
    // Exactly one fault is logged, and its text starts with this prefix followed by the watcher's
    // reason.
    EXPECT_TRUE(faults.front().text().startsWith(QStringLiteral("Failed to start Shortcut watcher: ")));
}

TEST(Shortcut, OpenURL) {
    struct Case {
        QString identifier;
        const char* expected;
    };
    const Case cases[] = {
        {QStringLiteral("https://example.com/run?x=1"), "https://example.com/run?x=1"},
        {QStringLiteral("ID-123_abc.~"), "shortcuts://open-shortcut?id=ID-123_abc.~"},
        {QStringLiteral("a b&c=d/e?f#g%h"), "shortcuts://open-shortcut?id=a%20b&c=d/e?f%23g%25h"},
        {QStringLiteral("caf\u00e9"), "shortcuts://open-shortcut?id=caf%C3%A9"},
        {QString(QChar(0xD800)), "shortcuts://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier.toStdString());
        const Shortcut shortcut{QStringLiteral("Name"), c.identifier};
        EXPECT_EQ(shortcut.openURL().toString(QUrl::FullyEncoded), QString::fromUtf8(c.expected));
    }
}

TEST(Shortcut, JsonNeedsBothTexts) {
    const Shortcut shortcut{QStringLiteral("Deploy"), QStringLiteral("W1")};
    // toJson writes exactly two members, and fromJson ignores extra members but gives nullopt when
    // identifier is missing or is not a string.
    QJsonObject object = shortcut.toJson();
    EXPECT_EQ(object.size(), 2);
    object.insert(QStringLiteral("extra"), 1);
    EXPECT_EQ(Shortcut::fromJson(object), shortcut);

    object.insert(QStringLiteral("identifier"), 7);
    EXPECT_EQ(Shortcut::fromJson(object), std::nullopt);
    object.remove(QStringLiteral("identifier"));
    EXPECT_EQ(Shortcut::fromJson(object), std::nullopt);
}

} // namespace
