/*
 * Backs the coordinate hashing used by the std::hash specialisations, delayed work on an object's
 * thread or a background pool, a plain integer formatter and a shared constant. A Hasher folds
 * each double into its 64-bit state through mix, so the order of combine calls changes the hash;
 * finalize mixes the state once more without changing it.
 */
#include "Forgekit/Extensions/SmallExtensions.h"

#include "Forgekit/Util/BackgroundPool.h"
#include "Forgekit/Util/Dispatch.h"

#include <QLocale>
#include <QPointer>
#include <bit>

namespace forgekit {

namespace {
std::uint64_t mix(std::uint64_t value) {
    // splitmix64's finaliser: every input bit affects every output bit.
    value ^= value >> 30;
    value *= 0xbf58476d1ce4e5b9ULL;
    value ^= value >> 27;
    value *= 0x94d049bb133111ebULL;
    value ^= value >> 31;
    return value;
}
} // namespace

void Hasher::combine(double value) {
    // -0 compares equal to 0, so both feed the bits of +0 and hash alike.
    const std::uint64_t bits = value == 0 ? 0 : std::bit_cast<std::uint64_t>(value);
    m_state = mix(m_state ^ (bits + 0x9e3779b97f4a7c15ULL + (m_state << 6) + (m_state >> 2)));
}

void Hasher::combine(const QPointF& point) {
    combine(point.x());
    combine(point.y());
}

void Hasher::combine(const QSizeF& size) {
    combine(size.width());
    combine(size.height());
}

void Hasher::combine(const QRectF& rect) {
    combine(rect.x());
    combine(rect.y());
    combine(rect.width());
    combine(rect.height());
}

std::size_t Hasher::finalize() const {
    return static_cast<std::size_t>(mix(m_state));
}

WorkItemPtr asyncAfterMs(QObject* context, std::int64_t ms, std::function<void()> work) {
    // The QPointer turns null when context is destroyed, so work due after that is skipped.
    QPointer<QObject> guard(context);
    auto item = WorkItem::make([guard, work = std::move(work)] {
        if (guard)
            work();
    });
    scheduleOnThreadOf(context, millisecondsToNanoseconds(ms), item);
    return item;
}

WorkItemPtr asyncAfterMs(BackgroundPool& pool, std::int64_t ms, std::function<void()> work) {
    auto item = WorkItem::make(std::move(work));
    pool.submitAfter(millisecondsToNanoseconds(ms), item);
    return item;
}

NumberFormatter plainIntegerFormatter() {
    return NumberFormatter(NumberFormatting{}, QLocale::c());
}

int sharedCountConstant() {
    static const int constant = 26;
    return constant;
}

} // namespace forgekit
