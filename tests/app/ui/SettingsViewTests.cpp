// The settings form: the launch agent's button and the autostart entry it loads and unloads, values written
// elsewhere, the delay fields, the on-quit toggles, the update section, and the choice of editor and item
// folder through the dialogs seam (the folder move through the file-operations seam).

#include "FakeDialogs.h"
#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Extensions/TextHelpers.h"
#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/SegmentedControl.h"
#include "TestSupport.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"
#include "Vandrel/Updater.h"
#include "app/engine/ItemSettings.h"
#include "app/engine/Settings.h"
#include "app/engine/ShortcutsManager.h"
#include "app/engine/StartupManager.h"
#include "app/ui/SettingsLook.h"
#include "app/ui/SettingsView.h"
#include "app/ui/ViewSupport.h"
#include "platform/LaunchAgentService.h"
#include "platform/fake/FakeFileOperations.h"
#include "platform/linux/LinuxFileOperations.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <map>
#include <sys/stat.h>

using namespace dawnbox;
using forgekit::FilePath;

namespace {

// QFileInfo gives an empty canonical path for a path that does not exist, so the folder has to be
// created first.
QString canonical(const QString& path) {
    return QFileInfo(path).canonicalFilePath();
}

// Each test gets its own manager, fake dialogs and wrapped file operations. The form is built
// lazily so that a test can first write settings, install an agent or a shortcuts tool, and only
// then build the form.
class SettingsViewTest : public ::testing::Test {
protected:
    // The item folder is created before it is canonicalised and stored, so the form and the
    // manager read a real, symlink-free path.
    void SetUp() override {
        QDir().mkpath(testsupport::testRoot() + QStringLiteral("/Startup"));
        itemFolder = canonical(testsupport::testRoot() + QStringLiteral("/Startup"));
        // Stored as a file URL, the form the folder setting holds it in.
        keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder));
    }

    // The first call builds and shows the form. Anything a test installs before that call is there
    // when the form is constructed.
    SettingsView& view() {
        if (!m_view) {
            m_view = std::make_unique<SettingsView>(manager, operations);
            // Shown at a fixed size so that visibility and layout checks have a real window to
            // work in.
            m_view->resize(600, 700);
            m_view->show();
        }
        return *m_view;
    }
    template <class T>
    T* control(const QString& name) {
        // A missing control records a failure but still returns null. Tests that go on to use the
        // control assert on it themselves.
        T* found = view().findChild<T*>(name);
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    /// Puts an executable file in the shortcuts tool's place: a shortcuts tool is installed.
    static void installShortcutsTool() {
        // The tool is a one-line shell script made executable by its owner and registered as the
        // shortcuts tool's path, which is what makes a tool count as installed.
        const QString tool = testsupport::testRoot() + QStringLiteral("/tool/shortcuts");
        testsupport::writeFile(tool, "#!/bin/sh\n");
        QFile::setPermissions(tool, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        ShortcutsManager::setToolPathForTesting(FilePath(tool));
    }
    /// The login agent of a program in the test's folder, installed as the platform's.
    static std::shared_ptr<platform::XdgAutostartAgent> installAgent() {
        // A desktop entry as the program would ship it, written into the test root. The agent is
        // built from the entry's name, the shipped copy and the program's path, then installed as
        // the shared launch agent; each test that installs one resets it to null at the end.
        const QString entryName = QStringLiteral("com.quietforge.Dawnbox.desktop");
        const FilePath shipped = FilePath(testsupport::testRoot()) / "app" / entryName;
        testsupport::writeFile(shipped.string(),
                               "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n");
        auto agent = std::make_shared<platform::XdgAutostartAgent>(
            entryName, shipped, FilePath(testsupport::testRoot()) / "app" / "dawnbox");
        platform::LaunchAgentService::setShared(agent);
        return agent;
    }
    // The folder button's accessible description holds the path as shown.
    QString folderButtonText() {
        return control<QPushButton>(QStringLiteral("settings.dawnboxPath"))->accessibleDescription();
    }

    // The fake dialogs stay installed for the whole test. The file operations wrap the real ones,
    // so a test can force a cross-device move or inject errors.
    testsupport::InstalledFakeDialogs dialogs;
    platform::FakeFileOperations operations{platform::linuxFileOperations()};
    StartupManager manager;
    QString itemFolder;

private:
    // Declared last, so it is destroyed first, before the manager and file operations the form
    // refers to.
    std::unique_ptr<SettingsView> m_view;
};

// Under the pointer the button names the click's action in orange (Unload or Load). At rest it
// names the state: green for loaded, red for unloaded.
TEST(SettingsLook, AgentButtonShowsTheSettingAndWhatAClickWouldDo) {
    struct Case {
        bool hovering;
        bool loaded;
        const forgekit::Color& color;
        const char* text;
    };
    const Case cases[] = {
        {true, true, systemColor::orange(), "Unload"},
        {true, false, systemColor::orange(), "Load"},
        {false, true, systemColor::green(), "Loaded"},
        {false, false, systemColor::red(), "Unloaded"},
    };
    // The dot colour is resolved in both appearances, so a colour that matches in only one of them
    // fails.
    for (const Case& c : cases) {
        const AgentButtonLook look = agentButtonLook(c.hovering, c.loaded);
        EXPECT_EQ(look.text, QString::fromLatin1(c.text));
        EXPECT_EQ(look.dotColor.resolve(forgekit::AppearanceName::aqua),
                  c.color.resolve(forgekit::AppearanceName::aqua));
        EXPECT_EQ(look.dotColor.resolve(forgekit::AppearanceName::darkAqua),
                  c.color.resolve(forgekit::AppearanceName::darkAqua));
    }
}

// Surrounding spaces are trimmed. The locale's decimal comma and the plain dot are both accepted,
// and an English group separator reads as thousands ("1,000" is 1000). Values that overflow a
// double, inf, nan, empty or blank text, a unit suffix and hex are refused.
TEST(SettingsLook, DelaysParseAsFiniteNumbersAndShowShortest) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    const QLocale german(QLocale::German, QLocale::Germany);
    struct Case {
        const char* text;
        const QLocale& locale;
        std::optional<double> seconds;
    };
    const Case cases[] = {
        {"5", english, 5.0},
        {" 2.5 ", english, 2.5},
        {"2,5", german, 2.5},
        {"2.5", german, 2.5}, // the plain way is read in any locale
        {"1,000", english, 1000.0},
        {"-3", english, -3.0},
        {"-0", english, 0.0},
        {"1e9", english, 1e9},
        {"1e308", english, 1e308},
        {"1e400", english, std::nullopt},
        {"inf", english, std::nullopt},
        {"nan", english, std::nullopt},
        {"", english, std::nullopt},
        {"   ", english, std::nullopt},
        {"abc", english, std::nullopt},
        {"5s", english, std::nullopt},
        {"0x10", english, std::nullopt},
    };
    // The trace names the typed text of each row.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = parseDelay(QString::fromUtf8(c.text), c.locale);
        EXPECT_EQ(parsed, c.seconds);
        if (parsed) {
            // "-0" parses but comes back as positive zero, with no sign bit left.
            EXPECT_FALSE(std::signbit(*parsed) && *parsed == 0);
        }
    }
    // delayText writes the shortest form: 1e9 with all its digits, 1e300 in exponent form, 2.5
    // with the locale's decimal mark.
    EXPECT_EQ(delayText(0, english), QStringLiteral("0"));
    EXPECT_EQ(delayText(2.5, english), QStringLiteral("2.5"));
    EXPECT_EQ(delayText(2.5, german), QStringLiteral("2,5"));
    EXPECT_EQ(delayText(12345, english), QStringLiteral("12345"));
    EXPECT_EQ(delayText(1e9, english), QStringLiteral("1000000000"));
    EXPECT_EQ(delayText(1e300, english), QStringLiteral("1E+300"));
    EXPECT_EQ(delayText(0.1, english), QStringLiteral("0.1"));
    // German text read back gives exactly the same double for a fraction, a huge value, a negative
    // and a whole number.
    for (const double seconds : {0.1, 1e300, -7.25, 86400.0})
        EXPECT_EQ(parseDelay(delayText(seconds, german), german), seconds);
}

