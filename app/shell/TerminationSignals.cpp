#include "app/shell/TerminationSignals.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/Util/ErrorText.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace dawnbox {

namespace {

int signalPipe[2] = {-1, -1};
QPointer<QSocketNotifier> notifier;
std::function<void(int)> installedHandler;

void handleSignal(int signalNumber) {
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full pipe drops the byte: the main thread has signals waiting already.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = savedErrno;
}

sigset_t terminationSignals() {
    sigset_t both;
    sigemptyset(&both);
    sigaddset(&both, SIGINT);
    sigaddset(&both, SIGTERM);
    return both;
}

} // namespace

void TerminationSignals::holdUntilInstalled() {
    const sigset_t both = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &both, nullptr);
    ::signal(SIGXFSZ, SIG_IGN);
}

void TerminationSignals::deliverPending() {
    if (signalPipe[0] < 0)
        return;
    unsigned char received[64];
    ssize_t count = 0;
    while ((count = ::read(signalPipe[0], received, sizeof received)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (installedHandler)
                installedHandler(received[i]);
        }
    }
}

bool TerminationSignals::install(std::function<void(int)> handler) {
    auto* application = QCoreApplication::instance();
    if (!application || !forgekit::isMainThread())
        return false;
    installedHandler = std::move(handler);
    const sigset_t both = terminationSignals();
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        forgekit::AppLogger::fault(QStringLiteral("Cannot handle SIGINT and SIGTERM:"),
                                   forgekit::strerrorText(errno));
        // Held back no longer: they end the program as they would have without us.
        pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
        return false;
    }
    if (notifier.isNull()) {
        notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, application);
        QObject::connect(notifier.data(), &QSocketNotifier::activated, [] { deliverPending(); });
    }
    struct sigaction action {};
    action.sa_handler = handleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    const bool installed =
        ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
    // Held back since the start (or by a mask inherited from whoever started the program): a signal that
    // waited arrives now, before the unblocking returns, and is handled before anything else happens.
    pthread_sigmask(SIG_UNBLOCK, &both, nullptr);
    deliverPending();
    return installed;
}

} // namespace dawnbox
