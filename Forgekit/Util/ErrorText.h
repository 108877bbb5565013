#pragma once

#include <QString>

namespace forgekit {

/// The C library's message for `errorNumber` followed by " (<number>)".
QString strerrorText(int errorNumber);

} // namespace forgekit
