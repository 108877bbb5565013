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
    setAttribute(Qt::WA_DeleteOnClose);
    // At the top of the window, as a sheet: "No startup items" in the middle of the list stays in sight.
    forgekit::presentAsSheet(this);

    auto* outer = new QVBoxLayout(this);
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

void AddSheet::reject() {
    clearInputs();
    QDialog::reject();
}

} // namespace dawnbox
