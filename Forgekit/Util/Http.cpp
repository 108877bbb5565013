#include "Forgekit/Util/Http.h"

#include "Forgekit/Extensions/InstalledFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <unistd.h>

// The build names where the module lies: its folder relative to the folder of the running executable (the
// same in the build tree and in an installation) and its file name.
#if !defined(FORGEKIT_HTTP_MODULE_FOLDER) || !defined(FORGEKIT_HTTP_MODULE_FILE)
#error "FORGEKIT_HTTP_MODULE_FOLDER and FORGEKIT_HTTP_MODULE_FILE come from the build"
#endif

namespace forgekit {

namespace {

std::mutex modulesMutex;

// The factory of each module loaded, by path. A module stays loaded for good: its code runs in the sessions
// and transfers it made.
std::map<QString, HttpModuleFactory>& loadedModules() {
    static auto* const modules = new std::map<QString, HttpModuleFactory>;
    return *modules;
}

QString lastLoaderError() {
    const char* text = ::dlerror();
    return text ? QString::fromLocal8Bit(text) : QStringLiteral("unknown error");
}

QString executableFolder() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0)
        return QStringLiteral(".");
    return QFileInfo(QFile::decodeName(QByteArray(buffer, length))).absolutePath();
}

} // namespace

QString httpModulePath() {
    return QDir::cleanPath(executableFolder() + QLatin1Char('/') +
                           QStringLiteral(FORGEKIT_HTTP_MODULE_FOLDER) + QLatin1Char('/') +
                           QStringLiteral(FORGEKIT_HTTP_MODULE_FILE));
}

Fallible<HttpSession*> makeHttpSession(QObject* parent) {
    return makeHttpSessionFrom(httpModulePath(), parent);
}

Fallible<HttpSession*> makeHttpSessionFrom(const QString& modulePath, QObject* parent) {
    HttpModuleFactory factory = nullptr;
    {
        std::lock_guard lock(modulesMutex);
        auto& modules = loadedModules();
        if (const auto found = modules.find(modulePath); found != modules.end()) {
            factory = found->second;
        } else {
            // Loading runs the module's code as this user: a module that someone else could have put there
            // (in a folder others may write to, as an unpacked archive in /tmp may be) is never loaded. Those
            // who could have replaced the program itself may have installed it.
            const auto trusted = trustedAsTheProgram(FilePath(modulePath));
            if (!trusted)
                return Failed{QStringLiteral("Not loading ") + modulePath + QStringLiteral(": ") +
                              trusted.failure()};
            // Every symbol is bound now, so that a module that cannot work fails here rather than in the
            // middle of a transfer; and none of its symbols serves anything loaded later.
            void* handle = ::dlopen(trusted->native().c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!handle)
                return Failed{lastLoaderError()};
            void* symbol = ::dlsym(handle, httpModuleFactoryName);
            if (!symbol) {
                Failed failed{lastLoaderError()};
                ::dlclose(handle);
                return failed;
            }
            factory = reinterpret_cast<HttpModuleFactory>(symbol);
            modules.emplace(modulePath, factory);
        }
    }
    if (HttpSession* session = factory(parent))
        return session;
    return Failed{modulePath + QStringLiteral(" made no session")};
}

} // namespace forgekit
