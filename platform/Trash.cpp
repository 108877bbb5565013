#include "platform/Trash.h"

#include "Forgekit/Util/ErrorText.h"
#include <QDateTime>
#include <QFile>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<Trash> sharedTrash;
} // namespace

std::shared_ptr<Trash> Trash::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedTrash;
}

void Trash::setShared(std::shared_ptr<Trash> trash) {
    std::lock_guard lock(sharedMutex);
    sharedTrash = std::move(trash);
}

} // namespace platform
