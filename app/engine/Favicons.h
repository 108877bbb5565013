#pragma once

#include "Forgekit/Util/FilePath.h"

#include <QImage>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <vector>

namespace dawnbox {

/// One icon of a web page: where it was found and, once downloaded, its image (null when it did not load).
struct Favicon {
    QUrl url;
    QImage image;
};

/// Finds the favicons of a web page: reads the page, takes the targets of its <link rel="icon"> elements
/// (or "/favicon.ico" of the page's origin when it names none) and downloads them. Only http and https
/// are ever fetched, and every request is bounded in time, size and redirects, so that a page that is
/// huge, malformed, slow or redirects in a loop gives an error, never a hang. Main thread; the work runs on
/// the main loop without blocking it.
class FaviconFinder {
public:
    struct Configuration {
        /// The longest time one request (the page or an icon) may take, redirects included.
        int timeoutMs = 10000;
        /// The most bytes read of the page.
        qint64 maxPageBytes = 2 * 1024 * 1024;
        /// The most bytes read of one icon.
        qint64 maxIconBytes = 1024 * 1024;
        /// The most redirects followed by one request.
        int maxRedirects = 5;
        /// The most icons downloaded for one page.
        int maxIcons = 16;
    };

    /// Either the page's favicons (downloaded, in the order the page names them; those that failed to
    /// download or decode are left out) or the error that ended the search.
    struct Result {
        std::vector<Favicon> favicons;
        QString error;
        bool ok() const { return error.isEmpty(); }
    };

    /// Searches the page at `url`; `completion` is called exactly once, on the main thread, and never within
    /// this call.
    static void find(const QUrl& url, const Configuration& configuration,
                     std::function<void(const Result&)> completion);

    /// The most tags of a page that are read for its icons (counted as "<" characters, so that a "<" in a
    /// script or a comment counts too). The HTML library builds and frees its tree with a call per level of
    /// nesting, and some of its steps take time that grows with the square of the nesting: this bounds both
    /// (a few hundred kilobytes of stack at most, a fraction of a second), whatever the page holds. A page's
    /// icons are named in its head, well before this.
    static constexpr qsizetype maxPageTags = 4096;

    /// The icon URLs that the HTML `page` names in its <link> elements whose rel holds the token "icon",
    /// resolved against `pageUrl` (or the page's <base href>), in document order without repeats. Only
    /// http and https URLs are kept. Only the page before its tag number `maxPageTags` + 1 is read; a longer
    /// page is logged.
    static std::vector<QUrl> iconURLs(const QByteArray& page, const QUrl& pageUrl);

    /// The favicon whose image has the smallest area; of equal areas the later one. None for an empty list.
    static std::optional<Favicon> smallest(const std::vector<Favicon>& favicons);
};

/// The folder of the favicon cache files: "dawnbox-favicons" in $XDG_CACHE_HOME (else ~/.cache), or
/// "/tmp/dawnbox-favicons" when no caches folder can be named. Computed and created (mode 0755) once per
/// process (again after `resetSharedInstances()`); a folder that cannot be created is logged and kept.
forgekit::FilePath faviconCacheFolder();

/// The cache file of `host`'s favicon in `faviconCacheFolder`.
forgekit::FilePath faviconCacheFile(const QString& host);

/// The favicon of the web page at `url`: the host's cache file when it exists and loads (no network),
/// else found with `FaviconFinder`, stored as PNG in the host's cache file and then given. None on any
/// failure, which is logged. `completion` is called exactly once, on the main thread, and never within this
/// call; file reads and writes run in the background.
void fetchFavicon(const QUrl& url, std::function<void(std::optional<QImage>)> completion);

/// Whether `fetchFavicon` may use the network (true unless turned off), as it stands when a fetch begins.
/// With it off, a host without a cache file simply gives none, without a message. Test programs turn it off
/// so that nothing they create reaches outside the machine.
void setFaviconNetworkEnabled(bool enabled);
bool faviconNetworkEnabled();

} // namespace dawnbox
