#pragma once

#include "Forgekit/Extensions/Binding.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <utility>

class QLabel;
class QLineEdit;

namespace forgekit {

/// A caption over a text field in the kit's padded text-field style, the common part of the text and value
/// inputs. The caption is shown as it stands, semibold at `size`; the field's own text stays at the style's
/// size. The caption names the field for assistive technology.
class LabeledInputView : public QWidget {
    Q_OBJECT
public:
    static constexpr qreal defaultCaptionSize = 13;
    static constexpr int spacing = 4;

    const QString& label() const { return m_label; }
    const QString& placeholder() const { return m_placeholder; }
    qreal captionSize() const { return m_size; }
    QLabel* caption() const { return m_caption; }
    QLineEdit* field() const { return m_field; }

    static QFont captionFont(qreal size);

protected:
    LabeledInputView(QString label, QString placeholder, qreal size, const QString& name, QWidget* parent);

private:
    QString m_label;
    QString m_placeholder;
    qreal m_size;
    QLabel* m_caption;
    QLineEdit* m_field;
};

/// A captioned field that edits a text owned by the caller: every edit is written to `data` at once. The
/// caller owns the text: the field follows a text whose binding notifies; after changing one that does not,
/// call `refresh`.
class TextInputView : public LabeledInputView {
    Q_OBJECT
public:
    TextInputView(QString label, QString placeholder, Binding<QString> data, qreal size = defaultCaptionSize,
                  QWidget* parent = nullptr);

    /// Shows the bound text (the cursor stays where it is when the text is the same).
    void refresh();

private:
    Binding<QString> m_data;
    Subscription m_bindingObserver;
};

/// Converts values of `T` to the text a field shows and back. `value` gives none for a text that is no
/// value.
template <class T>
struct Formatter {
    std::function<QString(const T&)> string;
    std::function<std::optional<T>(const QString&)> value;
};

/// The part of the value input that does not depend on the value's type: it commits the text when editing
/// finishes (Return or Enter, or the field losing focus).
class ValueInputViewBase : public LabeledInputView {
    Q_OBJECT
public:
    /// Shows the bound value through the formatter, unless the user is editing the field.
    void refresh();

protected:
    ValueInputViewBase(QString label, QString placeholder, qreal size, QWidget* parent);
    /// Reads `text` into the bound value; false when the text is no value (the value is left alone).
    virtual bool commit(const QString& text) = 0;
    /// The bound value as text.
    virtual QString currentText() const = 0;

private:
    void editingFinished();
};

/// A captioned field that edits a value owned by the caller through `formatter`: the field shows the value's
/// text; when editing finishes, a text the formatter reads becomes the new value and is shown as the
/// formatter writes it, and any other text gives way to the value's own again. The caller owns the value:
/// the field follows a value whose binding notifies; after changing one that does not, call `refresh`.
template <class T>
class ValueInputView : public ValueInputViewBase {
public:
    ValueInputView(QString label, QString placeholder, Binding<T> data, Formatter<T> formatter,
                   qreal size = defaultCaptionSize, QWidget* parent = nullptr)
        : ValueInputViewBase(std::move(label), std::move(placeholder), size, parent)
        , m_data(std::move(data))
        , m_formatter(std::move(formatter)) {
        m_bindingObserver = m_data.observe(this, [this] { refresh(); });
        refresh();
    }

    const Formatter<T>& formatter() const { return m_formatter; }

protected:
    bool commit(const QString& text) override {
        const std::optional<T> value = m_formatter.value ? m_formatter.value(text) : std::nullopt;
        if (!value)
            return false;
        m_data.set(*value);
        return true;
    }
    QString currentText() const override {
        return m_formatter.string ? m_formatter.string(m_data.get()) : QString();
    }

private:
    Binding<T> m_data;
    Formatter<T> m_formatter;
    Subscription m_bindingObserver;
};

} // namespace forgekit
