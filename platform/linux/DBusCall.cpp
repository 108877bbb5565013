/*
 * Sends a D-Bus call without waiting and hands the reply, or an error reply when there is no bus,
 * to the handler on the main thread while the context object lives.
 */
#include "platform/linux/DBusCall.h"

#include "Forgekit/Util/Dispatch.h"

#include <QDBusPendingCallWatcher>
#include <QPointer>

namespace platform {

void callDBusAsync(const QDBusConnection& bus, const QDBusMessage& call, int timeoutMs, QObject* context,
                   std::function<void(const QDBusMessage&)> handle) {
    if (!bus.isConnected()) {
        QDBusMessage error = call.createErrorReply(QDBusError::Disconnected, QStringLiteral("no bus"));
        // Posted rather than called, so the handler never runs within the call; QPointer drops it
        // once the context is gone.
        forgekit::runOnMainActor([context = QPointer<QObject>(context), handle = std::move(handle), error] {
            if (context)
                handle(error);
        });
        return;
    }
    // The watcher is parented to the context and the connection uses the context as receiver, so
    // destroying the context frees the watcher and drops the reply.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeoutMs), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                     [handle = std::move(handle)](QDBusPendingCallWatcher* finished) {
                         finished->deleteLater();
                         handle(finished->reply());
                     });
}

} // namespace platform
