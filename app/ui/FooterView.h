#pragma once

#include "Forgekit/frame/Dialogs.h"
#include "app/engine/AddEntries.h"
#include "app/engine/ScriptRunner.h"
#include "app/engine/Settings.h"
#include "app/engine/Shortcut.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>
#include <vector>

class QToolButton;

namespace dawnbox {

class AddScriptView;
class AddShortcutView;
class AddURLView;
class ShortcutsManager;
class StartupManager;

/// The installed applications as the "Add App" panel offers them: name, icon, and the generic name (or the
/// desktop-file ID) as the second line.
std::vector<forgekit::OpenPanelChoice> applicationChoices();

/// The row of buttons under the item list: "Open Dawnbox" at the left edge, which shows the item folder in
/// the file manager, and at the right edge "Add App", "Add URL", "Add Script" and "Add Shortcut", which add
/// new entries to the item folder (applications chosen from the installed ones, a URL, a new script opened in
/// the editor, a shortcut of the Shortcuts app). URLs, scripts and shortcuts are gathered in sheets; the
/// entry is written when the sheet goes away, then the item folder is rescanned at once. "Add Shortcut" is
/// there only while a shortcuts tool is installed (`ShortcutsManager::toolInstalled`, looked at when the
/// footer is made); Linux has none.
///
/// A name already taken in the item folder is never replaced: the flow says so in a message and leaves the
/// existing entry as it is. A URL is refused the name of a link of another extension as well, which the list
/// would show under the same name. A URL that is no URL, and a failure to write, are reported the same way.
/// The texts and choices entered stay between adds (only a sheet's Cancel empties them), and the URL sheet
/// and the script sheet share the Name.
class FooterView : public QWidget {
    Q_OBJECT
public:
    /// The footer of `manager`'s item folder; shortcuts come from `shortcutsManager` (the shared catalogue
    /// when none is given).
    explicit FooterView(StartupManager& manager, QWidget* parent = nullptr);
    FooterView(StartupManager& manager, ShortcutsManager& shortcutsManager, QWidget* parent = nullptr);

    /// The label style of the footer's buttons.
    LabelStyleSetting labelStyle() const { return m_labelStyle; }
    void setLabelStyle(LabelStyleSetting style);

    // The actions of the buttons.

    /// Opens the item folder with its default handler (the file manager).
    void openItemFolder();
    /// Lets the user choose applications and links each into the item folder, then rescans it.
    void addApps();
    /// Takes a URL from the clipboard into the URL text, then shows the URL sheet.
    void prepareAddURL();
    void presentScriptSheet();
    void presentShortcutSheet();

    // The writers, run when their sheet has gone away.

    void createURLEntry();
    void createScriptEntry();
    void createShortcutEntry();

    // The footer's state.

    const QString& url() const { return m_url; }
    void setURL(const QString& url) { m_url = url; }
    const QString& name() const { return m_name; }
    void setName(const QString& name) { m_name = name; }
    const std::optional<ScriptRunner>& selectedRunner() const { return m_selectedRunner; }
    void setSelectedRunner(const std::optional<ScriptRunner>& runner) { m_selectedRunner = runner; }
    const std::optional<Shortcut>& selectedShortcut() const { return m_selectedShortcut; }

    /// The sheet up now, if any.
    AddURLView* urlSheet() const { return m_urlSheet; }
    AddScriptView* scriptSheet() const { return m_scriptSheet; }
    AddShortcutView* shortcutSheet() const { return m_shortcutSheet; }
    bool showAddURL() const { return m_urlSheet; }
    bool showAddScript() const { return m_scriptSheet; }
    bool showAddShortcut() const { return m_shortcutSheet; }

    /// The button of that object name; null for one the footer does not show.
    QToolButton* button(const QString& objectName) const;

private:
    QToolButton* addButton(const QString& objectName, const QString& title, const QString& symbol,
                           Qt::Key key, const QString& help);
    bool sheetIsUp() const;
    /// The item folder now.
    forgekit::FilePath itemFolder() const;
    /// Reports the outcome of creating entries: names taken and failures, one message each.
    void report(const std::vector<EntryResult>& results);

    StartupManager& m_manager;
    ShortcutsManager& m_shortcutsManager;
    LabelStyleSetting m_labelStyle = LabelStyleSetting::titleOnly;
    std::vector<QToolButton*> m_buttons;

    QString m_url;
    QString m_name;
    std::optional<ScriptRunner> m_selectedRunner = ScriptRunner::sh;
    std::optional<Shortcut> m_selectedShortcut;

    QPointer<AddURLView> m_urlSheet;
    QPointer<AddScriptView> m_scriptSheet;
    QPointer<AddShortcutView> m_shortcutSheet;
};

} // namespace dawnbox
