#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace forgekit {
class LocalListener;
class LocalSocket;
} // namespace forgekit

namespace dawnbox {

/// What a later start of the program asks of the running one.
struct InstanceRequest {
    /// Bring the main window back.
    bool reopen = true;
    /// Absolute paths of files to open.
    QStringList files;
    /// What the desktop gave the later start to bring a window forward with, for the running one to use:
    /// the xdg-activation token of a Wayland session (XDG_ACTIVATION_TOKEN) and the startup-notification id
    /// of an X11 one (DESKTOP_STARTUP_ID). A request without them (an older program's) is taken all the same.
    std::optional<QString> activationToken = std::nullopt;
    std::optional<QString> startupId = std::nullopt;

    QByteArray encode() const;
    /// None for anything but a request in the form `encode` writes.
    static std::optional<InstanceRequest> decode(const QByteArray& message);
};

/// Keeps what the desktop gave this start to bring a window forward with (XDG_ACTIVATION_TOKEN,
/// DESKTOP_STARTUP_ID) as the environment holds it now, for `addStartTokens`: call before the application
/// object is made, as Qt's X11 plugin takes DESKTOP_STARTUP_ID out of the environment when it starts.
void keepStartTokens();
/// Gives `request` this start's tokens, those kept by `keepStartTokens` (the environment's now where none
/// were kept): XDG_ACTIVATION_TOKEN as the activation token, else DESKTOP_STARTUP_ID, which launchers such
/// as gtk-launch set to the token of a Wayland session; DESKTOP_STARTUP_ID as the startup id.
void addStartTokens(InstanceRequest& request);

/// One running program per user. The first start listens on a local socket in a folder that only the user
/// can enter (of any depth); a later start hands its request to it and is told when it has been taken. A
/// socket left by a program that was killed is replaced; starts that race are put in line by a lock on a file
/// beside the socket. Both ends check that the other belongs to the same user. The running instance keeps
/// listening when it cannot take a connection for a while (a full descriptor table), and bounds what the
/// later starts may make it hold. Main thread.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    enum class Role {
        /// This is the running instance; requests arrive through `requestReceived`.
        primary,
        /// Another instance runs and has taken the request.
        secondary,
        /// Another instance may run but did not take the request.
        unanswered,
        /// Neither: the socket could not be made. The program runs on as if it were the only one.
        failed,
    };

    /// How long a later start waits for the running one to take its request.
    static constexpr int answerTimeoutMs = 5000;
    /// The largest request taken, in bytes.
    static constexpr qint64 maximumRequestBytes = 1024 * 1024;
    /// The most that all later starts together may have sent of requests not yet complete; a start whose
    /// bytes would pass it is dropped.
    static constexpr qint64 maximumBufferedBytes = 4 * maximumRequestBytes;

    /// `$XDG_RUNTIME_DIR/<bundle identifier>-<uid>.socket`. Where the variable names no absolute folder, the
    /// same in "<temporary>/dawnbox-<uid>" while that is missing or a folder of the user's alone (mode 0700,
    /// no link), else `privateSocketPath()`: a folder in a place every user may write to can be made in
    /// advance by anyone.
    static QString defaultSocketPath(const QString& temporary = QStringLiteral("/tmp"));
    /// The same in the program's folder of `$XDG_STATE_HOME` (else ~/.local/state): a place of the user's
    /// own.
    static QString privateSocketPath();

    /// Uses the socket at `socketPath` (made missing folders private to the user first). Where that place
    /// cannot be made safe, the socket goes to `fallbackPath` instead, when one is given; and a later start
    /// whose own place holds no running instance also asks at `fallbackPath`.
    explicit SingleInstance(QString socketPath = defaultSocketPath(), QString fallbackPath = {});
    ~SingleInstance() override;

    /// Becomes the running instance, or hands `request` to the one that runs. Blocks for at most
    /// `answerTimeoutMs` (plus the time to take the lock).
    Role claim(const InstanceRequest& request);

    const QString& socketPath() const { return m_socketPath; }
    /// Why the last `claim` gave `failed` or `unanswered`.
    const QString& problem() const { return m_problem; }

signals:
    /// A later start's request (primary only).
    void requestReceived(const dawnbox::InstanceRequest& request);

private:
    /// `claim` at `m_socketPath`.
    Role claimAt(const InstanceRequest& request);
    bool listen();
    std::optional<Role> handOver(const QString& socketPath, const InstanceRequest& request);
    void serve(forgekit::LocalSocket* socket);

    QString m_socketPath;
    QString m_fallbackPath;
    QString m_problem;
    /// A child, so that it follows the instance to another thread.
    forgekit::LocalListener* m_listener = nullptr;
    /// What the later starts hold in their buffers together; shared with the buffers, which may outlive us.
    std::shared_ptr<qint64> m_bufferedBytes = std::make_shared<qint64>(0);
};

} // namespace dawnbox
