#pragma once

#include "Forgekit/Util/TypedKey.h"

#include <QJsonValue>
#include <Qt>
#include <array>
#include <optional>

// The nine screen positions at which the application frame's floating windows place themselves. They sit
// below the UI kit, whose screen-placement grid chooses one, so that the kit needs nothing of the frame.

namespace forgekit {

/// The nine positions a floating window can take on a screen. The raw values are stored in settings; an
/// absent position (none) means the origin of the screen's visible frame.
enum class ScreenCorner : int {
    bottomLeft = 0,
    bottomRight = 1,
    topLeft = 2,
    topRight = 3,
    top = 4,
    bottom = 5,
    left = 6,
    right = 7,
    center = 8,
};

/// Every position, in declaration order.
inline constexpr std::array<ScreenCorner, 9> allScreenCorners = {
    ScreenCorner::bottomLeft, ScreenCorner::bottomRight, ScreenCorner::topLeft,
    ScreenCorner::topRight,   ScreenCorner::top,         ScreenCorner::bottom,
    ScreenCorner::left,       ScreenCorner::right,       ScreenCorner::center,
};

/// The position with raw value `raw`; none for anything outside 0...8.
constexpr std::optional<ScreenCorner> screenCornerFromRaw(int raw) {
    if (raw < 0 || raw > 8)
        return std::nullopt;
    return static_cast<ScreenCorner>(raw);
}

constexpr int rawValue(ScreenCorner corner) {
    return static_cast<int>(corner);
}

/// True for the three top positions.
constexpr bool isTop(ScreenCorner corner) {
    return corner == ScreenCorner::topLeft || corner == ScreenCorner::topRight || corner == ScreenCorner::top;
}

/// True for the three right positions.
constexpr bool isRight(ScreenCorner corner) {
    return corner == ScreenCorner::bottomRight || corner == ScreenCorner::topRight ||
           corner == ScreenCorner::right;
}

/// Where content sits in a box for the position (leading is left, trailing right).
constexpr Qt::Alignment alignment(ScreenCorner corner) {
    switch (corner) {
    case ScreenCorner::bottomLeft:
        return Qt::AlignBottom | Qt::AlignLeft;
    case ScreenCorner::bottomRight:
        return Qt::AlignBottom | Qt::AlignRight;
    case ScreenCorner::topLeft:
        return Qt::AlignTop | Qt::AlignLeft;
    case ScreenCorner::topRight:
        return Qt::AlignTop | Qt::AlignRight;
    case ScreenCorner::top:
        return Qt::AlignTop | Qt::AlignHCenter;
    case ScreenCorner::bottom:
        return Qt::AlignBottom | Qt::AlignHCenter;
    case ScreenCorner::left:
        return Qt::AlignVCenter | Qt::AlignLeft;
    case ScreenCorner::right:
        return Qt::AlignVCenter | Qt::AlignRight;
    case ScreenCorner::center:
        return Qt::AlignCenter;
    }
    return Qt::AlignCenter;
}

/// A position is kept in settings as its raw value.
template <>
struct SettingsCodec<ScreenCorner> {
    static QJsonValue encode(ScreenCorner corner) { return rawValue(corner); }
    static std::optional<ScreenCorner> decode(const QJsonValue& stored, bool& partial) {
        const std::optional<int> raw = SettingsCodec<int>::decode(stored, partial);
        return raw ? screenCornerFromRaw(*raw) : std::nullopt;
    }
};

} // namespace forgekit
