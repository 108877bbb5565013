#include "app/shell/SingleInstance.h"

#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/LocalListener.h"
#include "Forgekit/Util/LocalSocket.h"
#include "Forgekit/Util/LocalSocketAddress.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dawnbox {

using forgekit::AppLogger;

namespace {

constexpr int connectTimeoutMs = 1000;
constexpr int lockTimeoutMs = 3000;
// A peer that connects and then says nothing is dropped after this long.
constexpr int idlePeerTimeoutMs = 10000;
const QByteArray acknowledgement = "ok\n";

// Why `folder`, as lstat(2) described it in `info`, may not hold the socket: it must be a folder (no link)
// of this user's that no one else may write to. None when it may.
std::optional<QString> privateFolderProblem(const QString& folder, const struct stat& info) {
    if (!S_ISDIR(info.st_mode))
        return folder + QStringLiteral(" is not a folder");
    if (info.st_uid != ::getuid())
        return folder + QStringLiteral(" belongs to another user");
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return folder + QStringLiteral(" may be written to by other users");
    return std::nullopt;
}

// Makes `folder` when it is missing (0700, with its parents), then checks that it is a folder of this user
// that no one else may write to; the socket and its lock may only live in such a folder. None when it may
// hold them, else why not.
std::optional<QString> preparePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    struct stat info {};
    if (::lstat(path.constData(), &info) != 0) {
        if (errno != ENOENT)
            return QStringLiteral("cannot inspect ") + folder + QStringLiteral(": ") +
                   forgekit::strerrorText(errno);
        QDir().mkpath(QFileInfo(folder).path());
        if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
            return QStringLiteral("cannot make ") + folder + QStringLiteral(": ") +
                   forgekit::strerrorText(errno);
        if (::lstat(path.constData(), &info) != 0)
            return QStringLiteral("cannot inspect ") + folder + QStringLiteral(": ") +
                   forgekit::strerrorText(errno);
    }
    return privateFolderProblem(folder, info);
}

// True when `folder` exists and may hold the socket.
bool isPrivateFolder(const QString& folder) {
    struct stat info {};
    return ::lstat(QFile::encodeName(folder).constData(), &info) == 0 && !privateFolderProblem(folder, info);
}

// "<bundle identifier>-<uid>.socket" (the program's name where it has no identifier).
QString socketName() {
    QString name = forgekit::AppIdentity::main().bundleIdentifier;
    if (name.isEmpty())
        name = forgekit::AppIdentity::main().name;
    return name + QStringLiteral("-%1.socket").arg(::getuid());
}

QString folderOf(const QString& socketPath) {
    return QFileInfo(socketPath).path();
}

// An exclusive lock on a file, held while the object lives; none held after a time-out.
class FileLock {
public:
    explicit FileLock(const QString& path) {
        m_fd.reset(
            ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!m_fd.isValid())
            return;
        QElapsedTimer waited;
        waited.start();
        while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno != EWOULDBLOCK && errno != EINTR)
                break;
            if (waited.elapsed() > lockTimeoutMs)
                break;
            QThread::msleep(10);
        }
    }

private:
    forgekit::UniqueFd m_fd;
};

// What one later start has sent of its request, counted against what all of them may hold together.
class PeerBuffer {
public:
    explicit PeerBuffer(std::shared_ptr<qint64> total)
        : m_total(std::move(total)) {}
    ~PeerBuffer() { clear(); }
    PeerBuffer(const PeerBuffer&) = delete;
    PeerBuffer& operator=(const PeerBuffer&) = delete;

    /// Adds `bytes`; false, adding nothing, when this start or all of them would hold too much.
    bool append(const QByteArray& bytes) {
        // The request line may reach the largest size; its newline comes on top.
        if (m_bytes.size() + bytes.size() > SingleInstance::maximumRequestBytes + 1 ||
            *m_total + bytes.size() > SingleInstance::maximumBufferedBytes)
            return false;
        m_bytes += bytes;
        *m_total += bytes.size();
        return true;
    }
    const QByteArray& bytes() const { return m_bytes; }
    void clear() {
        *m_total -= m_bytes.size();
        m_bytes = QByteArray();
    }

private:
    std::shared_ptr<qint64> m_total;
    QByteArray m_bytes;
};

} // namespace

