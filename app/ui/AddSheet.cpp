#include "app/ui/AddSheet.h"

#include "Forgekit/ui/Symbols.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

namespace dawnbox {

namespace {

// Draws a button's symbol again in the button's text colour whenever its palette changes.
class SymbolIcon : public QObject {
public:
    SymbolIcon(QAbstractButton* button, QString symbol)
        : QObject(button)
        , m_button(button)
        , m_symbol(std::move(symbol)) {
        button->setProperty("symbol", m_symbol);
        button->installEventFilter(this);
        apply();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_button &&
            (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange))
            apply();
        return false;
    }

private:
    void apply() {
        m_button->setIcon(forgekit::Symbols::icon(m_symbol, m_button->palette().color(QPalette::ButtonText)));
    }

    QAbstractButton* m_button;
    QString m_symbol;
};

} // namespace

void setSymbolIcon(QAbstractButton* button, const QString& symbol) {
    for (auto* old : button->findChildren<SymbolIcon*>(Qt::FindDirectChildrenOnly))
        delete old;
    new SymbolIcon(button, symbol);
}

AddSheet::AddSheet(const QString& objectName, const QString& confirmTitle, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr) {
    setObjectName(objectName);
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);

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
