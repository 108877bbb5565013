#include "Forgekit/Extensions/ExtendedAttributes.h"

#include "Forgekit/Util/ErrorText.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <sys/xattr.h>

namespace forgekit {

namespace {

// The one place where names move into and out of the "user." namespace.
const QByteArray userNamespace = QByteArrayLiteral("user.");

QByteArray systemName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    // A NUL would cut the name short in the C call and reach another attribute.
    if (utf8.contains('\0'))
        throw posixError(EINVAL);
    return userNamespace + utf8;
}

QByteArray filePath(const QUrl& fileUrl) {
    // A URL that is not a file URL has no path; the C library then reports the missing file.
    return fileUrl.isLocalFile() ? QFile::encodeName(fileUrl.toLocalFile()) : QByteArray();
}

} // namespace

PlatformError posixError(int errorNumber) {
    const QString description = strerrorText(errorNumber);
    return PlatformError(QStringLiteral("NSPOSIXErrorDomain"), errorNumber, description);
}

QByteArray extendedAttribute(const QUrl& fileUrl, const QString& name) {
    const QByteArray path = filePath(fileUrl);
    const QByteArray attribute = systemName(name);
    const ssize_t size = ::getxattr(path.constData(), attribute.constData(), nullptr, 0);
    if (size < 0)
        throw posixError(errno);
    QByteArray value(static_cast<qsizetype>(size), '\0');
    const ssize_t read = ::getxattr(path.constData(), attribute.constData(), value.data(), value.size());
    if (read < 0)
        throw posixError(errno);
    // The attribute may have shrunk between the two calls; the second answer is its true length.
    value.truncate(static_cast<qsizetype>(read));
    return value;
}

void setExtendedAttribute(const QUrl& fileUrl, const QByteArray& value, const QString& name) {
    const QByteArray path = filePath(fileUrl);
    const QByteArray attribute = systemName(name);
    if (::setxattr(path.constData(), attribute.constData(), value.constData(), value.size(), 0) < 0)
        throw posixError(errno);
}

void removeExtendedAttribute(const QUrl& fileUrl, const QString& name) {
    const QByteArray path = filePath(fileUrl);
    const QByteArray attribute = systemName(name);
    if (::removexattr(path.constData(), attribute.constData()) < 0)
        throw posixError(errno);
}

QStringList listExtendedAttributes(const QUrl& fileUrl) {
    const QByteArray path = filePath(fileUrl);
    const ssize_t size = ::listxattr(path.constData(), nullptr, 0);
    if (size < 0)
        throw posixError(errno);
    QByteArray buffer(static_cast<qsizetype>(size), '\0');
    const ssize_t read = ::listxattr(path.constData(), buffer.data(), buffer.size());
    if (read < 0)
        throw posixError(errno);
    buffer.truncate(static_cast<qsizetype>(read));

    QStringList names;
    for (const QByteArray& piece : buffer.split('\0')) {
        if (!piece.startsWith(userNamespace) || piece.size() == userNamespace.size())
            continue;
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString name = decoder(piece.mid(userNamespace.size()));
        if (!decoder.hasError())
            names.append(name);
    }
    return names;
}

} // namespace forgekit