namespace {

struct StartTokens {
    std::optional<QString> activationToken;
    std::optional<QString> startupId;
};

std::optional<StartTokens>& keptStartTokens() {
    static std::optional<StartTokens> kept;
    return kept;
}

StartTokens startTokensNow() {
    StartTokens tokens;
    for (const auto& [name, field] : {std::pair{"XDG_ACTIVATION_TOKEN", &tokens.activationToken},
                                      std::pair{"DESKTOP_STARTUP_ID", &tokens.startupId}}) {
        if (const QString value = qEnvironmentVariable(name); !value.isEmpty())
            *field = value;
    }
    return tokens;
}

} // namespace

void keepStartTokens() {
    keptStartTokens() = startTokensNow();
}

void addStartTokens(InstanceRequest& request) {
    const StartTokens tokens = keptStartTokens().value_or(startTokensNow());
    request.activationToken = tokens.activationToken ? tokens.activationToken : tokens.startupId;
    request.startupId = tokens.startupId;
}

QByteArray InstanceRequest::encode() const {
    QJsonObject object;
    object.insert(QStringLiteral("reopen"), reopen);
    object.insert(QStringLiteral("files"), QJsonArray::fromStringList(files));
    if (activationToken)
        object.insert(QStringLiteral("activationToken"), *activationToken);
    if (startupId)
        object.insert(QStringLiteral("startupId"), *startupId);
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<InstanceRequest> InstanceRequest::decode(const QByteArray& message) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue reopen = object.value(QStringLiteral("reopen"));
    const QJsonValue files = object.value(QStringLiteral("files"));
    if (!reopen.isBool() || !files.isArray())
        return std::nullopt;
    InstanceRequest request;
    request.reopen = reopen.toBool();
    for (const QJsonValue& file : files.toArray()) {
        if (!file.isString())
            return std::nullopt;
        request.files << file.toString();
    }
    // Keys an older program does not send, and does not read: it takes the rest of the request as ever.
    for (const auto& [key, field] : {std::pair{QStringLiteral("activationToken"), &request.activationToken},
                                     std::pair{QStringLiteral("startupId"), &request.startupId}}) {
        const QJsonValue value = object.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isString())
            return std::nullopt;
        if (!value.toString().isEmpty())
            *field = value.toString();
    }
    return request;
}

SingleInstance::SingleInstance(QString socketPath, QString fallbackPath)
    : m_socketPath(std::move(socketPath))
    , m_fallbackPath(std::move(fallbackPath)) {}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultSocketPath(const QString& temporary) {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime))
        return QDir::cleanPath(runtime) + QLatin1Char('/') + socketName();
    const QString shared = QDir::cleanPath(temporary) + QStringLiteral("/dawnbox-%1").arg(::getuid());
    struct stat info {};
    const bool usable = ::lstat(QFile::encodeName(shared).constData(), &info) == 0
                            ? S_ISDIR(info.st_mode) && info.st_uid == ::getuid() && (info.st_mode & 077) == 0
                            : errno == ENOENT;
    return usable ? shared + QLatin1Char('/') + socketName() : privateSocketPath();
}

QString SingleInstance::privateSocketPath() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return QDir::cleanPath(state) + QLatin1Char('/') + forgekit::AppIdentity::main().name + QLatin1Char('/') +
           socketName();
}

SingleInstance::Role SingleInstance::claim(const InstanceRequest& request) {
    m_problem.clear();
    if (m_listener && m_listener->isListening())
        return Role::primary;
    const Role role = claimAt(request);
    if (role != Role::failed || m_fallbackPath.isEmpty() || m_fallbackPath == m_socketPath)
        return role;
    // A place that cannot be made safe is no reason to run a second time: the user's own place serves.
    AppLogger::error(QStringLiteral("Cannot keep the socket that makes Dawnbox run once in ") +
                         folderOf(m_socketPath) + QStringLiteral(", keeping it in ") +
                         folderOf(m_fallbackPath) + QStringLiteral(" instead:"),
                     m_problem);
    m_socketPath = std::exchange(m_fallbackPath, QString());
    m_problem.clear();
    return claimAt(request);
}

