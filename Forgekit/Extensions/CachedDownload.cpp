/*
 * Fetches URLs through one lazily built network session whose disk cache refuses any answer
 * outside 2xx, and hands the bytes, or a PlatformError, to a completion on the main thread. Both
 * public entry points first move to the main thread. There `fetch` issues a GET that prefers the
 * network and arms a stall timer that each progress signal restarts. When the reply finishes,
 * `fetch` judges it in a fixed order: stall, then HTTP status, then transfer error, then success.
 * A successful HTTP answer that the session did not cache is stored by `cacheByHand`, and the file
 * variant writes the bytes on a background thread before reporting back on the main thread.
 */
#include "Forgekit/Extensions/CachedDownload.h"

#include "Forgekit/Extensions/Sha1.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Dispatch.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

namespace forgekit {

namespace {

// The transfer is aborted after this long without any progress signal, not after this long in
// total.
constexpr std::int64_t stallTimeoutMs = 60'000;
constexpr qint64 diskCapacity = 1'000'000'000;

// A missing status means the reply carried no HTTP status, as for a reply that is not HTTP, and
// counts as success; otherwise only 200 through 299 pass, so 304 or 404 fail.
bool isSuccessStatus(const QVariant& status) {
    return !status.isValid() || (status.toInt() >= 200 && status.toInt() <= 299);
}

/// The disk cache that keeps only successful answers: an error page must never stand in for the resource.
class SuccessOnlyDiskCache : public QNetworkDiskCache {
public:
    QIODevice* prepare(const QNetworkCacheMetaData& metaData) override {
        // Returning no device makes the cache skip this answer, so an error page is never served
        // later in place of the resource.
        if (!isSuccessStatus(metaData.attributes().value(QNetworkRequest::HttpStatusCodeAttribute)))
            return nullptr;
        return QNetworkDiskCache::prepare(metaData);
    }
};

/// Puts the answer into the cache when the session did not (the server did not allow it to be cached).
void cacheByHand(const QUrl& url, QNetworkReply& reply, const QByteArray& bytes) {
    QNetworkDiskCache& cache = downloadCache();
    // An existing entry means the session already cached the answer, so it is not written a second
    // time.
    if (cache.metaData(url).isValid())
        return;
    QNetworkCacheMetaData metaData;
    metaData.setUrl(url);
    metaData.setRawHeaders(reply.rawHeaderPairs());
    metaData.setLastModified(reply.header(QNetworkRequest::LastModifiedHeader).toDateTime());
    QNetworkCacheMetaData::AttributesMap attributes;
    attributes.insert(QNetworkRequest::HttpStatusCodeAttribute,
                      reply.attribute(QNetworkRequest::HttpStatusCodeAttribute));
    attributes.insert(QNetworkRequest::HttpReasonPhraseAttribute,
                      reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute));
    metaData.setAttributes(attributes);
    // The disk cache refuses to prepare metadata that is not marked to be saved to disk.
    metaData.setSaveToDisk(true);
    // A null device leaves the cache unchanged; `insert` commits the written bytes as the entry.
    if (QIODevice* device = cache.prepare(metaData)) {
        device->write(bytes);
        cache.insert(device);
    }
}

/// Runs one download on the main thread and hands its bytes or error to `done` there.
void fetch(const QUrl& url, const DownloadTaskDelegate& delegate,
           std::function<void(const DownloadResult<QByteArray>&)> done) {
    QNetworkRequest request(url);
    // PreferNetwork still lets the session use or revalidate a cached copy where HTTP's caching
    // rules allow it.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::PreferNetwork);
    QNetworkReply* reply = downloadSession().get(request);

    // The time-out counts from the last data that moved, as a stalled transfer is what it guards against.
    // The watch holds its timer, so the timer's work holds the watch only weakly: a strong hold both ways
    // would keep both alive for good.
    struct Watch {
        WorkItemPtr timer;
        bool timedOut = false;
    };
    auto watch = std::make_shared<Watch>();
    // The QPointer turns null once the reply is deleted after `finished`, so a timer that fires
    // late never touches a freed reply.
    QPointer<QNetworkReply> guarded(reply);
    // Each call cancels the pending timer and starts a new one, so the deadline counts from the
    // latest progress signal.
    auto arm = [watch, guarded] {
        if (watch->timer)
            watch->timer->cancel();
        watch->timer = runOnMainAfterMs(stallTimeoutMs, [weak = std::weak_ptr<Watch>(watch), guarded] {
            const auto held = weak.lock();
            // Only a running reply is aborted. Aborting makes it finish, and `timedOut` lets the
            // finished handler report TimeoutError rather than the cancellation error that `abort`
            // leaves on the reply.
            if (held && guarded && guarded->isRunning()) {
                held->timedOut = true;
                guarded->abort();
            }
        });
    };
    arm();
    // The reply is the context object, so these connections end when the reply is deleted.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, arm);
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, arm);
    QObject::connect(reply, &QNetworkReply::finished, reply, [url, reply, watch, done = std::move(done)] {
        if (watch->timer)
            watch->timer->cancel();
        // Releasing the timer here frees the work item now rather than when the reply is deleted.
        watch->timer.reset();
        // The deletion is deferred, so the reply stays usable for the rest of this handler.
        reply->deleteLater();
        DownloadResult<QByteArray> result;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // The order decides the error. A stall wins over the error that `abort` set. An HTTP
        // status wins over the reply's own error, so a 404 gives domain "HTTP", code 404 and a
        // text such as "HTTP status 404 Not Found".
        if (watch->timedOut) {
            result.error = PlatformError(QStringLiteral("QNetworkReply"), QNetworkReply::TimeoutError,
                                         QStringLiteral("The request timed out."));
        } else if (!isSuccessStatus(status)) {
            result.error = PlatformError(
                QStringLiteral("HTTP"), status.toInt(),
                QStringLiteral("HTTP status ") + QString::number(status.toInt()) + QLatin1Char(' ') +
                    reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
        } else if (reply->error() != QNetworkReply::NoError) {
            result.error =
                PlatformError(QStringLiteral("QNetworkReply"), reply->error(), reply->errorString());
        } else {
            result.value = reply->readAll();
            // A reply without a status is never put into the cache by hand.
            if (status.isValid())
                cacheByHand(url, *reply, *result.value);
        }
        done(result);
    });
    // The delegate receives the reply only after the handlers above are connected.
    if (delegate)
        delegate(reply);
}

} // namespace

