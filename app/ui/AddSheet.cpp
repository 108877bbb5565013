/*
 * Builds the frame common to the add dialogs: a column of inputs above Cancel and a default
 * confirming button. Subclasses fill inputs() and call waitFor to enable or disable the confirming
 * button. Each time the sheet is shown, showEvent rebuilds the tab order from the inputs'
 * keyboard-reachable controls followed by Cancel and confirm, then focuses the first usable input.
 * reject empties the inputs through clearInputs before closing, so a cancelled sheet leaves its
 * bindings blank.
 */
#include "app/ui/AddSheet.h"

#include "Forgekit/Extensions/Widgets/WindowHelpers.h"
#include "app/ui/ViewSupport.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace dawnbox {

AddSheet::AddSheet(const QString& objectName, const QString& confirmTitle, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr) {
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    // Deleted once closed, so each opening builds a fresh sheet.
    setAttribute(Qt::WA_DeleteOnClose);
    // At the top of the window, as a sheet: "No startup items" in the middle of the list stays in sight.
    forgekit::presentAsSheet(this);

    auto* outer = new QVBoxLayout(this);
    // A fixed-size constraint sizes the dialog to its layout's size hint, so it cannot be resized.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->setContentsMargins(20, 20, 20, 20);
    outer->setSpacing(14);
    m_inputs = new QVBoxLayout;
    m_inputs->setContentsMargins(0, 0, 0, 0);
    m_inputs->setSpacing(8);
    m_inputs->setAlignment(Qt::AlignHCenter);
    outer->addLayout(m_inputs);

    auto* buttons = new QHBoxLayout;
    buttons->setAlignment(Qt::AlignHCenter);
    buttons->setSpacing(8);
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(objectName + QStringLiteral(".cancel"));
    m_cancel->setAccessibleName(tr("Cancel"));
    // Keeps Cancel from becoming the default while it has focus, so Return always means the
    // confirming button.
    m_cancel->setAutoDefault(false);
    setSymbolIcon(m_cancel, QStringLiteral("xmark.circle"));
    m_confirm = new QPushButton(confirmTitle, this);
    m_confirm->setObjectName(objectName + QStringLiteral(".confirm"));
    m_confirm->setAccessibleName(confirmTitle);
    m_confirm->setDefault(true);
    setSymbolIcon(m_confirm, QStringLiteral("checkmark.circle"));
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_confirm);
    outer->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &AddSheet::reject);
    connect(m_confirm, &QPushButton::clicked, this, &AddSheet::accept);
}

QList<QWidget*> AddSheet::inputControls() const {
    QList<QWidget*> controls;
    // The inputs in the layout's order, each with the controls inside it in their own chain's order.
    for (int index = 0; index < m_inputs->count(); ++index) {
        QWidget* input = m_inputs->itemAt(index)->widget();
        if (!input)
            continue;
        QList<QWidget*> inside{input};
        // Follows the focus chain from the input while the next widget is its descendant,
        // gathering the controls inside it, such as a combo box's inner editor; the walk stops at
        // the first widget outside the input or when the chain returns to it.
        for (QWidget* next = input->nextInFocusChain(); next != input && input->isAncestorOf(next);
             next = next->nextInFocusChain())
            inside << next;
        for (QWidget* control : inside) {
            // Controls that hand focus to a proxy, or that were already gathered, are left out.
            if ((control->focusPolicy() & Qt::TabFocus) && !control->focusProxy() &&
                !controls.contains(control))
                controls << control;
        }
    }
    return controls;
}

void AddSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const QList<QWidget*> controls = inputControls();
    QWidget* previous = nullptr;
    // setTabOrder links pairs in turn: with inputs A and B it sets A→B, B→Cancel, then
    // Cancel→confirm.
    for (QWidget* control : controls + QList<QWidget*>{m_cancel, m_confirm}) {
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
    for (QWidget* control : controls) {
        // Disabled or hidden inputs are passed over, so focus lands on the first one that can take
        // it.
        if (control->isEnabled() && control->isVisibleTo(this)) {
            control->setFocus(Qt::ActiveWindowFocusReason);
            break;
        }
    }
}

void AddSheet::waitFor(const QString& missing) {
    m_confirm->setEnabled(missing.isEmpty());
    m_confirm->setToolTip(missing);
    m_confirm->setAccessibleDescription(missing);
}

void AddSheet::reject() {
    // The inputs are emptied before closing, so whatever reads the bindings once the sheet has
    // finished already sees them blank.
    clearInputs();
    QDialog::reject();
}

} // namespace dawnbox
