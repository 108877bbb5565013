#pragma once

#include <QString>

struct _XDisplay; // Xlib's Display, without pulling Xlib's macros into every includer

namespace forgekit {

/// Opens a connection of our own to the X server named by `displayName` (else $DISPLAY). On failure gives
/// nullptr and, when `reason` is given, why.
_XDisplay* openX11Display(const char* displayName, QString* reason);

} // namespace forgekit