// Switching a behaviour off removes every occurrence of it, duplicates included. Switching one on
// appends it once at the end, and does nothing if it is already there.
TEST(SettingsLook, CleanupListSwitchesAndUpdateHeaderAndChoices) {
    using C = CleanupBehavior;
    EXPECT_EQ(switchedCleanup({C::terminateProcesses, C::quitApps, C::terminateProcesses},
                              C::terminateProcesses, false),
              (std::vector<C>{C::quitApps}));
    EXPECT_EQ(switchedCleanup({C::quitApps, C::stopShortcuts}, C::terminateProcesses, true),
              (std::vector<C>{C::quitApps, C::stopShortcuts, C::terminateProcesses}));
    EXPECT_EQ(switchedCleanup({C::quitApps}, C::quitApps, true), (std::vector<C>{C::quitApps}));

    // The header's markdown: the note in italics, with the version prefixed by "v" in code style
    // inside it.
    EXPECT_EQ(updatesHeaderMarkdown(QStringLiteral("2.1")),
              QStringLiteral("Updates *(current version: `v2.1`)*"));
    // As shown: the note in italics, the version in code style, "Updates" in neither.
    QTextDocument header;
    // The markdown is rendered by QTextDocument to see what a label would show.
    header.setMarkdown(updatesHeaderMarkdown(QStringLiteral("2.1")));
    EXPECT_EQ(header.toPlainText(), QStringLiteral("Updates (current version: v2.1)"));
    // Fragments split where the format changes, so the italic note and the version in code style
    // become separate keys. Only the first block, the single header line, is walked.
    std::map<QString, QTextCharFormat> formats;
    for (QTextBlock::iterator it = header.begin().begin(); !it.atEnd(); ++it)
        formats[it.fragment().text()] = it.fragment().charFormat();
    ASSERT_TRUE(formats.count(QStringLiteral("v2.1")));
    EXPECT_TRUE(formats[QStringLiteral("v2.1")].fontFixedPitch());
    ASSERT_TRUE(formats.count(QStringLiteral("(current version: ")));
    EXPECT_TRUE(formats[QStringLiteral("(current version: ")].fontItalic());
    EXPECT_FALSE(formats[QStringLiteral("(current version: ")].fontFixedPitch());
    // The three stored intervals map to segments 0, 1 and 2. Any other value, 0 here, selects no
    // segment.
    EXPECT_EQ(updateIntervalIndex(86400), 0);
    EXPECT_EQ(updateIntervalIndex(259200), 1);
    EXPECT_EQ(updateIntervalIndex(604800), 2);
    EXPECT_EQ(updateIntervalIndex(0), -1);
}

