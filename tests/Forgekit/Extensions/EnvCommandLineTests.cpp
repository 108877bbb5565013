// env's command line as env reads it: each case read here, and the same arguments given to /usr/bin/env,
// which runs a program that shows what it got (its arguments, its folder, a variable), or refuses.

#include "Forgekit/Extensions/EnvCommandLine.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace forgekit;

namespace {

using Words = std::vector<std::string>;

// What the program `show` prints: each argument in brackets, then its folder and $X.
std::string shown(const Words& command, const std::string& folder, const std::optional<QByteArray>& x) {
    // Index 1 skips the program name, because the script prints only its arguments.
    std::string text;
    for (std::size_t index = 1; index < command.size(); ++index)
        text += '[' + command[index] + ']';
    // "unset" matches the script's ${X-unset}, which appears only when X is not set at all, not
    // when it is empty.
    return text + "\ncwd=" + folder + "\nX=" + (x ? x->toStdString() : std::string("unset")) + '\n';
}

} // namespace

TEST(EnvCommandLine, IsReadAsEnvReadsIt) {
    struct Case {
        const char* name;
        Words arguments;
        // What the reading gives; none: env refuses the line.
        std::optional<Words> command;
        bool ignoreEnvironment = false;
        Words unset = {};
        std::optional<std::string> folder = std::nullopt;
        Words settings = {};
    };
    const std::string root = QFile::encodeName(testsupport::testRoot()).toStdString();
    // Where env finds the program once its environment is emptied.
    const std::string path = "PATH=" + root + "/bin";
    // Each case lists only the fields it needs; the rest keep their defaults. A refused line has
    // no command, while --help or a line without a program is read but runs nothing. The ${HOME}
    // case shows that -u does not affect -S expansion: HOME is still read from env's own
    // environment.
    const Case cases[] = {
        {"a program", {"show", "a"}, Words{"show", "a"}},
        {"options end at the program", {"show", "-i", "-S", "x"}, Words{"show", "-i", "-S", "x"}},
        {"settings", {"X=1", "Y=2", "show"}, Words{"show"}, false, {}, {}, Words{"X=1", "Y=2"}},
        {"-i and -u",
         {"-i", "-u", "Y", "--unset=Z", path, "show"},
         Words{"show"},
         true,
         Words{"Y", "Z"},
         {},
         Words{path}},
        {"a lone - empties the environment",
         {"--", "-", path, "show"},
         Words{"show"},
         true,
         {},
         {},
         Words{path}},
        {"-C and a relative program", {"-C", root, "./show"}, Words{"./show"}, false, {}, root},
        {"combined short options", {"-iC", root, path, "show"}, Words{"show"}, true, {}, root, Words{path}},
        {"a value in the same word", {"-uX", "show"}, Words{"show"}, false, Words{"X"}},
        {"-vS as a #! line gives it", {"-vS show a 'b c'"}, Words{"show", "a", "b c"}},
        {"-S then more arguments", {"-S", "show a", "b"}, Words{"show", "a", "b"}},
        {"-S holding options and settings",
         {"-S", "-u Y X=2 show"},
         Words{"show"},
         false,
         Words{"Y"},
         {},
         Words{"X=2"}},
        {"-S quotes and escapes",
         {"-S", R"(show "a b" 'c\'d' e\_f "g\_h" \#i \$j x\ty "" #comment)"},
         Words{"show", "a b", "c'd", "e", "f", "g h", "#i", "$j", "x\ty", ""}},
        {"-S ${NAME} from env's own environment",
         {"-u", "HOME", "-S", "show ${HOME}x ${NOTSET}y ${NOTSET} '${HOME}'"},
         Words{"show", "/home/userx", "y", "${HOME}"},
         false,
         Words{"HOME"}},
        {"-S \\c ends the string", {"-S", R"(show a\cb c)"}, Words{"show", "a"}},
        {"a long option shortened",
         {"--ch=" + root, "--unse=Y", "show"},
         Words{"show"},
         false,
         Words{"Y"},
         root},
        {"signal options", {"--ignore-signal=PIPE", "--default-signal", "show"}, Words{"show"}},
        {"--help runs nothing", {"--help", "show"}, Words{}},
        {"no program", {"X=1"}, Words{}, false, {}, {}, Words{"X=1"}},
        {"an unknown option", {"-x", "show"}, std::nullopt},
        {"an ambiguous option", {"--i", "show"}, std::nullopt},
        {"a missing value", {"-u"}, std::nullopt},
        {"a value where none is taken", {"--debug=1", "show"}, std::nullopt},
        {"$NAME without braces", {"-S", "show $HOME"}, std::nullopt},
        {"an unknown escape", {"-S", R"(show \x)"}, std::nullopt},
        {"an open quote", {"-S", "show 'a"}, std::nullopt},
        {"a blank after an option in one word", {"-v show"}, std::nullopt},
        {"-0 with a program", {"-0", "show"}, std::nullopt},
        {"-C without a program", {"-C", "/"}, std::nullopt},
        {"unsetting a name with =", {"-u", "A=B", "show"}, std::nullopt},
    };

    // The program env runs: it shows what it got.
    const QString bin = testsupport::testRoot() + QStringLiteral("/bin");
    // show lives in bin, so env finds it by name through PATH.
    const QString show = bin + QStringLiteral("/show");
    // The script prints each argument in brackets, then the physical working directory and X.
    testsupport::writeFile(show, "#!/bin/sh\nfor a; do printf '[%s]' \"$a\"; done\n"
                                 "printf '\\ncwd=%s\\nX=%s\\n' \"$(pwd -P)\" \"${X-unset}\"\n");
    // The owner execute bit lets env run the script.
    ASSERT_TRUE(QFile::setPermissions(show, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // A link at the test root lets "-C root ./show" find the program.
    QFile::link(show, testsupport::testRoot() + QStringLiteral("/show"));
    // HOME, X and Y give -u, the settings and ${HOME} something to act on.
    const std::vector<std::string> environment{"PATH=" + QFile::encodeName(bin).toStdString(),
                                               "HOME=/home/user", "X=0", "Y=1"};
    // The folder show runs in when no -C is given.
    const std::string here = QFile::encodeName(QDir::currentPath()).toStdString();

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readEnvCommandLine(c.arguments, environment);
        // Whether the line is refused must match the case; on failure the reason is printed.
        ASSERT_EQ(read.hasValue(), c.command.has_value()) << (read ? "" : read.failure().toStdString());

        QProcess env;
        QStringList arguments;
        for (const std::string& argument : c.arguments)
            arguments << QString::fromStdString(argument);
        QStringList given;
        for (const std::string& entry : environment)
            given << QString::fromStdString(entry);
        env.setEnvironment(given);
        env.start(QStringLiteral("/usr/bin/env"), arguments);
        ASSERT_TRUE(env.waitForFinished(20000));
        const std::string output = env.readAllStandardOutput().toStdString();
        // For a refused line env must exit with an error before show runs, so no "cwd=" line may
        // appear.
        if (!read) {
            EXPECT_NE(env.exitCode(), 0) << output;
            EXPECT_EQ(output.find("cwd="), std::string::npos) << output;
            continue;
        }
        EXPECT_EQ(read->command, *c.command);
        EXPECT_EQ(read->ignoreEnvironment, c.ignoreEnvironment);
        EXPECT_EQ(read->unset, c.unset);
        EXPECT_EQ(read->workingDirectory, c.folder);
        EXPECT_EQ(read->settings, c.settings);
        // With no program, such as --help or only settings, nothing ran, so there is no output to
        // compare.
        if (read->command.empty())
            continue;
        EXPECT_EQ(env.exitCode(), 0);
        // X as show sees it comes from the environment that -i, -u and the settings leave.
        const auto after = environmentAfter(*read, environment);
        std::optional<QByteArray> x;
        for (const std::string& entry : after)
            if (entry.starts_with("X="))
                x = QByteArray::fromStdString(entry.substr(2));
        // canonicalFilePath resolves links so the folder matches what pwd -P prints.
        const QString folder =
            QFile::decodeName(QByteArray::fromStdString(read->workingDirectory.value_or(here)));
        EXPECT_EQ(output, shown(read->command,
                                QFile::encodeName(QFileInfo(folder).canonicalFilePath()).toStdString(), x));
    }
}

// env's settings replace the first entry of their variable, after -i and -u.
TEST(EnvCommandLine, TheEnvironmentIsMadeAsEnvMakesIt) {
    EnvCommandLine line;
    line.unset = {"A"};
    line.settings = {"B=2", "C=3"};
    // A is removed, the first B is replaced where it stood, the later B is kept, and C, which was
    // not present, is appended at the end.
    EXPECT_EQ(environmentAfter(line, {"A=1", "B=1", "B=0", "D=4"}),
              (std::vector<std::string>{"B=2", "B=0", "D=4", "C=3"}));
    line.ignoreEnvironment = true;
    // With -i none of the given entries remain; only the settings are left, in their order.
    EXPECT_EQ(environmentAfter(line, {"A=1", "B=1"}), (std::vector<std::string>{"B=2", "C=3"}));
}
