#pragma once

#include <array>

// The nine screen positions at which the application frame's floating windows place themselves. They sit
// below the UI kit, whose screen-placement grid chooses one, so that the kit needs nothing of the frame.

namespace forgekit {

enum class ScreenCorner { bottomLeft, bottomRight, topLeft, topRight, top, bottom, left, right, center };

/// Every position, in declaration order.
inline constexpr std::array<ScreenCorner, 9> allScreenCorners = {
    ScreenCorner::bottomLeft, ScreenCorner::bottomRight, ScreenCorner::topLeft,
    ScreenCorner::topRight,   ScreenCorner::top,         ScreenCorner::bottom,
    ScreenCorner::left,       ScreenCorner::right,       ScreenCorner::center,
};

} // namespace forgekit