// The agent is installed before the form is built, so the button is wired to it.
TEST_F(SettingsViewTest, TheAgentButtonLoadsAndUnloadsTheAutostartEntryAtOnce) {
    const auto agent = installAgent();
    const QString autostart = agent->autostartEntry().string();

    // The button reads "Loaded", yet no autostart file exists: building the form writes nothing.
    auto* button = control<QAbstractButton>(QStringLiteral("settings.launchAgent"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->text(), QStringLiteral("Loaded"));
    EXPECT_FALSE(QFileInfo::exists(autostart)) << "showing the form changes nothing";

    // There is no real pointer in the test, so entering and leaving are sent as events.
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(button, &enter);
    EXPECT_TRUE(view().hoveringAgent());
    EXPECT_EQ(button->text(), QStringLiteral("Unload"));
    // The dot colour is exposed as a property and resolved against the button's own appearance.
    EXPECT_EQ(button->property("dotColor").value<QColor>(), systemColor::orange().resolve(button));

    // Still under the pointer, so after unloading the button offers Load. The setting is false and
    // no entry exists.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(keys::loadAgent().read());
    EXPECT_EQ(button->text(), QStringLiteral("Load"));
    EXPECT_FALSE(QFileInfo::exists(autostart));

    // Loading writes the entry into the autostart folder at once.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(keys::loadAgent().read());
    EXPECT_TRUE(QFileInfo::exists(autostart)) << "loading copies the entry into the autostart folder";

    // Leaving returns the text to the state, now "Loaded" in green.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    EXPECT_EQ(button->text(), QStringLiteral("Loaded"));
    EXPECT_EQ(button->property("dotColor").value<QColor>(), systemColor::green().resolve(button));

    // Written elsewhere: shown, and the agent follows.
    keys::loadAgent().write(false);
    // Events are pumped until the button shows the value written elsewhere. The autostart entry is
    // removed along with it.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return button->text() == QStringLiteral("Unloaded"); }));
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_EQ(button->property("dotColor").value<QColor>(), systemColor::red().resolve(button));

    // Reset so that later tests do not see this agent.
    platform::LaunchAgentService::setShared(nullptr);
}

// The desktop's list of startup applications turned the entry off: the button still shows the setting, and
// a note under it says where the entry is off and how to turn it on. It is looked at again when the window
// comes back to the front; Unload, then Load writes the entry anew.
TEST_F(SettingsViewTest, AnEntryTurnedOffByTheDesktopIsShownWithHowToTurnItOn) {
    // The autostart entry already exists, turned off by the desktop, before the form is built.
    const auto agent = installAgent();
    const QString autostart = agent->autostartEntry().string();
    testsupport::writeFile(autostart, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n"
                                      "X-GNOME-Autostart-enabled=false\n");

    auto* button = control<QAbstractButton>(QStringLiteral("settings.launchAgent"));
    auto* note = control<QLabel>(QStringLiteral("settings.launchAgentNote"));
    ASSERT_TRUE(button && note);
    // The button still shows the setting, loaded; only the note reports that the desktop turned
    // the entry off.
    EXPECT_EQ(button->text(), QStringLiteral("Loaded"));
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(),
              QStringLiteral("Turned off in the desktop's startup applications: turn it on there, "
                             "or click Unload, then Load"));

    // Turned on in the desktop's list meanwhile.
    testsupport::writeFile(autostart, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n"
                                      "X-GNOME-Autostart-enabled=true\n");
    // A window activation is what makes the form look at the entry again; without it the note
    // would keep the old state.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&view(), &activate);
    EXPECT_FALSE(note->isVisible());

    // Off again, then Unload and Load here.
    testsupport::writeFile(autostart,
                           "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\nHidden=true\n");
    QCoreApplication::sendEvent(&view(), &activate);
    EXPECT_TRUE(note->isVisible());
    // The first click unloads and removes the entry. With the setting off, no note applies.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_FALSE(note->isVisible()) << "nothing is off while the setting is";
    // Loading writes the entry anew, so the desktop's off mark is gone and the agent reports
    // enabled.
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(agent->status(), platform::LaunchAgentStatus::enabled);
    EXPECT_FALSE(note->isVisible());

    platform::LaunchAgentService::setShared(nullptr);
}

TEST_F(SettingsViewTest, ShowsValuesWrittenElsewhereAtOnce) {
    // Installed first so that the stop-shortcuts box exists when the form is built.
    installShortcutsTool();
    EXPECT_EQ(folderButtonText(), forgekit::shellString(QUrl::fromLocalFile(itemFolder)));
    // Removing the stored key falls back to the default folder, which the shell form shows under
    // "~".
    keys::dawnboxPath().store()->remove(keys::dawnboxPath().name());
    EXPECT_EQ(folderButtonText(), QStringLiteral("~/Startup")) << "the default item folder";

    // The editor button shows the Name from the editor's desktop entry.
    const QString editor = testsupport::testRoot() + QStringLiteral("/apps/my-editor.desktop");
    testsupport::writeFile(editor, "[Desktop Entry]\nType=Application\nName=Quill\nExec=quill %F\n");
    keys::editorApp().write(QUrl::fromLocalFile(editor));
    EXPECT_EQ(control<QPushButton>(QStringLiteral("settings.codeEditor"))->accessibleDescription(),
              QStringLiteral("Quill"));
    // For a desktop entry that cannot be read, the button falls back to its file name.
    keys::editorApp().write(QUrl::fromLocalFile(QStringLiteral("/nowhere/gedit.desktop")));
    EXPECT_EQ(control<QPushButton>(QStringLiteral("settings.codeEditor"))->accessibleDescription(),
              QStringLiteral("gedit.desktop"));

    // Written after the form is built; the field and boxes follow without reopening it.
    keys::startupDelay().write(12.5);
    keys::showWindowAtStartup().write(true);
    keys::onCleanup().write({CleanupBehavior::stopShortcuts});
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("settings.startupDelay"))->text(), delayText(12.5));
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("settings.showWindowAtStartup"))->isChecked());
    EXPECT_FALSE(control<QCheckBox>(QStringLiteral("settings.onQuit.quitApps"))->isChecked());
    EXPECT_TRUE(control<QCheckBox>(QStringLiteral("settings.onQuit.stopShortcuts"))->isChecked());

    // Every control is named for tests and screen readers.
    for (QWidget* widget : view().findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(widget) || qobject_cast<QLineEdit*>(widget)) {
            EXPECT_FALSE(widget->objectName().isEmpty()) << widget->metaObject()->className();
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->objectName().toStdString();
        }
    }
}

TEST_F(SettingsViewTest, TheContentScrollsAFormTallerThanItsWindow) {
    // Created with new because the scroll area from makeSettingsContent takes the form as its
    // widget and owns it.
    auto* form = new SettingsView(manager, operations);
    std::unique_ptr<QWidget> content(makeSettingsContent(form));
    // 300 pixels is less than the form's height, so the scroll bar gets a range.
    content->resize(600, 300);
    content->show();
    auto* area = qobject_cast<QScrollArea*>(content.get());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), form);
    // Layout happens in the event loop, so events are pumped until the scroll bar's maximum grows
    // above zero.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return area->verticalScrollBar()->maximum() > 0; }));
}

