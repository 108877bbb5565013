// A start found once, in the context its child will have: what it executes, the arguments it is made with,
// and why one is not made.

#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Extensions/ProgramTrust.h"
#include "TestSupport.h"

#include <QFile>
#include <algorithm>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace forgekit;

namespace {

using Words = std::vector<std::string>;

StartContext contextWithPath(const std::string& path) {
    return StartContext{{"PATH=" + path, "X=1"}, std::nullopt};
}

bool executes(const ResolvedStart& start, const std::string& path) {
    return std::any_of(start.executed.begin(), start.executed.end(),
                       [&](const FilePath& file) { return file.native() == path; });
}

std::string loaderOf(const char* program) {
    const int fd = ::open(program, O_RDONLY | O_CLOEXEC);
    const auto head = executableHead(fd);
    const auto elf = head ? elfProgramOf(fd, *head) : std::nullopt;
    ::close(fd);
    return elf && elf->loader ? *elf->loader : std::string();
}

} // namespace

// A command that names env is made as env's own with its program by its absolute path: env's options in
// their long forms, "--", its settings, the program and its arguments. Everything on the way is checked:
// env, the program it finds in the PATH that its settings make, and each one's loader.
TEST(ProgramTrust, EnvIsGivenItsProgramByItsPath) {
    const QString bin = testsupport::testRoot() + QStringLiteral("/bin");
    testsupport::writeFile(bin + QStringLiteral("/tool"), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(bin + QStringLiteral("/tool"), QFile::ReadOwner | QFile::ExeOwner));
    const std::string folder = QFile::encodeName(bin).toStdString();

    const auto start =
        resolveStart({"env", "-vu", "X", "-C", "/", "-S", "PATH=" + folder + " tool 'a b'", "c"},
                     contextWithPath("/usr/bin:/bin"));
    ASSERT_TRUE(start) << start.failure().text.toStdString();
    EXPECT_EQ(start->program.native(), "/usr/bin/env");
    EXPECT_EQ(start->arguments, (Words{"env", "--unset=X", "--chdir=/", "--debug", "--", "PATH=" + folder,
                                       folder + "/tool", "a b", "c"}));
    for (const std::string& path : {std::string("/usr/bin/env"), folder + "/tool", std::string("/bin/sh")})
        EXPECT_TRUE(executes(*start, path)) << path;
    const std::string loader = loaderOf("/bin/sh");
    if (!loader.empty()) {
        EXPECT_TRUE(executes(*start, loader)) << loader;
    }
}

// What cannot be resolved is not started, and says why: not refused where nothing but a missing file is in
// the way, refused where env's line cannot be read exactly.
TEST(ProgramTrust, WhatCannotBeResolvedIsNotStarted) {
    const QString root = testsupport::testRoot();
    const auto executable = [&](const char* name, const QByteArray& content) {
        const QString path = root + QLatin1Char('/') + QLatin1String(name);
        testsupport::writeFile(path, content);
        EXPECT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner));
        return QFile::encodeName(path).toStdString();
    };
    const std::string noInterpreter = executable("no-interpreter", "#!/nonexistent/sh\n");
    const std::string unread = executable("unread", "#!/usr/bin/env -x sh\n");
    const std::string plain = executable("plain", "echo no #! line\n");
    // A folder whose path env would take for a setting.
    const std::string equals = QFile::encodeName(root + QStringLiteral("/a=b")).toStdString();
    testsupport::writeFile(QFile::decodeName(QByteArray::fromStdString(equals + "/tool")), "#!/bin/sh\n");
    ASSERT_TRUE(QFile::setPermissions(QFile::decodeName(QByteArray::fromStdString(equals + "/tool")),
                                      QFile::ReadOwner | QFile::ExeOwner));
    struct Case {
        const char* name;
        Words command;
        std::optional<bool> refused; // none: it resolves
    };
    const Case cases[] = {
        {"a name found nowhere", {"nonexistent-program"}, false},
        {"a missing interpreter", {noInterpreter}, false},
        {"a missing interpreter through env", {"env", noInterpreter}, false},
        {"an option env does not know", {unread}, true},
        {"a program env cannot be given", {"env", "PATH=" + equals, "tool"}, false},
        // The kernel cannot run it: the exec fails on its own.
        {"a file without a #! line", {plain}, std::nullopt},
        // env's execvp runs it with the shell.
        {"a file without a #! line through env", {"env", plain}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = resolveStart(c.command, contextWithPath("/usr/bin:/bin"));
        ASSERT_EQ(start.hasValue(), !c.refused.has_value())
            << (start ? "" : start.failure().text.toStdString());
        if (!start) {
            EXPECT_EQ(start.failure().refused, *c.refused) << start.failure().text.toStdString();
        } else if (c.command.front() == "env") {
            EXPECT_TRUE(executes(*start, "/bin/sh"));
        }
    }
}
