/*
 * Keeps the scripted state behind one mutex. Hide and terminate requests are counted, and the
 * terminate requests end the application through `setTerminated`, which sends `terminated` only
 * when the state actually changes.
 */
#include "platform/fake/FakeRunningApplication.h"

#include <memory>

namespace platform {

FakeRunningApplication::FakeRunningApplication(pid_t pid, std::optional<QString> bundleIdentifier,
                                               std::optional<QDateTime> launchDate)
    : m_pid(pid)
    , m_bundleIdentifier(std::move(bundleIdentifier))
    , m_launchDate(std::move(launchDate)) {}

bool FakeRunningApplication::isTerminated() const {
    std::lock_guard lock(m_mutex);
    return m_terminated;
}

bool FakeRunningApplication::hide() {
    std::lock_guard lock(m_mutex);
    ++m_hideCount;
    // Remembers that a hide was asked, because `hideLimit` reports a limit only after a hide
    // request that failed.
    m_hideAsked = true;
    return m_hideResult;
}

std::optional<QString> FakeRunningApplication::hideLimit() const {
    std::lock_guard lock(m_mutex);
    return m_hideAsked && !m_hideResult ? m_hideLimit : std::nullopt;
}

void FakeRunningApplication::setHideLimit(std::optional<QString> limit) {
    std::lock_guard lock(m_mutex);
    m_hideLimit = std::move(limit);
}

bool FakeRunningApplication::terminate() {
    bool quits = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_terminateCount;
        quits = m_quitsOnTerminate && !m_terminated;
    }
    // The lock is released first: `setTerminated` takes the same non-recursive mutex and emits,
    // and would deadlock if the lock were still held.
    if (quits)
        setTerminated(true);
    // Answers true whether or not the application quits.
    return true;
}

bool FakeRunningApplication::forceTerminate() {
    bool ends = false;
    {
        std::lock_guard lock(m_mutex);
        ++m_forceTerminateCount;
        ends = !m_terminated;
    }
    if (ends)
        setTerminated(true);
    return true;
}

void FakeRunningApplication::setTerminated(bool terminated) {
    {
        std::lock_guard lock(m_mutex);
        // Setting the current state again changes nothing and sends no second signal.
        if (m_terminated == terminated)
            return;
        m_terminated = terminated;
    }
    // Making it run again sends no signal.
    if (terminated)
        emit this->terminated();
}

void FakeRunningApplication::setQuitsOnTerminate(bool quits) {
    std::lock_guard lock(m_mutex);
    m_quitsOnTerminate = quits;
}

void FakeRunningApplication::setHideResult(bool result) {
    std::lock_guard lock(m_mutex);
    m_hideResult = result;
}

int FakeRunningApplication::hideCount() const {
    std::lock_guard lock(m_mutex);
    return m_hideCount;
}

int FakeRunningApplication::terminateCount() const {
    std::lock_guard lock(m_mutex);
    return m_terminateCount;
}

int FakeRunningApplication::forceTerminateCount() const {
    std::lock_guard lock(m_mutex);
    return m_forceTerminateCount;
}

} // namespace platform
