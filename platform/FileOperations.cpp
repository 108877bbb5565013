/*
 * Builds a file error's text: the path in shell form, a colon and a space, then the C library's
 * message for its error number.
 */
#include "platform/FileOperations.h"

#include "Forgekit/Extensions/FileNames.h"
#include "Forgekit/Util/ErrorText.h"

namespace platform {

QString FileError::description() const {
    return forgekit::shellString(path) + QStringLiteral(": ") + forgekit::strerrorText(errorNumber);
}

} // namespace platform
