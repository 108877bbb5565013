#include "app/ui/AddURLView.h"

#include <QBoxLayout>
#include <QLineEdit>

namespace dawnbox {

namespace {

// A field titled `title` (its placeholder and accessible name) on the binding `text`.
QLineEdit* boundField(const QString& objectName, const QString& title, const forgekit::Binding<QString>& text,
                      QWidget* parent) {
    auto* field = new QLineEdit(text.get(), parent);
    field->setObjectName(objectName);
    field->setPlaceholderText(title);
    field->setAccessibleName(title);
    field->setClearButtonEnabled(true);
    field->setMinimumWidth(360);
    // A long text shows from its beginning.
    field->setCursorPosition(0);
    QObject::connect(field, &QLineEdit::textChanged, parent,
                     [text](const QString& value) { text.set(value); });
    return field;
}

} // namespace

AddURLView::AddURLView(forgekit::Binding<QString> url, forgekit::Binding<QString> name, QWidget* parent)
    : AddSheet(QStringLiteral("addURL"), tr("Save"), parent)
    , m_url(std::move(url))
    , m_name(std::move(name)) {
    setWindowTitle(tr("Add URL"));
    m_urlField = boundField(QStringLiteral("addURL.url"), tr("URL"), m_url, this);
    m_nameField = boundField(QStringLiteral("addURL.name"), tr("Name"), m_name, this);
    inputs()->addWidget(m_urlField);
    inputs()->addWidget(m_nameField);
    connect(m_urlField, &QLineEdit::textChanged, this, &AddURLView::followURL);
    followURL();
}

bool AddURLView::canSave() const {
    return !m_urlField->text().trimmed().isEmpty();
}

void AddURLView::save() {
    if (canSave())
        accept();
}

void AddURLView::followURL() {
    // Without an address there is nothing to save: the sheet stays up and says what it waits for.
    waitFor(canSave() ? QString() : tr("Enter a URL to save it"));
}

void AddURLView::clearInputs() {
    m_url.set(QString());
    m_name.set(QString());
}

} // namespace dawnbox
