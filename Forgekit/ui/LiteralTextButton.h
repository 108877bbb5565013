#pragma once

#include <QAbstractButton>
#include <QString>

namespace forgekit {

/// The base of the kit's buttons: their text is shown as it stands. An "&" in it is drawn and makes no
/// keyboard mnemonic, so "Save &Quit" gets no Alt+Q and "Keep & Go" no Alt+Space. Qt's own text (what
/// `QAbstractButton::text` gives, and what the shortcut map and the accessibility tree read) holds the text
/// with every "&" doubled (`literalMnemonicText`); `text` and `setText` here give and take the text as shown.
class LiteralTextButton : public QAbstractButton {
    Q_OBJECT
public:
    using QAbstractButton::QAbstractButton;

    /// The text as shown.
    QString text() const;
    /// Shows `text` as it stands.
    void setText(const QString& text);
};

} // namespace forgekit
