// The footer's add flows end to end: the button, the sheet, the bytes written into the item folder, the
// rescan, and the new item in the manager's list of its type.

#include "CannedHttpServer.h"
#include "FakeDialogs.h"
#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/ui/Theme.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "app/engine/Favicons.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "app/ui/AddScriptView.h"
#include "app/ui/AddShortcutView.h"
#include "app/ui/AddURLView.h"
#include "app/ui/FooterView.h"
#include "app/ui/ShortcutChoiceMenu.h"
#include "app/ui/ShortcutsPicker.h"
#include "platform/fake/FakeServices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

using namespace dawnbox;

namespace {

// Reads the entry's mode with lstat, so a symlink's own mode is read rather than its target's. The
// mask keeps the permission bits together with the setuid, setgid and sticky bits: a file made
// with 0755 yields 0755. If lstat fails, `info` stays zero-initialised and the result is 0.
int fileModeOf(const QString& path) {
    struct stat info {};
    ::lstat(QFile::encodeName(path).constData(), &info);
    return static_cast<int>(info.st_mode & 07777);
}

// Lists hidden and system entries too, leaving out "." and "..", sorted by name. Callers that
// compare against an expected list sort that list first.
QStringList listing(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

// Each test gets a fresh item folder, a manager, and a footer inside a shown window, plus fake
// services and dialogs installed for the test's lifetime. `rescans` counts the manager's change
// signals, and tests compare it against a count taken before each action.
class FooterFlow : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder must exist first, because canonicalFilePath returns an empty string for a
        // path that does not exist.
        QDir().mkpath(testsupport::testRoot() + QStringLiteral("/Startup"));
        // The canonical form resolves symlinks and "..". Every expected path built from `m_folder`
        // is therefore in that resolved form.
        m_folder = QFileInfo(testsupport::testRoot() + QStringLiteral("/Startup")).canonicalFilePath();
        // The footer and the manager find the item folder through this setting, stored as a file
        // URL.
        keys::dawnboxPath().write(QUrl::fromLocalFile(m_folder));
        // The scripts test later expects the editor to be opened with exactly this application
        // URL.
        keys::editorApp().write(
            QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/editor.desktop")));
        // The URL sheet takes a URL from the clipboard when it opens, so anything left there by an
        // earlier test would change what a sheet shows.
        QGuiApplication::clipboard()->clear();

        // The layout is created with the window as its parent, so the window owns it. makeFooter
        // adds each footer into it.
        window = std::make_unique<QWidget>();
        new QVBoxLayout(window.get());
        makeFooter();
        window->show();
        // Connected after the first footer is made. Every startupItemsChanged counts as one
        // rescan, whichever footer or watch caused it.
        QObject::connect(&manager, &StartupManager::startupItemsChanged, [this] { ++rescans; });
    }

    /// A new footer in place of the one there: it looks for the shortcuts tool as it is made.
    void makeFooter() {
        // Deleting null does nothing the first time. Deleting a widget also takes it out of its
        // parent's layout, so the new footer does not stack beside the old one.
        delete footer;
        // The window is the parent and so owns the footer. Resetting the window in TearDown
        // deletes the footer with it.
        footer = new FooterView(manager, window.get());
        window->layout()->addWidget(footer);
        footer->show();
    }
    /// Puts a shortcuts tool that lists `folders` in place, then makes the footer anew.
    void
    installShortcutsTool(const std::map<QString, std::vector<std::pair<QString, QString>>>& folders = {}) {
        // The helper also returns the directory it published the tool into; one test uses that
        // directory to change the tool's mode.
        uitests::publishShortcuts(folders);
        makeFooter();
    }

    // Deletes the window and its child footer while the manager, dialogs and services the footer
    // was built on are all still alive.
    void TearDown() override { window.reset(); }

    const QString& folder() const { return m_folder; }
    QString pathOf(const QString& name) const { return m_folder + u'/' + name; }
    QStringList entries() const { return listing(m_folder); }

    // Searches the manager's current items by name. It returns null when nothing matches, which is
    // why callers check the result with ASSERT_NE before using it.
    StartupItemPtr item(const QString& name) const {
        for (const auto& candidate : manager.startupItems()) {
            if (candidate->name() == name)
                return candidate;
        }
        return nullptr;
    }
    // A null `wanted` counts as not held, so a missing item fails the check instead of matching a
    // null entry.
    static bool holds(const StartupManager::ItemList& list, const StartupItemPtr& wanted) {
        return wanted && std::find(list.begin(), list.end(), wanted) != list.end();
    }

    /// Clicks a footer button by its object name.
    void click(const QString& name) {
        // Buttons are found by object name; a button the footer did not make comes back null.
        QToolButton* button = footer->button(name);
        // A fatal assertion inside a helper returns only from the helper. The test goes on, with
        // the failure recorded.
        ASSERT_NE(button, nullptr) << name.toStdString();
        button->click();
    }

    platform::FakeServices services;
    testsupport::InstalledFakeDialogs dialogs;
    StartupManager manager;
    std::unique_ptr<QWidget> window;
    FooterView* footer = nullptr;
    int rescans = 0;

private:
    QString m_folder;
};

} // namespace

