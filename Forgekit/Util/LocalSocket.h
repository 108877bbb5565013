#pragma once

#include "Forgekit/Util/FileSystem.h"

#include <QByteArray>
#include <QObject>
#include <QString>

class QSocketNotifier;

namespace forgekit {

/// A connected local (Unix-domain) stream socket: one made by `connectToServer`, or one that a listener
/// accepted and handed over with `setSocketDescriptor`. What arrives is kept in a read buffer until it is
/// read; what is written waits in a write queue until the socket takes it. A write to a peer that has gone
/// never raises SIGPIPE: it closes the socket.
///
/// On a thread with an event loop the socket works by itself: it reads what arrives and emits `readyRead`,
/// sends what waits in its queue as the peer takes it, and closes at the end of the stream or at an error,
/// emitting `disconnected` (after a last `readyRead` for what came before the end). Bytes read before the
/// end stay readable after it. On a thread without an event loop (any thread may block on a socket), it
/// sends and receives only inside `flush` and the wait functions, and makes no notifiers.
///
/// Signals come from the event loop only, never from inside a call of the socket's own functions: the wait
/// functions read and write without emitting `readyRead`, and a socket closed by a call (`abort`,
/// `disconnectFromServer`, a write or wait that found the peer gone) emits `disconnected` on a later turn of
/// the loop. Every socket that was connected emits `disconnected` once, unless it is destroyed first or
/// its thread has no event loop. One thread: the socket's own.
class LocalSocket : public QObject {
    Q_OBJECT
public:
    enum State { UnconnectedState, ConnectedState };

    enum class ConnectResult {
        connected,
        /// No socket file at the path, or one that nobody listens on any longer (left by a program that ended
        /// without removing it).
        nobodyListens,
        /// Anything else; `errorString` says what.
        failed,
    };

    explicit LocalSocket(QObject* parent = nullptr);
    /// Closes the socket at once, as `abort` does, and emits nothing.
    ~LocalSocket() override;

    /// Connects to the socket file at `path`. A Unix-domain connect is made or refused at once; only while
    /// the listener's queue of connections is full does it wait for room, for at most `timeoutMs` (none for
    /// 0), and then fails. The socket must be unconnected.
    ConnectResult connectToServer(const QString& path, int timeoutMs);
    /// Takes over `descriptor`, a connected Unix-domain stream socket (one accepted by a listener), which the
    /// socket closes from then on. The socket must be unconnected.
    void setSocketDescriptor(int descriptor);
    /// The descriptor while connected, else -1.
    int socketDescriptor() const { return m_descriptor.get(); }
    State state() const { return m_descriptor.isValid() ? ConnectedState : UnconnectedState; }
    /// Whether the process at the other end runs as this process's user (as the kernel recorded it when
    /// the connection was made); false when that cannot be told, and while unconnected.
    bool peerIsSameUser() const;
    /// Why the last connect failed.
    const QString& errorString() const { return m_errorString; }

    /// The bytes received and not yet read.
    qint64 bytesAvailable() const { return m_readBuffer.size(); }
    /// Takes up to `maxSize` bytes from the front of the read buffer.
    QByteArray read(qint64 maxSize);
    /// Takes the whole read buffer.
    QByteArray readAll();

    /// Queues `data` to be sent. Ignored unless the socket is connected and not closing.
    void write(const QByteArray& data);
    /// The bytes queued and not yet taken by the socket.
    qint64 bytesToWrite() const { return m_writeBuffer.size() - m_written; }
    /// Sends what the socket takes now, without blocking. True when it took any bytes.
    bool flush();

    /// Waits up to `msecs` for bytes to arrive, sending queued bytes meanwhile. True when bytes were read
    /// into the buffer; false on the time-out and when the stream ended or broke without further bytes (the
    /// socket is then unconnected).
    bool waitForReadyRead(int msecs);
    /// Waits up to `msecs` until the socket takes some of the queued bytes. True when it took any; false when
    /// nothing is queued, on the time-out, and when the peer has gone (the socket is then unconnected).
    bool waitForBytesWritten(int msecs);

    /// Closes the socket once the queued bytes have been sent (at once when none wait); meanwhile it takes no
    /// further writes. On a thread without an event loop, only `flush` and the wait functions send them.
    void disconnectFromServer();
    /// Closes the socket at once, dropping the bytes that wait to be sent and those not yet read.
    void abort();

signals:
    /// Bytes have arrived in the read buffer.
    void readyRead();
    /// The socket has closed.
    void disconnected();

private:
    void attach(int descriptor);
    /// Reads what the socket holds now into the buffer, up to about `limit` bytes, counting them in `added`;
    /// false when the stream has ended or broken.
    bool readAvailable(qsizetype* added, qsizetype limit);
    /// Sends queued bytes until the socket takes no more; false when the peer has gone.
    bool sendQueued(bool* tookAny);
    void updateWriteNotifier();
    void closeDescriptor();
    void closeAndAnnounceLater();
    void closeAfterPeerLeft();
    void onReadable();
    void onWritable();

    UniqueFd m_descriptor;
    bool m_closing = false;
    QString m_errorString;
    QByteArray m_readBuffer;
    QByteArray m_writeBuffer;
    // How much of the front of `m_writeBuffer` has been sent.
    qsizetype m_written = 0;
    // Made only on a thread with an event loop.
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
};

} // namespace forgekit
