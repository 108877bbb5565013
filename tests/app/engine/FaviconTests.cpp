/*
 * Tests favicon discovery and caching: finding icon links in HTML, picking the smallest icon, the
 * asynchronous finder run against a loopback canned server, and link items that take their icon
 * from a per-host cache file or from a fetch. The Favicons fixture turns the favicon network on
 * for each test and off again at its end, because the test environment keeps it off everywhere
 * else. Its helpers write a ".url" file per item, drive a search to its answer by pumping the
 * event loop, and wait for a logged failure at a chosen level. Each failure case checks that the
 * item keeps the network image and that no cache entry is left.
 */
#include "CannedHttpServer.h"
#include "EngineTestSupport.h"
#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"
#include "TestSupport.h"
#include "app/engine/Favicons.h"
#include "app/engine/ItemIcons.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/StartupItem.h"

#include <QBuffer>
#include <QDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace dawnbox;
using forgekit::FilePath;
using forgekit::LogLevel;
using testsupport::CannedServer;

namespace {

// Encodes a solid red ARGB image of the given size as PNG bytes in memory, through a QBuffer on
// the byte array, so the server can serve real images whose sizes the tests then check.
QByteArray png(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

class Favicons : public enginetests::ManagerTest {
protected:
    void SetUp() override {
        ManagerTest::SetUp();
        // The network is turned on only after the base set-up and turned off before the base
        // tear-down, so items of other tests never reach it.
        setFaviconNetworkEnabled(true);
    }
    void TearDown() override {
        setFaviconNetworkEnabled(false);
        ManagerTest::TearDown();
    }

    // A link item for `url` (a ".url" file holding it).
    static StartupItemPtr linkItem(const QUrl& url) {
        // The counter is incremented first, which gives link-1.url, link-2.url and so on, so each
        // item in the test program gets its own file even when two items hold the same URL.
        const QString path =
            testsupport::testRoot() + QStringLiteral("/Startup/link-%1.url").arg(++s_counter);
        testsupport::writeFile(path, url.toString().toUtf8() + "\n");
        auto item = StartupItem::create(itemURL(FilePath(path)));
        // Checks that type detection took the ".url" file as a link, which every favicon test
        // below depends on.
        EXPECT_EQ(item->type(), StartupItemType::link);
        return item;
    }

    static FaviconFinder::Result find(const QUrl& url,
                                      const FaviconFinder::Configuration& configuration = {}) {
        std::optional<FaviconFinder::Result> result;
        FaviconFinder::find(url, configuration, [&](const FaviconFinder::Result& found) { result = found; });
        // The callback must arrive later from the event loop and never during find itself; a
        // result that is already set here means the search answered synchronously.
        EXPECT_FALSE(result.has_value()) << "the search reported within the call";
        EXPECT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }, 15000));
        // When no answer arrives within 15 seconds, an empty result with the error "no answer" is
        // returned, so the caller's ok() check fails instead of reading an empty optional.
        return result.value_or(FaviconFinder::Result{{}, QStringLiteral("no answer")});
    }

    // Waits until a favicon fetch has logged its failure.
    /// A failure that the user can do something about (the cache cannot be written) is a fault; one that
    /// asks nothing of the user (a site without an icon, or out of reach) is said at the info level.
    static bool waitForFailureLogged(LogLevel level = LogLevel::fault) {
        // Pumps the event loop for up to 15 seconds until the log sink holds an entry that matches
        // the failure message at the given level.
        return testsupport::pumpUntil(
            [level] {
                return !testsupport::logSink()
                            .matching(QStringLiteral("Failed to retrieve or save favicon with error: "),
                                      level)
                            .empty();
            },
            15000);
    }

    // The icon an item shows before a favicon arrives, or when none does.
    static IconRef network() { return IconRef::named(QString::fromLatin1(itemIconNames::network)); }

    // Inline static, so the counter is defined in the class and shared by every test of the
    // fixture.
    static inline int s_counter = 0;
};

