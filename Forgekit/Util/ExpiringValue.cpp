#include "Forgekit/Util/ExpiringValue.h"

#include "Forgekit/Util/Clock.h"
#include "Forgekit/Util/Dispatch.h"

#include <cmath>
#include <limits>

namespace forgekit {

namespace {
// Dates print in UTC with the offset spelled out, so that log lines from any time zone compare.
QString dateDescription(const QDateTime& date) {
    return date.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000");
}
} // namespace

QDateTime distantFuture() {
    return QDateTime(QDate(4001, 1, 1), QTime(0, 0), Qt::UTC);
}

std::int64_t expiryMilliseconds(double seconds) {
    if (std::isnan(seconds) || seconds <= 0)
        return 0;
    const double ms = seconds * 1000.0;
    // 2^63 is exactly representable; anything at or beyond it cannot be rounded into the 64-bit range.
    if (ms >= 9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(std::llround(ms));
}

ExpiringValueBase::ExpiringValueBase()
    : m_expiresAt(distantFuture()) {}

ExpiringValueBase::~ExpiringValueBase() {
    if (m_task && !m_task->isCancelled())
        m_task->cancel();
}

void ExpiringValueBase::replaceTask(WorkItemPtr item) {
    auto replaced = std::exchange(m_task, std::move(item));
    if (replaced && replaced != m_task)
        replaced->cancel();
}

void ExpiringValueBase::clearExpiry() {
    replaceTask(nullptr);
    m_expiresAt = distantFuture();
}

void ExpiringValueBase::scheduleFallBack(double seconds, std::function<void()> fallBack) {
    const std::int64_t ms = expiryMilliseconds(seconds);
    const QDateTime now = Clock::current().now();
    m_expiresAt = ms >= now.msecsTo(distantFuture()) ? distantFuture() : now.addMSecs(ms);
    replaceTask(runOnMainAfterMs(ms, std::move(fallBack)));
}

QString ExpiringValueBase::expirySuffix() const {
    if (!hasPendingExpiry())
        return QString();
    return QStringLiteral(" (expires at ") + dateDescription(m_expiresAt) + QLatin1Char(')');
}

void ExpiringValueBase::expireNow() {
    if (isMainThread())
        expireNowOnMain();
    else
        runOnMainSync([this] { expireNowOnMain(); });
}

void ExpiringValueBase::expireNowOnMain() {
    if (!hasPendingExpiry())
        return;
    const WorkItemPtr item = m_task;
    item->perform();
    // An observer of the fall-back may already have scheduled a new one; that one stays.
    if (m_task == item)
        m_task = nullptr;
    item->cancel();
}

ExpiringBool::ExpiringBool(Private, bool value)
    : m_value(value) {}

void ExpiringBool::set(bool value, std::optional<double> seconds) {
    m_value.set(value);
    if (!seconds) {
        clearExpiry();
        return;
    }
    scheduleFallBack(*seconds, holdingUntilFirstRun(shared_from_this(), [value](ExpiringBool& self) {
        self.m_value.set(!value);
    }));
}

void ExpiringBool::toggle(double seconds) {
    m_value.set(!m_value.get());
    scheduleFallBack(seconds, holdingUntilFirstRun(shared_from_this(), [](ExpiringBool& self) {
                         self.m_value.set(!self.m_value.get());
                     }));
}

QString ExpiringBool::description() const {
    return describe(m_value.get()) + expirySuffix();
}

} // namespace forgekit
