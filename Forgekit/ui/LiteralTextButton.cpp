/*
 * Keeps a button's text literal: setText doubles each "&" through literalMnemonicText, and text
 * turns every "&&" back into "&" to give the shown text.
 */
#include "Forgekit/ui/LiteralTextButton.h"

#include "Forgekit/Extensions/TextHelpers.h"

namespace forgekit {

QString LiteralTextButton::text() const {
    QString shown = QAbstractButton::text();
    shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
    return shown;
}

void LiteralTextButton::setText(const QString& text) {
    QAbstractButton::setText(literalMnemonicText(text));
}

} // namespace forgekit