TEST_F(SettingsViewTest, DelayFieldsStoreNumbersAndRevertWhatIsNone) {
    auto* field = control<QLineEdit>(QStringLiteral("settings.delayBetweenItems"));
    auto* note = control<QLabel>(QStringLiteral("settings.delayBetweenItems.note"));
    // Clearing, typing and pressing Return commits one value at a time, as a user would.
    const auto type = [&](const QString& text) {
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    };
    // What a launch would not wait as typed is stored and shown as it waits it, with a note saying so.
    struct Case {
        QString typed;
        double stored;    // afterwards
        const char* note; // none: hidden
    };
    // Traced in order. "3" is stored. "abc" is refused and 3 stays. "-5" stores 0 with a note.
    // "1e400" is refused and 0 stays. "7200" is capped at 3600. Empty text is refused and 3600
    // stays. "0.25" is stored. "3600" sits exactly at the cap, so no note.
    const Case cases[] = {
        {QStringLiteral("3"), 3, nullptr},
        {QStringLiteral("abc"), 3, "\u201Cabc\u201D is not a number of seconds; the delay stays 3."},
        {QStringLiteral("-5"), 0, "A negative delay is no delay: the delay is 0."},
        {QStringLiteral("1e400"), 0, "\u201C1e400\u201D is not a number of seconds; the delay stays 0."},
        {QStringLiteral("7200"), 3600, "A launch waits at most 3600 seconds: the delay is 3600."},
        {QStringLiteral(""), 3600, "\u201C\u201D is not a number of seconds; the delay stays 3600."},
        {QStringLiteral("0.25"), 0.25, nullptr},
        {QStringLiteral("3600"), 3600, nullptr},
    };
    // Each row's typed text goes into the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        type(c.typed);
        EXPECT_EQ(keys::delayBetweenItems().read(), c.stored);
        // After each commit the field is rewritten to the delay as stored, not as typed.
        EXPECT_EQ(field->text(), delayText(c.stored));
        // A hidden note counts as empty text, which is what a null note in a row becomes.
        EXPECT_EQ(note->isVisibleTo(&view()) ? note->text() : QString(), QString::fromUtf8(c.note));
    }
    // The startup delay's default of 0 is unchanged by typing in the other field.
    EXPECT_EQ(keys::startupDelay().read(), 0.0) << "the other delay is untouched";

    // A setting written elsewhere shows as a launch waits it, and says so.
    keys::startupDelay().write(-1);
    // A negative value written elsewhere shows as 0, with the same note a typed -5 would give.
    EXPECT_EQ(control<QLineEdit>(QStringLiteral("settings.startupDelay"))->text(), delayText(0));
    auto* startupNote = control<QLabel>(QStringLiteral("settings.startupDelay.note"));
    EXPECT_TRUE(startupNote->isVisibleTo(&view()));
    EXPECT_EQ(startupNote->text(), QStringLiteral("A negative delay is no delay: the delay is 0."));
    keys::startupDelay().write(5);
    // A valid value written elsewhere hides the note again.
    EXPECT_FALSE(startupNote->isVisibleTo(&view()));
}

// The red notes under the delays and the item folder keep their place: as one comes or goes (a number typed
// wrong and the pointer already on the next field, a scan that finds the folder open to others), no field
// of the settings window moves.
TEST_F(SettingsViewTest, NotesComingAndGoingMoveNoField) {
    // The whole settings content is used, scroll area included, since the positions checked are
    // relative to that window.
    std::unique_ptr<QWidget> window(makeSettingsContent(new SettingsView(manager, operations)));
    window->resize(600, 600);
    window->show();
    const auto find = [&](const char* name) {
        auto* found = window->findChild<QWidget*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    };
    auto* startup = qobject_cast<QLineEdit*>(find("settings.startupDelay"));
    auto* note = qobject_cast<QLabel*>(find("settings.startupDelay.note"));
    const std::vector<QWidget*> fields = {
        find("settings.dawnboxPath"), startup, find("settings.delayBetweenItems"),
        find("settings.showWindowAtStartup"), find("settings.onQuit.terminateProcesses")};
    // Events are pumped briefly so the layout settles, then each field's rectangle is recorded in
    // window coordinates.
    const auto places = [&] {
        testsupport::pumpFor(20);
        std::vector<QRect> rects;
        for (QWidget* field : fields)
            rects.emplace_back(field->mapTo(window.get(), QPoint(0, 0)), field->size());
        return rects;
    };
    const std::vector<QRect> before = places();

    startup->setFocus(Qt::MouseFocusReason);
    startup->selectAll();
    QTest::keyClicks(startup, QStringLiteral("abc"));
    // Tab moves focus away, which commits "abc" while the pointer is already on the next field.
    QTest::keyClick(startup, Qt::Key_Tab);
    ASSERT_TRUE(note->isVisibleTo(window.get()));
    EXPECT_EQ(note->text(), QStringLiteral("\u201Cabc\u201D is not a number of seconds; the delay stays 0."));
    EXPECT_EQ(places(), before);

    // A note longer than the row keeps to its one line; the whole of it is its tool tip.
    startup->setFocus(Qt::MouseFocusReason);
    startup->selectAll();
    // Forty letters make a note longer than the row. The label keeps one line, and the tool tip
    // carries the full text from its opening quote.
    QTest::keyClicks(startup, QString(40, u'x'));
    QTest::keyClick(startup, Qt::Key_Return);
    EXPECT_TRUE(note->toolTip().startsWith(QStringLiteral("\u201Cxxxx")));
    EXPECT_EQ(places(), before);

    // "2" replaces the selected text; a valid value hides the note.
    startup->selectAll();
    QTest::keyClicks(startup, QStringLiteral("2"));
    QTest::keyClick(startup, Qt::Key_Return);
    EXPECT_FALSE(note->isVisibleTo(window.get()));
    EXPECT_EQ(places(), before);

    // A folder writable by others gets its note after a scan. The mode is set back to 0755
    // afterwards.
    ASSERT_EQ(::chmod(QFile::encodeName(itemFolder).constData(), 0777), 0);
    manager.loadStartupItems();
    EXPECT_TRUE(find("settings.dawnboxPath.note")->isVisibleTo(window.get()));
    EXPECT_EQ(places(), before);
    ASSERT_EQ(::chmod(QFile::encodeName(itemFolder).constData(), 0755), 0);
}

