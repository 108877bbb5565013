#pragma once

#include "Vandrel/UpdateFeed.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

namespace forgekit {
class HttpSession;
}

namespace vandrel {

/// Fetches an update feed with bounds on everything a server controls: the address (https; plain http only
/// to this computer; or a local file), the redirects (at most `maximumRedirects`, each to an allowed address
/// and never from https to http), the size of the body and the time the whole fetch may take. Main thread.
/// HTTP (and file) requests go through the foundation's HTTP module, loaded with the first fetch.
class FeedFetcher : public QObject {
    Q_OBJECT
public:
    struct Limits {
        qint64 maximumBytes = 1024 * 1024;
        std::int64_t timeoutMs = 30'000;
        int maximumRedirects = 5;
    };
    /// The body, or why there is none.
    struct Result {
        QByteArray body;
        std::optional<UpdateCheckError> error;
    };
    using Completion = std::function<void(const Result&)>;

    explicit FeedFetcher(QObject* parent = nullptr);
    ~FeedFetcher() override;

    const Limits& limits() const { return m_limits; }

    /// Whether the feed may be fetched from `url`; the error to show when not.
    static std::optional<UpdateCheckError> checkAddress(const QUrl& url);

    /// Fetches `url` and calls `completion` once, later on the main thread (also for an address that is not
    /// allowed, and with an "unreachable" error when the HTTP module cannot be loaded). A fetch still running
    /// when the fetcher is destroyed ends without its completion.
    void fetch(const QUrl& url, Completion completion);

private:
    /// Made by the first fetch that needs it.
    forgekit::HttpSession* m_session = nullptr;
    Limits m_limits;
};

} // namespace vandrel
