#pragma once

#include "Forgekit/Util/Observable.h"

#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>

// Calls made on any thread, carried to the thread of a context object: the way an observer that lives on one
// thread (a view, on the main thread) hears of changes that any thread makes.

namespace forgekit {

namespace detail {

template <class... Args>
class ContextDelivery : public std::enable_shared_from_this<ContextDelivery<Args...>> {
public:
    using Work = std::function<void(const Args&...)>;

    ContextDelivery(const QObject* context, Work work)
        : m_context(const_cast<QObject*>(context))
        , m_work(std::move(work)) {}

    /// Any thread. The call waits behind the ones made before it.
    void send(const Args&... args) {
        bool here;
        {
            std::lock_guard lock(m_mutex);
            if (m_cancelled || !m_context)
                return;
            m_waiting.emplace_back(args...);
            here = QThread::currentThread() == m_context->thread();
            if (!here) {
                if (m_scheduled)
                    return;
                m_scheduled = true;
                // Dropped with the context if it goes first.
                QMetaObject::invokeMethod(
                    m_context.data(),
                    [weak = std::weak_ptr<ContextDelivery>(this->shared_from_this())] {
                        if (const auto self = weak.lock())
                            self->deliverWaiting(true);
                    },
                    Qt::QueuedConnection);
                return;
            }
        }
        deliverWaiting(false);
    }

    /// Stops every call not yet made. Any thread; on the context's thread also the rest of a batch.
    void cancel() {
        std::lock_guard lock(m_mutex);
        m_cancelled = true;
        m_waiting.clear();
    }

private:
    // On the context's thread: every waiting call, in order, one at a time, so that a call made by the work
    // itself (a write of what it observes) waits behind those made before it.
    void deliverWaiting(bool scheduledTurn) {
        for (;;) {
            std::optional<std::tuple<Args...>> args;
            {
                std::lock_guard lock(m_mutex);
                if (scheduledTurn && m_waiting.empty())
                    m_scheduled = false;
                if (m_cancelled || m_waiting.empty() || !m_context)
                    return;
                args.emplace(std::move(m_waiting.front()));
                m_waiting.pop_front();
            }
            std::apply(m_work, *args);
        }
    }

    std::mutex m_mutex;
    QPointer<QObject> m_context;
    Work m_work;
    std::deque<std::tuple<Args...>> m_waiting;
    bool m_scheduled = false;
    bool m_cancelled = false;
};

} // namespace detail

/// Subscribes `work` through `subscribe` so that it runs on the thread of `context`, while the context lives:
/// at once for a call made on that thread, on a later turn of that thread's loop for a call made on another.
/// Either way the calls keep the order in which they were made (a call made on the context's thread first
/// runs those still on their way). Ending the subscription stops the calls not yet made.
template <class... Args>
[[nodiscard]] Subscription subscribeInContext(
    const QObject* context, std::type_identity_t<std::function<void(const Args&...)>> work,
    const std::type_identity_t<std::function<Subscription(std::function<void(const Args&...)>)>>& subscribe) {
    auto delivery = std::make_shared<detail::ContextDelivery<Args...>>(context, std::move(work));
    auto source = std::make_shared<Subscription>(
        subscribe([delivery](const Args&... args) { delivery->send(args...); }));
    return Subscription([source, delivery] {
        source->cancel();
        delivery->cancel();
    });
}

} // namespace forgekit