// Checks each footer button's text, accessible name, symbol, icon, key sequence and tooltip, then
// their order and placement, then how each label style setting maps to a Qt tool button style.
TEST_F(FooterFlow, ButtonsCarryTheirTitlesSymbolsShortcutsAndHelpAndFollowTheLabelStyle) {
    // The Add Shortcut button exists only while a shortcuts tool is found, so one is installed to
    // make all five buttons appear.
    installShortcutsTool();
    struct Button {
        const char* name;
        const char* title;
        const char* symbol;
        const char* keys;
        const char* help;
    };
    // The rows are in the left-to-right order the loop below checks.
    const Button buttons[] = {
        {"footer.openDawnbox", "Open Dawnbox", "folder.fill", "Ctrl+Shift+O",
         "Opens the dawnbox in the file manager (Ctrl+Shift+O)"},
        {"footer.addApp", "Add App", "app.badge.fill", "Ctrl+Shift+A",
         "Opens an app picker to add to the dawnbox (Ctrl+Shift+A)"},
        {"footer.addURL", "Add URL", "link", "Ctrl+Shift+U", "Adds a URL to the dawnbox (Ctrl+Shift+U)"},
        {"footer.addScript", "Add Script", "apple.terminal", "Ctrl+Shift+S",
         "Creates a script in the dawnbox (Ctrl+Shift+S)"},
        {"footer.addShortcut", "Add Shortcut", "bolt.fill", "Ctrl+Shift+K",
         "Opens a Shortcut picker to add to the dawnbox (Ctrl+Shift+K)"},
    };
    // Starting at -1 lets the first button pass at x = 0.
    int previousRight = -1;
    for (const Button& expected : buttons) {
        QToolButton* button = footer->button(QString::fromLatin1(expected.name));
        ASSERT_NE(button, nullptr) << expected.name;
        EXPECT_EQ(button->text(), QString::fromLatin1(expected.title));
        EXPECT_EQ(button->accessibleName(), QString::fromLatin1(expected.title));
        EXPECT_EQ(button->property("symbol").toString(), QString::fromLatin1(expected.symbol));
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_EQ(button->shortcut(), QKeySequence(QString::fromLatin1(expected.keys)));
        EXPECT_EQ(button->toolTip(), QString::fromLatin1(expected.help));
        // Left to right in this order, "Open Dawnbox" alone at the left edge.
        EXPECT_GT(button->x(), previousRight);
        // QRect::right() is x + width - 1, so the next button must begin at least one pixel past
        // this button's last column.
        previousRight = button->geometry().right();
    }
    // Widening the window to 900 pixels opens the gap between the left button and the right-hand
    // group.
    window->resize(900, window->height());
    // Lets the layout apply the new width before the positions are read.
    QApplication::processEvents();
    const QToolButton* open = footer->button(QStringLiteral("footer.openDawnbox"));
    const QToolButton* addApp = footer->button(QStringLiteral("footer.addApp"));
    // At a width of 900, the space between Open Dawnbox's right edge and Add App's left edge must
    // exceed 200 pixels.
    EXPECT_GT(addApp->x() - open->geometry().right(), 200) << "the add buttons stand at the right edge";

    // Pairs each label style setting with the Qt tool button style it must produce.
    const std::pair<LabelStyleSetting, Qt::ToolButtonStyle> styles[] = {
        {LabelStyleSetting::titleOnly, Qt::ToolButtonTextOnly},
        {LabelStyleSetting::titleAndIcon, Qt::ToolButtonTextBesideIcon},
        {LabelStyleSetting::iconOnly, Qt::ToolButtonIconOnly},
    };
    // With no setting changed yet, the footer starts with titles only.
    EXPECT_EQ(footer->labelStyle(), LabelStyleSetting::titleOnly);
    for (const auto& [setting, qtStyle] : styles) {
        // Each setting is applied in turn, and all five buttons must follow it.
        footer->setLabelStyle(setting);
        for (const Button& expected : buttons)
            EXPECT_EQ(footer->button(QString::fromLatin1(expected.name))->toolButtonStyle(), qtStyle);
    }
}

// Covers opening the folder through the workspace, first succeeding and then failing, with the
// alert and the log line that a failure produces.
TEST_F(FooterFlow, OpenDawnboxOpensTheItemFolderWithItsDefaultHandler) {
    click(QStringLiteral("footer.openDawnbox"));
    // The fake workspace records every URL it was asked to open. Exactly one was expected: the
    // item folder as a file URL.
    EXPECT_EQ(services.workspace->openedUrls(), std::vector<QUrl>{QUrl::fromLocalFile(folder())});
    // A short pump gives any queued failure handling a chance to log or alert before the checks
    // that nothing did.
    testsupport::pumpFor(50);
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Failed")).empty());
    EXPECT_TRUE(dialogs->alerts.empty());

    // Nothing opens folders (no file manager): the window says so and why, and so does the log.
    services.workspace->setOpenResult(false);
    click(QStringLiteral("footer.openDawnbox"));
    // The alert arrives after the click returns, so the test pumps events until one is recorded.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !dialogs->alerts.empty(); }));
    // The reason text is built from the folder's URL string, matching the fake's failure message.
    const QString reason = QStringLiteral("No application opens ") + QUrl::fromLocalFile(folder()).toString();
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].objectName, QStringLiteral("footer.alert"));
    // The folder as a line of the message shows it (a long path shortened in its middle); the reason
    // names it whole.
    EXPECT_TRUE(dialogs->alerts[0].messageText.startsWith(QStringLiteral("The dawnbox folder \u201C")));
    EXPECT_TRUE(dialogs->alerts[0].messageText.endsWith(QStringLiteral("/Startup\u201D could not be opened")))
        << dialogs->alerts[0].messageText.toStdString();
    // Only a path whose shell form has at most 80 characters is compared whole. A longer one is
    // shortened in the message.
    if (forgekit::shellString(folder()).size() <= 80) {
        EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("The dawnbox folder \u201C") +
                                                      forgekit::shellString(folder()) +
                                                      QStringLiteral("\u201D could not be opened"));
    }
    EXPECT_EQ(dialogs->alerts[0].informativeText, reason);
    // Only fault-level lines containing "Failed" are taken, and exactly one must exist.
    const auto failures =
        testsupport::logSink().matching(QStringLiteral("Failed"), forgekit::LogLevel::fault);
    ASSERT_EQ(failures.size(), 1u);
    // The log line names the folder in its shell form, then the same reason the alert shows.
    EXPECT_EQ(failures[0].text().trimmed().toStdString(),
              (QStringLiteral("Failed to open the item folder ") + forgekit::shellString(folder()) +
               QStringLiteral(": ") + reason)
                  .toStdString());
}

