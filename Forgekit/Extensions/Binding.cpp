#include "Forgekit/Extensions/Binding.h"

#include <QMetaObject>
#include <QObject>

namespace forgekit::detail {

ReceiverRelay::ReceiverRelay(QObject* receiver, std::function<void()> work)
    : m_receiver(receiver)
    , m_work(std::move(work)) {}

void ReceiverRelay::changed() {
    std::lock_guard lock(m_mutex);
    if (!m_receiver || m_pending)
        return;
    m_pending = true;
    // Posted under the lock: the receiver cannot be detached, and so not destroyed, meanwhile. A call still
    // queued when the receiver goes is dropped with it.
    QMetaObject::invokeMethod(
        m_receiver.data(), [self = shared_from_this()] { self->deliver(); }, Qt::QueuedConnection);
}

void ReceiverRelay::detach() {
    std::lock_guard lock(m_mutex);
    m_receiver.clear();
}

void ReceiverRelay::deliver() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_receiver)
            return;
        m_pending = false;
    }
    m_work();
}

} // namespace forgekit::detail
