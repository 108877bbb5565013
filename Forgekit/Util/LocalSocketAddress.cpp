#include "Forgekit/Util/LocalSocketAddress.h"

#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <sys/un.h>

namespace forgekit {

// The kernel needs room for the terminating zero; one byte more is left spare.
static_assert(LocalSocketAddress::longestDirectPath + 2 < qsizetype(sizeof(sockaddr_un::sun_path)));

LocalSocketAddress::LocalSocketAddress(const QString& socketPath)
    : m_path(socketPath) {
    if (QFile::encodeName(socketPath).size() <= longestDirectPath)
        return;
    const QFileInfo info(socketPath);
    m_folder.reset(
        ::open(QFile::encodeName(info.absolutePath()).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (m_folder.isValid())
        m_path = QStringLiteral("/proc/self/fd/%1/%2").arg(m_folder.get()).arg(info.fileName());
}

} // namespace forgekit
