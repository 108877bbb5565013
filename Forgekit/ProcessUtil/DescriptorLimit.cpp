/*
 * Raises this process's soft limit of open descriptors to its hard limit and remembers the soft
 * limit from before, so children can be given that older limit and this process can take it back.
 * `raiseDescriptorLimit` writes the shared pair `softBefore` and `limitRaised`.
 * `childDescriptorLimit` and `restoreDescriptorLimit` read that pair and give nothing until a
 * raise has succeeded. `errorTextWithDescriptorLimit` adds the current soft limit to the text for
 * EMFILE.
 */
#include "Forgekit/ProcessUtil/DescriptorLimit.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/Shared.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace forgekit {

namespace {

// The soft limit from before the raise; readable in a signal handler (no lock).
std::atomic<bool> limitRaised{false};
// Holds a value only once `limitRaised` is true.
std::atomic<rlim_t> softBefore{0};

// Each test begins with the limit children get unraised.
const SharedReset resetRaise([] { limitRaised = false; });

} // namespace

std::optional<DescriptorLimitRaise> raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return std::nullopt;
    DescriptorLimitRaise result;
    result.before = {limit.rlim_cur, limit.rlim_max};
    result.soft = limit.rlim_cur;
    // Already at the hard limit, the result keeps error 0 and its old soft limit, and nothing is
    // recorded for children, so the logger writes nothing.
    if (limit.rlim_cur == limit.rlim_max)
        return result;
    rlimit wanted = limit;
    wanted.rlim_cur = limit.rlim_max;
    // On failure `result.soft` keeps the old soft limit, and `errno` is saved before any other
    // call can change it.
    if (::setrlimit(RLIMIT_NOFILE, &wanted) != 0) {
        result.error = errno;
        return result;
    }
    result.soft = wanted.rlim_cur;
    // Raised twice, the children still get the first limit.
    if (!limitRaised) {
        // Stored before the flag, and both are sequentially consistent, so a reader that sees the
        // flag set also sees this value.
        softBefore = limit.rlim_cur;
        limitRaised = true;
    }
    return result;
}

void logDescriptorLimitRaise(const std::optional<DescriptorLimitRaise>& raise) {
    if (!raise) {
        AppLogger::error(QStringLiteral("Cannot read the limit of open files"));
        return;
    }
    if (raise->error != 0) {
        AppLogger::error(QStringLiteral("Cannot raise the limit of open files from %1 to %2: ")
                             .arg(raise->before.soft)
                             .arg(raise->before.hard) +
                         strerrorText(raise->error) +
                         QStringLiteral("; each running item holds one, so items beyond it will not start"));
        return;
    }
    // Example: a raise from 1024 to a hard limit of 524288 logs both numbers; an unchanged soft
    // limit logs nothing.
    if (raise->soft != raise->before.soft)
        AppLogger::info(
            QStringLiteral("Raised the limit of open files from %1 to %2; started programs keep %1")
                .arg(raise->before.soft)
                .arg(raise->soft));
}

std::optional<rlimit> childDescriptorLimit() {
    if (!limitRaised)
        return std::nullopt;
    // The hard limit as it is now: it may have been lowered since.
    rlimit result{};
    if (::getrlimit(RLIMIT_NOFILE, &result) != 0)
        return std::nullopt;
    // Example: a raise from 1024 followed by a hard limit lowered to 512 gives 512, because
    // setrlimit refuses a soft limit above the hard one.
    result.rlim_cur = std::min(softBefore.load(), result.rlim_max);
    return result;
}

void restoreDescriptorLimit() {
    // Does nothing when no raise happened or the limits cannot be read; the result of setrlimit is
    // not checked.
    if (const auto limit = childDescriptorLimit())
        ::setrlimit(RLIMIT_NOFILE, &*limit);
}

std::uint64_t descriptorLimit() {
    rlimit limit{};
    // Gives 0 when the limits cannot be read.
    return ::getrlimit(RLIMIT_NOFILE, &limit) == 0 ? limit.rlim_cur : 0;
}

QString errorTextWithDescriptorLimit(int errorNumber) {
    QString text = strerrorText(errorNumber);
    // Only EMFILE, this process's own limit, gets the added text; any other error number gets the
    // plain message.
    if (errorNumber == EMFILE)
        text += QStringLiteral(": %1 has reached its limit of %2 open files")
                    .arg(AppIdentity::main().name)
                    .arg(descriptorLimit());
    return text;
}

} // namespace forgekit
