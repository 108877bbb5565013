/*
 * Fetches an update feed over HTTP, or rejects its address, and reports the body or a single
 * UpdateCheckError through a completion. Each fetch shares a Fetch record among its request
 * callbacks, its deadline timer and the next hop of any redirect. Redirects are handled here: each
 * hop is counted and checked before a new request is sent. The body is capped at
 * limits.maximumBytes, both by a Content-Length that is too large and by the bytes that actually
 * arrive. finish runs the completion at most once; it cancels the deadline and skips the
 * completion once the FeedFetcher is gone.
 */
#include "Vandrel/FeedFetcher.h"

#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Http.h"

#include <QPointer>
#include <QTimer>
#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>

namespace vandrel {

namespace {

using Kind = UpdateCheckError::Kind;

/// "localhost", or an address of this computer's loopback interface: 127.0.0.0/8, ::1, or a 127 address
/// mapped into IPv6 (::ffff:127.x.y.z). A host of a URL names IPv6 addresses without brackets.
bool isLoopbackHost(const QString& host) {
    // Name matching ignores case.
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // An IPv6 address may carry its interface ("::1%lo"); the address alone says whether it is loopback.
    const QByteArray text = host.section(QLatin1Char('%'), 0, 0).toLatin1();
    // An IPv4 address is loopback when its first octet is 127, e.g. 127.0.0.2.
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return false;
    // Besides ::1, this accepts an address whose first twelve bytes match this prefix and whose
    // thirteenth byte is 127.
    static const unsigned char mappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    return IN6_IS_ADDR_LOOPBACK(&v6) ||
           (std::memcmp(v6.s6_addr, mappedPrefix, sizeof mappedPrefix) == 0 && v6.s6_addr[12] == 127);
}

// Picks the largest unit that divides exactly: 2048 gives "2 KiB", but 1536 gives "1536 bytes".
QString sizeText(qint64 bytes) {
    if (bytes % (1024 * 1024) == 0)
        return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MiB");
    if (bytes % 1024 == 0)
        return QString::number(bytes / 1024) + QStringLiteral(" KiB");
    return QString::number(bytes) + QStringLiteral(" bytes");
}

/// One fetch: the transfer of its current request, what arrived, and the first failure seen.
struct Fetch {
    // These QPointers become null once their objects are deleted, which the code checks before
    // using them.
    QPointer<forgekit::HttpSession> session;
    QPointer<forgekit::HttpTransfer> transfer;
    QPointer<FeedFetcher> owner;
    FeedFetcher::Limits limits;
    FeedFetcher::Completion completion;
    QByteArray body;
    std::optional<UpdateCheckError> error;
    forgekit::WorkItemPtr deadline;
    // The number of redirects followed so far, compared against limits.maximumRedirects.
    int redirects = 0;
    bool finished = false;

