#pragma once

#include "Forgekit/Util/Observable.h"

#include <QObject>
#include <utility>

namespace forgekit {

/// Connects `slot` to the Qt signal `signal` of `sender`. The slot runs on the thread that emits the signal;
/// the connection ends with the subscription, or with the sender.
template <class Sender, class Signal, class Slot>
[[nodiscard]] Subscription connectSignal(const Sender* sender, Signal signal, Slot slot) {
    const QMetaObject::Connection connection = QObject::connect(sender, signal, std::move(slot));
    return Subscription([connection] { QObject::disconnect(connection); });
}

} // namespace forgekit