// The item folder's line says when other users may place items in it, as the manager's latest scan found,
// and follows the scans that come while the form shows.
TEST_F(SettingsViewTest, TheFolderLineSaysWhenOthersMayWriteToTheItemFolder) {
    // The folder's mode only counts through a scan, so each chmod is followed by loadStartupItems.
    const QByteArray folder = QFile::encodeName(itemFolder);
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    manager.loadStartupItems();
    auto* note = control<QLabel>(QStringLiteral("settings.dawnboxPath.note"));
    EXPECT_TRUE(note->isVisibleTo(&view()));
    // The note gives the folder's path twice: once as the folder open to others, and once in the
    // command that closes it.
    EXPECT_EQ(note->text(), QStringLiteral("None of its items is started: ") + itemFolder +
                                QStringLiteral(" may be written to by others (chmod go-w ") + itemFolder +
                                QStringLiteral(")."));

    ASSERT_EQ(::chmod(folder.constData(), 0755), 0);
    manager.loadStartupItems();
    // After a scan of the closed folder the note hides, and it shows again after the next scan of
    // the open one.
    EXPECT_FALSE(note->isVisibleTo(&view()));
    ASSERT_EQ(::chmod(folder.constData(), 0777), 0);
    manager.loadStartupItems();
    EXPECT_TRUE(note->isVisibleTo(&view()));
}

TEST_F(SettingsViewTest, OnQuitTogglesAppendOnceAndRemoveEveryOccurrence) {
    using C = CleanupBehavior;
    // The stored list starts with a duplicate; the box is checked because the behaviour appears at
    // all.
    keys::onCleanup().write({C::terminateProcesses, C::quitApps, C::terminateProcesses});
    auto* terminate = control<QCheckBox>(QStringLiteral("settings.onQuit.terminateProcesses"));
    EXPECT_EQ(terminate->text(), QStringLiteral("Terminate Processes"));
    ASSERT_TRUE(terminate->isChecked());
    // Unchecking removes both occurrences and leaves only quitApps.
    terminate->click();
    EXPECT_EQ(keys::onCleanup().read(), (std::vector<C>{C::quitApps}));
    // Checking again appends one occurrence at the end.
    terminate->click();
    EXPECT_EQ(keys::onCleanup().read(), (std::vector<C>{C::quitApps, C::terminateProcesses}));
}

TEST_F(SettingsViewTest, StopShortcutsIsOfferedOnlyWhileAShortcutsToolIsInstalled) {
    using C = CleanupBehavior;
    // Lists the on-quit check boxes in child order, so both which boxes exist and their order are
    // checked.
    const auto offered = [](QWidget& form) {
        QStringList names;
        for (const QCheckBox* toggle : form.findChildren<QCheckBox*>()) {
            if (toggle->objectName().startsWith(QStringLiteral("settings.onQuit.")))
                names << toggle->objectName();
        }
        return names;
    };

    // None installed (the tests' tool path names nothing). A choice stored earlier stays stored.
    keys::onCleanup().write({C::stopShortcuts});
    EXPECT_EQ(offered(view()), (QStringList{QStringLiteral("settings.onQuit.quitApps"),
                                            QStringLiteral("settings.onQuit.terminateProcesses")}));
    control<QCheckBox>(QStringLiteral("settings.onQuit.quitApps"))->click();
    // Clicking another box appends after the stored stop-shortcuts rather than dropping it.
    EXPECT_EQ(keys::onCleanup().read(), (std::vector<C>{C::stopShortcuts, C::quitApps}));

    installShortcutsTool();
    // A new form is built after the tool is installed, and this one offers the third box.
    SettingsView withTool(manager, operations);
    EXPECT_EQ(offered(withTool), (QStringList{QStringLiteral("settings.onQuit.quitApps"),
                                              QStringLiteral("settings.onQuit.terminateProcesses"),
                                              QStringLiteral("settings.onQuit.stopShortcuts")}));
    auto* stop = withTool.findChild<QCheckBox*>(QStringLiteral("settings.onQuit.stopShortcuts"));
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("Stop Shortcuts"));
    // The choice stored earlier shows as checked; unchecking it removes it and leaves quitApps.
    EXPECT_TRUE(stop->isChecked());
    stop->click();
    EXPECT_EQ(keys::onCleanup().read(), (std::vector<C>{C::quitApps}));
}

// What a screen reader hears of the on-quit toggles: each is a check box named by its title and described by
// what it does.
TEST_F(SettingsViewTest, TheOnQuitTogglesSayWhatTheyDo) {
    installShortcutsTool();
    // The tool is installed first so that all three toggles exist.
    SettingsView form(manager, operations);
    const struct {
        const char* name;
        const char* title;
        const char* help;
    } toggles[] = {
        {"quitApps", "Quit Apps", "When Dawnbox quits, ask the running apps of the items to quit"},
        {"terminateProcesses", "Terminate Processes",
         "When Dawnbox quits, end the running scripts and programs of the items"},
        {"stopShortcuts", "Stop Shortcuts", "When Dawnbox quits, stop the running shortcuts of the items"},
    };
    for (const auto& toggle : toggles) {
        SCOPED_TRACE(toggle.name);
        auto* box =
            form.findChild<QCheckBox*>(QStringLiteral("settings.onQuit.") + QLatin1String(toggle.name));
        ASSERT_NE(box, nullptr);
        // Read through Qt's accessibility interface, which is what a screen reader gets.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(box);
        EXPECT_EQ(accessible->role(), QAccessible::CheckBox);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromLatin1(toggle.title));
        EXPECT_EQ(accessible->text(QAccessible::Description), QString::fromLatin1(toggle.help));
        // The tool tip is the same text as the accessible description.
        EXPECT_EQ(box->toolTip(), QString::fromLatin1(toggle.help));
    }
}

// Supports gentle reminders, declines to show scheduled updates itself, and does nothing in the
// other hooks: just enough to build an Updater.
class NoDelegate : public vandrel::UpdaterDelegate, public vandrel::UserDriverDelegate {
public:
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool shouldHandleShowingScheduledUpdate(const vandrel::UpdateItem&, bool) override { return false; }
    void willHandleShowingUpdate(bool, const vandrel::UpdateItem&, const vandrel::UserUpdateState&) override {
    }
    void willFinishUpdateSession() override {}
};

