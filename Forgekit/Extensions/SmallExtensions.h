#pragma once

#include "Forgekit/Extensions/NumberFormatting.h"
#include "Forgekit/Util/WorkItem.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <cstddef>
#include <cstdint>
#include <functional>

class QObject;

// Hashing for points, sizes and rectangles (so they can be set members and dictionary keys), the ratio of a
// size, delayed work on any thread's loop in milliseconds, a plain integer formatter and one shared constant.
// Equality of points, sizes and rectangles stays Qt's own.

namespace forgekit {

class BackgroundPool;

/// Feeds values into one hash. A coordinate is fed by its bit pattern, with -0 fed as 0 so that values that
/// compare equal hash alike.
class Hasher {
public:
    explicit Hasher(std::size_t seed = 0)
        : m_state(seed ^ 0x9e3779b97f4a7c15ULL) {}

    void combine(double value);
    /// x, then y.
    void combine(const QPointF& point);
    /// Width, then height.
    void combine(const QSizeF& size);
    /// Origin x, origin y, width, height, as stored (not standardised).
    void combine(const QRectF& rect);

    std::size_t finalize() const;

private:
    std::uint64_t m_state;
};

namespace detail {
template <class T>
std::size_t hashOf(const T& value) {
    Hasher hasher;
    hasher.combine(value);
    return hasher.finalize();
}
} // namespace detail

/// Width divided by height (infinite or not-a-number for a height of 0).
inline double aspectRatio(const QSizeF& size) {
    return size.width() / size.height();
}

/// Runs `work` on the thread of `context` (through its event loop) once `ms` milliseconds have passed, unless
/// the returned item is cancelled first or `context` is destroyed. The main thread's delays go through the
/// program's MainScheduler. A negative delay counts as 0. The dispatching itself is `scheduleOnThreadOf`
/// (`Forgekit/Util/Dispatch.h`).
WorkItemPtr asyncAfterMs(QObject* context, std::int64_t ms, std::function<void()> work);

/// The same on a background pool (the global queue: `BackgroundPool::global()`).
WorkItemPtr asyncAfterMs(BackgroundPool& pool, std::int64_t ms, std::function<void()> work);

/// A new formatter for whole numbers: no fraction digits, no grouping, not localised ("1234567").
NumberFormatter plainIntegerFormatter();

/// A shared integer, 26. Nothing in the library reads it.
int sharedCountConstant();

} // namespace forgekit

template <>
struct std::hash<QPointF> {
    std::size_t operator()(const QPointF& point) const noexcept { return forgekit::detail::hashOf(point); }
};

template <>
struct std::hash<QSizeF> {
    std::size_t operator()(const QSizeF& size) const noexcept { return forgekit::detail::hashOf(size); }
};

/// A rectangle's own hash standardises it first (negative sizes made positive by moving the origin), so a
/// rectangle and its standardised twin hash alike.
template <>
struct std::hash<QRectF> {
    std::size_t operator()(const QRectF& rect) const noexcept {
        return forgekit::detail::hashOf(rect.normalized());
    }
};
