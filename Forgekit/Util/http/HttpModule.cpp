// The HTTP module: the one implementation of Forgekit/Util/Http.h, on QNetworkAccessManager. The program
// loads it on first use (`makeHttpSession`), so that only this module links Qt Network. It is built from the
// interface's header alone and needs no symbol of the program.

#include "Forgekit/Util/Http.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QVariant>
#include <string_view>
#include <type_traits>
#include <vector>

namespace forgekit {

namespace {

class QtHttpTransfer final : public HttpTransfer {
public:
    QtHttpTransfer(QNetworkReply* reply, const HttpRequest& request, QObject* parent)
        : HttpTransfer(parent)
        , m_reply(reply) {
        // Each callback is held by its connection, not only by this transfer: one that deletes the transfer
        // (which disconnects them all) goes on running to its end. The reply is the context, so the signals
        // arrive exactly as the reply sends them, and none once it is gone.
        relay(&QNetworkReply::metaDataChanged, request.metaDataChanged);
        relay(&QNetworkReply::readyRead, request.readyRead);
        relay(&QNetworkReply::finished, request.finished);
    }

    ~QtHttpTransfer() override {
        for (const auto& connection : m_connections)
            disconnect(connection);
        // Later, never at once: this may run inside one of the reply's own signals. A reply still running
        // stops as it is deleted.
        if (m_reply)
            m_reply->deleteLater();
    }

    std::optional<int> statusCode() const override {
        const QVariant status = attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return std::nullopt;
        return status.toInt();
    }
    std::optional<qint64> contentLength() const override {
        const QVariant length = m_reply ? m_reply->header(QNetworkRequest::ContentLengthHeader) : QVariant();
        if (!length.isValid())
            return std::nullopt;
        return length.toLongLong();
    }
    QByteArray rawHeader(const QByteArray& name) const override {
        return m_reply ? m_reply->rawHeader(name) : QByteArray();
    }

    QByteArray read(qint64 maxSize) override { return m_reply ? m_reply->read(maxSize) : QByteArray(); }
    QByteArray readAll() override { return m_reply ? m_reply->readAll() : QByteArray(); }

    bool isRunning() const override { return m_reply && m_reply->isRunning(); }
    bool isFinished() const override { return !m_reply || m_reply->isFinished(); }
    void abort() override {
        if (m_reply)
            m_reply->abort();
    }
    void abortLater() override {
        if (m_reply)
            QMetaObject::invokeMethod(m_reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }

    HttpError error() const override {
        switch (m_reply ? m_reply->error() : QNetworkReply::OperationCanceledError) {
        case QNetworkReply::NoError:
            return HttpError::none;
        case QNetworkReply::OperationCanceledError:
            return HttpError::operationCancelled;
        case QNetworkReply::TimeoutError:
            return HttpError::timedOut;
        default:
            return HttpError::other;
        }
    }
    QString errorString() const override { return m_reply ? m_reply->errorString() : QString(); }

private:
    QVariant attribute(QNetworkRequest::Attribute code) const {
        return m_reply ? m_reply->attribute(code) : QVariant();
    }

    void relay(void (QNetworkReply::*signal)(), const std::function<void()>& callback) {
        if (callback)
            m_connections.push_back(connect(m_reply, signal, m_reply, callback));
    }

    QPointer<QNetworkReply> m_reply;
    std::vector<QMetaObject::Connection> m_connections;
};

class QtHttpSession final : public HttpSession {
public:
    explicit QtHttpSession(QObject* parent)
        : HttpSession(parent)
        , m_manager(new QNetworkAccessManager(this)) {}

    ~QtHttpSession() override {
        // The transfers go first, while the manager that deletes their replies still stands: once they are
        // gone, nothing the replies do on their way out reaches a callback.
        std::vector<QPointer<QObject>> transfers;
        for (QObject* child : children()) {
            if (dynamic_cast<QtHttpTransfer*>(child))
                transfers.emplace_back(child);
        }
        for (const auto& transfer : transfers)
            delete transfer.data();
        delete m_manager;
    }

    HttpTransfer* get(const HttpRequest& request) override {
        QNetworkRequest networkRequest(request.url);
        // The callers follow redirects themselves, one checked step at a time.
        networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                                    QNetworkRequest::ManualRedirectPolicy);
        // No cache here (the manager has none), and none on the way: Qt asks proxies for a fresh answer
        // ("Cache-Control: no-cache"), so that an update check never sees a stale feed.
        networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                                    QNetworkRequest::AlwaysNetwork);
        if (request.transferTimeoutMs > 0)
            networkRequest.setTransferTimeout(request.transferTimeoutMs);
        return new QtHttpTransfer(m_manager->get(networkRequest), request, this);
    }

private:
    QNetworkAccessManager* m_manager;
};

} // namespace

} // namespace forgekit

extern "C" Q_DECL_EXPORT forgekit::HttpSession* forgekit_http_make_session_v1(QObject* parent) {
    return new forgekit::QtHttpSession(parent);
}

static_assert(std::string_view(forgekit::httpModuleFactoryName) == "forgekit_http_make_session_v1");
static_assert(std::is_same_v<decltype(&forgekit_http_make_session_v1), forgekit::HttpModuleFactory>);
