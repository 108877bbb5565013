#pragma once

#include <QString>

namespace forgekit {

/// The running program's own identity (its "main bundle"): identifier, name and version from the build.
struct AppIdentity {
    QString bundleIdentifier; ///< empty when the program has none
    QString name;
    QString version;

    static const AppIdentity& main();
    /// Replaces the identity (tests use it to run as a program without an identifier).
    static void setMain(const AppIdentity& identity);
    static AppIdentity fromBuild();
};

} // namespace forgekit
