#pragma once

#include "Forgekit/Util/Observable.h"
#include "app/engine/Settings.h"

#include <QPointer>
#include <QString>
#include <QUrl>
#include <QWidget>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace forgekit {
class StyledButton;
}

namespace vandrel {
class UpdateManager;
}

namespace forgekit {
class FileOperations;
class SegmentedControl;
} // namespace forgekit

namespace platform {
using forgekit::FileOperations;
} // namespace platform

namespace dawnbox {

class StartupManager;

/// The settings window's content: one form that edits every setting of the application in place. Each
/// control writes its setting at once and shows a value written elsewhere at once. Top to bottom: the launch
/// agent (switching it registers or unregisters the login agent at once; a note under it says when the
/// desktop's list of startup applications turned the entry off, looked at whenever the window becomes
/// active), the code editor, the item folder (choosing another empty folder moves the entries into it; a
/// note under it says when other users could place items there, as the manager's latest scan found), the two
/// delays, whether the main window shows at a login start, the update checks (only while an updater is
/// running) and the on-quit cleanup ("Stop Shortcuts" only while a shortcuts tool is installed, looked at
/// when the form is made).
///
/// Failures of the folder change are shown in one alert titled "Error".
class SettingsView : public QWidget {
    Q_OBJECT
public:
    /// The form for `manager`, moving folders through `operations`.
    SettingsView(StartupManager& manager, platform::FileOperations& operations, QWidget* parent = nullptr);
    ~SettingsView() override;

    /// Lets the user choose the application that opens scripts, among the installed ones, and stores it.
    void selectEditorApp();
    /// Lets the user choose an empty folder, moves the item folder's entries into it, stores it as the item
    /// folder, and has the manager list and watch it.
    void selectItemFolder();
    /// Moves the current item folder's entries into `newFolder` and removes the old folder; a failure is
    /// shown as the error.
    void moveFolderContents(const QUrl& newFolder);

    /// Whether the pointer is over the launch-agent button.
    bool hoveringAgent() const { return m_hoveringAgent; }
    /// Whether the error alert is up, and its message.
    bool showErrorAlert() const { return m_showErrorAlert; }
    const QString& errorMessage() const { return m_errorMessage; }

    /// The update section; null while no updater is running.
    QWidget* updatesSection() const { return m_updatesSection; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void buildUpdatesSection();
    void observeSettings();
    /// The parts of the form that show stored values.
    enum class Shown { all, agent, editor, folder, delays, window, cleanup, updates };
    /// Shows the stored values of `shown`.
    void refresh(Shown shown = Shown::all);
    void refreshAgentButton();
    /// Says under the button when the desktop turned the login entry off while the setting is on.
    void refreshAgentNote();
    void showDelay(QLineEdit* field, double seconds);
    /// Stores the delay typed into `field`, or, when it is no number, shows the stored one again and says so.
    void commitDelay(QLineEdit* field, QLabel* note, bool startup);
    void loadAgentChanged(bool load);
    void showError(const QString& message);
    void colorNotes();

    StartupManager& m_manager;
    platform::FileOperations& m_operations;
    vandrel::UpdateManager& m_updateManager;

    bool m_hoveringAgent = false;
    bool m_showErrorAlert = false;
    QString m_errorMessage;
    /// The `loadAgent` value the agent was last brought in line with (or found at the start).
    bool m_agentValue = true;

    QVBoxLayout* m_form = nullptr;
    forgekit::StyledButton* m_agentButton = nullptr;
    /// Says when the desktop's list of startup applications turned the login entry off.
    QLabel* m_agentNote = nullptr;
    QPushButton* m_editorButton = nullptr;
    QPushButton* m_folderButton = nullptr;
    /// Says when other users could place items in the item folder.
    QLabel* m_folderNote = nullptr;
    QLineEdit* m_startupDelay = nullptr;
    QLabel* m_startupDelayNote = nullptr;
    QLineEdit* m_delayBetweenItems = nullptr;
    QLabel* m_delayBetweenItemsNote = nullptr;
    QCheckBox* m_showWindowAtStartup = nullptr;
    QPointer<QWidget> m_updatesSection;
    QCheckBox* m_checkForUpdates = nullptr;
    forgekit::SegmentedControl* m_updateInterval = nullptr;
    std::vector<std::pair<CleanupBehavior, QCheckBox*>> m_cleanupToggles;
    QWidget* m_onQuitHeader = nullptr;

    forgekit::SubscriptionBag m_settingsObservers;
};

/// The settings window's content: `content` in a frameless area that scrolls when the window is smaller than
/// the form.
QWidget* makeSettingsContent(SettingsView* content, QWidget* parent = nullptr);

} // namespace dawnbox