TEST(FaviconParsing, IconLinksAreFoundByRelTokenAndResolved) {
    const QUrl page(QStringLiteral("https://example.org/dir/page.html"));
    struct Case {
        const char* html;
        std::vector<const char*> expected;
    };
    // Cases, in order: rel tokens are matched without regard to case and split on whitespace,
    // including a tab. A relative href resolves against the page's folder, so b.ico becomes
    // /dir/b.ico. A scheme-relative href takes https from the page. Missing and blank hrefs are
    // skipped, and so are data:, javascript: and ftp: hrefs. A <base> element moves the resolution
    // base. Duplicate hrefs are kept in page order.
    const std::vector<Case> cases = {
        {R"(<link rel="icon" href="/a.png">)", {"https://example.org/a.png"}},
        {R"(<LINK REL="Shortcut ICON" HREF="b.ico">)", {"https://example.org/dir/b.ico"}},
        {"<link rel=\"alternate\ticon\" href=\"//cdn.example.org/c.png\">",
         {"https://cdn.example.org/c.png"}},
        // "apple-touch-icon" is a token of its own, not "icon".
        {R"(<link rel="apple-touch-icon" href="/t.png"><link rel="stylesheet" href="/s.css">)", {}},
        {R"(<link rel="icon"><link rel="icon" href="  "><link href="/x.png">)", {}},
        {R"~(<link rel="icon" href="data:image/png;base64,AAAA"><link rel="icon" href="javascript:x()">)~"
         R"(<link rel="icon" href="ftp://example.org/f.ico">)",
         {}},
        {R"(<base href="https://static.example.org/img/"><link rel="icon" href="d.png">)",
         {"https://static.example.org/img/d.png"}},
        // Markup a pattern would misread: a comment, an attribute value and an unclosed tag soup.
        {R"(<!-- <link rel="icon" href="/comment.png"> --><meta content='<link rel="icon" href="/attr.png">'>)"
         R"(<div><p><link rel=icon href=/e.png><<<</div></body>)",
         {"https://example.org/e.png"}},
        {R"(<link rel="icon" href="/a.png" sizes="16x16"><link rel="icon" href="/a.png" sizes="32x32">)"
         R"(<body><link rel="icon" href="/late.png">)",
         {"https://example.org/a.png", "https://example.org/late.png"}},
    };
    for (const auto& c : cases) {
        std::vector<QUrl> expected;
        for (const char* text : c.expected)
            expected.emplace_back(QString::fromUtf8(text));
        EXPECT_EQ(FaviconFinder::iconURLs(QByteArray(c.html), page), expected) << c.html;
    }
    // Garbage bytes parse as a page without icons.
    QByteArray junk(100000, '\0');
    // Fills the bytes with a deterministic pattern of values from 0 to 250, NULs included; for
    // example, index 1 gives 7919 % 251 = 138.
    for (int index = 0; index < junk.size(); ++index)
        junk[index] = static_cast<char>((index * 7919) % 251);
    EXPECT_TRUE(FaviconFinder::iconURLs(junk, page).empty());
}

// Pages nested as deep as their size allows: 1.2 MB of <q> and 800 KB of <div>, which overflowed the stack of
// the HTML library and took it minutes. Only the first tags are read; an icon named there is still found.
TEST(FaviconParsing, DeeplyNestedPagesAreReadUpToTheirTagBound) {
    const QUrl page(QStringLiteral("https://example.org/"));
    const QByteArray icon = "<link rel=icon href=/i.png>";
    const std::vector<QUrl> found{QUrl(QStringLiteral("https://example.org/i.png"))};
    // 400000 "<q>" tags make 1.2 MB after the icon link, and 160000 "<div>" tags make 800 KB; in
    // both pages the icon is the first tag.
    EXPECT_EQ(FaviconFinder::iconURLs(icon + QByteArray("<q>").repeated(400000), page), found);
    EXPECT_EQ(FaviconFinder::iconURLs(icon + QByteArray("<div>").repeated(160000), page), found);
    // Exactly two info entries: one for each of the two deep pages, which were cut at the tag
    // bound.
    EXPECT_EQ(testsupport::logSink().matching(QStringLiteral("tags of the page"), LogLevel::info).size(), 2u);

    // The bound: a link at tag number maxPageTags is read, one after it is not.
    const QByteArray before = QByteArray("<p>").repeated(FaviconFinder::maxPageTags - 1);
    EXPECT_EQ(FaviconFinder::iconURLs(before + icon, page), found);
    EXPECT_TRUE(FaviconFinder::iconURLs(before + "<p>" + icon, page).empty());
}