// Each case adds a URL under a given name and checks the file name the footer chose, the bytes
// written, and the item the rescan produced.
TEST_F(FooterFlow, URLsBecomeLinkEntriesNamedSafelyInsideTheItemFolder) {
    // A 400-character name, which the last ftp case expects cut to 250 characters before ".link".
    const QString longName(400, u'n');
    struct Case {
        QString url;
        QString name;
        QString file;
        QByteArray content; // empty: the web location property list of `url`
    };
    // The https case becomes a ".webloc" holding a web location property list. Every other URL
    // becomes a ".link" holding the URL as text. The names show the cleaning: "/", ":" and a
    // newline become "_"; a leading "-" or "." becomes "_", so ".." turns into "_." and then
    // "_..link"; a lone surrogate becomes "_"; CJK text is kept. An empty name is made from the
    // URL, with ":" replaced.
    const std::vector<Case> cases = {
        {QStringLiteral("https://example.com/a?x=1&y=2"),
         QStringLiteral("Example"),
         QStringLiteral("Example.webloc"),
         {}},
        {QStringLiteral("mailto:someone@example.com"), QString(),
         QStringLiteral("mailto_someone@example.com.link"), "mailto:someone@example.com"},
        {QStringLiteral("ftp://files.example.com/pub"), QStringLiteral("a/b:c"), QStringLiteral("a_b_c.link"),
         "ftp://files.example.com/pub"},
        {QStringLiteral("ftp://h/1"), QStringLiteral(".."), QStringLiteral("_..link"), "ftp://h/1"},
        {QStringLiteral("ftp://h/2"), QStringLiteral("../../../etc/passwd"),
         QStringLiteral("_._.._.._etc_passwd.link"), "ftp://h/2"},
        {QStringLiteral("ftp://h/3"), QStringLiteral("-rf"), QStringLiteral("_rf.link"), "ftp://h/3"},
        {QStringLiteral("ftp://h/4"), QStringLiteral("two\nlines"), QStringLiteral("two_lines.link"),
         "ftp://h/4"},
        {QStringLiteral("ftp://h/5"), QStringLiteral("half") + QChar(0xD83D), QStringLiteral("half_.link"),
         "ftp://h/5"},
        {QStringLiteral("ftp://h/6"), longName, QString(250, u'n') + QStringLiteral(".link"), "ftp://h/6"},
        {QStringLiteral("news:comp.lang.c++"), QStringLiteral("日本語"), QStringLiteral("日本語.link"),
         "news:comp.lang.c++"},
    };
    // Snapshot of the test root, so the end of the test can show that no name escaped the item
    // folder.
    const QStringList outside = listing(testsupport::testRoot());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Per-case snapshot, so exactly one new entry can be required.
        const QStringList before = entries();
        const int rescansBefore = rescans;
        // The footer holds the name and URL texts that the sheet shows. The URL is emptied so only
        // the text set below counts.
        footer->setName(c.name);
        footer->setURL(QString());
        click(QStringLiteral("footer.addURL"));
        AddURLView* sheet = footer->urlSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_TRUE(sheet->isModal());
        EXPECT_EQ(sheet->nameField()->text(), c.name);
        sheet->urlField()->setText(c.url);
        // Confirming saves and closes the sheet in one step.
        sheet->confirmButton()->click();

        EXPECT_FALSE(footer->showAddURL());
        // The expected listing is the previous one plus the new file, sorted to match listing's
        // name order.
        QStringList expected = before;
        expected << c.file;
        expected.sort();
        EXPECT_EQ(entries(), expected);
        // An empty `content` means the file must hold the property list for the parsed URL.
        // entryURL returns an optional, which is dereferenced here.
        EXPECT_EQ(testsupport::readFile(pathOf(c.file)),
                  c.content.isEmpty() ? webLocationContent(*entryURL(c.url)) : c.content);
        // One add produces exactly one rescan.
        EXPECT_EQ(rescans, rescansBefore + 1);
        const StartupItemPtr added = item(c.file);
        ASSERT_NE(added, nullptr);
        // Only the ".link" cases are checked for link type and address here. The next test covers
        // a ".webloc" made for a web address.
        if (!c.content.isEmpty()) {
            EXPECT_EQ(added->type(), StartupItemType::link);
            EXPECT_TRUE(holds(manager.linkItems(), added));
            EXPECT_EQ(added->siteURL(), entryURL(c.url));
        }
        // The texts stay for the next add.
        EXPECT_EQ(footer->url(), c.url);
        EXPECT_EQ(footer->name(), c.name);
    }
    EXPECT_EQ(listing(testsupport::testRoot()), outside) << "nothing landed beside the item folder";
    EXPECT_TRUE(dialogs->alerts.empty());
}