    void fail(UpdateCheckError failure) {
        // Only the first failure is kept; later ones, such as a timeout after an oversize, are
        // dropped.
        if (!error)
            error = std::move(failure);
        // Aborting inside one of the transfer's own signals confuses Qt: it happens on the next turn.
        if (transfer && transfer->isRunning())
            transfer->abortLater();
    }
};

UpdateCheckError tooLarge(const FeedFetcher::Limits& limits) {
    return {Kind::tooLarge,
            QStringLiteral("The update feed is larger than %1.").arg(sizeText(limits.maximumBytes))};
}

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int statusOf(const forgekit::HttpTransfer* transfer) {
    // A transfer without a status counts as 0, which is neither a redirect nor an HTTP status
    // error.
    return transfer->statusCode().value_or(0);
}

void finish(const std::shared_ptr<Fetch>& fetch) {
    // The deadline and the transfer's finished callback can both reach this point; only the first
    // call reports.
    if (fetch->finished)
        return;
    fetch->finished = true;
    if (fetch->deadline)
        fetch->deadline->cancel();
    FeedFetcher::Result result;
    // The result carries either the error or the body, never both.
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
    // file is tested separately because checkAddress itself accepts local files. checkAddress
    // returns an error when it refuses the target.
    if ((fromSecure && !toSecure) || toFile || FeedFetcher::checkAddress(to))
        return UpdateCheckError{
            Kind::redirectNotAllowed,
            QStringLiteral("The update server redirected to an address that is not allowed: %1.")
                .arg(to.toDisplayString())};
    return std::nullopt;
}

void sendRequest(const std::shared_ptr<Fetch>& fetch, const QUrl& url) {
    // The session belongs to the fetcher; once it is gone, no further request can be sent and the
    // fetch ends here.
    if (!fetch->session) {
        finish(fetch);
        return;
    }
    // Each hop starts with an empty body.
    fetch->body.clear();
    // Redirects are followed here, one checked step at a time, never by the transfer. The callbacks know
    // their own transfer, which exists before any of them is called.
    auto current = std::make_shared<forgekit::HttpTransfer*>(nullptr);
    forgekit::HttpRequest request;
    request.url = url;
    request.metaDataChanged = [fetch, current] {
        forgekit::HttpTransfer* transfer = *current;
        const std::optional<qint64> length = transfer->contentLength();
        // A declared length over the limit fails before any body arrives. Redirects are exempt
        // because their bodies are drained and thrown away.
        if (!isRedirect(statusOf(transfer)) && length && *length > fetch->limits.maximumBytes)
            fetch->fail(tooLarge(fetch->limits));
    };
    request.readyRead = [fetch, current] {
        forgekit::HttpTransfer* transfer = *current;
        if (fetch->error || isRedirect(statusOf(transfer))) {
            transfer->readAll();
            return;
        }
        // At most one byte beyond the limit is read. With a 1 MiB limit and 1 MiB held, one more
        // byte is requested, and if it arrives the feed is known to be too large.
        fetch->body += transfer->read(fetch->limits.maximumBytes + 1 - fetch->body.size());
        if (fetch->body.size() > fetch->limits.maximumBytes) {
            fetch->body.clear();
            fetch->fail(tooLarge(fetch->limits));
        }
    };
    request.finished = [fetch, current, url] {
        forgekit::HttpTransfer* transfer = *current;
        // Whatever the outcome, the transfer is released after its last signal.
        transfer->deleteLater();
        if (fetch->finished || fetch->error) {
            finish(fetch);
            return;
        }
        const std::optional<int> status = transfer->statusCode();
        const int code = status.value_or(0);
        if (status && isRedirect(code)) {
            // A relative address counts from the one asked (Qt's own parsing of the header takes only
            // absolute ones).
            const QUrl target = url.resolved(QUrl::fromEncoded(transfer->rawHeader("Location").trimmed()));
            // Counted before the comparison, so a limit of 3 allows three hops and fails on the
            // fourth.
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
        // Collects what readyRead has not yet read, under the same one-byte-over cap.
        fetch->body += transfer->read(fetch->limits.maximumBytes + 1 - fetch->body.size());
        // An HTTP status outside 2xx is reported in preference to a transfer error.
        if (status && (code < 200 || code > 299)) {
            fetch->error = {Kind::httpStatus,
                            QStringLiteral("The update server answered with HTTP status %1.").arg(code)};
        } else if (transfer->error() != forgekit::HttpError::none) {
            fetch->error = {
                Kind::unreachable,
                QStringLiteral("The update feed could not be reached: %1.").arg(transfer->errorString())};
        } else if (fetch->body.size() > fetch->limits.maximumBytes) {
            fetch->error = tooLarge(fetch->limits);
        }
        finish(fetch);
    };
    *current = fetch->session->get(request);
    // Kept so that fail can abort the transfer that is running now.
    fetch->transfer = *current;
}

} // namespace

FeedFetcher::FeedFetcher(QObject* parent)
    : QObject(parent) {}

FeedFetcher::~FeedFetcher() = default;

std::optional<UpdateCheckError> FeedFetcher::checkAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    // https needs a host, http is allowed only for loopback hosts, and file only for local files.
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
    fetch->owner = this;
    // The limits are copied, so changing them later leaves fetches already started untouched.
    fetch->limits = m_limits;
    fetch->completion = std::move(completion);

    if (auto refused = checkAddress(url)) {
        fetch->error = std::move(refused);
        // Even a refused address is reported on a later turn of the event loop, never within this
        // call. The timer is tied to this fetcher, so it does not fire once the fetcher is
        // destroyed.
        QTimer::singleShot(0, this, [fetch] { finish(fetch); });
        return;
    }
    // Nothing of HTTP is loaded before the first fetch.
    if (!m_session) {
        const auto session = forgekit::makeHttpSession(this);
        if (!session) {
            fetch->error = {
                Kind::unreachable,
                QStringLiteral("The update feed could not be reached: %1.").arg(session.failure())};
            QTimer::singleShot(0, this, [fetch] { finish(fetch); });
            return;
        }
        m_session = *session;
    }
    fetch->session = m_session;
    // Fails the fetch and finishes it at once. When the aborted transfer's finished callback
    // arrives later, it finds the fetch finished and reports nothing more.
    fetch->deadline = forgekit::runOnMainAfterMs(fetch->limits.timeoutMs, [fetch] {
        fetch->fail({Kind::timedOut, QStringLiteral("The update server did not answer within %1 seconds.")
                                         .arg(static_cast<double>(fetch->limits.timeoutMs) / 1000.0)});
        // A fetch between two requests has no reply to abort.
        finish(fetch);
    });
    // The first request goes to the checked address; later hops are sent from the finished
    // callback.
    sendRequest(fetch, url);
}

} // namespace vandrel