QNetworkAccessManager& downloadSession() {
    // The function-local static builds the session once. The application object is its parent, and
    // `setCache` hands ownership of the cache to the manager.
    static QNetworkAccessManager* const session = [] {
        auto* manager = new QNetworkAccessManager(QCoreApplication::instance());
        auto* cache = new SuccessOnlyDiskCache();
        const QString caches = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        // This gives, for example, "<user cache folder>/<program name>/DownloadCache".
        cache->setCacheDirectory(caches + QLatin1Char('/') + AppIdentity::main().name +
                                 QStringLiteral("/DownloadCache"));
        cache->setMaximumCacheSize(diskCapacity);
        manager->setCache(cache);
        return manager;
    }();
    return *session;
}

QNetworkDiskCache& downloadCache() {
    // The cast holds because `downloadSession` installs a SuccessOnlyDiskCache, which derives from
    // QNetworkDiskCache.
    return *static_cast<QNetworkDiskCache*>(downloadSession().cache());
}

QString downloadFileName(const QUrl& url, const std::optional<QString>& contentType) {
    // Hashing the fully encoded URL gives one name per URL. For example, "image/png" appends
    // ".png", while an unknown type yields no suffix and leaves the bare digest.
    QString name = sha1(url.toString(QUrl::FullyEncoded));
    if (contentType) {
        const QString suffix = QMimeDatabase().mimeTypeForName(*contentType).preferredSuffix();
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
    }
    return name;
}

void cachedDownload(const QUrl& url, std::function<void(const DownloadResult<QByteArray>&)> completion,
                    DownloadTaskDelegate delegate) {
    // Every caller reaches the session through the main thread, wherever it calls from.
    runOnMainAsync([url, delegate = std::move(delegate), completion = std::move(completion)]() mutable {
        fetch(url, delegate, std::move(completion));
    });
}

void cachedDownloadToFile(const QUrl& url, std::function<void(const DownloadResult<FilePath>&)> completion,
                          DownloadTaskDelegate delegate, std::optional<FilePath> destination,
                          std::optional<QString> contentType) {
    runOnMainAsync([=]() {
        fetch(url, delegate, [=](const DownloadResult<QByteArray>& download) {
            // A failed download passes its error on, and nothing is written.
            if (!download.value) {
                completion(DownloadResult<FilePath>{std::nullopt, download.error});
                return;
            }
            const FilePath target =
                destination.value_or(FilePath(QDir::tempPath()) / downloadFileName(url, contentType));
            // Writing a large file would hold up the main thread.
            runInBackground([=, bytes = *download.value] {
                // Whatever stood at the destination (a file, or a link planted there) is replaced, never
                // written through.
                const auto failure = writeFileAtomically(target, bytes, LinkHandling::replace);
                // The outcome goes back to the main thread, where every completion in this file
                // runs.
                runOnMainAsync([=] {
                    completion(failure ? DownloadResult<FilePath>{std::nullopt, failure}
                                       : DownloadResult<FilePath>{target, std::nullopt});
                });
            });
        });
    });
}

} // namespace forgekit