TEST_F(SettingsViewTest, TheUpdateSectionAppearsWithTheUpdaterAndFollowsItsSettings) {
    auto& updates = vandrel::UpdateManager::shared();
    // With no updater set, the form has no update section and no check box for it.
    updates.setUpdater(nullptr);
    EXPECT_EQ(view().updatesSection(), nullptr);
    EXPECT_EQ(view().findChild<QCheckBox*>(QStringLiteral("settings.checkForUpdates")), nullptr);

    NoDelegate delegate;
    vandrel::Updater updater(&delegate, &delegate);
    // Setting an updater adds the section to the form that already exists.
    updates.setUpdater(&updater);
    ASSERT_NE(view().updatesSection(), nullptr) << "shown without reopening the window";
    auto* header = view().findChild<QLabel*>(QStringLiteral("settings.updates.header"));
    ASSERT_TRUE(header);
    EXPECT_EQ(header->textFormat(), Qt::MarkdownText);
    // The header is markdown built from the running bundle's version, with the same text as the
    // helper in the look test.
    EXPECT_EQ(header->text(), updatesHeaderMarkdown(forgekit::Bundle::main().version()));
    // The gentle-update part is present.
    EXPECT_NE(view().findChild<QWidget*>(QStringLiteral("gentleUpdate")), nullptr);

    auto* check = control<QCheckBox>(QStringLiteral("settings.checkForUpdates"));
    auto* interval = control<forgekit::SegmentedControl>(QStringLiteral("settings.updateInterval"));
    // At start automatic checks are on and the first interval is selected.
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(interval->currentIndex(), 0);
    check->click();
    EXPECT_FALSE(vandrel::keys::automaticUpdateChecks().read());
    // Clicking the third segment stores 604800.
    interval->segment(2)->click();
    EXPECT_EQ(vandrel::keys::scheduledCheckInterval().read(), 604800);
    // Intervals written elsewhere move the selection: 259200 selects the second segment, and 0,
    // which no segment offers, selects none and unchecks all of them.
    vandrel::keys::scheduledCheckInterval().write(259200);
    EXPECT_EQ(interval->currentIndex(), 1);
    EXPECT_TRUE(interval->segment(1)->isChecked());
    vandrel::keys::scheduledCheckInterval().write(0);
    EXPECT_EQ(interval->currentIndex(), -1);
    EXPECT_FALSE(interval->segment(1)->isChecked()) << "a stored interval of no choice selects none";

    // Removing the updater removes the section again.
    updates.setUpdater(nullptr);
    EXPECT_EQ(view().updatesSection(), nullptr);
}

TEST_F(SettingsViewTest, ChoosingTheEditorOffersTheInstalledApplications) {
    // The fake panel answers with one path, as if the user had picked it.
    dialogs->panelAnswer = QStringList{QStringLiteral("/opt/apps/writer.desktop")};
    control<QPushButton>(QStringLiteral("settings.codeEditor"))->click();
    ASSERT_EQ(dialogs->panels.size(), 1u);
    EXPECT_EQ(dialogs->panels[0].title, QStringLiteral("Select Editor App"));
    // Only one editor can be chosen, so the panel allows a single selection.
    EXPECT_FALSE(dialogs->panels[0].allowsMultipleSelection);
    EXPECT_EQ(keys::editorApp().read(), QUrl::fromLocalFile(QStringLiteral("/opt/apps/writer.desktop")));

    // With no answer the panel counts as cancelled, and the stored editor stays.
    dialogs->panelAnswer.reset();
    view().selectEditorApp();
    EXPECT_EQ(keys::editorApp().read(), QUrl::fromLocalFile(QStringLiteral("/opt/apps/writer.desktop")))
        << "a cancelled panel changes nothing";
}

TEST_F(SettingsViewTest, ChoosingAFolderMovesTheItemsAndTheManagerFollows) {
    // The folder watch is driven by fake time, so a new file shows only when time is advanced.
    testsupport::FakeTime time;
    testsupport::writeFile(itemFolder + QStringLiteral("/one.sh"), "#!/bin/sh\n");
    testsupport::writeFile(itemFolder + QStringLiteral("/two.txt"), "hello");
    // A dot file is not listed as an item, so the manager counts two; it is still moved with the
    // rest.
    testsupport::writeFile(itemFolder + QStringLiteral("/.hidden"), "dot");
    manager.loadStartupItems();
    ASSERT_EQ(manager.startupItems().size(), 2u);
    const QString chosen = testsupport::testRoot() + QStringLiteral("/Elsewhere");
    QDir().mkpath(chosen);
    dialogs->panelAnswer = QStringList{chosen};
    // Forces a move to another file system, so entries are copied and the originals removed rather
    // than renamed.
    operations.crossDevice = true;

    control<QPushButton>(QStringLiteral("settings.dawnboxPath"))->click();

    ASSERT_EQ(dialogs->panels.size(), 1u);
    const forgekit::OpenPanelRequest& panel = dialogs->panels[0];
    EXPECT_EQ(panel.title, QStringLiteral("Select Dawnbox Path"));
    EXPECT_EQ(panel.message,
              QStringLiteral("Choose an empty folder as this will be used to store startup items."));
    // A folder panel that can create a new folder and offers no files.
    EXPECT_TRUE(panel.chooseDirectories && !panel.chooseFiles && panel.canCreateDirectories);
    // The streamed alert text is only read when the expectation fails, which is when an alert
    // exists.
    EXPECT_TRUE(dialogs->alerts.empty()) << dialogs->alerts[0].informativeText.toStdString();
    // The old folder is gone after the move, and the new one holds all three entries, the dot file
    // included.
    EXPECT_FALSE(QFileInfo::exists(itemFolder));
    EXPECT_EQ(QDir(chosen).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".hidden"), QStringLiteral("one.sh"), QStringLiteral("two.txt")}));
    EXPECT_EQ(keys::dawnboxPath().read(), QUrl::fromLocalFile(chosen));
    EXPECT_EQ(folderButtonText(), forgekit::shellString(QUrl::fromLocalFile(chosen)));
    // The manager has rescanned: both items now have paths under the new folder.
    ASSERT_EQ(manager.startupItems().size(), 2u) << "the manager lists the new folder";
    for (const auto& item : manager.startupItems())
        EXPECT_TRUE(item->path().startsWith(chosen + QLatin1Char('/'))) << item->path().toStdString();

    // And watches it: an entry added there by any means shows.
    testsupport::writeFile(chosen + QStringLiteral("/three.sh"), "#!/bin/sh\n");
    // Each check advances fake time by 3100 ms, so the watch's rescan comes within a few pumps.
    EXPECT_TRUE(testsupport::pumpUntil([&] {
        time.advanceMs(3100);
        return manager.startupItems().size() == 3;
    }));
}

