/*
 * Sends D-Bus calls whose reply, or a made-up disconnection error, reaches a handler on the main
 * thread only while a context object lives; it also unwraps nested D-Bus variants and builds
 * normalised slot signatures for QtDBus connects.
 */
#include "Forgekit/Util/DBusCall.h"

#include "Forgekit/Util/Dispatch.h"

#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QMetaObject>
#include <QPointer>

namespace forgekit {

void callDBusAsync(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs, QObject* context,
                   std::function<void(const QDBusMessage&)> handle) {
    if (!bus.isConnected()) {
        QDBusMessage error = call.createErrorReply(QDBusError::Disconnected, QStringLiteral("no bus"));
        // Posted rather than called at once, so the handler never runs inside this call, and
        // skipped if `context` has gone by then.
        runOnMainActor([context = QPointer<QObject>(context), handle = std::move(handle), error] {
            if (context)
                handle(error);
        });
        return;
    }
    // The watcher is a child of `context`, so it is deleted with `context` and the reply is then
    // dropped.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [handle = std::move(handle)](QDBusPendingCallWatcher* finished) {
                         // Deferred because the watcher is still emitting `finished`.
                         finished->deleteLater();
                         handle(finished->reply());
                     });
}

QVariant plainDBusValue(QVariant value) {
    // Each pass removes one wrapping level, so a variant inside a variant needs two passes.
    while (value.canConvert<QDBusVariant>())
        value = qvariant_cast<QDBusVariant>(value).variant();
    return value;
}

QByteArray dbusSlot(const char* signature) {
    // The prefix is the code Qt's SLOT macro puts before a slot name.
    return QByteArray::number(QSLOT_CODE) + QMetaObject::normalizedSignature(signature);
}

} // namespace forgekit
