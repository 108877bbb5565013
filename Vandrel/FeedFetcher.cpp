#include "Vandrel/FeedFetcher.h"

#include "Forgekit/Util/Dispatch.h"

#include <QHostAddress>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <memory>

namespace vandrel {

namespace {

using Kind = UpdateCheckError::Kind;

bool isLoopbackHost(const QString& host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString sizeText(qint64 bytes) {
    if (bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    if (bytes % 1024 == 0)
        return QString::number(bytes / 1024) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

/// One fetch: the reply of its current request, what arrived, and the first failure seen.
struct Fetch {
    QPointer<QNetworkAccessManager> manager;
    QPointer<QNetworkReply> reply;
    QPointer<FeedFetcher> owner;
    FeedFetcher::Limits limits;
    FeedFetcher::Completion completion;
    QByteArray body;
    std::optional<UpdateCheckError> error;
    forgekit::WorkItemPtr deadline;
    int redirects = 0;
    bool finished = false;

    void fail(UpdateCheckError failure) {
        if (!error)
            error = std::move(failure);
        // Aborting inside one of the reply's own signals confuses Qt: it happens on the next turn.
        if (reply && reply->isRunning())
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    }
};

UpdateCheckError tooLarge(const FeedFetcher::Limits& limits) {
    return {Kind::tooLarge,
            QStringLiteral("The update feed is larger than %1.").arg(sizeText(limits.maximumBytes))};
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int statusOf(const QNetworkReply* reply) {
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

void finish(const std::shared_ptr<Fetch>& fetch) {
    if (fetch->finished)
        return;
    fetch->finished = true;
    if (fetch->deadline)
        fetch->deadline->cancel();
    FeedFetcher::Result result;
    if (fetch->error)
        result.error = fetch->error;
    else
        result.body = fetch->body;
    if (fetch->owner && fetch->completion)
        fetch->completion(result);
}

/// Where a redirect may lead: an allowed address, never from https to anything else, never to a file.
std::optional<UpdateCheckError> checkRedirect(const QUrl& from, const QUrl& to) {
    const bool fromSecure = from.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool toSecure = to.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const bool toFile = to.scheme().compare(QLatin1String("file"), Qt::CaseInsensitive) == 0;
    if ((fromSecure && !toSecure) || toFile || FeedFetcher::checkAddress(to))
        return UpdateCheckError{
            Kind::redirectNotAllowed,
            QStringLiteral("The update server redirected to an address that is not allowed: %1.")
                .arg(to.toDisplayString())};
    return std::nullopt;
}

void sendRequest(const std::shared_ptr<Fetch>& fetch, const QUrl& url) {
    if (!fetch->manager) {
        finish(fetch);
        return;
    }
    fetch->body.clear();
    // Redirects are followed here, one checked step at a time, never by Qt.
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply* reply = fetch->manager->get(request);
    fetch->reply = reply;

    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [fetch, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!isRedirect(statusOf(reply)) && length.isValid() &&
            length.toLongLong() > fetch->limits.maximumBytes)
            fetch->fail(tooLarge(fetch->limits));
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [fetch, reply] {
        if (fetch->error || isRedirect(statusOf(reply))) {
            reply->readAll();
            return;
        }
        fetch->body += reply->read(fetch->limits.maximumBytes + 1 - fetch->body.size());
        if (fetch->body.size() > fetch->limits.maximumBytes) {
            fetch->body.clear();
            fetch->fail(tooLarge(fetch->limits));
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [fetch, reply, url] {
        reply->deleteLater();
        if (fetch->finished || fetch->error) {
            finish(fetch);
            return;
        }
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const int code = status.toInt();
        if (status.isValid() && isRedirect(code)) {
            const QUrl target = url.resolved(reply->header(QNetworkRequest::LocationHeader).toUrl());
            if (++fetch->redirects > fetch->limits.maximumRedirects) {
                fetch->error = {Kind::tooManyRedirects,
                                QStringLiteral("The update server redirected too many times.")};
            } else if (auto refused = checkRedirect(url, target)) {
                fetch->error = std::move(refused);
            } else {
                sendRequest(fetch, target);
                return;
            }
            finish(fetch);
            return;
        }
        fetch->body += reply->read(fetch->limits.maximumBytes + 1 - fetch->body.size());
        if (status.isValid() && (code < 200 || code > 299)) {
            fetch->error = {Kind::httpStatus,
                            QStringLiteral("The update server answered with HTTP status %1.").arg(code)};
        } else if (reply->error() != QNetworkReply::NoError) {
            fetch->error = {
                Kind::unreachable,
                QStringLiteral("The update feed could not be reached: %1.").arg(reply->errorString())};
        } else if (fetch->body.size() > fetch->limits.maximumBytes) {
            fetch->error = tooLarge(fetch->limits);
        }
        finish(fetch);
    });
}

} // namespace

FeedFetcher::FeedFetcher(QObject* parent)
    : QObject(parent) {}

FeedFetcher::~FeedFetcher() = default;

std::optional<UpdateCheckError> FeedFetcher::checkAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    const bool allowed = url.isValid() && ((scheme == QLatin1String("https") && !url.host().isEmpty()) ||
                                           (scheme == QLatin1String("http") && isLoopbackHost(url.host())) ||
                                           (scheme == QLatin1String("file") && url.isLocalFile()));
    if (allowed)
        return std::nullopt;
    return UpdateCheckError{Kind::addressNotAllowed,
                            QStringLiteral("The update feed's address is not allowed: %1. Only https "
                                           "addresses, http addresses of this computer and local files are.")
                                .arg(url.toDisplayString())};
}

void FeedFetcher::fetch(const QUrl& url, Completion completion) {
    auto fetch = std::make_shared<Fetch>();
    fetch->manager = &m_manager;
    fetch->owner = this;
    fetch->limits = m_limits;
    fetch->completion = std::move(completion);

    if (auto refused = checkAddress(url)) {
        fetch->error = std::move(refused);
        QTimer::singleShot(0, this, [fetch] { finish(fetch); });
        return;
    }
    fetch->deadline = forgekit::runOnMainAfterMs(fetch->limits.timeoutMs, [fetch] {
        fetch->fail({Kind::timedOut, QStringLiteral("The update server did not answer within %1 seconds.")
                                         .arg(static_cast<double>(fetch->limits.timeoutMs) / 1000.0)});
        // A fetch between two requests has no reply to abort.
        finish(fetch);
    });
    sendRequest(fetch, url);
}

} // namespace vandrel
