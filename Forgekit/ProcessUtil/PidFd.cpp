#include "Forgekit/ProcessUtil/PidFd.h"

#include "Forgekit/Extensions/FileQueries.h"

#include <QByteArray>
#include <QList>
#include <cerrno>
#include <limits>
#include <poll.h>
#include <string>
#include <unistd.h>
#include <utility>

// glibc 2.36 declares the pidfd calls without C linkage for C++.
extern "C" {
#include <sys/pidfd.h>
}

namespace forgekit {

namespace {

// pidfd_send_signal's flag for the process group that the pidfd's process leads (Linux 6.9); the C
// library's headers may not know it yet.
constexpr unsigned int signalProcessGroup = 1U << 2;

// The start (field 22 of proc(5)) counted among the fields after the command name, which may itself hold
// blanks and parentheses.
constexpr qsizetype startField = 19;

} // namespace

std::optional<QList<QByteArray>> processStatFields(const QByteArray& statLine) {
    const qsizetype close = statLine.lastIndexOf(')');
    if (close < 0)
        return std::nullopt;
    return statLine.mid(close + 1).simplified().split(' ');
}

std::optional<quint64> processStatNumber(const QList<QByteArray>& fields, qsizetype index) {
    if (index < 0 || fields.size() <= index)
        return std::nullopt;
    bool ok = false;
    const quint64 value = fields.at(index).toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

std::optional<quint64> processStatNumber(pid_t pid, qsizetype index) {
    if (pid <= 0)
        return std::nullopt;
    // procfs files report no size, so the bound is the only limit.
    const auto data = readRegularFile(FilePath("/proc/" + std::to_string(pid) + "/stat"),
                                      std::numeric_limits<qint64>::max());
    if (!data)
        return std::nullopt;
    const auto fields = processStatFields(*data);
    return fields ? processStatNumber(*fields, index) : std::nullopt;
}

std::optional<quint64> processStartTicks(pid_t pid) {
    return processStatNumber(pid, startField);
}

PidFd PidFd::open(pid_t pid) {
    if (pid <= 0) {
        errno = ESRCH;
        return PidFd();
    }
    return PidFd(::pidfd_open(pid, 0));
}

PidFd PidFd::openConfirmed(pid_t pid, quint64 startTicks) {
    PidFd held = open(pid);
    if (!held.isValid())
        return held;
    // Held now, the process cannot lose its pid any more; it is the one meant only if it still has that
    // start.
    if (processStartTicks(pid) != startTicks) {
        errno = ESRCH;
        return PidFd();
    }
    return held;
}

bool PidFd::sendSignal(int signal) const {
    return isValid() && ::pidfd_send_signal(m_fd.get(), signal, nullptr, 0) == 0;
}

bool PidFd::sendSignalToGroup(int signal) const {
    if (!isValid()) {
        errno = EBADF;
        return false;
    }
    return ::pidfd_send_signal(m_fd.get(), signal, nullptr, signalProcessGroup) == 0;
}

bool PidFd::hasEnded() const {
    if (!isValid())
        return true;
    // A pidfd turns readable when its process ends.
    pollfd entry{m_fd.get(), POLLIN, 0};
    int result;
    do {
        result = ::poll(&entry, 1, 0);
    } while (result < 0 && errno == EINTR);
    return result > 0 && (entry.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

} // namespace forgekit