// Settings keyed by path follow their items, and sub-folders keep their place under the new
// folder.
TEST_F(SettingsViewTest, EveryItemKeepsItsSettingsWhenTheFolderMoves) {
    const QString one = itemFolder + QStringLiteral("/one.sh");
    const QString deep = itemFolder + QStringLiteral("/Work/Daily/deep.sh");
    const QString plain = itemFolder + QStringLiteral("/Work/plain.sh");
    for (const QString& path : {one, deep, plain})
        testsupport::writeFile(path, "#!/bin/sh\n");
    // Keys that are no items of the folder: an application's identifier, and a folder whose name only
    // begins like the item folder's.
    const QString application = QStringLiteral("org.example.Mail");
    const QString sibling = itemFolder + QStringLiteral("2/x.sh");
    // plain is stored with keep alive off and no mode; the other keys carry modes that must be
    // carried over.
    keys::keepAlive().write(
        {{one, true}, {deep, true}, {plain, false}, {application, true}, {sibling, true}});
    keys::keepAliveMode().write(
        {{one, KeepAliveMode::always}, {deep, KeepAliveMode::onSuccess}, {sibling, KeepAliveMode::always}});
    // The hide setting holds only an application identifier and must come through the move
    // unchanged.
    keys::hideAppOnLaunch().write({{application, true}});
    manager.loadStartupItems();
    const QString chosen = testsupport::testRoot() + QStringLiteral("/Elsewhere");
    QDir().mkpath(chosen);
    dialogs->panelAnswer = QStringList{chosen};

    // Called directly; the fake panel's answer stands in for the click.
    view().selectItemFolder();

    ASSERT_TRUE(dialogs->alerts.empty()) << dialogs->alerts[0].informativeText.toStdString();
    const QString movedOne = chosen + QStringLiteral("/one.sh");
    const QString movedDeep = chosen + QStringLiteral("/Work/Daily/deep.sh");
    const QString movedPlain = chosen + QStringLiteral("/Work/plain.sh");
    // Only paths inside the old folder are rewritten; the identifier and the sibling path stay as
    // they were.
    EXPECT_EQ(
        keys::keepAlive().read(),
        (std::map<QString, bool>{
            {movedOne, true}, {movedDeep, true}, {movedPlain, false}, {application, true}, {sibling, true}}));
    EXPECT_EQ(keys::keepAliveMode().read(),
              (std::map<QString, KeepAliveMode>{{movedOne, KeepAliveMode::always},
                                                {movedDeep, KeepAliveMode::onSuccess},
                                                {sibling, KeepAliveMode::always}}));
    EXPECT_EQ(keys::hideAppOnLaunch().read(), (std::map<QString, bool>{{application, true}}));

    // What the rows and keep-alive read for the items of the new folder.
    std::map<QString, std::pair<bool, KeepAliveMode>> shown;
    for (const auto& item : manager.startupItems())
        shown[item->path()] = {itemSettings::keepAlive(*item), itemSettings::keepAliveMode(*item)};
    EXPECT_EQ(shown, (std::map<QString, std::pair<bool, KeepAliveMode>>{
                         {movedOne, {true, KeepAliveMode::always}},
                         {movedDeep, {true, KeepAliveMode::onSuccess}},
                         {movedPlain, {false, KeepAliveMode::onFail}}}));
}

// Two choices are refused outright and one move fails part way through. Each is reported in an
// alert.
TEST_F(SettingsViewTest, FolderChoicesThatAreRefusedOrFailHalfwayAreReported) {
    testsupport::writeFile(itemFolder + QStringLiteral("/a"), "a");
    testsupport::writeFile(itemFolder + QStringLiteral("/b"), "b");
    testsupport::writeFile(itemFolder + QStringLiteral("/c"), "c");
    // The only entry is a dot file, yet the folder is refused as not empty.
    const QString busy = testsupport::testRoot() + QStringLiteral("/Busy");
    testsupport::writeFile(busy + QStringLiteral("/.directory"), "x");
    const QString empty = testsupport::testRoot() + QStringLiteral("/Empty");
    QDir().mkpath(empty);
    const QUrl before = keys::dawnboxPath().read();
    // Keep alive is set for all three items, to see which settings follow a partial move.
    keys::keepAlive().write({{itemFolder + QStringLiteral("/a"), true},
                             {itemFolder + QStringLiteral("/b"), true},
                             {itemFolder + QStringLiteral("/c"), true}});

    struct Refusal {
        QString chosen;
        QString message;
    };
    // The current folder with a trailing slash is still the same folder.
    const Refusal refusals[] = {
        {itemFolder + QStringLiteral("/"),
         QStringLiteral("The selected folder is the same as the current dawnbox.")},
        {busy, QStringLiteral("The selected folder is not empty.")},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.chosen.toStdString());
        // The alerts are cleared so that each refusal has exactly one alert to count.
        dialogs->alerts.clear();
        dialogs->panelAnswer = QStringList{refusal.chosen};
        view().selectItemFolder();
        ASSERT_EQ(dialogs->alerts.size(), 1u);
        EXPECT_EQ(dialogs->alerts[0].title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs->alerts[0].informativeText, refusal.message);
        EXPECT_EQ(dialogs->alerts[0].buttons, QStringList{QStringLiteral("OK")});
        // Answering the alert dismisses it, while the message stays readable afterwards.
        EXPECT_FALSE(view().showErrorAlert()) << "answering the alert dismisses it";
        EXPECT_EQ(view().errorMessage(), refusal.message);
        EXPECT_EQ(keys::dawnboxPath().read(), before);
        // A refused choice stores nothing and touches no file.
        EXPECT_TRUE(operations.changes.isEmpty());
    }

    // The second entry cannot be copied to the other file system.
    dialogs->alerts.clear();
    operations.crossDevice = true;
    int copies = 0;
    // The count only advances for copies: the && stops at any other operation. The second copy
    // fails with no space left, and everything else succeeds.
    operations.inject = [&](const QString& operation, const FilePath&) {
        return operation == QLatin1String("copy") && ++copies == 2 ? ENOSPC : 0;
    };
    dialogs->panelAnswer = QStringList{empty};
    // The folder is chosen and the move fails part way through.
    view().selectItemFolder();

    ASSERT_EQ(dialogs->alerts.size(), 1u);
    EXPECT_TRUE(dialogs->alerts[0].informativeText.startsWith(
        QStringLiteral("Failed to move contents of Dawnbox: ")));
    EXPECT_TRUE(dialogs->alerts[0].informativeText.contains(QStringLiteral(": No space left on device")));
    // One entry reached the new folder and two stayed behind, yet the new folder is stored.
    EXPECT_EQ(QDir(empty).entryList(QDir::Files).size(), 1);
    EXPECT_EQ(QDir(itemFolder).entryList(QDir::Files).size(), 2) << "the rest stays, with the old folder";
    EXPECT_EQ(keys::dawnboxPath().read(), QUrl::fromLocalFile(empty))
        << "the new folder is stored all the same";
    // The settings of the entry that moved went with it; those of the entries left behind stayed.
    std::map<QString, bool> expected;
    // Which entry moved depends on the order of the copies, so the expected keys are built from
    // where each file ended up.
    for (const QString& name : {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}) {
        const bool moved = QFileInfo::exists(empty + QLatin1Char('/') + name);
        expected[(moved ? empty : itemFolder) + QLatin1Char('/') + name] = true;
    }
    EXPECT_EQ(keys::keepAlive().read(), expected);
}

} // namespace

