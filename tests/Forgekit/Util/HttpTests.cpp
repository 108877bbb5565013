// HTTP through the module that the foundation loads on first use: the session made from the module of the
// build, its transfers against a web server on the loopback interface, and the loader's failures.

#include "Forgekit/Util/Http.h"

#include "CannedHttpServer.h"
#include "TestSupport.h"

#include <QFile>
#include <QPointer>
#include <QtGlobal>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

using namespace forgekit;
using testsupport::CannedServer;

namespace {

// The server answers /moved with a 302 pointing at /elsewhere plus an extra header, and the
// callbacks must see that 302 reply itself, never the page it points to.
TEST(Http, ASessionFromTheModuleRelaysTheAnswerAsItArrivesAndNeverFollowsARedirect) {
    CannedServer server;
    const QUrl elsewhere = server.url(QStringLiteral("/elsewhere"));
    server.route("/moved", {"302 Found", "Location: " + elsewhere.toEncoded() + "\r\nX-Note: kept\r\n",
                            "moving", false});
    server.page("/elsewhere", "<html></html>");

    QObject owner;
    // The result holds either a session or a failure text; the session is parented to owner, so it
    // is destroyed with it.
    const auto made = makeHttpSession(&owner);
    ASSERT_TRUE(made) << made.failure().toStdString();
    HttpSession* session = *made;
    EXPECT_EQ(session->parent(), &owner);

    // Everything the callbacks saw goes into Seen, held by shared_ptr so the lambdas keep it alive
    // however late the transfer calls them.
    struct Seen {
        QStringList events;
        std::optional<int> status;
        std::optional<qint64> length;
        QByteArray note;
        QByteArray body;
        HttpError error = HttpError::other;
        bool finished = false;
    };
    auto seen = std::make_shared<Seen>();
    // The transfer is only known after get returns, but the callbacks are made before, so they
    // share this slot, which is filled right after get.
    auto current = std::make_shared<HttpTransfer*>(nullptr);
    HttpRequest request;
    request.url = server.url(QStringLiteral("/moved"));
    request.metaDataChanged = [seen, current] {
        HttpTransfer* transfer = *current;
        seen->events << QStringLiteral("metaDataChanged");
        seen->status = transfer->statusCode();
        seen->length = transfer->contentLength();
        seen->note = transfer->rawHeader("x-note");
    };
    request.readyRead = [seen, current] {
        seen->events << QStringLiteral("readyRead");
        seen->body += (*current)->readAll();
    };
    request.finished = [seen, current] {
        HttpTransfer* transfer = *current;
        seen->events << QStringLiteral("finished");
        seen->body += transfer->readAll();
        seen->error = transfer->error();
        seen->finished = transfer->isFinished() && !transfer->isRunning();
        // At once, inside its own callback: the reply underneath goes later, and nothing more is called.
        delete transfer;
    };
    // The QPointer goes null when the transfer is deleted, which is how the test learns that the
    // finished callback ran.
    QPointer<HttpTransfer> transfer = session->get(request);
    *current = transfer;
    EXPECT_EQ(transfer->parent(), session);
    // Callbacks must come from the event loop and not from within get; otherwise they would read
    // the slot before it was set.
    EXPECT_TRUE(seen->events.isEmpty()) << "called back within the call";
    EXPECT_FALSE(transfer->statusCode().has_value()) << "a status before the headers";
    EXPECT_FALSE(transfer->contentLength().has_value());

    // The first pump runs until finished deletes the transfer; the extra 50 ms gives any stray
    // later callback a chance to show up.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return transfer.isNull(); }));
    testsupport::pumpFor(50);
    ASSERT_FALSE(seen->events.isEmpty());
    EXPECT_EQ(seen->events.first(), QStringLiteral("metaDataChanged"));
    EXPECT_EQ(seen->events.last(), QStringLiteral("finished"));
    EXPECT_EQ(seen->events.count(QStringLiteral("finished")), 1);
    EXPECT_EQ(seen->status, 302);
    // 6 is the size of the "moving" body, read from the reply's headers.
    EXPECT_EQ(seen->length, 6);
    EXPECT_EQ(seen->note, "kept");
    EXPECT_EQ(seen->body, "moving");
    EXPECT_EQ(seen->error, HttpError::none);
    EXPECT_TRUE(seen->finished);
    // Only /moved was requested; had the redirect been followed, /elsewhere would appear too.
    EXPECT_EQ(server.requests(), QStringList{QStringLiteral("/moved")}) << "the redirect was followed";
}

// Two transfers stall on the server: one is aborted and must finish as operationCancelled, and the
// other is still running when the session is deleted and must never call back.
TEST(Http, AnAbortEndsATransferAsCancelledAndADeletedSessionCallsNothingBack) {
    CannedServer server;
    server.route("/stall", {"200 OK", {}, {}, true});

    const auto made = makeHttpSession(nullptr);
    ASSERT_TRUE(made);
    // Made without a parent, the session is owned by this unique_ptr, so the test can delete it at
    // a chosen moment.
    std::unique_ptr<HttpSession> session(*made);
    struct Calls {
        int finished = 0;
        int other = 0;
        HttpError error = HttpError::none;
    };
    // start builds a request whose callbacks only count into calls, begins it, and returns a
    // guarded pointer to the transfer.
    const auto start = [&](const std::shared_ptr<Calls>& calls) {
        auto current = std::make_shared<HttpTransfer*>(nullptr);
        HttpRequest request;
        request.url = server.url(QStringLiteral("/stall"));
        request.metaDataChanged = [calls] {
            ++calls->other;
        };
        request.readyRead = [calls] {
            ++calls->other;
        };
        request.finished = [calls, current] {
            ++calls->finished;
            calls->error = (*current)->error();
        };
        *current = session->get(request);
        return QPointer<HttpTransfer>(*current);
    };
    auto aborted = std::make_shared<Calls>();
    auto left = std::make_shared<Calls>();
    const QPointer<HttpTransfer> abortedTransfer = start(aborted);
    const QPointer<HttpTransfer> leftTransfer = start(left);
    // Waiting until the server has seen both requests makes sure both transfers are under way
    // before the abort.
    ASSERT_TRUE(
        testsupport::pumpUntil([&] { return server.requests().count(QStringLiteral("/stall")) == 2; }));

    // abortLater defers the abort, so finished comes from the event loop and not from within this
    // call.
    abortedTransfer->abortLater();
    EXPECT_EQ(aborted->finished, 0) << "aborted within the call";
    ASSERT_TRUE(testsupport::pumpUntil([&] { return aborted->finished == 1; }));
    EXPECT_EQ(aborted->error, HttpError::operationCancelled);
    EXPECT_FALSE(abortedTransfer->isRunning());

    // Deleting the session deletes its transfers, so both guarded pointers go null; the pump
    // afterwards shows the left transfer called nothing, not even finished.
    session.reset();
    EXPECT_TRUE(abortedTransfer.isNull());
    EXPECT_TRUE(leftTransfer.isNull());
    testsupport::pumpFor(100);
    EXPECT_EQ(left->finished + left->other, 0);
    EXPECT_EQ(aborted->finished, 1);
}

// Three ways loading fails: a path that does not exist, a file that is not a library, and a real
// library without the module's factory symbol. Each failure must mention the path or the symbol,
// and owner must gain no child.
TEST(Http, AModuleThatCannotBeLoadedGivesNoSessionAndTheLoadersReason) {
    const QString missing = testsupport::testRoot() + QStringLiteral("/nowhere/libforgekit-http.so");
    const QString notALibrary = testsupport::testRoot() + QStringLiteral("/junk/libforgekit-http.so");
    testsupport::writeFile(notALibrary, "not a library");
    // A library without the module's entry point: Qt Core's, which is loaded already.
    Dl_info qtCore{};
    // dladdr on qVersion gives the file of the Qt Core library already in the process, a real
    // shared object that lacks the factory symbol.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&qVersion), &qtCore), 0);

    struct Case {
        QString path;
        QString reason; // a part of it
    };
    const Case cases[] = {
        {missing, missing + QStringLiteral(" does not exist")},
        {notALibrary, notALibrary},
        {QString::fromLocal8Bit(qtCore.dli_fname), QString::fromLatin1(httpModuleFactoryName)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        QObject owner;
        const auto made = makeHttpSessionFrom(c.path, &owner);
        ASSERT_FALSE(made);
        EXPECT_TRUE(made.failure().contains(c.reason)) << made.failure().toStdString();
        // A failed load must leave nothing parented to owner.
        EXPECT_TRUE(owner.children().isEmpty());
    }
}

// A module that someone else could have placed is never loaded, so its code never runs here: one in a folder
// that others may write to (an archive unpacked below /tmp, where another user made the folder the program
// looks in) gives no session and says why. The same library in a private folder is loaded, constructor and
// all.
TEST(Http, AModuleThatOthersCouldHavePlacedIsNeverLoaded) {
    const QString root = testsupport::testRoot();
    const QString mark = root + QStringLiteral("/loaded");
    // The planted module writes "loaded\n" to the file named by this variable when its code runs,
    // which is how the test tells whether it was loaded.
    const testsupport::EnvironmentOverride marking("DAWNBOX_PLANTED_MODULE_MARK", QFile::encodeName(mark));
    // place copies the planted module below root plus folder, then sets root to 0755 and the
    // folder to the given mode, so only the folder's own permissions differ between the two cases.
    const auto place = [&](const QString& folder, mode_t mode) {
        const QString module = root + folder + QStringLiteral("/lib/dawnbox/libforgekit-http.so");
        testsupport::writeFile(module, testsupport::readFile(QStringLiteral(PLANTED_MODULE_PATH)));
        ::chmod(QFile::encodeName(root).constData(), 0755);
        ::chmod(QFile::encodeName(root + folder).constData(), mode);
        return module;
    };

    // Mode 0777 lets others write to the folder, so the loader must refuse before loading
    // anything; the mark file staying absent shows no code ran.
    const QString planted = place(QStringLiteral("/pub"), 0777);
    QObject owner;
    const auto plantedSession = makeHttpSessionFrom(planted, &owner);
    ASSERT_FALSE(plantedSession);
    // The failure text names the module, the folder others may write to, and the chmod command
    // that would take that right away.
    EXPECT_EQ(plantedSession.failure(), QStringLiteral("Not loading ") + planted + QStringLiteral(": ") +
                                            root +
                                            QStringLiteral("/pub may be written to by others (chmod go-w ") +
                                            root + QStringLiteral("/pub)"));
    EXPECT_FALSE(QFile::exists(mark));

    const QString own = place(QStringLiteral("/own"), 0755);
    const auto ownSession = makeHttpSessionFrom(own, &owner);
    // The private copy is loaded, runs its code and then fails only for lacking the factory
    // symbol, so there is still no session, but the mark file exists.
    ASSERT_FALSE(ownSession);
    EXPECT_TRUE(ownSession.failure().contains(QString::fromLatin1(httpModuleFactoryName)))
        << ownSession.failure().toStdString();
    EXPECT_EQ(testsupport::readFile(mark), "loaded\n");
}

// Installed with a umask of 002 where each user has a group of their own, the module's folders and file are
// writable by that group alone: nobody else could have placed it, and it loads.
TEST(Http, AModuleThatOnlyTheUsersPrivateGroupMayWriteIsLoaded) {
    // The user gets a group of their own for this test, and umask 002 then leaves the new folders
    // and file group-writable, which the loader must accept.
    const testsupport::ScopedAccounts privateGroup(testsupport::privateGroupOnly());
    const testsupport::ScopedUmask groupWrite(002);
    const QString root = testsupport::testRoot();
    const QString mark = root + QStringLiteral("/loaded");
    const testsupport::EnvironmentOverride marking("DAWNBOX_PLANTED_MODULE_MARK", QFile::encodeName(mark));
    ::chmod(QFile::encodeName(root).constData(), 0775);
    const QString module = root + QStringLiteral("/prefix/lib/dawnbox/libforgekit-http.so");
    testsupport::writeFile(module, testsupport::readFile(QStringLiteral(PLANTED_MODULE_PATH)));
    QObject owner;
    const auto session = makeHttpSessionFrom(module, &owner);
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.failure().contains(QString::fromLatin1(httpModuleFactoryName)))
        << session.failure().toStdString();
    // The mark shows the module was loaded; the failure comes only from the missing factory
    // symbol.
    EXPECT_EQ(testsupport::readFile(mark), "loaded\n");
}

} // namespace
