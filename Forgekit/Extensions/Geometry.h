#pragma once

#include <QSizeF>
#include <QString>
#include <optional>

// Sizes compare by containment: a is smaller than b when it fits inside b and is smaller in at least one
// dimension. Sizes that are larger in one dimension and smaller in the other are unordered, so `<` and `>`
// are both false for them while `<=` and `>=` (derived as "not greater" and "not smaller") are both true.
// The operators live in this namespace; callers outside it bring them in with a using-declaration.

namespace forgekit {

bool operator<(const QSizeF& a, const QSizeF& b);
inline bool operator>(const QSizeF& a, const QSizeF& b) {
    return b < a;
}
inline bool operator<=(const QSizeF& a, const QSizeF& b) {
    return !(b < a);
}
inline bool operator>=(const QSizeF& a, const QSizeF& b) {
    return !(a < b);
}

/// Width times height.
double area(const QSizeF& size);

/// Each dimension times `factor`, rounded half away from zero, and an odd result moved one further from zero.
QSizeF scaledToEven(const QSizeF& size, double factor);

/// "1440×900": both dimensions truncated toward zero. None when a dimension is not finite or its whole part
/// does not fit a 64-bit integer.
std::optional<QString> dimensionsText(const QSizeF& size);

} // namespace forgekit