TEST(FaviconParsing, SmallestAreaWinsAndTheLaterOneOnTies) {
    const auto favicon = [](const char* url, int w, int h) {
        QImage image(w, h, QImage::Format_ARGB32);
        return Favicon{QUrl(QString::fromLatin1(url)), image};
    };
    // An empty list has no smallest icon.
    EXPECT_FALSE(FaviconFinder::smallest({}).has_value());
    // Areas: a 32x32 = 1024, b 8x32 = 256, c 64x64 = 4096, d 16x16 = 256. b and d tie at 256, and
    // d wins because it comes later.
    const auto chosen = FaviconFinder::smallest(
        {favicon("a", 32, 32), favicon("b", 8, 32), favicon("c", 64, 64), favicon("d", 16, 16)});
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->url, QUrl(QStringLiteral("d")));
}

TEST_F(Favicons, FinderDownloadsTheLinkedIconsOrFallsBackToFaviconIco) {
    CannedServer server;
    // Of the four links, missing.png has no route and broken.png does not decode. Only big.png and
    // small.png come back, in page order, so the finder returns every icon that loads, not only
    // the smallest.
    server.page("/page",
                R"(<html><head><link rel="icon" href="/big.png"><link rel="icon" href="missing.png">)"
                R"(<link rel="shortcut icon" href="/small.png"><link rel="icon" href="/broken.png">)"
                R"(</head></html>)");
    server.icon("/big.png", png(32, 32));
    server.icon("/small.png", png(16, 16));
    server.icon("/broken.png", "not an image");
    server.page("/plain", "<html><body>no icons</body></html>");
    server.icon("/favicon.ico", png(24, 24));

    const auto linked = find(server.url(QStringLiteral("/page")));
    ASSERT_TRUE(linked.ok()) << linked.error.toStdString();
    ASSERT_EQ(linked.favicons.size(), 2u);
    EXPECT_EQ(linked.favicons[0].url, server.url(QStringLiteral("/big.png")));
    EXPECT_EQ(linked.favicons[0].image.size(), QSize(32, 32));
    EXPECT_EQ(linked.favicons[1].url, server.url(QStringLiteral("/small.png")));

    // The page has no icon links, so the fallback is /favicon.ico at the host root; the page's
    // path and query play no part.
    const auto fallback = find(server.url(QStringLiteral("/plain?x=1")));
    ASSERT_TRUE(fallback.ok()) << fallback.error.toStdString();
    ASSERT_EQ(fallback.favicons.size(), 1u);
    EXPECT_EQ(fallback.favicons[0].url, server.url(QStringLiteral("/favicon.ico")));
    EXPECT_EQ(fallback.favicons[0].image.size(), QSize(24, 24));
}

TEST_F(Favicons, FinderGivesUpOnBadPagesWithoutHanging) {
    CannedServer server;
    // Each path breaks one limit of the configuration below. /huge puts its link past 600 KB
    // against a 256 KB page limit. The two huge routes announce or stream a body over that limit.
    // /loop redirects to itself. /to-file redirects to a file URL. /slow faces a 500 ms timeout.
    // /malformed names only an icon that is not served. /huge-icon serves 300 KB against a 64 KB
    // icon limit.
    server.page("/huge", "<html>" + QByteArray(600 * 1024, 'x') + "<link rel=icon href=/i.png>");
    server.route("/huge-announced",
                 {"200 OK", "Content-Type: text/html\r\nContent-Length: 99999999\r\n", "<html>", false});
    server.route("/huge-unannounced",
                 {"200 OK", "Content-Type: text/html\r\n", QByteArray(300 * 1024, 'y'), false, false});
    server.route("/loop", {"302 Found", "Location: /loop\r\n", {}, false});
    server.route("/to-file", {"302 Found", "Location: file:///etc/passwd\r\n", {}, false});
    server.route("/slow", {"200 OK", {}, {}, true});
    server.page("/malformed", "<html><head><link rel=\"icon\" href=\"/gone.png\"<<<\x01\x02</head");
    server.page("/huge-icon", R"(<link rel="icon" href="/huge.png">)");
    server.icon("/huge.png", QByteArray(300 * 1024, 'z'));

    FaviconFinder::Configuration configuration;
    configuration.timeoutMs = 500;
    configuration.maxPageBytes = 256 * 1024;
    configuration.maxIconBytes = 64 * 1024;
    configuration.maxRedirects = 3;

    for (const QString& path :
         {QStringLiteral("/huge"), QStringLiteral("/huge-announced"), QStringLiteral("/huge-unannounced"),
          QStringLiteral("/loop"), QStringLiteral("/to-file"), QStringLiteral("/slow"),
          QStringLiteral("/malformed"), QStringLiteral("/huge-icon")}) {
        // Every bad page must end in an error with no favicons, and within the wait of find rather
        // than hanging.
        const auto result = find(server.url(path), configuration);
        EXPECT_FALSE(result.ok()) << path.toStdString();
        EXPECT_TRUE(result.favicons.empty()) << path.toStdString();
    }
    // The loop was cut after the allowed redirects.
    EXPECT_LE(server.requests().count(QStringLiteral("/loop")), configuration.maxRedirects + 2);

    // A non-web scheme is refused.
    const auto notWeb = find(QUrl(QStringLiteral("ftp://127.0.0.1/")), configuration);
    EXPECT_FALSE(notWeb.ok());
}

