#include "Forgekit/frame/Dialogs.h"

#include "Forgekit/Util/AppIdentity.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <mutex>

namespace forgekit {

namespace {

std::mutex installedMutex;
std::shared_ptr<Dialogs> installed;

QStyle::StandardPixmap iconFor(AlertSpec::Style style) {
    switch (style) {
    case AlertSpec::Style::warning:
        return QStyle::SP_MessageBoxWarning;
    case AlertSpec::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case AlertSpec::Style::informational:
        break;
    }
    return QStyle::SP_MessageBoxInformation;
}

} // namespace

Dialogs& Dialogs::shared() {
    std::lock_guard lock(installedMutex);
    if (!installed)
        installed = std::make_shared<QtDialogs>();
    return *installed;
}

void Dialogs::setShared(std::shared_ptr<Dialogs> dialogs) {
    std::lock_guard lock(installedMutex);
    installed = std::move(dialogs);
}

AlertAnswer QtDialogs::runAlert(const AlertSpec& spec) {
    QDialog dialog(QApplication::activeWindow());
    dialog.setObjectName(spec.objectName);
    dialog.setWindowTitle(spec.title.isEmpty() ? AppIdentity::main().name : spec.title);
    dialog.setModal(true);

    auto* layout = new QVBoxLayout(&dialog);
    auto* top = new QHBoxLayout;
    auto* icon = new QLabel(&dialog);
    const int iconSize = dialog.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &dialog);
    icon->setPixmap(dialog.style()->standardIcon(iconFor(spec.style), nullptr, &dialog).pixmap(iconSize));
    icon->setAlignment(Qt::AlignTop);
    top->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* message = new QLabel(spec.messageText, &dialog);
    message->setObjectName(QStringLiteral("alert.message"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    if (!spec.informativeText.isEmpty()) {
        auto* informative = new QLabel(spec.informativeText, &dialog);
        informative->setObjectName(QStringLiteral("alert.informative"));
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        texts->addWidget(informative);
    }
    top->addLayout(texts, 1);
    layout->addLayout(top);

    if (!spec.detailText.isEmpty()) {
        auto* detail = new QPlainTextEdit(spec.detailText, &dialog);
        detail->setObjectName(QStringLiteral("alert.detail"));
        detail->setReadOnly(true);
        detail->setMinimumSize(420, 160);
        layout->addWidget(detail, 1);
    }

    QCheckBox* checkBox = nullptr;
    if (spec.checkBoxText) {
        checkBox = new QCheckBox(*spec.checkBoxText, &dialog);
        checkBox->setObjectName(QStringLiteral("alert.checkBox"));
        checkBox->setChecked(spec.checkBoxChecked);
        layout->addWidget(checkBox);
    }

    const QStringList titles = spec.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : spec.buttons;
    AlertAnswer answer;
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (int index = 0; index < titles.size(); ++index) {
        auto* button = new QPushButton(titles[index], &dialog);
        button->setObjectName(QStringLiteral("alert.button.") + QString::number(index));
        button->setAutoDefault(false);
        button->setDefault(index == spec.defaultButton);
        QObject::connect(button, &QPushButton::clicked, &dialog, [&dialog, &answer, index] {
            answer.button = index;
            dialog.accept();
        });
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);

    if (dialog.exec() != QDialog::Accepted && spec.escapeButton)
        answer.button = *spec.escapeButton;
    answer.checkBoxChecked = checkBox && checkBox->isChecked();
    return answer;
}

std::optional<QStringList> QtDialogs::runOpenPanel(const OpenPanelSpec& spec) {
    QFileDialog dialog(QApplication::activeWindow(), spec.title, spec.directory);
    if (spec.chooseDirectories && !spec.chooseFiles)
        dialog.setFileMode(QFileDialog::Directory);
    else
        dialog.setFileMode(spec.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                        : QFileDialog::ExistingFile);
    if (!spec.canCreateDirectories)
        dialog.setOption(QFileDialog::ReadOnly, true);
    if (!spec.nameFilters.isEmpty())
        dialog.setNameFilters(spec.nameFilters);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.selectedFiles();
}

} // namespace forgekit