// The property list written for a web address makes a link that the scan recognises by its address.
TEST_F(FooterFlow, AWebAddressBecomesALinkWithItsFavicon) {
    setFaviconNetworkEnabled(true);
    testsupport::CannedServer server;
    // Builds a 16 by 16 red PNG in memory to serve as the icon.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImage icon(16, 16, QImage::Format_ARGB32);
    icon.fill(Qt::red);
    icon.save(&buffer, "PNG");
    // The page's link element points the favicon lookup at "/icon.png" on the same server.
    server.page("/", R"(<html><head><link rel="icon" href="/icon.png"></head></html>)");
    server.icon("/icon.png", png);

    footer->setName(QStringLiteral("Local site"));
    click(QStringLiteral("footer.addURL"));
    footer->urlSheet()->urlField()->setText(server.url(QStringLiteral("/")).toString());
    // save() is called directly; it takes the same path as the confirming button.
    footer->urlSheet()->save();

    // The name given becomes the file name, with ".webloc" added for a web address.
    const StartupItemPtr added = item(QStringLiteral("Local site.webloc"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type(), StartupItemType::link);
    EXPECT_TRUE(holds(manager.linkItems(), added));
    EXPECT_TRUE(added->isWebLink());
    // The icon is fetched asynchronously, so the test waits up to 15000 ms for the image to
    // appear.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return !added->icon().image.isNull(); }, 15000));
    // Turns favicon fetching off again, so later tests do not reach the network.
    setFaviconNetworkEnabled(false);
}

TEST_F(FooterFlow, URLSheetTakesTheClipboardAndSavesOnReturnCancelsOnEscape) {
    // A URL on the clipboard is taken without its surrounding spaces; text without a colon is not.
    QGuiApplication::clipboard()->setText(QStringLiteral("  https://example.org/page  "));
    click(QStringLiteral("footer.addURL"));
    ASSERT_NE(footer->urlSheet(), nullptr);
    EXPECT_EQ(footer->urlSheet()->urlField()->text(), QStringLiteral("https://example.org/page"));
    QTest::keyClicks(footer->urlSheet()->nameField(), QStringLiteral("Page"));
    // Return in the name field saves and closes the sheet.
    QTest::keyClick(footer->urlSheet()->nameField(), Qt::Key_Return);
    EXPECT_FALSE(footer->showAddURL());
    EXPECT_EQ(testsupport::readFile(pathOf(QStringLiteral("Page.webloc"))),
              webLocationContent(QUrl(QStringLiteral("https://example.org/page"))));

    // Text without a colon is not taken from the clipboard. The URL field keeps the URL the footer
    // remembered from the previous save.
    QGuiApplication::clipboard()->setText(QStringLiteral("no colon here"));
    click(QStringLiteral("footer.addURL"));
    EXPECT_EQ(footer->urlSheet()->urlField()->text(), QStringLiteral("https://example.org/page"));
    EXPECT_EQ(footer->urlSheet()->nameField()->text(), QStringLiteral("Page"));

    // Escape is Cancel: both texts emptied, nothing written, no rescan.
    const QStringList before = entries();
    const int rescansBefore = rescans;
    // Escape on the sheet acts as Cancel, which also clears the footer's stored texts.
    QTest::keyClick(footer->urlSheet(), Qt::Key_Escape);
    EXPECT_FALSE(footer->showAddURL());
    EXPECT_EQ(footer->url(), QString());
    EXPECT_EQ(footer->name(), QString());
    EXPECT_EQ(entries(), before);
    EXPECT_EQ(rescans, rescansBefore);

    // Return in the URL field saves as well; the name typed in the URL sheet is the script sheet's too.
    click(QStringLiteral("footer.addURL"));
    // The fields are empty after Escape, so the typed text is the whole content.
    QTest::keyClicks(footer->urlSheet()->nameField(), QStringLiteral("Shared"));
    QTest::keyClicks(footer->urlSheet()->urlField(), QStringLiteral("ssh://host"));
    QTest::keyClick(footer->urlSheet()->urlField(), Qt::Key_Return);
    // A non-web scheme becomes a ".link" entry.
    EXPECT_TRUE(QFile::exists(pathOf(QStringLiteral("Shared.link"))));
    click(QStringLiteral("footer.addScript"));
    ASSERT_NE(footer->scriptSheet(), nullptr);
    EXPECT_EQ(footer->scriptSheet()->nameField()->text(), QStringLiteral("Shared"));
    // Closes the script sheet without creating a script, so no editor call or file follows.
    footer->scriptSheet()->cancel();
    EXPECT_TRUE(dialogs->alerts.empty());
}

// Covers text that fails URL parsing, then an empty or blank URL, which disables Save instead of
// raising an alert.
TEST_F(FooterFlow, TextThatIsNoURLIsRefusedWithAMessageAndWritesNothing) {
    // Covers text with no scheme, a bare host, a space inside a URL, and a newline followed by a
    // path climbing upward.
    for (const QString& text : {QStringLiteral("hello world"), QStringLiteral("example.com"),
                                QStringLiteral("http://a b"), QStringLiteral("https://x.org/\n../../evil")}) {
        SCOPED_TRACE(text.toStdString());
        // Alerts are cleared for each case, so exactly one new alert can be required.
        dialogs->alerts.clear();
        const int rescansBefore = rescans;
        click(QStringLiteral("footer.addURL"));
        footer->urlSheet()->urlField()->setText(text);
        footer->urlSheet()->save();
        EXPECT_TRUE(entries().isEmpty());
        EXPECT_EQ(rescans, rescansBefore);
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_TRUE(dialogs->alerts[0].messageText.contains(QStringLiteral("is not a URL")));
        // The message stays on one line even when the rejected text contains a newline.
        EXPECT_FALSE(dialogs->alerts[0].messageText.contains(u'\n'));
    }
    // Without a URL (blanks are none) Save is disabled and says why; neither it nor Return closes the sheet,
    // and nothing is written.
    dialogs->alerts.clear();
    const int rescansBefore = rescans;
    click(QStringLiteral("footer.addURL"));
    AddURLView* empty = footer->urlSheet();
    ASSERT_NE(empty, nullptr);
    // An empty string and blanks alone both count as no URL.
    for (const QString& text : {QString(), QStringLiteral("  ")}) {
        empty->urlField()->setText(text);
        EXPECT_FALSE(empty->confirmButton()->isEnabled());
        EXPECT_EQ(empty->confirmButton()->toolTip(), QStringLiteral("Enter a URL to save it"));
        // Neither save() nor Return in either field closes the sheet while it has no URL.
        empty->save();
        QTest::keyClick(empty->urlField(), Qt::Key_Return);
        QTest::keyClick(empty->nameField(), Qt::Key_Return);
        // The same sheet object stays up; no new sheet replaces it.
        EXPECT_EQ(footer->urlSheet(), empty);
        EXPECT_TRUE(empty->isVisible());
    }
    // A single typed character is enough to enable Save and clear its tooltip.
    QTest::keyClicks(empty->urlField(), QStringLiteral("h"));
    EXPECT_TRUE(empty->confirmButton()->isEnabled());
    EXPECT_TRUE(empty->confirmButton()->toolTip().isEmpty());
    empty->cancel();
    EXPECT_TRUE(dialogs->alerts.empty());
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(rescans, rescansBefore);
}

// Each case sets a name and runner, saves, and checks the file's bytes and mode, the editor call,
// and the type of the scanned item.
TEST_F(FooterFlow, ScriptsAreCreatedWithTheirRunnerLineAndModeAndOpenInTheEditor) {
    struct Case {
        QString name;
        std::optional<ScriptRunner> runner;
        QString file;
        QByteArray content;
        int mode;
        StartupItemType type;
    };
    // A runner writes its interpreter line and mode 0755. No runner (Custom) writes an empty file
    // with mode 0644, typed "other" unless the name has a script extension such as ".py". The
    // names ".." and "/bin/evil" come out as "_." and "_bin_evil".
    const std::vector<Case> cases = {
        {QStringLiteral("backup"), ScriptRunner::sh, QStringLiteral("backup"), "#!/bin/sh\n", 0755,
         StartupItemType::script},
        {QStringLiteral("sync photos"), ScriptRunner::python3, QStringLiteral("sync photos"),
         "#!/usr/bin/python3\n", 0755, StartupItemType::script},
        {QStringLiteral("notes"), std::nullopt, QStringLiteral("notes"), "", 0644, StartupItemType::other},
        {QStringLiteral("job.py"), std::nullopt, QStringLiteral("job.py"), "", 0644, StartupItemType::script},
        {QStringLiteral(".."), ScriptRunner::zsh, QStringLiteral("_."), "#!/bin/zsh\n", 0755,
         StartupItemType::script},
        {QStringLiteral("/bin/evil"), ScriptRunner::sh, QStringLiteral("_bin_evil"), "#!/bin/sh\n", 0755,
         StartupItemType::script},
    };
    const QStringList outside = listing(testsupport::testRoot());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // The editor calls so far, so exactly one more can be required after this save.
        const auto opened = services.workspace->openedWithApplication().size();
        footer->setName(c.name);
        // The footer's selected runner decides what the sheet's picker shows. nullopt shows
        // Custom.
        footer->setSelectedRunner(c.runner);
        click(QStringLiteral("footer.addScript"));
        AddScriptView* sheet = footer->scriptSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->runnerPicker()->currentText(),
                  c.runner ? scriptRunnerTitle(*c.runner) : QStringLiteral("Custom"));
        sheet->save();

        EXPECT_EQ(testsupport::readFile(pathOf(c.file)), c.content);
        EXPECT_EQ(fileModeOf(pathOf(c.file)), c.mode);
        const auto editorCalls = services.workspace->openedWithApplication();
        // Each created script is opened exactly once, with the editor set in SetUp.
        ASSERT_EQ(editorCalls.size(), opened + 1);
        EXPECT_EQ(editorCalls.back().urls, std::vector<QUrl>{QUrl::fromLocalFile(pathOf(c.file))});
        EXPECT_EQ(editorCalls.back().application,
                  QUrl::fromLocalFile(QStringLiteral("/usr/share/applications/editor.desktop")));
        const StartupItemPtr added = item(c.file);
        ASSERT_NE(added, nullptr);
        EXPECT_EQ(added->type(), c.type);
        // Only scripts are checked against the manager's script list; an "other" item is not.
        if (c.type == StartupItemType::script) {
            EXPECT_TRUE(holds(manager.scriptItems(), added));
        }
    }
    EXPECT_EQ(listing(testsupport::testRoot()), outside);
}

