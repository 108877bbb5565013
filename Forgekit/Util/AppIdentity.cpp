/*
 * Keeps one process-wide identity, built on first use from the build's values and replaceable
 * under a mutex, and derives from its name the short prefix and the environment variable names
 * that the library builds on it.
 */
#include "Forgekit/Util/AppIdentity.h"

#include "BuildInfo.h"

#include <mutex>

namespace forgekit {

namespace {
std::mutex identityMutex;

// Long enough to tell programs apart, short enough that a name made of it stays far below the 255 bytes a
// file name may have.
constexpr qsizetype maxNamePrefixLength = 32;

bool isAsciiLetterOrDigit(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9');
}

// The static is built on first call; both callers reach it only while holding identityMutex, so
// construction and replacement never overlap.
AppIdentity& storedIdentity() {
    static AppIdentity identity = AppIdentity::fromBuild();
    return identity;
}
} // namespace

AppIdentity AppIdentity::fromBuild() {
    return {QStringLiteral(DAWNBOX_BUNDLE_IDENTIFIER), QStringLiteral(DAWNBOX_NAME),
            QStringLiteral(DAWNBOX_VERSION)};
}

QString AppIdentity::namePrefix() const {
    QString prefix;
    // A gap is only marked once the prefix has a character, so leading separators vanish and
    // trailing ones add nothing: "  Dawn Box 2!" gives "dawn_box_2".
    bool gap = false;
    for (const QChar c : name) {
        if (!isAsciiLetterOrDigit(c.unicode())) {
            gap = !prefix.isEmpty();
            continue;
        }
        // The check counts the "_" that a gap adds, so the prefix never passes 32 characters; the
        // first character that does not fit ends the prefix.
        if (prefix.size() + (gap ? 2 : 1) > maxNamePrefixLength)
            break;
        if (gap)
            prefix += u'_';
        prefix += c.toLower();
        gap = false;
    }
    return prefix.isEmpty() ? QStringLiteral("forgekit") : prefix;
}

QByteArray AppIdentity::environmentVariable(const char* suffix) const {
    return namePrefix().toUpper().toLatin1() + '_' + suffix;
}

const AppIdentity& AppIdentity::main() {
    std::lock_guard lock(identityMutex);
    return storedIdentity();
}

void AppIdentity::setMain(const AppIdentity& identity) {
    std::lock_guard lock(identityMutex);
    storedIdentity() = identity;
}

} // namespace forgekit
