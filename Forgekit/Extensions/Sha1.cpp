/*
 * Hashes the text's UTF-8 bytes with Qt's SHA-1 and returns the digest as hexadecimal text.
 */
#include "Forgekit/Extensions/Sha1.h"

#include <QCryptographicHash>

namespace forgekit {

QString sha1(const QString& text) {
    const QByteArray digest = QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha1);
    return QString::fromLatin1(digest.toHex());
}

} // namespace forgekit