// Checks the runner picker's rows, then that Cancel resets the name and runner, and that a sheet
// with no name creates nothing.
TEST_F(FooterFlow, ScriptSheetCancelLeavesCustomAndAnEmptyNameCreatesNothing) {
    click(QStringLiteral("footer.addScript"));
    AddScriptView* sheet = footer->scriptSheet();
    ASSERT_NE(sheet, nullptr);
    // Every runner in table order, a divider, then Custom; Bash first, as the footer starts. A runner whose
    // interpreter is not installed here stays on offer, marked so.
    QStringList rows;
    for (int index = 0; index < sheet->runnerPicker()->count(); ++index)
        rows << sheet->runnerPicker()->itemText(index);
    QStringList expected;
    int missing = 0;
    // The expected picker rows, in table order, each with the interpreter path its row names.
    for (const auto& [title, interpreter] :
         std::initializer_list<std::pair<const char*, const char*>>{{"Bash", "/bin/sh"},
                                                                    {"Zsh", "/bin/zsh"},
                                                                    {"Fish", "/usr/bin/fish"},
                                                                    {"Python 3", "/usr/bin/python3"},
                                                                    {"Ruby", "/usr/bin/ruby"},
                                                                    {"Perl", "/usr/bin/perl"},
                                                                    {"Swift", "/usr/bin/swift"},
                                                                    {"AppleScript", "/usr/bin/osascript"},
                                                                    {"Node.js", "/usr/bin/node"}}) {
        // Each row reads "Title (interpreter)", for example "Bash (/bin/sh)".
        const QString row =
            QStringLiteral("%1 (%2)").arg(QString::fromUtf8(title), QString::fromUtf8(interpreter));
        // Whether a row is marked as missing depends on whether the interpreter is executable on
        // the machine running the test.
        if (QFileInfo(QString::fromUtf8(interpreter)).isExecutable()) {
            expected << row;
            continue;
        }
        expected << row + QStringLiteral(" \u2013 not installed");
        // The expected list so far matches the picker rows one to one, so its last index is this
        // row's index in the picker.
        const int index = static_cast<int>(expected.size()) - 1;
        EXPECT_EQ(sheet->runnerPicker()->itemData(index, Qt::ToolTipRole).toString(),
                  QString::fromUtf8(interpreter) +
                      QStringLiteral(" is not installed: a script made for it does not run until it is."));
        ++missing;
    }
    // The divider is an item with empty text, followed by Custom.
    expected << QString() << QStringLiteral("Custom");
    EXPECT_EQ(rows, expected);
    EXPECT_GT(missing, 0) << "a plain Debian machine has no fish, ruby, swift or osascript";
    EXPECT_EQ(sheet->runnerPicker()->currentText(), QStringLiteral("Bash (/bin/sh)"));
    QTest::keyClicks(sheet->nameField(), QStringLiteral("draft"));
    // Cancel clears the typed name and leaves no runner selected.
    sheet->cancelButton()->click();
    EXPECT_EQ(footer->name(), QString());
    EXPECT_EQ(footer->selectedRunner(), std::nullopt);
    EXPECT_TRUE(entries().isEmpty());

    // Reopened: Custom is chosen; a name saved without touching the picker is a Custom script.
    click(QStringLiteral("footer.addScript"));
    // After that Cancel, the picker opens on Custom.
    EXPECT_EQ(footer->scriptSheet()->runnerPicker()->currentText(), QStringLiteral("Custom"));
    QTest::keyClicks(footer->scriptSheet()->nameField(), QStringLiteral("plain"));
    // Return in the name field saves the script with the Custom runner, giving mode 0644.
    QTest::keyClick(footer->scriptSheet()->nameField(), Qt::Key_Return);
    EXPECT_EQ(fileModeOf(pathOf(QStringLiteral("plain"))), 0644);

    // Without a name Save is disabled and says why; neither Save nor Return closes the sheet, and nothing is
    // made: no file, no editor, no rescan.
    const int rescansBefore = rescans;
    // Counts taken before the unnamed attempt, so the test can show nothing happened.
    const auto editorCalls = services.workspace->openedWithApplication().size();
    footer->setName(QString());
    click(QStringLiteral("footer.addScript"));
    AddScriptView* unnamed = footer->scriptSheet();
    ASSERT_NE(unnamed, nullptr);
    // With an empty name, Save is disabled and its tooltip gives the reason.
    EXPECT_FALSE(unnamed->confirmButton()->isEnabled());
    EXPECT_EQ(unnamed->confirmButton()->toolTip(), QStringLiteral("Enter a name for the script to save it"));
    unnamed->save();
    QTest::keyClick(unnamed->nameField(), Qt::Key_Return);
    EXPECT_EQ(footer->scriptSheet(), unnamed);
    EXPECT_TRUE(unnamed->isVisible());
    // Typing enables Save and clearing disables it again, so the state follows the field's text.
    QTest::keyClicks(unnamed->nameField(), QStringLiteral("x"));
    EXPECT_TRUE(unnamed->confirmButton()->isEnabled());
    unnamed->nameField()->clear();
    EXPECT_FALSE(unnamed->confirmButton()->isEnabled());
    unnamed->cancel();
    // Only the script saved above remains in the folder.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("plain")});
    EXPECT_EQ(rescans, rescansBefore);
    EXPECT_EQ(services.workspace->openedWithApplication().size(), editorCalls);
}

// Entries already in the folder block a script and a URL with the same names. The test checks the
// alerts and that the existing files are left untouched.
TEST_F(FooterFlow, ATakenNameIsReportedAndTheExistingEntryStaysAsItIs) {
    // An existing script with its own content, which the add must not overwrite.
    testsupport::writeFile(pathOf(QStringLiteral("backup")), "#!/bin/sh\nrsync -a ~ /mnt/backup\n");
    testsupport::writeFile(pathOf(QStringLiteral("Site.webloc")), "my own");
    // A directory also counts as an entry and must survive as it is.
    QDir().mkpath(pathOf(QStringLiteral("Morning.shortcut")));
    const QStringList before = entries();

    footer->setName(QStringLiteral("backup"));
    footer->setSelectedRunner(ScriptRunner::sh);
    click(QStringLiteral("footer.addScript"));
    // Saving the "backup" script with the sh runner, whose name is already taken.
    footer->scriptSheet()->save();
    footer->setName(QStringLiteral("Site"));
    click(QStringLiteral("footer.addURL"));
    footer->urlSheet()->urlField()->setText(QStringLiteral("https://example.com"));
    footer->urlSheet()->save();

    EXPECT_EQ(entries(), before);
    EXPECT_EQ(testsupport::readFile(pathOf(QStringLiteral("backup"))),
              QByteArray("#!/bin/sh\nrsync -a ~ /mnt/backup\n"));
    EXPECT_EQ(testsupport::readFile(pathOf(QStringLiteral("Site.webloc"))), QByteArray("my own"));
    EXPECT_TRUE(services.workspace->openedWithApplication().empty()) << "no editor for a script not created";
    ASSERT_EQ(dialogs->alerts.size(), 2u);
    // A script keeps its bare name in the message, while the URL's message names the file with
    // ".webloc" added.
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("“backup” is already in the dawnbox"));
    EXPECT_EQ(dialogs->alerts[1].messageText, QStringLiteral("“Site.webloc” is already in the dawnbox"));
    EXPECT_EQ(dialogs->alerts[0].style, forgekit::AlertRequest::Style::warning);
    // Each of the two failed adds still triggered one rescan.
    EXPECT_EQ(rescans, 2) << "the folder is rescanned all the same";
    // The texts stay, so that the user can reopen the sheet and pick another name.
    EXPECT_EQ(footer->name(), QStringLiteral("Site"));
}

