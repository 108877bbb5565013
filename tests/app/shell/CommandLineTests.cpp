// What a command line asks before anything starts: the usage, the version, a refusal, or a start with Qt's
// options and the files to open.

#include "app/shell/CommandLine.h"

#include <gtest/gtest.h>

using namespace dawnbox;

namespace {

using Kind = CommandLineRequest::Kind;

// Each case gives the arguments and the kind readCommandLineOptions must make of them; option must
// name the refused argument and stay empty for every other kind.
TEST(CommandLine, OwnOptionsQtsOptionsAndEverythingElse) {
    // Qt's options that take a value swallow the next argument: in "-style=Fusion -qwindowtitle
    // --help" the "--help" is the title, so the kind stays run, while in "-platform offscreen
    // --help" it asks for help.
    const struct {
        QStringList arguments;
        Kind kind;
        const char* option; // the refused one
    } cases[] = {
        {{}, Kind::run, ""},
        {{QStringLiteral("--help")}, Kind::help, ""},
        {{QStringLiteral("-h")}, Kind::help, ""},
        {{QStringLiteral("--version")}, Kind::version, ""},
        {{QStringLiteral("-v")}, Kind::version, ""},
        {{QStringLiteral("/home/me/page.link"), QStringLiteral("restarts=1700000000")}, Kind::run, ""},
        {{QStringLiteral("-")}, Kind::run, ""},
        // Qt's own, with one dash or two, their values whatever they begin with.
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("-reverse")},
         Kind::run,
         ""},
        {{QStringLiteral("--display=:1"), QStringLiteral("-session"), QStringLiteral("-x")}, Kind::run, ""},
        {{QStringLiteral("-style=Fusion"), QStringLiteral("-qwindowtitle"), QStringLiteral("--help")},
         Kind::run,
         ""},
        {{QStringLiteral("-platform"), QStringLiteral("offscreen"), QStringLiteral("--help")},
         Kind::help,
         ""},
        // Anything else that looks like an option; the first one that asks or is refused decides.
        {{QStringLiteral("--bogus")}, Kind::refused, "--bogus"},
        {{QStringLiteral("-x"), QStringLiteral("--help")}, Kind::refused, "-x"},
        {{QStringLiteral("--version"), QStringLiteral("-x")}, Kind::version, ""},
        {{QStringLiteral("--reverse=1")}, Kind::refused, "--reverse=1"},
        {{QStringLiteral("--platformx")}, Kind::refused, "--platformx"},
        {{QStringLiteral("--")}, Kind::refused, "--"},
    };
    for (const auto& c : cases) {
        // The joined arguments name the failing case in the test output.
        SCOPED_TRACE(c.arguments.join(u' ').toStdString());
        const CommandLineRequest request = readCommandLineOptions(c.arguments);
        EXPECT_EQ(request.kind, c.kind);
        // An empty literal gives an empty QString, so any request that is not refused must carry
        // no option.
        EXPECT_EQ(request.option, QString::fromLatin1(c.option));
    }
}

TEST(CommandLine, AnswersHelpVersionAndRefusalsAndStartsOtherwise) {
    // An empty answer means there is nothing to answer, and the program goes on to start.
    EXPECT_FALSE(
        answerCommandLine({QStringLiteral("-platform"), QStringLiteral("xcb")}, QStringLiteral("1.2")));

    const auto help = answerCommandLine({QStringLiteral("--help")}, QStringLiteral("1.2"));
    ASSERT_TRUE(help);
    EXPECT_EQ(help->exitStatus, 0);
    EXPECT_TRUE(help->standardError.isEmpty());
    // Help goes whole to standard output, with status 0 and nothing on standard error.
    EXPECT_EQ(help->standardOutput, usageText());
    for (const char* said : {"Usage: dawnbox", "--help", "--version", "-platform", "login=true",
                             "DAWNBOX_APPEARANCE", "DAWNBOX_UPDATE_FEED_URL", "XDG_CONFIG_HOME"})
        EXPECT_TRUE(usageText().contains(QString::fromLatin1(said))) << said;

    const auto version = answerCommandLine({QStringLiteral("--version")}, QStringLiteral("1.2"));
    ASSERT_TRUE(version);
    // The version line is the program's name, the version passed in and a newline.
    EXPECT_EQ(version->standardOutput, QStringLiteral("Dawnbox 1.2\n"));
    EXPECT_EQ(version->exitStatus, 0);

    const auto refused = answerCommandLine({QStringLiteral("--bogus")}, QStringLiteral("1.2"));
    ASSERT_TRUE(refused);
    // A refusal sends nothing to standard output; standard error names the option, then a blank
    // line and the full usage.
    EXPECT_EQ(refused->exitStatus, 2);
    EXPECT_TRUE(refused->standardOutput.isEmpty());
    EXPECT_EQ(refused->standardError, QStringLiteral("dawnbox: unknown option '--bogus'\n\n") + usageText());
}

} // namespace
