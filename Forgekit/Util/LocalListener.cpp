/*
 * Listens on a Unix-domain stream socket file and hands each accepted connection out as a
 * LocalSocket that the listener parents. listen creates and binds the socket, then watches it with
 * a QSocketNotifier whose activation runs acceptPending; close undoes this and removes the socket
 * file only if it is still the one this listener made. When accepting fails other than on an empty
 * queue, pauseAfter silences the notifier, and a single-shot timer enables it again after a delay
 * that doubles up to a limit.
 */
#include "Forgekit/Util/LocalListener.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/LocalSocket.h"
#include "Forgekit/Util/LocalSocketAddress.h"

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace forgekit {

namespace {

// Connections taken in one turn of the loop, so that a crowd of them cannot hold the loop up.
constexpr int connectionsPerTurn = 64;

} // namespace

LocalListener::LocalListener(QObject* parent)
    : QObject(parent) {}

LocalListener::~LocalListener() {
    close();
}

// Returns nothing on success, else the error text; a failure leaves the listener closed, and a
// call while already listening fails without touching the open socket.
std::optional<QString> LocalListener::listen(const QString& path, std::optional<mode_t> permissions) {
    if (isListening())
        return QStringLiteral("already listening on ") + m_path;

    auto address = std::make_unique<LocalSocketAddress>(path);
    const QByteArray name = QFile::encodeName(address->path());
    sockaddr_un socketAddress{};
    socketAddress.sun_family = AF_UNIX;
    // sun_path needs room for the terminating zero, which the zero-initialised address supplies,
    // so a name that fills it exactly is refused too.
    if (name.isEmpty() || name.size() >= qsizetype(sizeof socketAddress.sun_path))
        return strerrorText(ENAMETOOLONG);
    std::memcpy(socketAddress.sun_path, name.constData(), static_cast<std::size_t>(name.size()));

    // Non-blocking so that acceptPending learns of an empty queue by EAGAIN instead of waiting.
    UniqueFd descriptor(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!descriptor.isValid())
        return strerrorText(errno);
    if (::bind(descriptor.get(), reinterpret_cast<const sockaddr*>(&socketAddress), sizeof socketAddress) !=
        0)
        return strerrorText(errno);
    // Until `listen`, a connect to the file is refused: the permissions hold before the first one.
    struct stat info {};
    if ((permissions && ::chmod(name.constData(), *permissions) != 0) ||
        ::listen(descriptor.get(), SOMAXCONN) != 0 || ::stat(name.constData(), &info) != 0) {
        // Saved first because unlink may overwrite errno.
        const int listenError = errno;
        ::unlink(name.constData());
        return strerrorText(listenError);
    }

    m_path = path;
    m_address = std::move(address);
    m_descriptor = std::move(descriptor);
    // Remembered so that close removes only this socket file, not one that replaced it at the same
    // path.
    m_socketFile = fileIdentity(info);
    m_retryDelayMs = firstRetryDelayMs;
    m_notifier = new QSocketNotifier(m_descriptor.get(), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalListener::acceptPending);
    return std::nullopt;
}

void LocalListener::close() {
    if (!isListening())
        return;
    delete m_notifier;
    m_notifier = nullptr;
    delete m_retry;
    m_retry = nullptr;
    m_descriptor.reset();
    const QByteArray name = QFile::encodeName(m_address->path());
    struct stat info {};
    if (::lstat(name.constData(), &info) == 0 && fileIdentity(info) == m_socketFile)
        ::unlink(name.constData());
    m_address.reset();
}

void LocalListener::acceptPending() {
    const QPointer<LocalListener> self(this);
    // A slot of newConnection may delete or close the listener, so both are checked before each
    // accept.
    for (int taken = 0; taken < connectionsPerTurn && self && isListening(); ++taken) {
        const int connection = ::accept4(m_descriptor.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (connection < 0) {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
                return;
            // The peer gave up before it was taken, or a signal came in between: take the next one.
            if (error == ECONNABORTED || error == EPROTO || error == EINTR)
                continue;
            pauseAfter(error);
            return;
        }
        // Any success restarts the backoff, and with it the logging in pauseAfter.
        m_retryDelayMs = firstRetryDelayMs;
        auto* socket = new LocalSocket(this);
        socket->setSocketDescriptor(connection);
        emit newConnection(socket);
    }
}

void LocalListener::pauseAfter(int errorNumber) {
    // The connections wait in the socket's queue meanwhile; nothing is closed or removed.
    if (m_retryDelayMs == firstRetryDelayMs)
        AppLogger::error(QStringLiteral("Cannot take a connection on ") + m_path + QStringLiteral(":"),
                         strerrorText(errorNumber) + QStringLiteral(", trying again"));
    // Read readiness lasts while connections wait, so the notifier would fire again at once and
    // spin on the same error.
    m_notifier->setEnabled(false);
    if (!m_retry) {
        m_retry = new QTimer(this);
        m_retry->setSingleShot(true);
        connect(m_retry, &QTimer::timeout, this, [this] {
            if (m_notifier)
                m_notifier->setEnabled(true);
        });
    }
    m_retry->start(m_retryDelayMs);
    // Doubles the next pause, e.g. the first delay, then twice, then four times it, but never
    // beyond longestRetryDelayMs.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, longestRetryDelayMs);
}

} // namespace forgekit
