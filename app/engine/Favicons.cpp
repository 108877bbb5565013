#include "app/engine/Favicons.h"

#include "Forgekit/Extensions/FileQueries.h"
#include "Forgekit/Extensions/SafeFilename.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/AtomicFile.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/Http.h"
#include "Forgekit/Util/Shared.h"

#include <QBuffer>
#include <QDeadlineTimer>
#include <QDir>
#include <QObject>
#include <QRegularExpression>
#include <QTimer>
#include <atomic>
#include <gumbo.h>
#include <memory>
#include <mutex>

namespace dawnbox {

using forgekit::AppLogger;
using forgekit::FilePath;

namespace {

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

QString urlText(const QUrl& url) {
    return url.toString(QUrl::FullyEncoded);
}

// One search of a page's favicons. Owns its HTTP session, made as the search starts (the HTTP module is
// loaded then, never before), and deletes itself once it has reported.
class FaviconDiscovery : public QObject {
public:
    FaviconDiscovery(const QUrl& url, const FaviconFinder::Configuration& configuration,
                     std::function<void(const FaviconFinder::Result&)> completion)
        : m_url(url)
        , m_configuration(configuration)
        , m_completion(std::move(completion)) {}

    void start() {
        if (!isWebScheme(m_url) || m_url.host().isEmpty()) {
            fail(QStringLiteral("Only http and https pages are searched for favicons: ") + urlText(m_url));
            return;
        }
        const auto session = forgekit::makeHttpSession(this);
        if (!session) {
            fail(QStringLiteral("The HTTP module could not be loaded: ") + session.failure());
            return;
        }
        m_network = *session;
        get(m_url, m_configuration.maxPageBytes,
            [this](const QByteArray& page, const QUrl& finalUrl, const QString& error) {
                if (!error.isEmpty()) {
                    fail(error);
                    return;
                }
                pageArrived(page, finalUrl);
            });
    }

private:
    using Done = std::function<void(const QByteArray& data, const QUrl& finalUrl, const QString& error)>;

    // One request's state. Its callbacks are called only while `http` exists (none after its deletion).
    struct Transfer {
        forgekit::HttpTransfer* http = nullptr;
        QByteArray data;
        bool tooLarge = false;
        bool timedOut = false;
        bool aborted() const { return tooLarge || timedOut; }
    };

    void pageArrived(const QByteArray& page, const QUrl& pageUrl) {
        std::vector<QUrl> candidates = FaviconFinder::iconURLs(page, pageUrl);
        if (candidates.empty()) {
            QUrl fallback = pageUrl;
            fallback.setPath(QStringLiteral("/favicon.ico"));
            fallback.setQuery(QString());
            fallback.setFragment(QString());
            candidates.push_back(fallback);
        }
        if (candidates.size() > static_cast<std::size_t>(std::max(1, m_configuration.maxIcons)))
            candidates.resize(static_cast<std::size_t>(std::max(1, m_configuration.maxIcons)));

        m_favicons.assign(candidates.size(), Favicon{});
        m_pending = candidates.size();
        for (std::size_t index = 0; index < candidates.size(); ++index) {
            m_favicons[index].url = candidates[index];
            get(candidates[index], m_configuration.maxIconBytes,
                [this, index](const QByteArray& data, const QUrl&, const QString& error) {
                    if (error.isEmpty())
                        m_favicons[index].image = QImage::fromData(data);
                    else
                        m_lastDownloadError = error;
                    if (--m_pending == 0)
                        downloadsFinished();
                });
        }
    }

    void downloadsFinished() {
        FaviconFinder::Result result;
        for (const auto& favicon : m_favicons) {
            if (!favicon.image.isNull())
                result.favicons.push_back(favicon);
        }
        if (result.favicons.empty()) {
            fail(QStringLiteral("No favicon of ") + urlText(m_url) + QStringLiteral(" could be loaded") +
                 (m_lastDownloadError.isEmpty() ? QString() : QStringLiteral(": ") + m_lastDownloadError));
            return;
        }
        finish(result);
    }

    // Reads `url` into memory: at most `limit` bytes, within the time limit (redirects included), following
    // at most the configured number of redirects, and only to http or https. Redirects are followed here
    // rather than by the network access, which keeps the count and the scheme check in one place.
    void get(const QUrl& url, qint64 limit, Done done) {
        send(url, limit, std::max(0, m_configuration.maxRedirects),
             QDeadlineTimer(std::max(1, m_configuration.timeoutMs)), std::move(done));
    }

