/*
 * Defines the library's setting keys as function-local statics, so each key is built on its first
 * call and every later call returns that same key. setPopoverClosed skips the write when it is
 * asked to close and the setting already reads true.
 */
#include "Forgekit/frame/FrameSettings.h"

namespace forgekit {

namespace keys {

const TypedKey<bool>& popoverClosed() {
    static const TypedKey<bool> key(QStringLiteral("popoverClosed"), true);
    return key;
}

const TypedKey<bool>& hideMenubarIcon() {
    static const TypedKey<bool> key(QStringLiteral("hideMenubarIcon"), false);
    return key;
}

const TypedKey<int>& launchCount() {
    static const TypedKey<int> key(QStringLiteral("launchCount"), 0);
    return key;
}

const TypedKey<bool>& autoRestartOnCrash() {
    static const TypedKey<bool> key(QStringLiteral("autoRestartOnCrash"), true);
    return key;
}

const TypedKey<bool>& autoRestartOnHang() {
    static const TypedKey<bool> key(QStringLiteral("autoRestartOnHang"), true);
    return key;
}

} // namespace keys

void setPopoverClosed(bool closed) {
    // Opening (false) always writes. Closing writes only when the stored setting does not already
    // read true.
    if (closed && keys::popoverClosed().read())
        return;
    keys::popoverClosed().write(closed);
}

} // namespace forgekit
