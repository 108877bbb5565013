#include "app/engine/Settings.h"

#include "Forgekit/Util/FilePath.h"
#include "platform/MimeApps.h"

namespace dawnbox {

using forgekit::TypedKey;

// The editor is the application registered for plain text; without one, scripts open with their default
// handler.
QUrl defaultEditorAppUrl() {
    const auto entry = platform::MimeApps::defaultApplication(QStringLiteral("text/plain"));
    return entry ? entry->path.url() : QUrl();
}

namespace keys {

const TypedKey<QUrl>& editorApp() {
    static const TypedKey<QUrl> key(QStringLiteral("editorApp"), defaultEditorAppUrl());
    return key;
}

const TypedKey<LabelStyleSetting>& labelStyle() {
    static const TypedKey<LabelStyleSetting> key(QStringLiteral("labelStyle"), LabelStyleSetting::titleOnly);
    return key;
}

const TypedKey<QUrl>& dawnboxPath() {
    static const TypedKey<QUrl> key(QStringLiteral("dawnboxPath"),
                                    (forgekit::FilePath::home() / QStringLiteral("Startup")).url());
    return key;
}

const TypedKey<std::vector<CleanupBehavior>>& onCleanup() {
    static const TypedKey<std::vector<CleanupBehavior>> key(QStringLiteral("onCleanup"), {});
    return key;
}

const TypedKey<double>& startupDelay() {
    static const TypedKey<double> key(QStringLiteral("startupDelay"), 0.0);
    return key;
}

const TypedKey<double>& delayBetweenItems() {
    static const TypedKey<double> key(QStringLiteral("delayBetweenItems"), 0.0);
    return key;
}

const TypedKey<bool>& firstWindowCloseNoticeShown() {
    static const TypedKey<bool> key(QStringLiteral("firstWindowCloseNoticeShown"), false);
    return key;
}

const TypedKey<bool>& loadAgent() {
    static const TypedKey<bool> key(QStringLiteral("loadAgent"), true);
    return key;
}

const TypedKey<bool>& stopAskingOnQuit() {
    static const TypedKey<bool> key(QStringLiteral("stopAskingOnQuit"), false);
    return key;
}

const TypedKey<bool>& quitDirectly() {
    static const TypedKey<bool> key(QStringLiteral("quitDirectly"), false);
    return key;
}

const TypedKey<bool>& showWindowAtStartup() {
    static const TypedKey<bool> key(QStringLiteral("showWindowAtStartup"), false);
    return key;
}

const TypedKey<std::map<QString, bool>>& hideAppOnLaunch() {
    static const TypedKey<std::map<QString, bool>> key(QStringLiteral("hideAppOnLaunch"), {});
    return key;
}

const TypedKey<std::map<QString, bool>>& keepAlive() {
    static const TypedKey<std::map<QString, bool>> key(QStringLiteral("keepAlive"), {});
    return key;
}

const TypedKey<std::map<QString, KeepAliveMode>>& keepAliveMode() {
    static const TypedKey<std::map<QString, KeepAliveMode>> key(QStringLiteral("keepAliveMode"), {});
    return key;
}

} // namespace keys

} // namespace dawnbox
