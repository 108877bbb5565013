// The single-instance socket and its requests, as any process of the user may send them. An input whose first
// byte is even is decoded as a request; otherwise the rest is sent over a connection to a running instance,
// which reads it as a later start would send it.

#include "FuzzSupport.h"
#include "app/shell/SingleInstance.h"

#include <QCoreApplication>
#include <QFile>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The running instance lives as long as the process; held here so that the leak check at exit sees it
// reachable, which a pointer left on the stack only is by chance.
dawnbox::SingleInstance* runningInstance = nullptr;

const QString& socketPath() {
    static const QString path = [] {
        fuzzsupport::ensureApplication();
        const QString made =
            QString::fromStdString((fuzzsupport::privateFolder() / "runtime" / "instance.socket").native());
        auto* instance = runningInstance = new dawnbox::SingleInstance(made);
        if (instance->claim(dawnbox::InstanceRequest{}) != dawnbox::SingleInstance::Role::primary) {
            std::fprintf(stderr, "no running instance: %s\n", instance->problem().toLocal8Bit().constData());
            std::abort();
        }
        return made;
    }();
    return path;
}

void send(const QByteArray& bytes) {
    const QByteArray path = QFile::encodeName(socketPath());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        std::fprintf(stderr, "cannot connect: %s\n", std::strerror(errno));
        std::abort();
    }
    qsizetype written = 0;
    while (written < bytes.size()) {
        QCoreApplication::processEvents();
        const ssize_t count =
            ::send(fd, bytes.constData() + written, static_cast<std::size_t>(bytes.size() - written),
                   MSG_DONTWAIT | MSG_NOSIGNAL);
        if (count < 0 && errno != EAGAIN && errno != EINTR)
            break;
        if (count > 0)
            written += count;
    }
    ::shutdown(fd, SHUT_WR);
    // Until the instance has answered or hung up.
    for (int turn = 0; turn < 1000; ++turn) {
        QCoreApplication::processEvents();
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, 1) > 0) {
            char answer[64];
            if (::recv(fd, answer, sizeof answer, MSG_DONTWAIT) <= 0)
                break;
        }
    }
    ::close(fd);
    QCoreApplication::processEvents();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const QByteArray input = fuzzsupport::bytes(data + 1, size - 1);
    if ((data[0] & 1) == 0) {
        if (const auto request = dawnbox::InstanceRequest::decode(input))
            request->encode();
    } else {
        send(input);
    }
    return 0;
}
