#pragma once

#include <QByteArray>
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

    /// The name as the library writes it into the names it makes for the program (hidden temporary files,
    /// capture folders, environment variables), so that they say whose they are and no two programs share
    /// them: the name in lower case, each run of characters other than ASCII letters and digits one "_",
    /// at most 32 characters ("dawnbox" for Dawnbox); "forgekit" when the name has no letter or digit.
    QString namePrefix() const;
    /// The program's environment variable `suffix`: the upper-case `namePrefix`, "_" and `suffix`
    /// ("DAWNBOX_APPEARANCE" for Dawnbox and "APPEARANCE").
    QByteArray environmentVariable(const char* suffix) const;
};

} // namespace forgekit
