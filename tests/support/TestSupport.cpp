#include "TestSupport.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>

namespace testsupport {

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

void pumpFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::usleep(500);
    }
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write " << path.toStdString();
        return;
    }
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool isCI() {
    const char* ci = std::getenv("CI");
    return ci && QByteArray(ci) == "true";
}

std::optional<std::string> missingDisplay() {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "an X server (DISPLAY is not set)";
    return std::nullopt;
}

std::optional<std::string> missingSessionBus() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return "a session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
    const QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return "a session bus (" + bus.lastError().message().toStdString() + ")";
    return std::nullopt;
}

namespace {
void setVariable(const char* name, const std::optional<QByteArray>& value) {
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}
} // namespace

EnvironmentOverride::~EnvironmentOverride() {
    for (const auto& [name, value] : m_saved)
        setVariable(name.c_str(), value);
}

void EnvironmentOverride::set(const char* name, const std::optional<QByteArray>& value) {
    if (!m_saved.count(name))
        m_saved[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    setVariable(name, value);
}

FakeClock::FakeClock()
    : m_wall(QDateTime(QDate(2026, 1, 15), QTime(9, 0, 0))) {}

std::int64_t FakeClock::monotonicNanoseconds() const {
    std::lock_guard lock(m_mutex);
    return m_monotonic;
}

QDateTime FakeClock::now() const {
    std::lock_guard lock(m_mutex);
    return m_wall.toDateTime();
}

forgekit::PreciseDate FakeClock::preciseNow() const {
    std::lock_guard lock(m_mutex);
    return m_wall;
}

void FakeClock::advanceNanoseconds(std::int64_t ns) {
    std::lock_guard lock(m_mutex);
    m_monotonic += ns;
    m_wall = m_wall.addingNanoseconds(ns);
}

FakeScheduler::FakeScheduler(std::shared_ptr<FakeClock> clock)
    : m_clock(std::move(clock)) {}

void FakeScheduler::schedule(std::int64_t delayNanoseconds, forgekit::WorkItemPtr item) {
    const auto due = m_clock->monotonicNanoseconds() + std::max<std::int64_t>(0, delayNanoseconds);
    std::lock_guard lock(m_mutex);
    m_items.emplace(std::make_pair(due, m_sequence++), std::move(item));
}

void FakeScheduler::runReady() {
    advanceMs(0);
}

void FakeScheduler::advanceMs(std::int64_t ms) {
    const std::int64_t target = m_clock->monotonicNanoseconds() + ms * 1'000'000;
    for (;;) {
        forgekit::WorkItemPtr item;
        {
            std::lock_guard lock(m_mutex);
            if (m_items.empty() || m_items.begin()->first.first > target)
                break;
            const auto due = m_items.begin()->first.first;
            item = m_items.begin()->second;
            m_items.erase(m_items.begin());
            const auto now = m_clock->monotonicNanoseconds();
            if (due > now)
                m_clock->advanceNanoseconds(due - now);
        }
        item->perform();
    }
    const auto now = m_clock->monotonicNanoseconds();
    if (target > now)
        m_clock->advanceNanoseconds(target - now);
}

void FakeScheduler::advanceSeconds(double seconds) {
    advanceMs(static_cast<std::int64_t>(std::llround(seconds * 1000.0)));
}

std::size_t FakeScheduler::pendingCount() const {
    std::lock_guard lock(m_mutex);
    return m_items.size();
}

FakeTime::FakeTime()
    : m_clock(std::make_shared<FakeClock>())
    , m_scheduler(std::make_shared<FakeScheduler>(m_clock)) {
    forgekit::Clock::setCurrent(m_clock);
    forgekit::MainScheduler::setCurrent(m_scheduler);
}

FakeTime::~FakeTime() {
    forgekit::MainScheduler::setCurrent(nullptr);
    forgekit::Clock::setCurrent(nullptr);
}

} // namespace testsupport
