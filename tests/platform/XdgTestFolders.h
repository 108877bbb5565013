#pragma once

// A fixture that keeps the machine's own desktop entries and mimeapps lists out of a test: the system-wide
// XDG folders and the current desktop point into the test's own folder (the per-user ones are fresh for
// every test already), and the locale variables are cleared. Everything is restored afterwards.

#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <optional>
#include <utility>
#include <vector>

namespace platformtests {

class XdgTestFolders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name :
             {"XDG_DATA_DIRS", "XDG_CONFIG_DIRS", "XDG_CURRENT_DESKTOP", "LC_ALL", "LC_MESSAGES", "LANG"}) {
            m_saved.emplace_back(name, qEnvironmentVariableIsSet(name)
                                           ? std::optional<QByteArray>(qgetenv(name))
                                           : std::nullopt);
            qunsetenv(name);
        }
        const QString root = testsupport::testRoot();
        qputenv("XDG_DATA_DIRS",
                QFile::encodeName(root + QStringLiteral("/sysdata1:") + root + QStringLiteral("/sysdata2")));
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(root + QStringLiteral("/sysconfig")));
    }

    void TearDown() override {
        for (const auto& [name, value] : m_saved) {
            if (value)
                qputenv(name, *value);
            else
                qunsetenv(name);
        }
    }

    static forgekit::FilePath root() { return forgekit::FilePath(testsupport::testRoot()); }
    static forgekit::FilePath dataHome() { return forgekit::FilePath(qEnvironmentVariable("XDG_DATA_HOME")); }
    static forgekit::FilePath configHome() {
        return forgekit::FilePath(qEnvironmentVariable("XDG_CONFIG_HOME"));
    }
    static forgekit::FilePath sysData1() { return root() / "sysdata1"; }
    static forgekit::FilePath sysData2() { return root() / "sysdata2"; }
    static forgekit::FilePath sysConfig() { return root() / "sysconfig"; }

    /// Writes `content` to `path`, making the folders on the way.
    static forgekit::FilePath write(const forgekit::FilePath& path, const QByteArray& content) {
        testsupport::writeFile(path.string(), content);
        return path;
    }

private:
    std::vector<std::pair<const char*, std::optional<QByteArray>>> m_saved;
};

} // namespace platformtests
