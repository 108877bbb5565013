#pragma once

// HTTP without Qt Network in the program: the requests go to a module (libforgekit-http, on
// QNetworkAccessManager) that `makeHttpSession` loads on first use, so that a program that only sometimes
// fetches something starts without loading Qt Network and its libraries.
//
// Everything here but the loader is inline: the module is built from this header alone and needs nothing of
// the program. The classes are QObjects without Q_OBJECT, so that no meta object crosses the module's
// boundary; QPointer, deleteLater and parenthood work as for any QObject (qobject_cast does not).

#include "Forgekit/Util/Fallible.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

namespace forgekit {

/// One GET. Redirects are never followed: a 3xx answer is the transfer's answer, and the caller follows it
/// (or not) itself. Nothing is cached, and the request asks caches on the way for a fresh answer
/// ("Cache-Control: no-cache").
struct HttpRequest {
    QUrl url;
    /// The longest silence (no byte sent or received) before the transfer ends as timed out; 0: none.
    int transferTimeoutMs = 0;
    /// The transfer's events, each called as the reply underneath signals it (synchronously, in Qt's
    /// order): the status and headers arrived or changed; bytes are ready to read; the transfer ended
    /// (done, failed or aborted). Any may be empty. A transfer may be deleted from within its callbacks;
    /// after its deletion none is called.
    std::function<void()> metaDataChanged;
    std::function<void()> readyRead;
    std::function<void()> finished;
};

/// How a transfer failed.
enum class HttpError {
    none,
    /// Aborted (`abort`, `abortLater`), or ended by the transfer time-out, which Qt reports so.
    operationCancelled,
    /// A time-out that Qt reports as such.
    timedOut,
    /// Anything else: no connection, a refused address, an HTTP error status, ... (`errorString` says).
    other,
};

/// One GET in flight, made by an `HttpSession`, which owns it. Main thread (the session's).
class HttpTransfer : public QObject {
public:
    using QObject::QObject;
    ~HttpTransfer() override = default;

    /// The HTTP status code; none before the headers arrived (and for what is not HTTP, such as a file).
    virtual std::optional<int> statusCode() const = 0;
    /// The Content-Length header; none when the answer has none.
    virtual std::optional<qint64> contentLength() const = 0;
    /// The raw value of the header `name` (any case); empty when absent.
    virtual QByteArray rawHeader(const QByteArray& name) const = 0;

    /// At most `maxSize` of the bytes that have arrived and were not read yet.
    virtual QByteArray read(qint64 maxSize) = 0;
    virtual QByteArray readAll() = 0;

    virtual bool isRunning() const = 0;
    virtual bool isFinished() const = 0;
    /// Ends the transfer now (its callbacks, `finished` among them, may be called within this call). Not from
    /// within the `metaDataChanged` callback, where the reply is still busy: use `abortLater` there.
    virtual void abort() = 0;
    /// Ends the transfer on the next turn of the event loop.
    virtual void abortLater() = 0;

    virtual HttpError error() const = 0;
    virtual QString errorString() const = 0;
};

/// Makes transfers, which belong to it: deleting the session deletes every transfer that is left, and none
/// of their callbacks is called after that (delete it with `deleteLater` from within one of them).
class HttpSession : public QObject {
public:
    using QObject::QObject;
    ~HttpSession() override = default;

    /// Starts `request`. The transfer never calls back within this call.
    virtual HttpTransfer* get(const HttpRequest& request) = 0;
};

/// The module's entry point: `extern "C" HttpSession* <httpModuleFactoryName>(QObject* parent)`. The name
/// carries the interface's version, so that a module built for another version is not loaded.
inline constexpr const char* httpModuleFactoryName = "forgekit_http_make_session_v1";
using HttpModuleFactory = HttpSession* (*)(QObject* parent);

/// The module's file: in the folder that the build names relative to the running executable's folder.
QString httpModulePath();

/// A new session with `parent` from the module at `httpModulePath()`, which is loaded the first time and kept
/// for the life of the process; else why the module cannot be loaded. A module is loaded only when nobody but
/// this user, root and those who could have replaced the running program can have placed or changed it
/// (`trustedAsTheProgram`).
Fallible<HttpSession*> makeHttpSession(QObject* parent);

/// The same from the module at `modulePath` (loaded once per path).
Fallible<HttpSession*> makeHttpSessionFrom(const QString& modulePath, QObject* parent);

} // namespace forgekit
