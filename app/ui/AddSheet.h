#pragma once

#include <QDialog>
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
class AddSheet : public QDialog {
    Q_OBJECT
public:
    AddSheet(const QString& objectName, const QString& confirmTitle, QWidget* parent);

    QPushButton* cancelButton() const { return m_cancel; }
    QPushButton* confirmButton() const { return m_confirm; }

    /// Cancel: empties the inputs, then dismisses.
    void reject() override;

protected:
    /// Where the sheet's inputs go, above the buttons.
    QBoxLayout* inputs() const { return m_inputs; }
    /// Empties the bound inputs (Cancel).
    virtual void clearInputs() = 0;

private:
    QBoxLayout* m_inputs = nullptr;
    QPushButton* m_cancel = nullptr;
    QPushButton* m_confirm = nullptr;
};

} // namespace dawnbox
