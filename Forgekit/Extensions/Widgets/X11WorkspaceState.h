#pragma once

class QByteArray;
class QWidget;

namespace forgekit {

/// Puts a window on every workspace of an X11 desktop (EWMH: desktop 0xFFFFFFFF and the sticky state).
/// Does nothing on other platforms. Returns whether the request was made.
bool showOnAllWorkspaces(QWidget* window);

/// Completes, on an X11 desktop, the start that `startupId` names (DESKTOP_STARTUP_ID, freedesktop startup
/// notification) for `window`, which that start brought forward: the window manager is asked to activate the
/// window (when shown) at the time of the user's action that the id carries ("..._TIME<time>"), so that
/// focus-stealing prevention lets it come forward, and the start's launch feedback ends ("remove"). Does
/// nothing on other platforms. Returns whether the messages were sent.
bool completeStartup(QWidget* window, const QByteArray& startupId);

} // namespace forgekit