    void send(const QUrl& url, qint64 limit, int redirectsLeft, QDeadlineTimer deadline, Done done) {
        const auto remainingMs = static_cast<int>(std::max<qint64>(1, deadline.remainingTime()));
        auto transfer = std::make_shared<Transfer>();
        forgekit::HttpRequest request;
        request.url = url;
        request.transferTimeoutMs = remainingMs;
        request.metaDataChanged = [transfer, limit] {
            if (transfer->aborted())
                return;
            const std::optional<qint64> length = transfer->http->contentLength();
            if (length && *length > limit) {
                transfer->tooLarge = true;
                // Aborting from within this signal upsets the reply's own bookkeeping; a moment later it
                // does not.
                transfer->http->abortLater();
            }
        };
        request.readyRead = [transfer, limit] {
            if (transfer->aborted())
                return;
            transfer->data += transfer->http->read(limit + 1 - transfer->data.size());
            if (transfer->data.size() > limit) {
                transfer->tooLarge = true;
                transfer->http->abort();
            }
        };
        request.finished = [this, transfer, limit, url, redirectsLeft, deadline, done] {
            forgekit::HttpTransfer* http = transfer->http;
            http->deleteLater();
            const auto tooLarge = [&] {
                return QStringLiteral("The response for ") + urlText(url) + QStringLiteral(" exceeds ") +
                       QString::number(limit) + QStringLiteral(" bytes");
            };
            if (transfer->tooLarge) {
                done({}, {}, tooLarge());
                return;
            }
            if (transfer->timedOut || http->error() == forgekit::HttpError::operationCancelled ||
                http->error() == forgekit::HttpError::timedOut) {
                done({}, {},
                     QStringLiteral("The request for ") + urlText(url) +
                         QStringLiteral(" took longer than ") + QString::number(m_configuration.timeoutMs) +
                         QStringLiteral(" ms"));
                return;
            }
            const int status = http->statusCode().value_or(0);
            const QByteArray location = http->rawHeader("Location");
            if (status >= 300 && status <= 399 && !location.isEmpty()) {
                const QUrl target = url.resolved(QUrl::fromEncoded(location.trimmed()));
                if (!isWebScheme(target) || target.host().isEmpty()) {
                    done({}, {},
                         QStringLiteral("The request for ") + urlText(url) +
                             QStringLiteral(" was redirected to a place other than an http or https server"));
                    return;
                }
                if (redirectsLeft <= 0) {
                    done({}, {}, QStringLiteral("Too many redirects for ") + urlText(url));
                    return;
                }
                send(target, limit, redirectsLeft - 1, deadline, done);
                return;
            }
            if (http->error() != forgekit::HttpError::none) {
                done({}, {}, http->errorString());
                return;
            }
            if (status < 200 || status > 299) {
                done({}, {},
                     QStringLiteral("The server answered ") + QString::number(status) +
                         QStringLiteral(" for ") + urlText(url));
                return;
            }
            transfer->data += http->read(limit + 1 - transfer->data.size());
            if (transfer->data.size() > limit) {
                done({}, {}, tooLarge());
                return;
            }
            done(transfer->data, url, {});
        };
        transfer->http = m_network->get(request);

        // The transfer timeout only catches silence; a server that trickles bytes is stopped by this one.
        auto* timer = new QTimer(transfer->http);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, transfer->http, [transfer] {
            if (transfer->aborted() || transfer->http->isFinished())
                return;
            transfer->timedOut = true;
            transfer->http->abort();
        });
        timer->start(remainingMs);
    }

    void fail(const QString& error) {
        FaviconFinder::Result result;
        result.error = error;
        finish(result);
    }

    void finish(const FaviconFinder::Result& result) {
        if (!m_completion)
            return;
        auto completion = std::move(m_completion);
        m_completion = nullptr;
        deleteLater();
        completion(result);
    }

