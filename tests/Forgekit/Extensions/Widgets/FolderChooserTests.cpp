/*
 * Tests choosing folders and files through an open panel and keeping each choice as a bookmark in
 * the settings store. A fake panel stands in for the user in most tests, recording every request
 * and giving a fixed answer, while the last test drives the real file dialog from a queued timer.
 * Bookmarks are found by listing settings keys that end in "-BookmarkData", keys named by a path
 * digest unless the caller supplies its own key. Folders are made under the test root, so each
 * test works on real directories.
 */
#include "Forgekit/Extensions/Widgets/FolderChooser.h"

#include "Forgekit/Extensions/Sha1.h"
#include "Forgekit/Util/SettingsStore.h"
#include "TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTimer>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

/// Answers the open panel as a user would and records what it was asked.
class FakePanel {
public:
    // Installing the runner replaces the real panel for chooser calls while this object lives; the
    // lambda captures this, so the object must stay in place and outlive those calls.
    explicit FakePanel(OpenPanelAnswer answer)
        : m_answer(std::move(answer)) {
        setOpenPanelRunner([this](const OpenPanelRequest& request) {
            m_requests.push_back(request);
            return m_answer;
        });
    }
    // Clearing the runner on destruction puts the real panel back for later tests.
    ~FakePanel() { setOpenPanelRunner(nullptr); }
    const std::vector<OpenPanelRequest>& requests() const { return m_requests; }
    // Changes the answer for later calls without installing the runner again.
    void answer(OpenPanelAnswer answer) { m_answer = std::move(answer); }

private:
    OpenPanelAnswer m_answer;
    std::vector<OpenPanelRequest> m_requests;
};

// mkpath also creates missing parents and succeeds if the folder already exists, so a test can
// call this again to bring a removed folder back.
FilePath makeFolder(const QString& name) {
    const QString path = testsupport::testRoot() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return FilePath(path);
}

// Reads the whole store and keeps only digest-style bookmark keys; a caller's key without that
// suffix is not listed.
QStringList bookmarkKeys() {
    QStringList keys;
    const QJsonObject stored = SettingsStore::standard()->dictionaryRepresentation();
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        if (it.key().endsWith(QStringLiteral("-BookmarkData")))
            keys.append(it.key());
    }
    return keys;
}

} // namespace

TEST(FolderChooser, ChoosingBookmarksUnderTheLocationsDigest) {
    const FilePath folder = makeFolder(QStringLiteral("Projects"));
    FakePanel panel({true, {folder}});
    EXPECT_EQ(chooseFolder(QStringLiteral("Pick a folder"), QStringLiteral("Use"), FilePath::home()), folder);
    ASSERT_EQ(panel.requests().size(), 1u);
    EXPECT_EQ(panel.requests()[0].message, QStringLiteral("Pick a folder"));
    EXPECT_EQ(panel.requests()[0].prompt, QStringLiteral("Use"));
    EXPECT_EQ(panel.requests()[0].startingFolder, FilePath::home());
    // chooseFolder asks for folders only.
    EXPECT_FALSE(panel.requests()[0].canChooseFiles);

    const QStringList keys = bookmarkKeys();
    ASSERT_EQ(keys.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]{40}-BookmarkData$")).match(keys[0]).hasMatch());
    // The key is the SHA-1 hex digest of the chosen path string, so one folder always maps to one
    // key.
    EXPECT_EQ(keys[0], sha1(folder.string()) + QStringLiteral("-BookmarkData"));

    // Found again without a panel, also by a store that reads the file anew (a later run).
    EXPECT_EQ(loadBookmark(folder), folder);
    SettingsStore::setStandard(nullptr);
    EXPECT_EQ(loadBookmark(folder), folder);
    // Neither load opened the panel; the only request is still the one from choosing.
    EXPECT_EQ(panel.requests().size(), 1u);
}