// The item folder is removed first, so the add has nowhere to write.
TEST_F(FooterFlow, AMissingItemFolderIsReportedAndNothingIsWrittenElsewhere) {
    QDir(folder()).removeRecursively();
    // The test root is listed after the removal, so the check after the add shows nothing new was
    // created there.
    const QStringList outside = listing(testsupport::testRoot());
    footer->setName(QStringLiteral("Site"));
    click(QStringLiteral("footer.addURL"));
    footer->urlSheet()->urlField()->setText(QStringLiteral("https://example.com"));
    footer->urlSheet()->save();
    EXPECT_EQ(listing(testsupport::testRoot()), outside);
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    // A missing folder is critical, unlike the warning given for a taken name.
    EXPECT_EQ(dialogs->alerts[0].style, forgekit::AlertRequest::Style::critical);
    // The message names the file the URL would have become.
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("“Site.webloc” could not be added"));
    EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(QStringLiteral("cannot be found")));
}

// Covers adding apps through the open panel: the choices offered, the symlinks created, a skipped
// taken name, and the rescans that follow a cancelled or empty answer.
TEST_F(FooterFlow, ApplicationsAreChosenFromTheInstalledEntriesAndLinkedByTheirFileNames) {
    // The desktop files go under the test environment's XDG data home.
    const QString apps = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    testsupport::writeFile(apps + QStringLiteral("/org.example.Mail.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Mail\nGenericName=Mail Client\n"
                           "Icon=/nonexistent/mail.png\nExec=mail\n");
    testsupport::writeFile(apps + QStringLiteral("/notes.desktop"),
                           "[Desktop Entry]\nType=Application\nName=Notes\nExec=notes\n");
    // The fake workspace reports these installed entries: an id, a desktop file path, a name, an
    // optional generic name and an optional icon.
    services.workspace->setInstalledApplications(
        {{QStringLiteral("org.example.Mail"),
          forgekit::FilePath(apps + QStringLiteral("/org.example.Mail.desktop")), QStringLiteral("Mail"),
          QStringLiteral("Mail Client"), QStringLiteral("/nonexistent/mail.png")},
         {QStringLiteral("notes"), forgekit::FilePath(apps + QStringLiteral("/notes.desktop")),
          QStringLiteral("Notes"), std::nullopt, std::nullopt}});
    // A name already in the item folder is skipped; the others are linked.
    testsupport::writeFile(pathOf(QStringLiteral("notes.desktop")), "mine");
    // The panel's answer includes a path outside the installed list, which is linked all the same.
    dialogs->panelAnswer =
        QStringList{apps + QStringLiteral("/org.example.Mail.desktop"),
                    apps + QStringLiteral("/notes.desktop"), QStringLiteral("/opt/Other App/other.desktop")};

    click(QStringLiteral("footer.addApp"));

    // Exactly one open panel was requested for the single click.
    ASSERT_EQ(dialogs->panels.size(), 1u);
    const forgekit::OpenPanelRequest& panel = dialogs->panels[0];
    EXPECT_EQ(panel.title, QStringLiteral("Choose an application"));
    EXPECT_TRUE(panel.allowsMultipleSelection);
    // Only the two installed applications are offered as choices.
    ASSERT_EQ(panel.choices.size(), 2u);
    EXPECT_EQ(panel.choices[0].title, QStringLiteral("Mail"));
    EXPECT_EQ(panel.choices[0].detail, QStringLiteral("Mail Client"));
    EXPECT_EQ(panel.choices[0].path, apps + QStringLiteral("/org.example.Mail.desktop"));
    EXPECT_EQ(panel.choices[1].title, QStringLiteral("Notes"));
    // Notes has no generic name, so its detail line shows its id instead.
    EXPECT_EQ(panel.choices[1].detail, QStringLiteral("notes"));

    // Each chosen entry is linked under its own file name and points at the exact path chosen.
    EXPECT_EQ(QFileInfo(pathOf(QStringLiteral("org.example.Mail.desktop"))).symLinkTarget(),
              apps + QStringLiteral("/org.example.Mail.desktop"));
    EXPECT_EQ(QFileInfo(pathOf(QStringLiteral("other.desktop"))).symLinkTarget(),
              QStringLiteral("/opt/Other App/other.desktop"));
    // The existing "notes.desktop" keeps its content, because the symlink was not created over it.
    EXPECT_EQ(testsupport::readFile(pathOf(QStringLiteral("notes.desktop"))), QByteArray("mine"));
    const StartupItemPtr mail = item(QStringLiteral("org.example.Mail.desktop"));
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->type(), StartupItemType::app);
    EXPECT_TRUE(holds(manager.appItems(), mail));
    EXPECT_TRUE(holds(manager.appItems(), item(QStringLiteral("other.desktop"))));
    // Only the taken name produced an alert.
    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_EQ(dialogs->alerts[0].messageText, QStringLiteral("“notes.desktop” is already in the dawnbox"));

    // Cancelling the panel ends the flow: no rescan.
    dialogs->panelAnswer.reset();
    const int rescansBefore = rescans;
    click(QStringLiteral("footer.addApp"));
    EXPECT_EQ(rescans, rescansBefore);
    // A panel that answers nothing still rescans.
    dialogs->panelAnswer = QStringList{};
    click(QStringLiteral("footer.addApp"));
    EXPECT_EQ(rescans, rescansBefore + 1);
}

// Each add flow rescans at once, so its item shows without waiting for the folder's watch; the watch's
// report of the same entry then costs no second scan. A change made elsewhere afterwards is seen as ever.
TEST_F(FooterFlow, AnAddIntoAWatchedFolderIsScannedOnce) {
    // A fake clock, so the folder watch's timing can be driven without real waiting.
    testsupport::FakeTime time;
    manager.watchItemFolder();
    // Each of five rounds pumps events for 50 ms and then moves the fake clock on by 3.1 s, 15.5 s
    // in total. Any report from the watch is delivered and handled before the count is read.
    const auto deliverAll = [&] {
        for (int i = 0; i < 5; ++i) {
            testsupport::pumpFor(50);
            time.advanceMs(3100);
        }
    };
    footer->setName(QStringLiteral("Site"));
    click(QStringLiteral("footer.addURL"));
    footer->urlSheet()->urlField()->setText(QStringLiteral("https://example.com"));
    footer->urlSheet()->save();
    EXPECT_NE(item(QStringLiteral("Site.webloc")), nullptr);
    deliverAll();
    // The add's own rescan is the only one, even after the watch has reported the same entry.
    EXPECT_EQ(rescans, 1);

    footer->setName(QStringLiteral("backup"));
    click(QStringLiteral("footer.addScript"));
    footer->scriptSheet()->save();
    EXPECT_NE(item(QStringLiteral("backup")), nullptr);
    deliverAll();
    EXPECT_EQ(rescans, 2);

    dialogs->panelAnswer = QStringList{QStringLiteral("/opt/Other App/other.desktop")};
    click(QStringLiteral("footer.addApp"));
    EXPECT_NE(item(QStringLiteral("other.desktop")), nullptr);
    deliverAll();
    EXPECT_EQ(rescans, 3);

    // Written straight to disk, with no add flow, so only the watch can find it.
    testsupport::writeFile(pathOf(QStringLiteral("elsewhere.sh")), "#!/bin/sh\n");
    // Each poll moves the fake clock on, so the watch's report can be handled.
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(3100);
        return item(QStringLiteral("elsewhere.sh")) != nullptr;
    }));
    EXPECT_EQ(rescans, 4);
    EXPECT_TRUE(dialogs->alerts.empty());
}

