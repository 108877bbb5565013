#pragma once

// A web server on the loopback address for tests that fetch pages and icons. Header-only: executables that
// use it link Qt Network.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <gtest/gtest.h>
#include <map>
#include <memory>

namespace testsupport {

// A web server on 127.0.0.1 that answers each path with a canned response and then closes the connection.
// Runs on the main loop, so the tests pump while they wait.
class CannedServer {
public:
    struct Response {
        QByteArray status = "200 OK";
        QByteArray headers;
        QByteArray body;
        /// Accept the request and never answer.
        bool stall = false;
        /// Send a Content-Length header (else the body ends when the connection closes).
        bool announceLength = true;
    };

    CannedServer() {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { accept(); });
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost));
    }

    void route(const QByteArray& path, Response response) { m_routes[path] = std::move(response); }
    void page(const QByteArray& path, const QByteArray& html) {
        route(path, {"200 OK", "Content-Type: text/html\r\n", html, false});
    }
    void icon(const QByteArray& path, const QByteArray& bytes) {
        route(path, {"200 OK", "Content-Type: image/png\r\n", bytes, false});
    }

    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }
    QStringList requests() const { return m_requests; }

private:
    void accept() {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            socket->setParent(&m_server);
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const auto end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray requestLine = buffer->left(buffer->indexOf("\r\n"));
                const QByteArray target = requestLine.split(' ').value(1);
                const QByteArray path =
                    target.left(target.indexOf('?') < 0 ? target.size() : target.indexOf('?'));
                m_requests << QString::fromLatin1(path);
                buffer->clear();
                answer(socket, path);
            });
        }
    }

    void answer(QTcpSocket* socket, const QByteArray& path) {
        const auto found = m_routes.find(path);
        const Response response =
            found == m_routes.end() ? Response{"404 Not Found", {}, "missing", false} : found->second;
        if (response.stall)
            return;
        QByteArray head = "HTTP/1.1 " + response.status + "\r\n" + response.headers + "Connection: close\r\n";
        if (response.announceLength && !response.headers.contains("Content-Length"))
            head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        socket->write(head + "\r\n");
        socket->write(response.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    std::map<QByteArray, Response> m_routes;
    QStringList m_requests;
};

} // namespace testsupport
