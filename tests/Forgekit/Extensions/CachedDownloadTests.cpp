/*
 * Tests cachedDownload and cachedDownloadToFile against LoopbackServer, a small HTTP server on the
 * loopback address whose answers are set per path and whose requests are counted per path. The
 * helpers start a download, pump the event loop until its callback fills an optional slot, and
 * return the result. The tests cover a second download served from downloadCache, an answer marked
 * no-store cached anyway, HTTP errors neither cached nor written, a stalled transfer failing after
 * 60 s of fake time, files named by the SHA-1 of the URL plus an extension taken from a type, and
 * a symlink at the destination replaced rather than written through.
 */
#include "Forgekit/Extensions/CachedDownload.h"

#include "Forgekit/Extensions/Sha1.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkCacheMetaData>
#include <QNetworkDiskCache>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace forgekit;

namespace {

/// A small HTTP server on the loopback interface, serving fixed answers and counting requests per path.
class LoopbackServer {
public:
    // What the server sends for a path: a status, extra header lines each ending in "\r\n", and a
    // body; a silent answer counts the request but leaves the connection open without a reply.
    struct Answer {
        int status = 200;
        QByteArray headers;
        QByteArray body;
        bool silent = false; ///< accept the request and never answer
    };

    LoopbackServer() {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            // Accepts every pending connection; each one gets its own buffer, shared with its
            // readyRead handler, which gathers chunks until the blank line that ends the headers
            // arrives.
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++m_open;
                auto request = std::make_shared<QByteArray>();
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, request] {
                    request->append(socket->readAll());
                    if (!request->contains("\r\n\r\n"))
                        return;
                    // The path is the second space-separated word of the request line: "GET /fresh
                    // HTTP/1.1" gives "/fresh".
                    const QByteArray path = request->split(' ').value(1);
                    ++m_hits[path];
                    // A path with no answer set gets 404 with the body "missing".
                    const Answer answer =
                        m_answers.count(path) ? m_answers.at(path) : Answer{404, {}, "missing"};
                    if (answer.silent)
                        return;
                    // Content-Length comes from the body, and the given headers go after
                    // "Connection: close" and before the blank line; the server then closes its
                    // side.
                    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                                  " Status\r\nContent-Length: " + QByteArray::number(answer.body.size()) +
                                  "\r\nConnection: close\r\n" + answer.headers + "\r\n" + answer.body);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
                    // m_open falls whenever a connection closes, whichever side closed it; the
                    // socket is deleted later, outside its own signal.
                    --m_open;
                    socket->deleteLater();
                });
            }
        });
    }

    void serve(const QByteArray& path, Answer answer) { m_answers[path] = std::move(answer); }
    int hits(const QByteArray& path) const { return m_hits.count(path) ? m_hits.at(path) : 0; }
    /// Connections that the client has not closed yet.
    int openConnections() const { return m_open; }
    // The port is the one that listen picked on the loopback address.
    QUrl url(const QByteArray& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()) +
                    QString::fromUtf8(path));
    }
    // Stops listening, so new connections are refused.
    void close() { m_server.close(); }

private:
    QTcpServer m_server;
    std::map<QByteArray, Answer> m_answers;
    std::map<QByteArray, int> m_hits;
    int m_open = 0;
};

template <class T>
std::optional<DownloadResult<T>> await(std::optional<DownloadResult<T>>& slot, int timeoutMs = 10000) {
    // Runs the event loop until the callback has filled slot or timeoutMs has passed; the slot
    // comes back empty on a timeout.
    testsupport::pumpUntil([&] { return slot.has_value(); }, timeoutMs);
    return slot;
}

// The callback writes to a local, which stays valid because await blocks; on a timeout the test
// fails and an empty result, with neither value nor error, is returned.
DownloadResult<QByteArray> download(const QUrl& url) {
    std::optional<DownloadResult<QByteArray>> result;
    cachedDownload(url, [&](const DownloadResult<QByteArray>& r) { result = r; });
    const auto done = await(result);
    EXPECT_TRUE(done.has_value());
    return done.value_or(DownloadResult<QByteArray>{});
}

