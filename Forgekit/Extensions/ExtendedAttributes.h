#pragma once

#include "Forgekit/Util/AppLogger.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

// Extended attributes of the file named by a file URL (symbolic links followed). Linux keeps the attributes
// that ordinary programs may set in the "user." namespace, so a name given here, such as "com.example.tag",
// is stored as "user.com.example.tag" and listed back without the prefix; attributes of the other namespaces
// (security, system, trusted) are not reached. Failures raise `posixError` with the C library's error
// number.

namespace forgekit {

/// The error for a C library error number: domain "NSPOSIXErrorDomain", code the number, description the
/// number's text from `strerrorText` (ending in the number in parentheses).
PlatformError posixError(int errorNumber);

/// The attribute's value (any length, 0 included).
QByteArray extendedAttribute(const QUrl& fileUrl, const QString& name);
/// Creates the attribute or replaces its value.
void setExtendedAttribute(const QUrl& fileUrl, const QByteArray& value, const QString& name);
void removeExtendedAttribute(const QUrl& fileUrl, const QString& name);
/// The names of the file's attributes, in the order the file system gives them. Names that are not valid
/// UTF-8 are left out.
QStringList listExtendedAttributes(const QUrl& fileUrl);

} // namespace forgekit
