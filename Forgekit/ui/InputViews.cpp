#include "Forgekit/ui/InputViews.h"
#include "Forgekit/Extensions/TextHelpers.h"

#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/TextFieldStyle.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

namespace forgekit {

namespace {
// Shows `text` in the field; away from the keyboard, a text longer than the field shows its beginning.
void showText(QLineEdit* field, const QString& text) {
    if (field->text() == text)
        return;
    field->setText(text);
    if (!field->hasFocus())
        field->setCursorPosition(0);
}
} // namespace

LabeledInputView::LabeledInputView(QString label, QString placeholder, qreal size, const QString& name,
                                   QWidget* parent)
    : QWidget(parent)
    , m_label(std::move(label))
    , m_placeholder(std::move(placeholder))
    , m_size(size)
    , m_caption(new QLabel)
    , m_field(new QLineEdit) {
    setObjectName(name);
    m_caption->setObjectName(name + QStringLiteral(".caption"));
    m_field->setObjectName(name + QStringLiteral(".field"));

    // The caption is the caller's text as it stands: never rich text, never translated, and no "&" made a
    // keyboard mnemonic by the link to its field (which a label with a buddy would do).
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setText(literalMnemonicText(m_label));
    m_caption->setFont(captionFont(m_size));
    // A caption longer than the view is wide wraps instead of widening it.
    m_caption->setWordWrap(true);
    m_caption->setBuddy(m_field);

    m_field->setPlaceholderText(m_placeholder);
    // Qt cuts a line edit's text at 32767 characters by default; the bound text is the caller's, whole.
    m_field->setMaxLength(std::numeric_limits<int>::max());
    PaddedTextFieldStyle{}.apply(m_field);

    const QString accessible = m_label.isEmpty() ? m_placeholder : m_label;
    setAccessibleName(accessible);
    m_field->setAccessibleName(accessible);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    column->addWidget(m_caption, 0, Qt::AlignLeading);
    column->addWidget(m_field);
    setFocusProxy(m_field);
}

QFont LabeledInputView::captionFont(qreal size) {
    return systemFont(size, FontWeight::semibold);
}

TextInputView::TextInputView(QString label, QString placeholder, Binding<QString> data, qreal size,
                             QWidget* parent)
    : LabeledInputView(std::move(label), std::move(placeholder), size, QStringLiteral("textInput"), parent)
    , m_data(std::move(data)) {
    m_bindingObserver = m_data.observe(this, [this] { refresh(); });
    refresh();
    // Edits by the user only: showing the bound text must not write it back.
    connect(field(), &QLineEdit::textEdited, this, [this](const QString& text) { m_data.set(text); });
}

void TextInputView::refresh() {
    showText(field(), m_data.get());
}

ValueInputViewBase::ValueInputViewBase(QString label, QString placeholder, qreal size, QWidget* parent)
    : LabeledInputView(std::move(label), std::move(placeholder), size, QStringLiteral("valueInput"), parent) {
    connect(field(), &QLineEdit::editingFinished, this, &ValueInputViewBase::editingFinished);
}

void ValueInputViewBase::refresh() {
    QLineEdit* edit = field();
    if (edit->hasFocus() && edit->isModified())
        return;
    showText(edit, currentText());
}

void ValueInputViewBase::editingFinished() {
    QLineEdit* edit = field();
    if (!edit->isModified())
        return;
    commit(edit->text());
    // A value read is shown as the formatter writes it; a text that is no value gives way to the value.
    edit->setModified(false);
    showText(edit, currentText());
}

} // namespace forgekit
