/*
 * Checks the typed settings keys against the shared settings store: the defaults on a fresh
 * account, exact raw values of the enumerations, how unparsable stored values are dropped and
 * logged, observers, what reading and writing leave in the store and its file, and how per-item
 * entries move when a path changes. It also covers how the default editor is found from desktop
 * association lists. Keys are reached through the keys namespace and the store through
 * SettingsStore::standard(), so both see the same data. Several tests write the store's standard
 * file directly and then read it back through the keys.
 */
#include "Forgekit/Util/FilePath.h"
#include "Forgekit/Util/SettingsStore.h"
#include "TestSupport.h"
#include "app/engine/Settings.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace dawnbox;
using forgekit::SettingsStore;

namespace {

using testsupport::readFile;
using testsupport::writeFile;

} // namespace

// loadAgent defaults to true while the four flags default to false; the streamed key name points
// at whichever flag fails.
TEST(Settings, FreshAccountReadsTheDefaults) {
    EXPECT_TRUE(keys::loadAgent().read());
    for (const auto* key : {&keys::firstWindowCloseNoticeShown(), &keys::stopAskingOnQuit(),
                            &keys::quitDirectly(), &keys::showWindowAtStartup()})
        EXPECT_FALSE(key->read()) << key->name().toStdString();
    EXPECT_EQ(keys::startupDelay().read(), 0.0);
    EXPECT_EQ(keys::delayBetweenItems().read(), 0.0);
    EXPECT_TRUE(keys::onCleanup().read().empty());
    EXPECT_EQ(keys::labelStyle().read(), LabelStyleSetting::titleOnly);
    // The default folder is Startup under the home directory, given as a local-file URL.
    EXPECT_EQ(keys::dawnboxPath().read(),
              QUrl::fromLocalFile(forgekit::FilePath::home().string() + QStringLiteral("/Startup")));
    EXPECT_TRUE(keys::hideAppOnLaunch().read().empty());
    EXPECT_TRUE(keys::keepAlive().read().empty());
    EXPECT_TRUE(keys::keepAliveMode().read().empty());
    // The default editor depends on the machine's desktop associations, so the test accepts either
    // no URL or a local .desktop file.
    const QUrl editor = keys::editorApp().read();
    EXPECT_TRUE(editor.isEmpty() ||
                (editor.isLocalFile() && editor.path().endsWith(QStringLiteral(".desktop"))));
    // Reading defaults writes nothing.
    EXPECT_FALSE(QFile::exists(SettingsStore::standardFilePath()));
}

// allCases must list each enumeration in declaration order, because the joined raw string checked
// below depends on that order.
TEST(Settings, EnumerationsHaveExactRawValues) {
    EXPECT_EQ(allCases<KeepAliveMode>(),
              (std::vector{KeepAliveMode::onFail, KeepAliveMode::onSuccess, KeepAliveMode::always}));
    EXPECT_EQ(allCases<CleanupBehavior>(),
              (std::vector{CleanupBehavior::quitApps, CleanupBehavior::terminateProcesses,
                           CleanupBehavior::stopShortcuts}));
    EXPECT_EQ(allCases<LabelStyleSetting>(),
              (std::vector{LabelStyleSetting::titleOnly, LabelStyleSetting::titleAndIcon,
                           LabelStyleSetting::iconOnly}));
    QStringList raws;
    for (auto mode : allCases<KeepAliveMode>())
        raws << rawValue(mode);
    for (auto behavior : allCases<CleanupBehavior>())
        raws << rawValue(behavior);
    for (auto style : allCases<LabelStyleSetting>())
        raws << rawValue(style);
    EXPECT_EQ(raws.join(QLatin1Char(',')),
              QStringLiteral("onFail,onSuccess,always,quitApps,terminateProcesses,stopShortcuts,titleOnly,"
                             "titleAndIcon,iconOnly"));

    EXPECT_EQ(fromRaw<KeepAliveMode>(QStringLiteral("onSuccess")), KeepAliveMode::onSuccess);
    EXPECT_EQ(fromRaw<CleanupBehavior>(QStringLiteral("stopShortcuts")), CleanupBehavior::stopShortcuts);
    EXPECT_EQ(fromRaw<LabelStyleSetting>(QStringLiteral("iconOnly")), LabelStyleSetting::iconOnly);
    // Parsing is exact: a change of case, a leading or trailing space, a value from another
    // enumeration or empty text all give nullopt.
    for (const char* text : {"OnFail", "onfail", "ONFAIL", " onFail", "onFail ", "quitApps", ""})
        EXPECT_EQ(fromRaw<KeepAliveMode>(QString::fromLatin1(text)), std::nullopt) << text;
    // An enumeration value hashes like its raw text with the same seed, so always with seed 3
    // hashes like the string "always" with seed 3.
    EXPECT_EQ(qHash(KeepAliveMode::always, 3), qHash(QStringLiteral("always"), 3));
}