namespace {

// The real panel of installed applications opens on the editor in use: selected, current and in view, so
// that Return keeps it; "Open" is available at once.
TEST_F(SettingsViewTest, TheEditorChooserOpensOnTheCurrentEditor) {
    // The applications folder under the test's data home, where the real panel finds installed
    // applications.
    const QString applications = qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/applications");
    // Thirty entries with names sorting before the editor's push it out of the first screenful, so
    // being in view means the list scrolled to it.
    for (int i = 0; i < 30; ++i)
        testsupport::writeFile(
            applications + QStringLiteral("/a%1.desktop").arg(i, 2, 10, QChar(u'0')),
            QStringLiteral("[Desktop Entry]\nType=Application\nName=AAA Image Tool %1\nExec=true\n")
                .arg(i, 2, 10, QChar(u'0'))
                .toUtf8());
    const QString quill = applications + QStringLiteral("/quill.desktop");
    testsupport::writeFile(quill, "[Desktop Entry]\nType=Application\nName=ZZZ Quill\nExec=quill %F\n");
    keys::editorApp().write(QUrl::fromLocalFile(quill));
    dialogs->panelAnswer.reset();

    struct Seen {
        QStringList selected;
        QString current;
        bool inView = false;
        bool openAvailable = false;
    };
    std::optional<Seen> seen;
    const auto real = std::make_shared<forgekit::QtDialogs>();
    forgekit::Dialogs::setShared(real);
    // The panel runs modally inside the click, so a timer firing every 10 ms reaches it from
    // within its own event loop.
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* panel = qobject_cast<forgekit::OpenPanelWindow*>(window);
            if (!panel || !panel->isVisible())
                continue;
            // On the first tick the panel's state is recorded and Return is pressed, which should
            // accept the current entry.
            if (!seen) {
                seen.emplace();
                for (QListWidgetItem* item : panel->list()->selectedItems())
                    seen->selected << item->text();
                if (QListWidgetItem* current = panel->list()->currentItem()) {
                    seen->current = current->text();
                    seen->inView =
                        panel->list()->viewport()->rect().contains(panel->list()->visualItemRect(current));
                }
                seen->openAvailable = panel->openButton()->isEnabled();
                QTest::keyClick(panel->list(), Qt::Key_Return);
            } else {
                // If the panel is still open on a later tick, Return did not close it. Rejecting
                // it keeps the click from blocking the test.
                panel->reject(); // Return chose nothing
            }
        }
    });
    driver.start();
    control<QPushButton>(QStringLiteral("settings.codeEditor"))->click();
    // The click has returned, so the panel is closed; the timer stops and the real dialogs are
    // uninstalled.
    driver.stop();
    forgekit::Dialogs::setShared(nullptr);

    ASSERT_TRUE(seen.has_value());
    EXPECT_EQ(seen->selected, QStringList{QStringLiteral("ZZZ Quill")});
    EXPECT_EQ(seen->current, QStringLiteral("ZZZ Quill"));
    EXPECT_TRUE(seen->inView);
    EXPECT_TRUE(seen->openAvailable);
    // The stored editor is unchanged, because Return chose the one already in use.
    EXPECT_EQ(keys::editorApp().read(), QUrl::fromLocalFile(quill)) << "Return kept the current editor";
}

// Names and paths show as they stand: an "&" in them is no keyboard mnemonic (which Qt would hide, taking
// the next letter as a shortcut).
TEST_F(SettingsViewTest, AnAmpersandInTheEditorsNameOrTheFolderShowsAsItStands) {
    const QString editor = testsupport::testRoot() + QStringLiteral("/apps/tj.desktop");
    testsupport::writeFile(editor,
                           "[Desktop Entry]\nType=Application\nName=Tom & Jerry Editor\nExec=tj %F\n");
    keys::editorApp().write(QUrl::fromLocalFile(editor));
    // A folder in the home with an ampersand in its name, shown in the shell form with "~".
    keys::dawnboxPath().write(QUrl::fromLocalFile(QDir::homePath() + QStringLiteral("/A & B")));
    for (const auto& [name, shown] : {std::pair{"settings.codeEditor", "Tom & Jerry Editor"},
                                      std::pair{"settings.dawnboxPath", "~/A & B"}}) {
        SCOPED_TRACE(name);
        auto* button = control<QPushButton>(QString::fromLatin1(name));
        ASSERT_TRUE(button);
        // The button text is the escaped form of the name, and Qt finds no mnemonic in it.
        EXPECT_EQ(button->text(), forgekit::literalMnemonicText(QString::fromUtf8(shown)));
        EXPECT_TRUE(QKeySequence::mnemonic(button->text()).isEmpty());
    }
}

} // namespace