TEST(FolderChooser, CancellingStoresNothing) {
    const FilePath folder = makeFolder(QStringLiteral("Selected"));
    FakePanel panel({false, {folder}});
    // A cancelled answer gives no path even though it carries a folder.
    EXPECT_EQ(chooseFolder(QStringLiteral("m"), QStringLiteral("p"), folder), std::nullopt);
    EXPECT_EQ(chooseFileOrFolder(QStringLiteral("m"), QStringLiteral("p"), folder), std::nullopt);
    panel.answer({true, {}});
    // A confirmed answer with no selection also gives no path.
    EXPECT_EQ(chooseFolder(QStringLiteral("m"), QStringLiteral("p"), folder), std::nullopt);
    EXPECT_TRUE(bookmarkKeys().isEmpty());
}

TEST(FolderChooser, KeysGivenByTheCaller) {
    const FilePath file(testsupport::testRoot() + QStringLiteral("/notes.txt"));
    // Opening for writing creates an empty file; the temporary closes it at the end of the
    // statement.
    QFile(file.string()).open(QIODevice::WriteOnly);
    const BookmarkKey key(QStringLiteral("notesFile"), std::nullopt);
    FakePanel panel({true, {file}});
    EXPECT_EQ(chooseFileOrFolder(QStringLiteral("m"), QStringLiteral("p"), FilePath::home(), &key), file);
    EXPECT_TRUE(panel.requests().back().canChooseFiles);
    // A caller's key is stored under its own name, so no digest key appears.
    EXPECT_TRUE(bookmarkKeys().isEmpty());
    EXPECT_EQ(loadBookmark(std::nullopt, &key), file);

    // Without location and key, the bare name.
    EXPECT_EQ(loadBookmark(), std::nullopt);
    const FilePath shared = makeFolder(QStringLiteral("Shared"));
    // A key named exactly "-BookmarkData" is the one loadBookmark reads when given neither
    // location nor key.
    const BookmarkKey bare(QStringLiteral("-BookmarkData"), std::nullopt);
    saveBookmark(shared, &bare);
    EXPECT_EQ(loadBookmark(), shared);
}

TEST(FolderChooser, BookmarksThatNoLongerResolve) {
    const FilePath folder = makeFolder(QStringLiteral("Temporary"));
    saveBookmark(folder);
    ASSERT_EQ(loadBookmark(folder), folder);
    QDir(folder.string()).removeRecursively();
    // With the folder gone, the bookmark does not resolve.
    EXPECT_EQ(loadBookmark(folder), std::nullopt);
    // The stored data stays; the folder coming back makes it resolve again.
    EXPECT_EQ(bookmarkKeys().size(), 1);
    makeFolder(QStringLiteral("Temporary"));
    EXPECT_EQ(loadBookmark(folder), folder);

    // Nothing to point at: no bookmark. Data that is no path: none.
    saveBookmark(FilePath(testsupport::testRoot() + QStringLiteral("/missing")));
    saveBookmark(FilePath("relative/path"));
    // Neither a missing path nor a relative one is stored, so only the Temporary bookmark remains.
    EXPECT_EQ(bookmarkKeys().size(), 1);
    const BookmarkKey hostile(QStringLiteral("hostile"), std::nullopt);
    // Raw data that is relative, holds an embedded zero byte (the length 7 keeps it in the array)
    // or is empty resolves to nothing.
    for (const QByteArray& data : {QByteArray("relative"), QByteArray("/tmp\0/x", 7), QByteArray()}) {
        hostile.write(data);
        EXPECT_EQ(loadBookmark(std::nullopt, &hostile), std::nullopt);
    }
    // A string value where bookmark bytes are expected is also rejected.
    SettingsStore::standard()->set(QStringLiteral("hostile"), QStringLiteral("not data"));
    EXPECT_EQ(loadBookmark(std::nullopt, &hostile), std::nullopt);
}