// A dictionary read drops only the entry whose value fails to parse; the other entry survives, and
// exactly one fault mentioning keepAliveMode is logged.
TEST(Settings, KeepAliveModeInTheWrongCaseYieldsNoMode) {
    writeFile(SettingsStore::standardFilePath(),
              R"({"keepAliveMode": {"/home/u/Startup/a.sh": "OnSuccess", "org.example.App": "always"}})");
    const auto modes = keys::keepAliveMode().read();
    EXPECT_EQ(modes,
              (std::map<QString, KeepAliveMode>{{QStringLiteral("org.example.App"), KeepAliveMode::always}}));
    const auto entry = modes.find(QStringLiteral("/home/u/Startup/a.sh"));
    // A caller looking up the dropped path finds nothing and falls back to onFail, as this
    // expression does.
    EXPECT_EQ(entry == modes.end() ? KeepAliveMode::onFail : entry->second, KeepAliveMode::onFail);
    EXPECT_EQ(
        testsupport::logSink().matching(QStringLiteral("keepAliveMode"), forgekit::LogLevel::fault).size(),
        1u);
}

// Both observers receive every write in order, 2.5 then 0.5, and the key then reads the last value
// written.
TEST(Settings, WritingDelayBetweenItemsReachesEveryObserver) {
    std::vector<double> first;
    std::vector<double> second;
    auto a = keys::delayBetweenItems().observe([&](const double& value) { first.push_back(value); });
    auto b = keys::delayBetweenItems().observe([&](const double& value) { second.push_back(value); });
    keys::delayBetweenItems().write(2.5);
    keys::delayBetweenItems().write(0.5);
    EXPECT_EQ(first, (std::vector{2.5, 0.5}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(keys::delayBetweenItems().read(), 0.5);
}

// The store's value() reports a key's default only after that key object has been used, while
// storedValue() and the file hold only what was written.
TEST(Settings, DirectReadSeesTheDefaultOnceTheKeyWasUsed) {
    auto store = SettingsStore::standard();
    EXPECT_TRUE(store->value(QStringLiteral("loadAgent")).isUndefined());
    EXPECT_TRUE(store->value(QStringLiteral("onCleanup")).isUndefined());

    keys::loadAgent().read();
    keys::onCleanup().read();
    EXPECT_EQ(store->value(QStringLiteral("loadAgent")), QJsonValue(true));
    EXPECT_EQ(store->value(QStringLiteral("onCleanup")), QJsonValue(QJsonArray()));
    // Reading a default never stores it, so loadAgent stays absent from storedValue() and from the
    // flushed file checked at the end.
    EXPECT_TRUE(store->storedValue(QStringLiteral("loadAgent")).isUndefined());

    // Arrays of enumerations are stored as arrays of raw texts in the order given; they are not
    // sorted.
    keys::onCleanup().write({CleanupBehavior::stopShortcuts, CleanupBehavior::quitApps});
    EXPECT_EQ(store->storedValue(QStringLiteral("onCleanup")),
              (QJsonArray{QStringLiteral("stopShortcuts"), QStringLiteral("quitApps")}));
    EXPECT_FALSE(
        QJsonDocument::fromJson(readFile(store->filePath())).object().contains(QStringLiteral("loadAgent")));
}

TEST(Settings, PathKeyedDictionarySurvivesARoundTrip) {
    const std::map<QString, bool> keepAlive{{QStringLiteral("/home/u/Startup/a b.sh"), true},
                                            {QStringLiteral("org.example.App"), false}};
    keys::keepAlive().write(keepAlive);
    // flush writes the file, so the check below sees the path as a JSON key with its space intact.
    ASSERT_TRUE(SettingsStore::standard()->flush());
    EXPECT_TRUE(readFile(SettingsStore::standardFilePath()).contains("\"/home/u/Startup/a b.sh\": true"));

    SettingsStore::setStandard(nullptr); // read back from the file by a new store
    // The equality covers both the key with a space and the false value.
    EXPECT_EQ(keys::keepAlive().read(), keepAlive);
}

TEST(Settings, ItemSettingsMoveWithTheirFileOrFolderAsStored) {
    // A mode in the wrong case cannot be read, but it is the user's and moves as it is.
    writeFile(
        SettingsStore::standardFilePath(),
        R"({"keepAlive": {"/s/a.sh": true, "/s/Work/b.sh": false, "/s/Work2/c.sh": true, "Work": true},)"
        R"( "keepAliveMode": {"/s/Work/b.sh": "OnSuccess", "/t/Work/b.sh": "always"}})");
    // Moving a folder rewrites keys equal to it or lying beneath it: /s/Work/b.sh becomes
    // /t/Work/b.sh, while /s/Work2/c.sh and the bare key Work keep their keys because they are not
    // inside /s/Work.
    moveItemSettings(forgekit::FilePath("/s/Work"), forgekit::FilePath("/t/Work"));
    // A file rename moves only its own entry, from /s/a.sh to /s/renamed.sh.
    moveItemSettings(forgekit::FilePath("/s/a.sh"), forgekit::FilePath("/s/renamed.sh"));
    const auto store = SettingsStore::standard();
    EXPECT_EQ(store->storedValue(QStringLiteral("keepAlive")),
              (QJsonObject{{QStringLiteral("/s/renamed.sh"), true},
                           {QStringLiteral("/t/Work/b.sh"), false},
                           {QStringLiteral("/s/Work2/c.sh"), true},
                           {QStringLiteral("Work"), true}}));
    EXPECT_EQ(store->storedValue(QStringLiteral("keepAliveMode")),
              (QJsonObject{{QStringLiteral("/t/Work/b.sh"), QStringLiteral("OnSuccess")}}))
        << "what was stored for the new path gives way to the item that is there now";
    EXPECT_TRUE(store->storedValue(QStringLiteral("hideAppOnLaunch")).isUndefined())
        << "nothing to move, nothing written";
}

TEST(Settings, UrlsAreStoredAsJsonTextWithoutBrackets) {
    const QUrl folder = QUrl::fromLocalFile(QStringLiteral("/home/u/My Startup"));
    keys::dawnboxPath().write(folder);
    EXPECT_EQ(SettingsStore::standard()->storedValue(QStringLiteral("dawnboxPath")),
              QJsonValue(QStringLiteral("\"file:///home/u/My%20Startup\"")));
    EXPECT_EQ(keys::dawnboxPath().read(), folder);

    const QUrl defaultFolder = keys::dawnboxPath().defaultValue();
    // Stored text that is not exactly one JSON string, such as a bare URL, an unterminated quote
    // or two strings, reads as the default folder instead of failing.
    for (const char* stored : {"file:///home/u/Elsewhere", "\"unterminated", "\"a\", \"b\""}) {
        SettingsStore::standard()->set(QStringLiteral("dawnboxPath"), QString::fromUtf8(stored));
        EXPECT_EQ(keys::dawnboxPath().read(), defaultFolder) << stored;
    }
}

// Each later step writes a file that changes which desktop entry wins for text/plain, so the order
// of the writes matters.
TEST(Settings, DefaultEditorIsTheDesktopEntryForPlainText) {
    const QString root = testsupport::testRoot();
    testsupport::EnvironmentOverride environment;
    environment.set("XDG_CONFIG_DIRS", (root + QStringLiteral("/etc-xdg")).toUtf8());
    environment.set("XDG_DATA_DIRS", (root + QStringLiteral("/usr-share")).toUtf8());
    environment.set("XDG_CURRENT_DESKTOP", "Test:Other");
    // With the config and data folders pointed at empty test folders there is no association yet,
    // so the result is an empty URL.
    EXPECT_EQ(defaultEditorAppUrl(), QUrl());

    const QString userApps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    writeFile(userApps + QStringLiteral("/editor.desktop"),
              "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor %f\n");
    writeFile(root + QStringLiteral("/usr-share/applications/system-editor.desktop"),
              "[Desktop Entry]\nType=Application\n");
    writeFile(root + QStringLiteral("/usr-share/applications/mimeapps.list"),
              "[Default Applications]\ntext/plain=system-editor.desktop\n");
    // The system list under XDG_DATA_DIRS names system-editor.desktop, which is found in the
    // applications folder beside that list.
    EXPECT_EQ(defaultEditorAppUrl(),
              QUrl::fromLocalFile(root + QStringLiteral("/usr-share/applications/system-editor.desktop")));

    // The user's list wins; entries that are not installed, or leave the applications folder, are passed
    // over.
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/mimeapps.list"),
              "[Added Associations]\ntext/plain=other.desktop\n\n[Default Applications]\n"
              "text/html=other.desktop\ntext/plain=missing.desktop;../applications/"
              "editor.desktop;editor.desktop;\n");
    // In the user's list, only the Default Applications text/plain line counts: missing.desktop
    // and ../applications/editor.desktop are passed over, so the third entry, editor.desktop,
    // wins, and neither Added Associations nor the text/html line is used.
    EXPECT_EQ(defaultEditorAppUrl(), QUrl::fromLocalFile(userApps + QStringLiteral("/editor.desktop")));

    // A desktop-specific list comes before the general one.
    writeFile(qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/test-mimeapps.list"),
              "[Default Applications]\ntext/plain=system-editor.desktop\n");
    // XDG_CURRENT_DESKTOP is Test:Other, so the first desktop name, lowercased, selects
    // test-mimeapps.list, which brings back system-editor.desktop.
    EXPECT_EQ(defaultEditorAppUrl(),
              QUrl::fromLocalFile(root + QStringLiteral("/usr-share/applications/system-editor.desktop")));
}
