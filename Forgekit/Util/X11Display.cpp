#include "Forgekit/Util/X11Display.h"

#include <cstdlib>

#include <X11/Xlib.h>

namespace forgekit {

_XDisplay* openX11Display(const char* displayName, QString* reason) {
    auto fail = [reason](const QString& why) -> _XDisplay* {
        if (reason)
            *reason = why;
        return nullptr;
    };
    const char* named = displayName ? displayName : std::getenv("DISPLAY");
    if (!named || !*named)
        return fail(QStringLiteral("no X server (DISPLAY is not set)"));
    Display* display = XOpenDisplay(named);
    if (!display)
        return fail(QStringLiteral("cannot open the X display ") + QString::fromLocal8Bit(named));
    return display;
}

} // namespace forgekit
