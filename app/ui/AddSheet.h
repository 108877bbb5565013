#pragma once

#include <QDialog>
#include <QList>
#include <QString>

class QAbstractButton;
class QBoxLayout;
class QPushButton;

namespace dawnbox {

/// The frame shared by the add sheets: the inputs above two buttons, "Cancel" (with the symbol
/// "xmark.circle") and the confirming one (with "checkmark.circle"). Cancel, Escape and closing the window
/// empty the inputs (`clearInputs`) and dismiss; the confirming button and Return dismiss only. The sheet
/// keeps no state of its own: its inputs are bindings to its owner's fields, which reads them when the
/// sheet has finished (`finished`), whichever way it went. It is window-modal over its parent's window, at
/// the top of that window (`forgekit::presentAsSheet`), and opened with `open`, so nothing waits for it.
/// It opens with the keyboard in its first input, so that what the user types right away goes there and
/// Return saves it; Tab goes through the inputs, then to Cancel, then to the confirming button.
class AddSheet : public QDialog {
    Q_OBJECT
public:
    AddSheet(const QString& objectName, const QString& confirmTitle, QWidget* parent);

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

    /// Cancel: empties the inputs, then dismisses.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

    /// Where the sheet's inputs go, above the buttons.
    QBoxLayout* inputs() const { return m_inputs; }
    /// Empties the bound inputs (Cancel).
    virtual void clearInputs() = 0;
    /// Enables the confirming button when `missing` is empty; otherwise disables it and says, in its tool tip
    /// and to screen readers, what the sheet waits for.
    void waitFor(const QString& missing);

private:
    /// The controls of the inputs that the keyboard reaches, in their order on screen.
    QList<QWidget*> inputControls() const;

    QBoxLayout* m_inputs = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace dawnbox
