#pragma once

class QPropertyAnimation;
class QWidget;

namespace forgekit {

/// Shakes the window sideways three times, each swing first to the left by `intensity` × its width, and
/// returns it to where it started after `duration` seconds. A shake started while another runs replaces it
/// and swings around the original position. The returned animation belongs to the window and deletes itself
/// when it stops. Main thread.
QPropertyAnimation* shake(QWidget* window, double intensity, double duration);

} // namespace forgekit
