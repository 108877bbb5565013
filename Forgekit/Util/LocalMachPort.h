#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace forgekit {

class LocalListener;

/// A named message port through which processes of the same user exchange byte messages. One object stands
/// for one name: it can listen on the name, answering each incoming message through an action, and it can
/// send a message to whichever process listens on the name, optionally waiting for the reply.
///
/// The port is a local socket in the user's runtime folder, which only the user can reach; connections from
/// another user are refused as well. Messages and replies travel in frames of our own, and a frame that is
/// malformed or larger than `maximumMessageSize` ends its connection without an answer.
///
/// A listening object keeps itself alive for the life of the process. When the application is about to quit,
/// the port stops listening and no longer answers.
class LocalMachPort : public std::enable_shared_from_this<LocalMachPort> {
public:
    /// Produces the reply to a message: it receives the message's bytes (none when the message carries no
    /// data) and returns the reply's bytes, or none for an empty reply.
    using Action = std::function<std::optional<QByteArray>(const std::optional<QByteArray>&)>;

    static constexpr qsizetype maximumMessageSize = 64 * 1024 * 1024;

    /// The codes of send failures (besides 1, which means nobody listens on the name).
    enum SendError {
        sendTimeoutError = -1,    ///< the message could not be handed over in the send time-out
        receiveTimeoutError = -2, ///< no reply came within the receive time-out
        transportError = -4,      ///< the connection broke, or the reply or message was not acceptable
    };

    static std::shared_ptr<LocalMachPort> create(const QString& name);
    ~LocalMachPort();
    LocalMachPort(const LocalMachPort&) = delete;
    LocalMachPort& operator=(const LocalMachPort&) = delete;

    const QString& portLocation() const { return m_portLocation; }

    /// Starts listening on the name with `action`, on the calling thread's event loop, where incoming
    /// messages are then handled one at a time. When another process already listens on the name, or the
    /// port cannot be created, nothing more happens (the action is kept).
    void listen(Action action);
    bool isListening() const;

    /// Sends `data` (which may be none) to the process listening on the name and waits for its reply: the
    /// reply's bytes, or none when the reply has none. Blocks for at most `sendTimeout` plus
    /// `receiveTimeout` seconds. Raises PlatformError with code 1 and the domain "Could not create port
    /// <name>" when nobody listens, and with code 1 and the domain "Could not send data to port <name>
    /// (error: <SendError>)" when the message or its reply does not get through. Sending to a port that the
    /// calling thread itself listens on gets no answer in time, as that thread is waiting.
    std::optional<QByteArray> send(const std::optional<QByteArray>& data, double sendTimeout,
                                   double receiveTimeout);
    /// The same without waiting for a reply (none is sent).
    void sendWithoutReply(const std::optional<QByteArray>& data, double sendTimeout, double receiveTimeout);

    /// Where the port's socket lives for a name.
    static QString socketPath(const QString& name);

private:
    explicit LocalMachPort(const QString& name);
    std::optional<QByteArray> deliver(const std::optional<QByteArray>& data, double sendTimeout,
                                      double receiveTimeout, bool expectReply);
    void invalidate();

    QString m_portLocation;
    // Belongs to the thread that listens.
    LocalListener* m_port = nullptr;
    Action m_action;
    mutable std::mutex m_createMutex;
    std::unique_ptr<QObject> m_terminationObserver;
};

} // namespace forgekit
