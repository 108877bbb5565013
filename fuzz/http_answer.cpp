// HTTP answers: a server on the loopback address answers every request (the page, its icons, where it
// redirects to) with the input, status line and headers included, and then closes; the favicon search that
// asked reads them within its limits.

#include "Forgekit/Util/Http.h"
#include "FuzzSupport.h"
#include "app/engine/Favicons.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

QByteArray answer;

QTcpServer& server() {
    static QTcpServer* made = [] {
        auto* listening = new QTcpServer;
        if (!listening->listen(QHostAddress::LocalHost)) {
            std::fprintf(stderr, "cannot listen\n");
            std::abort();
        }
        QObject::connect(listening, &QTcpServer::newConnection, listening, [listening] {
            while (QTcpSocket* socket = listening->nextPendingConnection()) {
                // Answers once the request has arrived, then closes.
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                    socket->readAll();
                    if (socket->property("answered").toBool())
                        return;
                    socket->setProperty("answered", true);
                    socket->write(answer);
                    socket->disconnectFromHost();
                });
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
        return listening;
    }();
    return *made;
}

// Why the HTTP module cannot be loaded; none when it can.
std::optional<QString> httpModuleProblem() {
    QObject owner;
    const auto session = forgekit::makeHttpSession(&owner);
    if (!session)
        return session.failure();
    return std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::ensureApplication();
    // Without the HTTP module every search would fail at once and test nothing.
    if (const auto problem = httpModuleProblem()) {
        std::fprintf(stderr, "the HTTP module cannot be loaded: %s\n", problem->toLocal8Bit().constData());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    answer = fuzzsupport::bytes(data, size);
    dawnbox::FaviconFinder::Configuration configuration;
    configuration.timeoutMs = 2000;
    configuration.maxRedirects = 2;
    configuration.maxIcons = 2;
    configuration.maxPageBytes = 64 * 1024;
    configuration.maxIconBytes = 64 * 1024;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/page").arg(server().serverPort()));
    QEventLoop loop;
    bool done = false;
    dawnbox::FaviconFinder::find(url, configuration, [&](const dawnbox::FaviconFinder::Result&) {
        done = true;
        loop.quit();
    });
    // The search ends within its time limits; this only keeps a fault from holding the run.
    QTimer::singleShot(20000, &loop, [&] {
        std::fprintf(stderr, "the favicon search did not end\n");
        std::abort();
    });
    if (!done)
        loop.exec();
    return 0;
}
