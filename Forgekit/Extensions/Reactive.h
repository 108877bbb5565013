#pragma once

#include "Forgekit/Extensions/Collections.h"
#include "Forgekit/Util/Observable.h"
#include "Forgekit/Util/RateLimit.h"

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace forgekit {

/// Calls `work` on the main thread with each new value of `property`, in order, on a later turn of the main
/// loop, whatever thread assigned it. Cancelling the subscription drops values not yet delivered.
template <class T>
[[nodiscard]] Subscription onMainRunLoop(const Observable<T>& property,
                                         std::type_identity_t<std::function<void(const T&)>> work) {
    return deliverOnMain(property.changed(), std::move(work));
}

template <class T>
[[nodiscard]] Subscription onMainRunLoop(const Signal<T>& source,
                                         std::type_identity_t<std::function<void(const T&)>> work) {
    return deliverOnMain(source, std::move(work));
}

/// `transform(view, value)` when `value()` gives a value, otherwise the view unchanged; the transform is not
/// called then. Both alternatives have the view's type.
template <class View, class ValueGetter, class Transform>
View ifLet(View view, ValueGetter&& value, Transform&& transform) {
    if (auto present = std::invoke(value))
        return std::invoke(transform, std::move(view), std::move(*present));
    return view;
}

/// Removes `element` when the set holds it, else inserts it. After a removal, when `refill` is given and the
/// set is now empty, or `limit` is given and holds every remaining member, the members of `refill` are added.
template <SetLike S>
void toggle(S& set, const std::ranges::range_value_t<S>& element,
            const std::type_identity_t<std::optional<S>>& refill = std::nullopt,
            const std::type_identity_t<std::optional<S>>& limit = std::nullopt) {
    if (!set.contains(element)) {
        set.insert(element);
        return;
    }
    if constexpr (requires { set.remove(element); })
        set.remove(element);
    else
        set.erase(element);
    if (!refill)
        return;
    bool refilled = std::empty(set);
    if (!refilled && limit) {
        refilled = true;
        for (const auto& member : set) {
            if (!limit->contains(member)) {
                refilled = false;
                break;
            }
        }
    }
    if (refilled) {
        for (const auto& member : *refill)
            set.insert(member);
    }
}

} // namespace forgekit
