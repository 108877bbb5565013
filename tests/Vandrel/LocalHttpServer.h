#pragma once

// A small HTTP server on 127.0.0.1 for tests: each path answers with raw bytes the test gives, or never.

#include <QByteArray>
#include <QHostAddress>
#include <QMap>
#include <QPointer>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <vector>

namespace vandreltest {

class LocalHttpServer {
public:
    LocalHttpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                m_sockets.push_back(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
            }
        });
    }
    ~LocalHttpServer() {
        for (const auto& socket : m_sockets) {
            if (socket)
                socket->abort();
        }
    }

    bool isListening() const { return m_server.isListening(); }
    QUrl url(const QString& path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path));
    }

    /// `path` answers with `response` as it stands (status line, headers and body) and closes.
    void route(const QString& path, const QByteArray& response) { m_routes.insert(path, response); }
    /// `path` reads the request and never answers.
    void silent(const QString& path) { m_silent.append(path); }

    /// A 200 answer with `body` and its length.
    static QByteArray ok(const QByteArray& body, const QByteArray& contentType = "application/xml") {
        return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType +
               "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" +
               body;
    }

    /// The paths asked for, in order.
    const QStringList& requests() const { return m_requests; }

private:
    void read(QTcpSocket* socket) {
        QByteArray& buffer = m_buffers[socket];
        buffer += socket->readAll();
        if (!buffer.contains("\r\n\r\n"))
            return;
        const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
        buffer.clear();
        const QString path = requestLine.size() > 1 ? QString::fromLatin1(requestLine[1]) : QString();
        m_requests.append(path);
        if (m_silent.contains(path))
            return;
        socket->write(
            m_routes.value(path, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n"));
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QMap<QString, QByteArray> m_routes;
    QStringList m_silent;
    QStringList m_requests;
    QMap<QTcpSocket*, QByteArray> m_buffers;
    std::vector<QPointer<QTcpSocket>> m_sockets;
};

} // namespace vandreltest
