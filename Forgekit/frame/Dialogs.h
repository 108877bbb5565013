#pragma once

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace forgekit {

/// A modal alert: a message, buttons, and optionally a longer text and a check box.
struct AlertSpec {
    enum class Style { informational, warning, critical };

    /// The window title (the application's name when empty).
    QString title;
    QString messageText;
    QString informativeText;
    /// Longer text shown below, scrollable and as plain text (never interpreted as markup).
    QString detailText;
    Style style = Style::informational;
    /// Left to right; the first one when none is given is "OK".
    QStringList buttons;
    /// The button that Return picks.
    int defaultButton = 0;
    /// The button that Escape and closing the window pick; none lets them dismiss without a button.
    std::optional<int> escapeButton;
    /// The text of a check box below the message (none: no check box), and whether it starts ticked.
    std::optional<QString> checkBoxText;
    bool checkBoxChecked = false;
    /// The alert's object name, for tests that drive the real window.
    QString objectName;
};

/// How an alert was answered.
struct AlertAnswer {
    /// The index of the chosen button; -1 when the alert was dismissed without one.
    int button = -1;
    bool checkBoxChecked = false;
};

/// A panel for choosing files or folders.
struct OpenPanelSpec {
    QString title;
    bool chooseFiles = true;
    bool chooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    /// The folder it starts in (the current one when empty).
    QString directory;
    /// Name filters such as "Applications (*.desktop)"; empty offers every file.
    QStringList nameFilters;
};

/// Where modal dialogs go. The program shows real windows; tests install a double that answers at once, so
/// that no test ever waits on a dialog. Main thread only.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Shows the alert and waits for the answer.
    virtual AlertAnswer runAlert(const AlertSpec& spec) = 0;
    /// Shows the panel and waits; the chosen paths, or none when it was cancelled.
    virtual std::optional<QStringList> runOpenPanel(const OpenPanelSpec& spec) = 0;

    /// The dialogs in use: Qt's windows unless another was installed.
    static Dialogs& shared();
    /// Installs `dialogs` (nullptr restores Qt's windows).
    static void setShared(std::shared_ptr<Dialogs> dialogs);
};

/// Alerts and panels as Qt Widgets windows.
class QtDialogs : public Dialogs {
public:
    AlertAnswer runAlert(const AlertSpec& spec) override;
    std::optional<QStringList> runOpenPanel(const OpenPanelSpec& spec) override;
};

} // namespace forgekit
