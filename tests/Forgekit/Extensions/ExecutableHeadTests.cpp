// What the kernel reads of a file it executes: a "#!" line as the kernel reads it (checked against the kernel
// itself), and an ELF program's loader.

#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Util/FileSystem.h"
#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>

using namespace forgekit;

namespace {

std::string bytes(const char* text, std::size_t size) {
    return std::string(text, size);
}

std::optional<ElfProgram> elfOf(const QByteArray& content) {
    const QString path = testsupport::testRoot() + QStringLiteral("/program");
    testsupport::writeFile(path, content);
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
    const auto head = executableHead(fd.get());
    if (!head)
        return std::nullopt;
    return elfProgramOf(fd.get(), *head);
}

} // namespace

// The line as the kernel reads it: blanks after "#!" skipped, the interpreter up to a blank or NUL, the rest
// one argument less its trailing blanks, a carriage return kept, and the head's bounds as the kernel's.
TEST(ExecutableHead, AShebangLineIsReadAsTheKernelReadsIt) {
    struct Case {
        const char* name;
        std::string head;
        std::optional<Shebang> expected;
    };
    const std::string longArgument(300, 'a');
    const std::string longName = "/" + std::string(260, 'n');
    const Case cases[] = {
        {"a plain line", "#!/bin/sh\necho\n", Shebang{"/bin/sh", std::nullopt}},
        {"blanks around", "#! \t/bin/sh \t-x  -e\t \nx", Shebang{"/bin/sh", "-x  -e"}},
        {"a carriage return is kept", "#!/usr/bin/env sh\r\n", Shebang{"/usr/bin/env", "sh\r"}},
        {"a carriage return right after the name", "#!/bin/sh\r\n", Shebang{"/bin/sh\r", std::nullopt}},
        {"a relative interpreter", "#!interp arg\n", Shebang{"interp", "arg"}},
        {"no newline in a short file", "#!/bin/sh -x", Shebang{"/bin/sh", "-x"}},
        // Without a newline the line runs to the file's end: trailing blanks are not dropped there.
        {"trailing blanks at the end of a short file", "#!/bin/sh -x  ", Shebang{"/bin/sh", "-x  "}},
        {"a NUL ends the name", bytes("#!/bin/sh\0 -x\n", 14), Shebang{"/bin/sh", std::nullopt}},
        {"a NUL ends the argument", bytes("#!/bin/sh -x\0y\n", 15), Shebang{"/bin/sh", "-x"}},
        {"a NUL right after #! names nothing", bytes("#!\0/bin/sh\n", 11), Shebang{"", std::nullopt}},
        {"no interpreter", "#!  \t\n", std::nullopt},
        // The kernel looks for a file of no name: the exec fails, and so does a search for it.
        {"only #!", "#!", Shebang{"", std::nullopt}},
        {"only #! and a newline", "#!\n", std::nullopt},
        {"no #!", "# !/bin/sh\n", std::nullopt},
        {"a binary",
         "\x7f"
         "ELF",
         std::nullopt},
        // A line longer than the head: the argument is cut at the head's last byte but one.
        {"a long argument", "#!/bin/sh " + longArgument + "\n", Shebang{"/bin/sh", std::string(245, 'a')}},
        // An interpreter that does not end within the head would be a truncated path.
        {"a name longer than the head", "#!" + longName + "\n", std::nullopt},
        {"a newline beyond the head", "#!/bin/sh" + std::string(250, ' ') + "\n",
         Shebang{"/bin/sh", std::nullopt}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = shebangOf(c.head);
        ASSERT_EQ(read.has_value(), c.expected.has_value());
        if (read) {
            EXPECT_EQ(read->interpreter, c.expected->interpreter);
            EXPECT_EQ(read->argument, c.expected->argument);
        }
    }
}

// The kernel agrees: a script whose interpreter prints what it is given gets the argument as read here.
TEST(ExecutableHead, TheKernelGivesTheInterpreterWhatTheLineReadsAs) {
    const QString root = testsupport::testRoot();
    const QString printer = root + QStringLiteral("/printer");
    testsupport::writeFile(printer, "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done\n");
    ASSERT_TRUE(QFile::setPermissions(printer, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QByteArray named = QFile::encodeName(printer);
    const QByteArray lines[] = {
        "#!" + named + "\n",
        "#! \t" + named + " \t-x  -e\t \n",
        "#!" + named + " a\rb\r\n",
        "#!" + named + " -x  ",
        QByteArray("#!") + named + QByteArray(" -x\0y z\n", 8),
    };
    int index = 0;
    for (const QByteArray& line : lines) {
        SCOPED_TRACE(line.toStdString());
        const QString script = root + QStringLiteral("/script%1").arg(++index);
        testsupport::writeFile(script, line);
        ASSERT_TRUE(QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QProcess run;
        run.start(script, {});
        ASSERT_TRUE(run.waitForFinished(20000));
        const auto read = shebangOf(line.toStdString());
        ASSERT_TRUE(read);
        EXPECT_EQ(read->interpreter, named.toStdString());
        std::string expected;
        if (read->argument)
            expected += '[' + *read->argument + ']';
        expected += '[' + QFile::encodeName(script).toStdString() + ']';
        EXPECT_EQ(run.readAllStandardOutput().toStdString(), expected);
    }
}

// An ELF program's loader is the name its first PT_INTERP header gives, of any length; a header that the
// kernel would not take, or a file that is no ELF program, names none.
TEST(ExecutableHead, AnElfProgramNamesItsLoader) {
    QFile shell(QStringLiteral("/bin/sh"));
    ASSERT_TRUE(shell.open(QIODevice::ReadOnly));
    const QByteArray program = shell.readAll();
    const auto system = elfOf(program);
    ASSERT_TRUE(system);
    ASSERT_TRUE(system->loader);
    EXPECT_TRUE(system->loader->starts_with('/')) << *system->loader;
    EXPECT_TRUE(QFile::exists(QFile::decodeName(QByteArray::fromStdString(*system->loader))));

    const QByteArray longLoader = "/" + QByteArray(2000, 'l');
    const QByteArray patched = testsupport::elfWithLoader(program, longLoader);
    if (patched.isEmpty())
        GTEST_SKIP() << "/bin/sh is no 64-bit ELF program of this machine's byte order";
    const auto relocated = elfOf(patched);
    ASSERT_TRUE(relocated);
    EXPECT_EQ(relocated->loader, longLoader.toStdString());
    EXPECT_EQ(elfOf(testsupport::elfWithLoader(program, "ld.so"))->loader, std::string("ld.so"));

    // A loader's name that does not end in a NUL is none the kernel runs.
    QByteArray unterminated = patched;
    unterminated.chop(1);
    unterminated.append('x');
    EXPECT_FALSE(elfOf(unterminated));
    // Cut short, the headers cannot be read.
    EXPECT_FALSE(elfOf(program.left(80)));
    EXPECT_FALSE(elfOf("#!/bin/sh\n"));
    EXPECT_FALSE(elfOf(QByteArray()));
}
