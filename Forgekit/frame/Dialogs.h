#pragma once

#include "Forgekit/ui/Color.h"

#include <QDialog>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QListWidget;

namespace forgekit {

/// A modal alert: a message, buttons, and optionally a longer text and a check box.
struct AlertRequest {
    enum class Style { informational, warning, critical };

    /// The window title (the application's name when empty).
    QString title;
    QString messageText;
    QString informativeText;
    /// Longer text shown below, scrollable and as plain text (never interpreted as markup).
    QString detailText;
    Style style = Style::informational;
    /// A symbol of the UI kit shown in place of the style's icon; empty for the style's icon.
    QString symbol;
    /// The symbol's colour; none for the style's: the primary colour, ochre for a warning, red when critical.
    std::optional<Color> symbolColor;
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
    /// The window the alert belongs to, over which it comes; the active window when none is given (an
    /// alert raised as a sheet closes may find no window active).
    QPointer<QWidget> window;
};

/// How an alert was answered.
struct AlertAnswer {
    /// The index of the chosen button; -1 when the alert was dismissed without one.
    int button = -1;
    bool checkBoxChecked = false;
};

/// One entry of the list an open panel offers.
struct OpenPanelChoice {
    /// What choosing the entry answers.
    QString path;
    QString title;
    /// A quieter second line (such as an identifier that tells two equal titles apart); may be empty.
    QString detail;
    QIcon icon;
};

/// A panel for choosing files or folders.
struct OpenPanelRequest {
    QString title;
    /// A sentence under the title that says what to choose; empty for none.
    QString message;
    bool chooseFiles = true;
    bool chooseDirectories = false;
    bool allowsMultipleSelection = false;
    bool canCreateDirectories = false;
    /// The folder it starts in (the current one when empty).
    QString directory;
    /// Name filters such as "Applications (*.desktop)"; empty offers every file.
    QStringList nameFilters;
    /// Offered as a list, by title and icon, with the file browser one button away; empty: the file browser
    /// alone.
    std::vector<OpenPanelChoice> choices;
    /// The paths of the choices chosen already (the current value): the list opens with them selected and
    /// the first of them in view.
    QStringList selected;
};

/// Where modal dialogs go. The program shows real windows; tests install a double that answers at once, so
/// that no test ever waits on a dialog. Main thread only.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    /// Shows the alert and waits for the answer.
    virtual AlertAnswer runAlert(const AlertRequest& request) = 0;
    /// Shows the panel and waits; the chosen paths, or none when it was cancelled.
    virtual std::optional<QStringList> runOpenPanel(const OpenPanelRequest& request) = 0;

    /// The dialogs in use: Qt's windows unless another was installed.
    static Dialogs& shared();
    /// Installs `dialogs` (nullptr restores Qt's windows).
    static void setShared(std::shared_ptr<Dialogs> dialogs);
};

/// An alert as a window in the UI kit's look: the icon or symbol beside the message in bold and the
/// informative text, the detail text on a rounded background, the check box, then the buttons as the kit's
/// flat buttons, the default one filled with the primary colour. Return presses the default button (which has
/// the keyboard focus at first), Escape and closing pick the escape button. Over a parent, it comes at the
/// top of the parent's window, as a sheet.
class AlertWindow : public QDialog {
    Q_OBJECT
public:
    explicit AlertWindow(const AlertRequest& request, QWidget* parent = nullptr);

    /// The answer so far: the button pressed (-1 while none was), the check box as it stands.
    AlertAnswer answer() const;
    QAbstractButton* button(int index) const;

    /// The symbol colour used for `request`.
    static Color symbolColorFor(const AlertRequest& request);

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    AlertRequest m_request;
    QList<QAbstractButton*> m_buttons;
    QCheckBox* m_checkBox = nullptr;
    int m_chosen = -1;
};

/// An open panel with choices: the request's title, the choices as a list (several can be selected when the
/// request allows it), and the buttons "Browse…" (the file browser, whose answer becomes the panel's),
/// "Cancel" and "Open" (the default, available while something is selected). Double-clicking an entry opens
/// it; Escape and closing the window cancel.
class OpenPanelWindow : public QDialog {
    Q_OBJECT
public:
    explicit OpenPanelWindow(const OpenPanelRequest& request, QWidget* parent = nullptr);

    /// The chosen paths, in list order; none while nothing was chosen or after Cancel.
    const std::optional<QStringList>& result() const { return m_result; }
    QListWidget* list() const { return m_list; }
    QAbstractButton* openButton() const { return m_open; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void openSelection();
    void browse();

    OpenPanelRequest m_request;
    QListWidget* m_list = nullptr;
    QAbstractButton* m_open = nullptr;
    std::optional<QStringList> m_result;
};

/// Alerts and panels as Qt Widgets windows.
class QtDialogs : public Dialogs {
public:
    AlertAnswer runAlert(const AlertRequest& request) override;
    std::optional<QStringList> runOpenPanel(const OpenPanelRequest& request) override;
};

} // namespace forgekit
