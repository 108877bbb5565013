#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <functional>

class QObject;

namespace platform {

/// Sends `call` on `bus` without waiting and hands its reply to `handle` on the main thread while `context`
/// lives: the answer, or an error reply when the peer does not answer within `timeoutMs` or there is no bus
/// (then on the next turn of the loop, never within the call).
void callDBusAsync(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs, QObject* context,
                   std::function<void(const QDBusMessage&)> handle);

} // namespace platform
