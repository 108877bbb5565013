#pragma once

#include "Forgekit/Util/InputEvent.h"

#include <QString>
#include <functional>

namespace forgekit {

/// Where system-wide input events come from: every key, modifier and pointer change of the session,
/// whichever application has the focus. Used on the main thread only; events reach the sink there.
class EventSource {
public:
    using Sink = std::function<void(const InputEvent&)>;

    virtual ~EventSource() = default;

    /// False when this source can never deliver anything; `unavailableReason` then says why.
    virtual bool isAvailable() const = 0;
    virtual QString unavailableReason() const { return QString(); }
    /// From now on, events of the types in `mask` go to `sink`. A mask of 0 stops listening.
    virtual void listen(EventTypeMask mask, Sink sink) = 0;
    /// The keyboard's modifier flags at this moment.
    virtual ModifierFlags currentModifierFlags() = 0;
};

/// A source that never delivers (there is no X server).
class NullEventSource : public EventSource {
public:
    explicit NullEventSource(QString reason)
        : m_reason(std::move(reason)) {}
    bool isAvailable() const override { return false; }
    QString unavailableReason() const override { return m_reason; }
    void listen(EventTypeMask, Sink) override {}
    ModifierFlags currentModifierFlags() override { return 0; }

private:
    QString m_reason;
};

/// A source driven by hand, for tests: `send` delivers an event as the system would.
class FakeEventSource : public EventSource {
public:
    explicit FakeEventSource(bool available = true)
        : m_available(available) {}

    bool isAvailable() const override { return m_available; }
    QString unavailableReason() const override { return m_available ? QString() : QStringLiteral("fake"); }
    void listen(EventTypeMask mask, Sink sink) override {
        m_mask = mask;
        m_sink = mask ? std::move(sink) : Sink();
    }
    ModifierFlags currentModifierFlags() override { return m_flags; }

    void setModifierFlags(ModifierFlags flags) { m_flags = flags; }
    EventTypeMask listeningMask() const { return m_mask; }
    /// Delivers the event when its type is listened to.
    void send(const InputEvent& event) {
        if (m_sink && event.matches(m_mask))
            m_sink(event);
    }

private:
    bool m_available;
    EventTypeMask m_mask = 0;
    Sink m_sink;
    ModifierFlags m_flags = 0;
};

} // namespace forgekit