TEST_F(Favicons, WebLinkGetsTheSmallestFaviconStoredPerHost) {
    CannedServer server;
    const QByteArray html = R"(<link rel="icon" href="/i32.png"><link rel="icon" href="/i16.png">)";
    server.page("/one", html);
    server.page("/two", html);
    server.icon("/i32.png", png(32, 32));
    server.icon("/i16.png", png(16, 16));

    const auto first = linkItem(server.url(QStringLiteral("/one")));
    // The fetch never completes within create, so the item starts with the network icon.
    EXPECT_EQ(first->icon(), network());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !first->icon().image.isNull(); }, 15000));
    // Both icons load, and the item shows the 16x16 one, the smaller by area.
    EXPECT_EQ(first->icon().image.size(), QSize(16, 16));

    // The cache folder sits under XDG_CACHE_HOME, is created with mode 0755, and holds one PNG
    // file per host, named after the host.
    const QString folder = qEnvironmentVariable("XDG_CACHE_HOME") + QStringLiteral("/dawnbox-favicons");
    EXPECT_EQ(faviconCacheFolder(), FilePath(folder));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0755u);
    const QString file = folder + QStringLiteral("/127.0.0.1.png");
    QImage stored;
    ASSERT_TRUE(stored.load(file, "PNG"));
    EXPECT_EQ(stored.size(), QSize(16, 16));
    // No fault of any kind is logged along the successful path.
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());

    // Another page of the host takes the host's file, without asking the server.
    const auto served = server.requests().size();
    const auto second = linkItem(server.url(QStringLiteral("/two")));
    EXPECT_EQ(second->icon(), network());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !second->icon().image.isNull(); }, 15000));
    EXPECT_EQ(second->icon().image.size(), QSize(16, 16));
    EXPECT_EQ(server.requests().size(), served);

    // A host name with characters a file name cannot hold maps to one stable name.
    EXPECT_EQ(faviconCacheFile(QStringLiteral("::1")).lastComponent()->string(), QStringLiteral("__1.png"));
}

TEST_F(Favicons, CacheFileIsUsedWithoutNetworkOnlyAfterTheTaskAndOutlivesTheItem) {
    // With the network off, only the cache file written next, a 20x10 PNG for the host
    // cached.example, can supply the icon.
    setFaviconNetworkEnabled(false);
    const QUrl url(QStringLiteral("https://cached.example/page"));
    testsupport::writeFile(faviconCacheFile(QStringLiteral("cached.example")).string(), png(20, 10));

    const auto item = linkItem(url);
    // Never within the initializer: the item starts with the network image.
    EXPECT_EQ(item->icon(), network());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !item->icon().image.isNull(); }));
    EXPECT_EQ(item->icon().image.size(), QSize(20, 10));

    // An item released before its favicon arrives still fills the cache for the next item.
    const QUrl other(QStringLiteral("https://cached.example/other"));
    // The weak_ptr holds the only reference to the new item, so the item is released at once. Its
    // load still runs and stores the image in the icon cache under the URL.
    std::weak_ptr<StartupItem> released = linkItem(other);
    EXPECT_TRUE(released.expired());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return iconCache().object(other).has_value(); }));
    const auto next = linkItem(other);
    // The next item for the same URL finds the stored image already at creation.
    EXPECT_EQ(next->icon().image.size(), QSize(20, 10));

    // A cache file that does not load is not used; without network nothing else happens.
    testsupport::writeFile(faviconCacheFile(QStringLiteral("corrupt.example")).string(), "not a png");
    const auto corrupt = linkItem(QUrl(QStringLiteral("https://corrupt.example/")));
    // Gives the load 200 ms. The unreadable file is ignored without a fault, and the item keeps
    // the network image.
    testsupport::pumpFor(200);
    EXPECT_EQ(corrupt->icon(), network());
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
}