    QUrl m_url;
    FaviconFinder::Configuration m_configuration;
    std::function<void(const FaviconFinder::Result&)> m_completion;
    forgekit::HttpSession* m_network = nullptr;
    std::vector<Favicon> m_favicons;
    std::size_t m_pending = 0;
    QString m_lastDownloadError;
};

bool relHoldsIcon(const char* rel) {
    const auto tokens = QString::fromUtf8(rel).split(QRegularExpression(QStringLiteral("[ \\t\\n\\f\\r]+")),
                                                     Qt::SkipEmptyParts);
    for (const auto& token : tokens) {
        if (token.compare(QLatin1String("icon"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

std::atomic<bool> networkEnabled{true};

// The largest cached favicon file that is read.
constexpr qint64 maxCachedFaviconBytes = 16 * 1024 * 1024;

std::mutex folderMutex;
std::optional<FilePath> cachedFolder;

FilePath computeFaviconCacheFolder() {
    // A relative XDG_CACHE_HOME is invalid and ignored, as the base directory rules say.
    QString caches = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(caches)) {
        QString home = qEnvironmentVariable("HOME");
        if (!QDir::isAbsolutePath(home))
            home = FilePath::home().string();
        caches = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.cache") : QString();
    }
    const FilePath folder = caches.isEmpty() ? FilePath(QStringLiteral("/tmp/dawnbox-favicons"))
                                             : FilePath(caches) / QStringLiteral("dawnbox-favicons");
    folder.mkdir(true, 0755);
    return folder;
}

// None when nothing is cached: the load of a missing file fails like that of a damaged one. The file is
// read through the foundation's reader of regular files; a cached favicon is a PNG that `storeFavicon`
// wrote, far below the bound.
std::optional<QImage> loadCachedFavicon(const FilePath& file) {
    const auto bytes = forgekit::readRegularFile(file, maxCachedFaviconBytes);
    QImage image;
    if (!bytes || !image.loadFromData(*bytes) || image.isNull())
        return std::nullopt;
    return image;
}

// Writes the favicon as PNG into its cache file; gives the image only once it is stored.
std::optional<QImage> storeFavicon(const QUrl& url, const QImage& image, const FilePath& file) {
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG") || png.isEmpty()) {
        AppLogger::fault(QStringLiteral("Failed to save favicon for ") + urlText(url));
        return std::nullopt;
    }
    if (const auto error = forgekit::writeFileAtomically(file, png)) {
        AppLogger::fault(QStringLiteral("Failed to retrieve or save favicon with error: ") +
                         QString::fromUtf8(error->what()));
        return std::nullopt;
    }
    return image;
}

using FaviconCompletion = std::function<void(std::optional<QImage>)>;

// Main thread: the host has no usable cache file, so the page is searched when the network was allowed at
// the start of the fetch.
void discoverFavicon(const QUrl& url, const FilePath& file, bool networkAllowed,
                     FaviconCompletion completion) {
    if (!networkAllowed) {
        completion(std::nullopt);
        return;
    }
    FaviconFinder::find(url, FaviconFinder::Configuration{}, [url, file, completion](const auto& result) {
        // A site that cannot be reached or offers no icon asks nothing of the user: the item shows its
        // plain icon.
        if (!result.ok()) {
            AppLogger::info(QStringLiteral("Failed to retrieve or save favicon with error: ") + result.error);
            completion(std::nullopt);
            return;
        }
        const auto chosen = FaviconFinder::smallest(result.favicons);
        if (!chosen || chosen->image.isNull()) {
            AppLogger::info(QStringLiteral("Failed to retrieve favicon for ") + urlText(url));
            completion(std::nullopt);
            return;
        }
        forgekit::runInBackground([url, file, completion, image = chosen->image] {
            auto stored = storeFavicon(url, image, file);
            forgekit::runOnMainAsync([completion, stored = std::move(stored)] { completion(stored); });
        });
    });
}

} // namespace

void FaviconFinder::find(const QUrl& url, const Configuration& configuration,
                         std::function<void(const Result&)> completion) {
    auto* discovery = new FaviconDiscovery(url, configuration, std::move(completion));
    QMetaObject::invokeMethod(
        discovery, [discovery] { discovery->start(); }, Qt::QueuedConnection);
}

std::vector<QUrl> FaviconFinder::iconURLs(const QByteArray& page, const QUrl& pageUrl) {
    // Nesting is bounded by the number of tags handed over; the HTML library is never given more.
    QByteArrayView searched(page);
    qsizetype tags = 0;
    for (qsizetype at = searched.indexOf('<'); at >= 0; at = searched.indexOf('<', at + 1)) {
        if (++tags > maxPageTags) {
            AppLogger::info(QStringLiteral("Only the first %1 tags of the page %2 were searched for favicons")
                                .arg(maxPageTags)
                                .arg(urlText(pageUrl)));
            searched = searched.first(at);
            break;
        }
    }
    GumboOptions options = kGumboDefaultOptions;
    // A hopeless page must not fill memory with its errors.
    options.max_errors = 100;
    GumboOutput* output =
        gumbo_parse_with_options(&options, searched.data(), static_cast<size_t>(searched.size()));
    if (!output)
        return {};

    QUrl base = pageUrl;
    bool baseSeen = false;
    std::vector<QString> hrefs;
    // Iterative walk: a page may nest deeper than the stack would like.
    std::vector<const GumboNode*> stack{output->root};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (!node || node->type != GUMBO_NODE_ELEMENT)
            continue;
        const GumboElement& element = node->v.element;
        if (element.tag == GUMBO_TAG_BASE && !baseSeen) {
            if (const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href")) {
                baseSeen = true;
                base = pageUrl.resolved(QUrl(QString::fromUtf8(href->value).trimmed()));
            }
        } else if (element.tag == GUMBO_TAG_LINK) {
            const GumboAttribute* rel = gumbo_get_attribute(&element.attributes, "rel");
            const GumboAttribute* href = gumbo_get_attribute(&element.attributes, "href");
            if (rel && href && relHoldsIcon(rel->value)) {
                const QString text = QString::fromUtf8(href->value).trimmed();
                if (!text.isEmpty())
                    hrefs.push_back(text);
            }
        }
        // Children in reverse, so that they come off the stack in document order.
        for (unsigned int index = element.children.length; index > 0; --index)
            stack.push_back(static_cast<const GumboNode*>(element.children.data[index - 1]));
    }
    gumbo_destroy_output(&options, output);

    std::vector<QUrl> urls;
    for (const auto& href : hrefs) {
        const QUrl resolved = base.resolved(QUrl(href));
        if (!resolved.isValid() || !isWebScheme(resolved) || resolved.host().isEmpty())
            continue;
        if (std::find(urls.begin(), urls.end(), resolved) == urls.end())
            urls.push_back(resolved);
    }
    return urls;
}

std::optional<Favicon> FaviconFinder::smallest(const std::vector<Favicon>& favicons) {
    std::optional<Favicon> best;
    qint64 bestArea = 0;
    for (const auto& favicon : favicons) {
        const qint64 area = qint64(favicon.image.width()) * qint64(favicon.image.height());
        if (!best || area <= bestArea) {
            best = favicon;
            bestArea = area;
        }
    }
    return best;
}

FilePath faviconCacheFolder() {
    std::lock_guard lock(folderMutex);
    if (!cachedFolder)
        cachedFolder = computeFaviconCacheFolder();
    return *cachedFolder;
}

namespace {
// Forgotten with every shared instance, so that the next use computes and creates it again from the
// environment (every test has caches of its own).
const forgekit::SharedReset resetCacheFolder([] {
    std::lock_guard lock(folderMutex);
    cachedFolder.reset();
});
} // namespace

FilePath faviconCacheFile(const QString& host) {
    return faviconCacheFolder() / (forgekit::safeFilename(host) + QStringLiteral(".png"));
}

void fetchFavicon(const QUrl& url, std::function<void(std::optional<QImage>)> completion) {
    const QString host = url.host();
    if (host.isEmpty()) {
        forgekit::runOnMainActor([completion = std::move(completion)] { completion(std::nullopt); });
        return;
    }
    // Decided now: a fetch begun while the network is off never reaches it, however late its turn comes.
    const bool networkAllowed = faviconNetworkEnabled();
    forgekit::runInBackground([url, host, networkAllowed, completion = std::move(completion)] {
        const FilePath file = faviconCacheFile(host);
        if (auto cached = loadCachedFavicon(file)) {
            forgekit::runOnMainAsync([completion, image = std::move(*cached)] { completion(image); });
            return;
        }
        forgekit::runOnMainAsync([url, file, networkAllowed, completion] {
            discoverFavicon(url, file, networkAllowed, completion);
        });
    });
}

void setFaviconNetworkEnabled(bool enabled) {
    networkEnabled.store(enabled);
}

bool faviconNetworkEnabled() {
    return networkEnabled.load();
}

} // namespace dawnbox
