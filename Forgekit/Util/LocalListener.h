#pragma once

#include "Forgekit/Util/FileSystem.h"

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <sys/types.h>

class QSocketNotifier;
class QTimer;

namespace forgekit {

class LocalSocket;
class LocalSocketAddress;

/// A listening local (Unix-domain) socket, served on the event loop of the thread it belongs to, that goes on
/// listening whatever happens to single connections. When a connection cannot be taken (no descriptor left
/// in the process or the system, no memory), the waiting connections stay queued, the socket file stays, and
/// taking them is tried again after a pause that doubles from `firstRetryDelayMs` up to
/// `longestRetryDelayMs`. The socket file may lie in a folder of any depth (see `LocalSocketAddress`).
class LocalListener : public QObject {
    Q_OBJECT
public:
    static constexpr int firstRetryDelayMs = 50;
    static constexpr int longestRetryDelayMs = 1600;

    explicit LocalListener(QObject* parent = nullptr);
    /// Closes the listener (see `close`).
    ~LocalListener() override;

    /// Makes a socket file at `path` and listens on it. The file has `permissions` (0600: the user alone may
    /// connect) before anyone can connect, else those that the umask leaves. None when it listens, else why
    /// not; a file that exists at `path` already is such a failure.
    [[nodiscard]] std::optional<QString> listen(const QString& path,
                                                std::optional<mode_t> permissions = std::nullopt);
    bool isListening() const { return m_descriptor.isValid(); }
    /// The path given to the last successful `listen`.
    const QString& path() const { return m_path; }
    /// Stops listening and removes the socket file unless another file has taken its place. Connections
    /// taken already go on.
    void close();

signals:
    /// A connection has been taken. The socket is a child of the listener until the receiver moves it.
    void newConnection(forgekit::LocalSocket* socket);

private:
    void acceptPending();
    void pauseAfter(int errorNumber);

    QString m_path;
    std::unique_ptr<LocalSocketAddress> m_address;
    UniqueFd m_descriptor;
    // The socket file as made, so that `close` removes no other file.
    FileIdentity m_socketFile;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_retry = nullptr;
    int m_retryDelayMs = firstRetryDelayMs;
};

} // namespace forgekit