DownloadResult<FilePath> downloadToFile(const QUrl& url, std::optional<FilePath> destination = std::nullopt,
                                        std::optional<QString> type = std::nullopt) {
    std::optional<DownloadResult<FilePath>> result;
    cachedDownloadToFile(
        url, [&](const DownloadResult<FilePath>& r) { result = r; }, {}, std::move(destination),
        std::move(type));
    const auto done = await(result);
    EXPECT_TRUE(done.has_value());
    return done.value_or(DownloadResult<FilePath>{});
}

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

} // namespace

TEST(CachedDownload, ASecondDownloadComesFromTheCache) {
    LoopbackServer server;
    server.serve("/fresh", {200, "Cache-Control: max-age=3600\r\n", "fresh bytes"});
    QNetworkReply* seen = nullptr;
    std::optional<DownloadResult<QByteArray>> first;
    cachedDownload(
        server.url("/fresh"), [&](const DownloadResult<QByteArray>& r) { first = r; },
        [&](QNetworkReply* reply) { seen = reply; });
    // The third argument receives the QNetworkReply of the transfer.
    ASSERT_TRUE(await(first));
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(first->value, QByteArrayLiteral("fresh bytes"));
    EXPECT_EQ(download(server.url("/fresh")).value, QByteArrayLiteral("fresh bytes"));
    // The second download is served from downloadCache, so the server counts one request.
    EXPECT_EQ(server.hits("/fresh"), 1);
    EXPECT_TRUE(downloadCache().metaData(server.url("/fresh")).isValid());
    EXPECT_TRUE(downloadCache().cacheDirectory().endsWith(QStringLiteral("/DownloadCache/")) ||
                downloadCache().cacheDirectory().endsWith(QStringLiteral("/DownloadCache")));
}

TEST(CachedDownload, AnAnswerTheServerWouldNotCacheIsCachedByHand) {
    LoopbackServer server;
    server.serve("/private", {200, "Cache-Control: no-store\r\n", "kept anyway"});
    // no-store is disregarded: the body is kept in the cache with valid metadata.
    EXPECT_EQ(download(server.url("/private")).value, QByteArrayLiteral("kept anyway"));
    const QNetworkCacheMetaData metaData = downloadCache().metaData(server.url("/private"));
    ASSERT_TRUE(metaData.isValid());
    std::unique_ptr<QIODevice> stored(downloadCache().data(server.url("/private")));
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(stored->readAll(), QByteArrayLiteral("kept anyway"));
}

TEST(CachedDownload, FailuresAreNeitherCachedNorWritten) {
    LoopbackServer server;
    server.serve("/gone", {404, "Cache-Control: max-age=3600\r\n", "not found page"});
    server.serve("/broken", {500, {}, "oops"});
    // 404 and 500 both give an error in the "HTTP" domain whose code is the status, and neither is
    // cached, not even the 404 that carries max-age.
    for (const QByteArray& path : {QByteArrayLiteral("/gone"), QByteArrayLiteral("/broken")}) {
        const auto result = download(server.url(path));
        EXPECT_FALSE(result.value.has_value());
        ASSERT_TRUE(result.error.has_value());
        EXPECT_EQ(result.error->domain(), QStringLiteral("HTTP"));
        EXPECT_EQ(result.error->code(), path == "/gone" ? 404 : 500);
        EXPECT_FALSE(downloadCache().metaData(server.url(path)).isValid());
    }

    const auto file = downloadToFile(server.url("/gone"));
    EXPECT_FALSE(file.value.has_value());
    // A failed download to a file leaves nothing at the temp path named by the URL's file name.
    EXPECT_FALSE(QFile::exists(QDir::tempPath() + QLatin1Char('/') +
                               downloadFileName(server.url("/gone"), std::nullopt)));

    // Nobody listening: the transfer's own error.
    const QUrl closed = server.url("/gone");
    server.close();
    const auto refused = download(closed);
    ASSERT_TRUE(refused.error.has_value());
    // A refused connection yields the transfer's own error, in the "QNetworkReply" domain rather
    // than "HTTP".
    EXPECT_EQ(refused.error->domain(), QStringLiteral("QNetworkReply"));
}