// Whether the network may be used is decided when the fetch begins, not when its turn comes.
TEST_F(Favicons, AFetchBegunWithoutNetworkNeverReachesIt) {
    // The server could answer, so an empty request list below can only mean that the fetch never
    // tried the network.
    CannedServer server;
    server.page("/page", R"(<link rel="icon" href="/i.png">)");
    server.icon("/i.png", png(16, 16));
    setFaviconNetworkEnabled(false);
    const auto item = linkItem(server.url(QStringLiteral("/page")));
    // Turning the network on after the item was created must not reach the fetch that already
    // began.
    setFaviconNetworkEnabled(true);
    testsupport::pumpFor(300);
    EXPECT_TRUE(server.requests().isEmpty());
    EXPECT_EQ(item->icon(), network());
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
}

TEST_F(Favicons, FailuresAreLoggedAndLeaveTheNetworkImage) {
    CannedServer server;
    server.page("/page", R"(<link rel="icon" href="/i.png">)");
    server.icon("/i.png", png(16, 16));

    // No page: the discovery fails, which asks nothing of the user.
    const auto missing = linkItem(server.url(QStringLiteral("/nothing-here")));
    // A missing page is logged at info level, and no fault mentions a favicon.
    ASSERT_TRUE(waitForFailureLogged(LogLevel::info));
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("favicon"), LogLevel::fault).empty());
    EXPECT_EQ(missing->icon(), network());
    // The icon cache, keyed by page URL, gets no entry on failure.
    EXPECT_FALSE(iconCache().object(server.url(QStringLiteral("/nothing-here"))).has_value());
    testsupport::logSink().clear();

    // The cache folder removed while running: the store fails, the folder stays gone, nothing is shown.
    const FilePath folder = faviconCacheFolder();
    // Removes the cache folder, so storing the downloaded icon fails; the store does not create
    // the folder again.
    ASSERT_TRUE(QDir(folder.string()).removeRecursively());
    const auto item = linkItem(server.url(QStringLiteral("/page")));
    ASSERT_TRUE(waitForFailureLogged());
    testsupport::pumpFor(100);
    EXPECT_EQ(item->icon(), network());
    EXPECT_FALSE(folder.exists());
    EXPECT_FALSE(iconCache().object(server.url(QStringLiteral("/page"))).has_value());
    // The icon was downloaded exactly once; the failed store is not retried.
    EXPECT_EQ(server.requests().count(QStringLiteral("/i.png")), 1);
    testsupport::logSink().clear();

    // A full disk: no cache file, not even an empty or partial one, and nothing is shown.
    ASSERT_TRUE(folder.mkdir());
    {
        // For this scope, the write step of each atomic write fails with ENOSPC. The failure count
        // of 1 shows that one write was attempted.
        const testsupport::ScopedAtomicWriteFailure full(forgekit::AtomicWriteStep::write, ENOSPC);
        const auto onFullDisk = linkItem(server.url(QStringLiteral("/page")));
        ASSERT_TRUE(waitForFailureLogged());
        EXPECT_EQ(full.failures(), 1);
        testsupport::pumpFor(100);
        EXPECT_EQ(onFullDisk->icon(), network());
    }
    // Exactly one favicon fault was logged, and its text carries the system message for ENOSPC.
    const auto entries = testsupport::logSink().matching(QStringLiteral("favicon"), LogLevel::fault);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].text().contains(forgekit::strerrorText(ENOSPC)))
        << entries[0].text().toStdString();
    // The folder holds nothing, hidden entries included, so no temporary or partial file is left
    // behind.
    EXPECT_TRUE(QDir(folder.string()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
}

TEST_F(Favicons, NoHostOrNetworkOffGivesNone) {
    // The outer optional records whether the callback ran; the inner one holds the image it got.
    std::optional<std::optional<QImage>> result;
    fetchFavicon(QUrl(QStringLiteral("https:///no-host")),
                 [&](std::optional<QImage> image) { result = image; });
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());

    // With the network off, a host that is not in the cache also gives no image, and no fault is
    // logged.
    setFaviconNetworkEnabled(false);
    result.reset();
    fetchFavicon(QUrl(QStringLiteral("https://off.example/")),
                 [&](std::optional<QImage> image) { result = image; });
    ASSERT_TRUE(testsupport::pumpUntil([&] { return result.has_value(); }));
    EXPECT_FALSE(result->has_value());
    EXPECT_TRUE(testsupport::logSink().matching(QString(), LogLevel::fault).empty());
}

} // namespace