SingleInstance::Role SingleInstance::claimAt(const InstanceRequest& request) {
    if (auto problem = preparePrivateFolder(folderOf(m_socketPath))) {
        m_problem = std::move(*problem);
        return Role::failed;
    }
    m_problem.clear();

    // Two starts at once: the second to take the lock finds the first listening.
    const FileLock lock(m_socketPath + QStringLiteral(".lock"));
    if (const auto role = handOver(m_socketPath, request))
        return *role;
    // An instance that could not use this place when it started listens in the fallback.
    if (!m_fallbackPath.isEmpty() && m_fallbackPath != m_socketPath &&
        isPrivateFolder(folderOf(m_fallbackPath))) {
        if (const auto role = handOver(m_fallbackPath, request))
            return *role;
    }
    if (listen())
        return Role::primary;
    return Role::failed;
}

std::optional<SingleInstance::Role> SingleInstance::handOver(const QString& socketPath,
                                                             const InstanceRequest& request) {
    // A path too long for a socket address is reached through its folder.
    const forgekit::LocalSocketAddress address(socketPath);
    forgekit::LocalSocket socket;
    switch (socket.connectToServer(address.path(), connectTimeoutMs)) {
    case forgekit::LocalSocket::ConnectResult::connected:
        break;
    case forgekit::LocalSocket::ConnectResult::nobodyListens:
        // Nothing there, or a socket left by a program that ended without removing it.
        return std::nullopt;
    case forgekit::LocalSocket::ConnectResult::failed:
        m_problem = QStringLiteral("cannot reach the running instance: ") + socket.errorString();
        return Role::unanswered;
    }
    if (!socket.peerIsSameUser()) {
        m_problem = QStringLiteral("the socket ") + socketPath + QStringLiteral(" is served by another user");
        socket.abort();
        return Role::failed;
    }
    // Sent while the answer is waited for: waiting for bytes to read sends what is queued.
    socket.write(request.encode());
    QByteArray answer;
    QElapsedTimer waited;
    waited.start();
    while (!answer.endsWith('\n') && waited.elapsed() < answerTimeoutMs) {
        if (socket.bytesAvailable() == 0 &&
            !socket.waitForReadyRead(static_cast<int>(answerTimeoutMs - waited.elapsed())))
            break;
        answer += socket.read(acknowledgement.size() - answer.size());
    }
    socket.abort();
    if (answer == acknowledgement)
        return Role::secondary;
    m_problem = QStringLiteral("the running instance did not take the request");
    return Role::unanswered;
}

bool SingleInstance::listen() {
    auto listener = std::make_unique<forgekit::LocalListener>(this);
    if (listener->listen(m_socketPath).has_value()) {
        // Refused for a socket file left by a program that was killed; nobody answered on it.
        QFile::remove(m_socketPath);
        if (const auto error = listener->listen(m_socketPath)) {
            m_problem = QStringLiteral("cannot listen on ") + m_socketPath + QStringLiteral(": ") + *error;
            return false;
        }
    }
    m_listener = listener.release();
    connect(m_listener, &forgekit::LocalListener::newConnection, this, &SingleInstance::serve);
    return true;
}

void SingleInstance::serve(forgekit::LocalSocket* socket) {
    connect(socket, &forgekit::LocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!socket->peerIsSameUser()) {
        AppLogger::fault(QStringLiteral("Refused a request from another user on"), m_socketPath);
        socket->abort();
        socket->deleteLater();
        return;
    }
    QTimer::singleShot(idlePeerTimeoutMs, socket, [socket] { socket->abort(); });
    // Released with the socket's connections, or earlier once the request is complete or refused.
    auto buffer = std::make_shared<PeerBuffer>(m_bufferedBytes);
    connect(socket, &forgekit::LocalSocket::readyRead, this, [this, socket, buffer] {
        const QByteArray received = socket->readAll();
        const qsizetype newline = received.indexOf('\n');
        if (!buffer->append(newline < 0 ? received : received.left(newline + 1))) {
            AppLogger::debug(QStringLiteral("Dropped a later start that sent too much"));
            buffer->clear();
            socket->abort();
            return;
        }
        if (newline < 0)
            return;
        const auto request = InstanceRequest::decode(buffer->bytes().chopped(1));
        buffer->clear();
        // One request per connection: whatever follows it is not read.
        disconnect(socket, &forgekit::LocalSocket::readyRead, this, nullptr);
        if (!request) {
            AppLogger::fault(QStringLiteral("Ignored a malformed request from another start"));
            socket->abort();
            return;
        }
        // Answered before the request is handled: the other start only waits to know that it was taken.
        socket->write(acknowledgement);
        socket->flush();
        socket->disconnectFromServer();
        emit requestReceived(*request);
    });
}

} // namespace dawnbox