TEST(CachedDownload, AStalledTransferFailsAfterSixtySeconds) {
    testsupport::FakeTime time;
    LoopbackServer server;
    server.serve("/stall", {200, {}, {}, true});
    std::optional<DownloadResult<QByteArray>> bytes;
    std::optional<DownloadResult<FilePath>> file;
    cachedDownload(server.url("/stall"), [&](const DownloadResult<QByteArray>& r) { bytes = r; });
    cachedDownloadToFile(server.url("/stall"), [&](const DownloadResult<FilePath>& r) { file = r; });
    // Waits until both requests have reached the server, so both are waiting on the silent answer
    // when fake time moves.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return server.hits("/stall") == 2; }));
    time.advanceMs(59'999);
    testsupport::pumpFor(50);
    // At 59,999 ms neither has finished; one more millisecond reaches 60,000 ms, and both then
    // fail with TimeoutError, the file download without a path.
    EXPECT_FALSE(bytes || file);
    time.advanceMs(1);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return bytes && file; }));
    ASSERT_TRUE(bytes->error && file->error);
    EXPECT_EQ(bytes->error->code(), QNetworkReply::TimeoutError);
    EXPECT_EQ(file->error->code(), QNetworkReply::TimeoutError);
    EXPECT_FALSE(file->value.has_value());
    // The transfers given up close their connections.
    EXPECT_TRUE(testsupport::pumpUntil([&] { return server.openConnections() == 0; }));
}

TEST(CachedDownload, WritesFilesNamedByTheUrlsDigest) {
    LoopbackServer server;
    server.serve("/image", {200, {}, "PNG bytes"});
    const QUrl url = server.url("/image");
    // File names come from the SHA-1 of the fully encoded URL, 40 characters long.
    const QString digest = sha1(url.toString(QUrl::FullyEncoded));
    ASSERT_EQ(digest.size(), 40);

    const auto typed = downloadToFile(url, std::nullopt, QStringLiteral("image/png"));
    ASSERT_TRUE(typed.value.has_value());
    // A known MIME type adds its extension ("image/png" gives ".png"); no type, or an unknown one,
    // adds none, and the file goes to the temp folder unless a destination is given.
    EXPECT_EQ(typed.value->string(), QDir::tempPath() + QLatin1Char('/') + digest + QStringLiteral(".png"));
    EXPECT_EQ(contents(typed.value->string()), QByteArrayLiteral("PNG bytes"));

    const auto untyped = downloadToFile(url);
    ASSERT_TRUE(untyped.value.has_value());
    EXPECT_EQ(untyped.value->string(), QDir::tempPath() + QLatin1Char('/') + digest);
    EXPECT_EQ(downloadFileName(url, QStringLiteral("no/such-type")), digest);

    const FilePath chosen(testsupport::testRoot() + QStringLiteral("/chosen.bin"));
    const auto given = downloadToFile(url, chosen);
    ASSERT_TRUE(given.value.has_value());
    EXPECT_EQ(*given.value, chosen);
    EXPECT_EQ(contents(chosen.string()), QByteArrayLiteral("PNG bytes"));
}

TEST(CachedDownload, ReplacesWhatStandsAtTheDestinationWithoutWritingThroughIt) {
    LoopbackServer server;
    server.serve("/doc", {200, {}, "new content"});
    const QUrl url = server.url("/doc");
    const QString victim = testsupport::testRoot() + QStringLiteral("/victim");
    {
        QFile file(victim);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("precious");
    }
    const QString planted = QDir::tempPath() + QLatin1Char('/') + downloadFileName(url, std::nullopt);
    // A symlink at the default destination points at victim.
    ASSERT_TRUE(QFile::link(victim, planted));

    const auto result = downloadToFile(url);
    ASSERT_TRUE(result.value.has_value());
    EXPECT_FALSE(QFileInfo(planted).isSymLink());
    EXPECT_EQ(contents(planted), QByteArrayLiteral("new content"));
    // The link was replaced by a regular file with the new content, and the file it pointed to was
    // not written.
    EXPECT_EQ(contents(victim), QByteArrayLiteral("precious"));

    // A destination that cannot be written fails the download.
    const auto unwritable =
        downloadToFile(url, FilePath(testsupport::testRoot() + QStringLiteral("/missing/file")));
    EXPECT_FALSE(unwritable.value.has_value());
    ASSERT_TRUE(unwritable.error.has_value());
    // The error's code is ENOENT, the errno for the folder that does not exist.
    EXPECT_EQ(unwritable.error->code(), ENOENT);
}