// Covers choosing a shortcut in the sheet, the entry written for it, and that Cancel or Escape
// adds nothing.
TEST_F(FooterFlow, AShortcutChosenInTheSheetBecomesAShortcutEntry) {
    // Two folders for the tool to list, "Home" and "none", each with one shortcut: a name and an
    // ID.
    installShortcutsTool(
        {{QStringLiteral("Home"), {{QStringLiteral("Lights: On/Off"), QStringLiteral("ID-1")}}},
         {QStringLiteral("none"), {{QStringLiteral("Morning"), QStringLiteral("ID-2")}}}});
    click(QStringLiteral("footer.addShortcut"));
    AddShortcutView* sheet = footer->shortcutSheet();
    ASSERT_NE(sheet, nullptr);
    QAction* lights = nullptr;
    // The shortcut is found in the picker's menu by its text.
    for (QAction* action : sheet->picker()->menu()->actions()) {
        if (action->text() == QStringLiteral("Lights: On/Off"))
            lights = action;
    }
    ASSERT_NE(lights, nullptr);
    // Triggering the menu action selects that shortcut in the footer.
    lights->trigger();
    EXPECT_EQ(footer->selectedShortcut(),
              (Shortcut{QStringLiteral("Lights: On/Off"), QStringLiteral("ID-1")}));
    sheet->confirmButton()->click();

    // ":" and "/" in the shortcut's name become "_", while spaces stay, and ".shortcut" is added.
    EXPECT_EQ(entries(), QStringList{QStringLiteral("Lights_ On_Off.shortcut")});
    // The file holds only the shortcut's ID.
    EXPECT_EQ(testsupport::readFile(pathOf(QStringLiteral("Lights_ On_Off.shortcut"))), QByteArray("ID-1"));
    const StartupItemPtr added = item(QStringLiteral("Lights_ On_Off.shortcut"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->type(), StartupItemType::shortcut);
    EXPECT_TRUE(holds(manager.shortcutItems(), added));
    EXPECT_EQ(added->shortcut(), (Shortcut{QStringLiteral("Lights: On/Off"), QStringLiteral("ID-1")}));

    // Cancel (or Escape) clears the choice and adds nothing. With nothing chosen Add is disabled and says
    // why, and the sheet stays up; choosing a shortcut enables it.
    const int rescansBefore = rescans;
    click(QStringLiteral("footer.addShortcut"));
    // Escape closes the sheet and clears the chosen shortcut.
    QTest::keyClick(footer->shortcutSheet(), Qt::Key_Escape);
    EXPECT_EQ(footer->selectedShortcut(), std::nullopt);
    click(QStringLiteral("footer.addShortcut"));
    AddShortcutView* unchosen = footer->shortcutSheet();
    ASSERT_NE(unchosen, nullptr);
    EXPECT_FALSE(unchosen->confirmButton()->isEnabled());
    EXPECT_EQ(unchosen->confirmButton()->toolTip(), QStringLiteral("Choose a shortcut to add it"));
    // add() with nothing chosen leaves the same sheet up.
    unchosen->add();
    EXPECT_EQ(footer->shortcutSheet(), unchosen);
    EXPECT_TRUE(unchosen->isVisible());
    for (QAction* action : unchosen->picker()->menu()->actions()) {
        if (action->text() == QStringLiteral("Lights: On/Off"))
            action->trigger();
    }
    EXPECT_TRUE(unchosen->confirmButton()->isEnabled());
    unchosen->cancel();
    // Only the entry from the first add remains.
    EXPECT_EQ(entries().size(), 1);
    EXPECT_EQ(rescans, rescansBefore);
}

// Covers whether the Add Shortcut button and its keys exist, with no tool, with a file that cannot
// run, and with a working tool.
TEST_F(FooterFlow, AddShortcutIsOfferedOnlyWhileAShortcutsToolIsInstalled) {
    const QKeySequence keys(QStringLiteral("Ctrl+Shift+K"));
    // The window must be active before the shortcut keys reach it. The keys are sent to a button
    // inside the window.
    const auto pressKeys = [&] {
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(footer->button(QStringLiteral("footer.addApp")), Qt::Key_K,
                        Qt::ControlModifier | Qt::ShiftModifier);
    };
    // True when any button in the window carries the Add Shortcut key sequence.
    const auto keysTaken = [&] {
        for (const QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->shortcut() == keys)
                return true;
        }
        return false;
    };

    // None installed (the tests' tool path names nothing): four buttons, and the keys open nothing.
    dawnbox::ShortcutsManager::setToolPathForTesting(
        forgekit::FilePath(testsupport::testRoot() + QStringLiteral("/no-tool/shortcuts")));
    // The footer looks for the tool only when it is made, so it is made anew after the path
    // changes.
    makeFooter();
    EXPECT_EQ(footer->button(QStringLiteral("footer.addShortcut")), nullptr);
    // Without the tool, only the other four buttons exist.
    EXPECT_EQ(footer->findChildren<QToolButton*>().size(), 4);
    EXPECT_FALSE(keysTaken());
    pressKeys();
    // A button's keys click it a moment later.
    testsupport::pumpFor(300);
    EXPECT_FALSE(footer->showAddShortcut());

    // A file in the tool's place that cannot run is no tool either.
    const QString toolDir = uitests::publishShortcuts({});
    ::chmod(QFile::encodeName(toolDir + QStringLiteral("/shortcuts")).constData(), 0644);
    makeFooter();
    EXPECT_EQ(footer->button(QStringLiteral("footer.addShortcut")), nullptr);

    // Installed: the button stands last, and the keys open its sheet.
    installShortcutsTool();
    QToolButton* addShortcut = footer->button(QStringLiteral("footer.addShortcut"));
    ASSERT_NE(addShortcut, nullptr);
    EXPECT_EQ(addShortcut->shortcut(), keys);
    // The Add Shortcut button stands to the right of Add Script, the last of the other buttons.
    EXPECT_GT(addShortcut->x(), footer->button(QStringLiteral("footer.addScript"))->x());
    pressKeys();
    // A button's keys click it a moment later, so the test waits for the sheet to show.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return footer->showAddShortcut(); }));
}

