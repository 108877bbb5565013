#pragma once

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkDiskCache;
class QNetworkReply;

// Downloads through one process-wide network session with a large disk cache of its own, so that repeated
// downloads of a resource can be answered from the cache. The session follows HTTP's caching rules; an answer
// that the server did not allow to be cached is put into the cache by hand once it has arrived.
//
// Only a successful answer counts: a transfer failure, a stall of 60 seconds without data, and an HTTP
// status outside 200...299 all fail the download, and nothing of such an answer is cached or written.

namespace forgekit {

/// The cache: up to 1,000,000,000 bytes in the folder "DownloadCache" of the program's folder in the user's
/// cache folder. Made on first use; main thread only.
QNetworkDiskCache& downloadCache();
/// The session that every download goes through, with `downloadCache()` as its cache. Made on first use;
/// main thread only.
QNetworkAccessManager& downloadSession();

/// Receives the reply of one download as soon as it starts (on the main thread), to follow its progress,
/// redirects or authentication. The reply is the session's; it is deleted after the download ends.
using DownloadTaskDelegate = std::function<void(QNetworkReply*)>;

/// The outcome of a download: a value, or the error that ended it. Errors of the transfer have the domain
/// "QNetworkReply" and the QNetworkReply::NetworkError code (a stall ends with TimeoutError); an HTTP answer
/// that is not a success has the domain "HTTP" and the status code.
template <class T>
struct DownloadResult {
    std::optional<T> value;
    std::optional<PlatformError> error;
};

/// Fetches `url` and hands its bytes to `completion`, on the main thread. Callable from any thread.
void cachedDownload(const QUrl& url, std::function<void(const DownloadResult<QByteArray>&)> completion,
                    DownloadTaskDelegate delegate = {});

/// Fetches `url` like `cachedDownload` and writes the bytes to `destination`, replacing what is there, then
/// hands the file's location to `completion` on the main thread. Without a destination the file goes to the
/// temporary folder, named by the SHA-1 digest of the URL's text (40 lower-case hexadecimal digits) and, for
/// a MIME `contentType` with a usual file name extension, "." and that extension; so downloads of one URL
/// share one file. The file is replaced as a whole, never written through a link found at its place; a write
/// that fails fails the download.
void cachedDownloadToFile(const QUrl& url, std::function<void(const DownloadResult<FilePath>&)> completion,
                          DownloadTaskDelegate delegate = {},
                          std::optional<FilePath> destination = std::nullopt,
                          std::optional<QString> contentType = std::nullopt);

/// The file name a download of `url` gets in the temporary folder (see `cachedDownloadToFile`).
QString downloadFileName(const QUrl& url, const std::optional<QString>& contentType);

} // namespace forgekit
