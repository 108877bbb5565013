#include "Forgekit/Util/ErrorText.h"

#include <cerrno>
#include <cstddef>
#include <vector>

// g++ defines _GNU_SOURCE, which makes strerror_r the GNU variant that never reports ERANGE or EINVAL.
// The XSI variant is what the error texts below rely on.
extern "C" int __xpg_strerror_r(int errnum, char* buf, size_t buflen);

namespace forgekit {

QString strerrorText(int errorNumber) {
    std::size_t size = 64;
    for (;;) {
        std::vector<char> buffer(size, '\0');
        const int result = __xpg_strerror_r(errorNumber, buffer.data(), buffer.size());
        if (result == 0) {
            buffer.back() = '\0';
            return QString::fromUtf8(buffer.data()) + QStringLiteral(" (") + QString::number(errorNumber) +
                   QStringLiteral(")");
        }
        if (result == EINVAL)
            return QStringLiteral("unknown error ") + QString::number(errorNumber);
        if (result != ERANGE)
            return QStringLiteral("fatal: strerror_r: ") + QString::number(result);
        if (size >= 16384)
            return QStringLiteral("fatal: strerror_r: ERANGE");
        size *= 2;
    }
}

} // namespace forgekit