// What a keyboard user does: open a sheet and type at once. The keys land in the sheet's first input, Tab
// goes through the inputs, then to Cancel, then to the confirming button, and Return saves what was typed.
TEST_F(FooterFlow, EverySheetOpensWithTheKeyboardInItsFirstInput) {
    // Covers each sheet's starting focus and Tab order, and that Return or Escape acts on the
    // focused button.
    const auto focused = [] {
        return QApplication::focusWidget();
    };
    const auto type = [&](const QString& text) {
        QTest::keyClicks(focused(), text);
    };
    const auto tab = [&] {
        QTest::keyClick(focused(), Qt::Key_Tab);
    };

    click(QStringLiteral("footer.addURL"));
    AddURLView* urlSheet = footer->urlSheet();
    ASSERT_NE(urlSheet, nullptr);
    // Focus moves into the sheet after it shows, so the test waits for it.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return focused() == urlSheet->urlField(); }));
    type(QStringLiteral("https://example.org/typed"));
    tab();
    EXPECT_EQ(focused(), urlSheet->nameField());
    type(QStringLiteral("Typed"));
    tab();
    EXPECT_EQ(focused(), urlSheet->cancelButton());
    tab();
    EXPECT_EQ(focused(), urlSheet->confirmButton());
    // Return on the focused confirming button saves what was typed.
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_FALSE(footer->showAddURL());
    EXPECT_EQ(testsupport::readFile(pathOf(QStringLiteral("Typed.webloc"))),
              webLocationContent(QUrl(QStringLiteral("https://example.org/typed"))));

    click(QStringLiteral("footer.addScript"));
    AddScriptView* scriptSheet = footer->scriptSheet();
    ASSERT_NE(scriptSheet, nullptr);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return focused() == scriptSheet->nameField(); }));
    // The footer kept the name "Typed" from the URL save, and the two sheets share that name.
    // Clearing it first makes the typed text the whole name.
    scriptSheet->nameField()->clear();
    type(QStringLiteral("typed script"));
    tab();
    EXPECT_EQ(focused(), scriptSheet->runnerPicker());
    tab();
    EXPECT_EQ(focused(), scriptSheet->cancelButton());
    tab();
    EXPECT_EQ(focused(), scriptSheet->confirmButton());
    QTest::keyClick(focused(), Qt::Key_Return);
    EXPECT_FALSE(footer->showAddScript());
    EXPECT_TRUE(QFile::exists(pathOf(QStringLiteral("typed script"))));

    // Publishes a tool with one shortcut and remakes the footer, so Add Shortcut appears.
    installShortcutsTool({{QStringLiteral("none"), {{QStringLiteral("Morning"), QStringLiteral("ID-2")}}}});
    click(QStringLiteral("footer.addShortcut"));
    AddShortcutView* shortcutSheet = footer->shortcutSheet();
    ASSERT_NE(shortcutSheet, nullptr);
    // Focus may land on the picker itself or on a widget inside it.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return focused() &&
               (focused() == shortcutSheet->picker() || shortcutSheet->picker()->isAncestorOf(focused()));
    }));
    // Add waits for a shortcut: chosen from the picker's menu, as Return on the picker opens it.
    for (QAction* action : shortcutSheet->picker()->menu()->actions()) {
        if (action->text() == QStringLiteral("Morning"))
            action->trigger();
    }
    ASSERT_TRUE(shortcutSheet->confirmButton()->isEnabled());
    // The picker's edit button, which a chosen shortcut enables, then the buttons.
    tab();
    // Tab moves next to the picker's edit button, identified by its object name.
    EXPECT_EQ(focused()->objectName(), QStringLiteral("shortcutsPicker.edit"));
    tab();
    EXPECT_EQ(focused(), shortcutSheet->cancelButton());
    tab();
    EXPECT_EQ(focused(), shortcutSheet->confirmButton());
    // Escape closes the shortcut sheet without adding anything.
    QTest::keyClick(focused(), Qt::Key_Escape);
    EXPECT_FALSE(footer->showAddShortcut());
}

// The keyboard's focus shows on both buttons of a sheet: its look differs from the button's look without it,
// also on the default button, which the base style outlines in the highlight as it outlines a focused one.
TEST_F(FooterFlow, TheKeyboardsFocusShowsOnTheDefaultButtonAsOnTheOther) {
    // The program's look, whose rings of keyboard focus these are.
    forgekit::installTheme();
    // A name, so that Save can be pressed.
    footer->setName(QStringLiteral("ringed"));
    // Opens the script sheet, whose Save button is the default button.
    click(QStringLiteral("footer.addScript"));
    AddScriptView* sheet = footer->scriptSheet();
    ASSERT_NE(sheet, nullptr);
    // Waits until the name field has focus, so the Tab steps below start from a known widget.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return QApplication::focusWidget() == sheet->nameField(); }));
    const auto tab = [] {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    };
    // Over the area both images share, counts pixels whose summed red, green and blue difference
    // exceeds 60. For example, white (255,255,255) against (230,230,230) differs by 75 and counts;
    // against (240,240,240) it differs by 45 and does not.
    const auto changedPixels = [](const QImage& a, const QImage& b) {
        int changed = 0;
        for (int y = 0; y < std::min(a.height(), b.height()); ++y) {
            for (int x = 0; x < std::min(a.width(), b.width()); ++x) {
                const QColor p = a.pixelColor(x, y);
                const QColor q = b.pixelColor(x, y);
                changed += std::abs(p.red() - q.red()) + std::abs(p.green() - q.green()) +
                                       std::abs(p.blue() - q.blue()) >
                                   60
                               ? 1
                               : 0;
            }
        }
        return changed;
    };
    QAbstractButton* cancel = sheet->cancelButton();
    QAbstractButton* save = sheet->confirmButton();
    // The confirming button is a push button, and it must be the default button for this check to
    // have its point.
    ASSERT_TRUE(static_cast<QPushButton*>(save)->isDefault());
    // Grabbed before either button has focus, as the baseline for each.
    const QImage saveAlone = save->grab().toImage();
    const QImage cancelAlone = cancel->grab().toImage();

    // The first Tab lands on the runner picker. The second lands on Cancel, the third on Save.
    tab(); // the runner picker
    tab();
    ASSERT_EQ(QApplication::focusWidget(), cancel);
    const QImage cancelFocused = cancel->grab().toImage();
    tab();
    ASSERT_EQ(QApplication::focusWidget(), save);
    const QImage saveFocused = save->grab().toImage();

    // A ring around the button changes at least a line of pixels along each edge.
    EXPECT_GE(changedPixels(cancelAlone, cancelFocused), cancel->width());
    EXPECT_GE(changedPixels(saveAlone, saveFocused), save->width());
    // Closes the sheet without saving the named script.
    sheet->cancel();
}
