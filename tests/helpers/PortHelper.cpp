// A small program for the message port tests: it listens on the port named by its first argument and echoes
// what it receives until a message "quit" ends its event loop. It prints "listening" once it listens and
// "invalidated" once the application's end has closed the port, then waits for its input to close.

#include "Forgekit/Util/LocalMachPort.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdio>

using namespace forgekit;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s PORT_NAME\n", argv[0]);
        return 2;
    }
    auto port = LocalMachPort::create(QString::fromLocal8Bit(argv[1]));
    port->listen([](const std::optional<QByteArray>& data) -> std::optional<QByteArray> {
        if (data == QByteArrayLiteral("quit")) {
            QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit,
                                      Qt::QueuedConnection);
            return QByteArrayLiteral("bye");
        }
        return data;
    });
    if (!port->isListening())
        return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    QCoreApplication::exec();
    // Whatever the end of the loop posted runs before the report.
    const QDeadlineTimer settle(50);
    while (!settle.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::printf("invalidated\n");
    std::fflush(stdout);
    char line[16];
    while (std::fgets(line, sizeof(line), stdin)) {
    }
    return 0;
}
