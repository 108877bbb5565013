#pragma once

class QWidget;

namespace forgekit {

/// Puts a window on every workspace of an X11 desktop (EWMH: desktop 0xFFFFFFFF and the sticky state).
/// Does nothing on other platforms. Returns whether the request was made.
bool showOnAllWorkspaces(QWidget* window);

} // namespace forgekit