TEST(FolderChooser, BookmarkedAccessAsksOnlyWithoutABookmark) {
    const FilePath folder = makeFolder(QStringLiteral("Music"));
    FakePanel panel({true, {folder}});
    int runs = 0;
    // work counts its runs and returns the granted path's length, so the result can be compared.
    const auto work = [&](const FilePath& granted) {
        ++runs;
        return granted.string().size();
    };
    EXPECT_EQ(withBookmarkedAccess(folder, QStringLiteral("Allow access to Music"), work),
              folder.string().size());
    ASSERT_EQ(panel.requests().size(), 1u);
    // Without a bookmark the panel opens at the folder itself, with the fixed prompt "Choose" and
    // the caller's message.
    EXPECT_EQ(panel.requests()[0].prompt, QStringLiteral("Choose"));
    EXPECT_EQ(panel.requests()[0].message, QStringLiteral("Allow access to Music"));
    EXPECT_EQ(panel.requests()[0].startingFolder, folder);

    EXPECT_TRUE(withBookmarkedAccess(folder, QStringLiteral("again"), work).has_value());
    // The second call finds the bookmark the first one saved and runs work without asking.
    EXPECT_EQ(panel.requests().size(), 1u);
    EXPECT_EQ(runs, 2);

    panel.answer({false, {}});
    const FilePath other = makeFolder(QStringLiteral("Other"));
    // Cancelling for a folder that has no bookmark gives nothing and never runs work.
    EXPECT_EQ(withBookmarkedAccess(other, QStringLiteral("m"), work), std::nullopt);
    EXPECT_EQ(runs, 2);
}

// No fake panel is alive here, so the chooser opens the real QFileDialog modally.
TEST(FolderChooser, TheRealPanelChoosesFoldersAndFiles) {
    const FilePath start = makeFolder(QStringLiteral("Start"));
    const FilePath inner = makeFolder(QStringLiteral("Start/Inner"));
    const FilePath file(start.string() + QStringLiteral("/file.txt"));
    QFile(file.string()).open(QIODevice::WriteOnly);

    // Answers the next modal panel: checks what it shows, selects `name` (or nothing) and confirms.
    QString shownTitle;
    QString shownPrompt;
    QString shownFolder;
    const auto answerPanel = [&](const QString& name, bool confirm) {
        // A zero-delay timer fires once the dialog's modal loop is running; name and confirm are
        // copied because answerPanel returns long before then.
        QTimer::singleShot(0, [&, name, confirm] {
            // activeModalWidget is the dialog the chooser has just opened.
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            shownTitle = dialog->windowTitle();
            shownPrompt = dialog->labelText(QFileDialog::Accept);
            shownFolder = dialog->directory().absolutePath();
            if (!name.isEmpty())
                dialog->selectFile(name);
            if (confirm)
                static_cast<QDialog*>(dialog)->accept();
            else
                static_cast<QDialog*>(dialog)->reject();
        });
    };

    answerPanel(QStringLiteral("Inner"), true);
    EXPECT_EQ(chooseFolder(QStringLiteral("Pick"), QStringLiteral("Use"), start), inner);
    EXPECT_EQ(shownTitle, QStringLiteral("Pick"));
    EXPECT_EQ(shownPrompt, QStringLiteral("Use"));
    EXPECT_EQ(shownFolder, start.string());

    answerPanel(QStringLiteral("file.txt"), true);
    EXPECT_EQ(chooseFileOrFolder(QStringLiteral("Pick"), QStringLiteral("Open"), start), file);
    answerPanel(QStringLiteral("Inner"), true);
    EXPECT_EQ(chooseFileOrFolder(QStringLiteral("Pick"), QStringLiteral("Open"), start), inner);
    answerPanel(QString(), true);
    // Confirming with nothing selected gives the folder the panel was showing, here the start.
    EXPECT_EQ(chooseFileOrFolder(QStringLiteral("Pick"), QStringLiteral("Open"), start), start);

    answerPanel(QStringLiteral("Inner"), false);
    EXPECT_EQ(chooseFolder(QStringLiteral("Pick"), QStringLiteral("Use"), start), std::nullopt);
    // Three bookmarks remain, for Inner, file.txt and Start: choosing Inner twice reuses its key
    // and the cancelled choice adds none.
    EXPECT_EQ(bookmarkKeys().size(), 3);
}
