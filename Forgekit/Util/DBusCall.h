#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>
#include <functional>

class QObject;

namespace forgekit {

/// Sends `call` on `bus` without waiting and hands its reply to `handle` on the main thread while `context`
/// lives: the answer, or an error reply when the peer does not answer within `timeoutMs` or there is no bus
/// (then on the next turn of the loop, never within the call).
void callDBusAsync(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs, QObject* context,
                   std::function<void(const QDBusMessage&)> handle);

/// A D-Bus value without the variants around it (a variant that holds a variant, as some peers send).
QVariant plainDBusValue(QVariant value);

/// The slot `signature` (e.g. "changed(QDBusMessage)") as `QDBusConnection::connect` takes it: QtDBus
/// compares slot signatures as written, so the signature must be in its normalised form.
QByteArray dbusSlot(const char* signature);

} // namespace forgekit
