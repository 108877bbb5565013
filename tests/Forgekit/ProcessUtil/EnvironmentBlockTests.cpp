#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/Process.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "TestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

// The exact-prefix rule, for both kinds of block: the name must be followed by "=" at once, the first entry
// wins, and the value is all that follows that "=" (further "=" and copies of the name included).
TEST(EnvironmentBlockTests, valueIsAfterTheExactNameOfTheFirstEntry) {
    struct Case {
        std::vector<std::string> block;
        const char* name;
        std::optional<QByteArray> value;
    };
    const std::vector<Case> cases = {
        {{"A=1", "AB=2"}, "AB", QByteArray("2")},
        {{"AB=2", "A=1"}, "A", QByteArray("1")},
        {{"A", "A=3"}, "A", QByteArray("3")},
        {{"A=", "A=4"}, "A", QByteArray("")},
        {{"A=x=y", "A=5"}, "A", QByteArray("x=y")},
        {{"OUT=/tmp/OUT=/a/OUT=b"}, "OUT", QByteArray("/tmp/OUT=/a/OUT=b")},
        {{"XA=1", "a=1"}, "A", std::nullopt},
        {{}, "A", std::nullopt},
    };
    for (const auto& test : cases) {
        std::vector<QByteArray> bytes;
        for (const auto& entry : test.block)
            bytes.push_back(QByteArray::fromStdString(entry));
        EXPECT_EQ(variableValueIn(test.block, test.name), test.value) << test.name;
        EXPECT_EQ(variableValueIn(bytes, QByteArrayView(test.name)), test.value) << test.name;
    }
}

TEST(EnvironmentBlockTests, removesEveryEntryOfTheVariableAlone) {
    std::vector<std::string> block = {"A=1", "AB=2", "A=3", "A", "B=A=4"};
    removeVariable(block, "A");
    EXPECT_EQ(block, (std::vector<std::string>{"AB=2", "A", "B=A=4"}));
}

// An output path that holds the variable's own "NAME=" further on is kept whole.
TEST(EnvironmentBlockTests, outputFileKeepsAPathThatHoldsTheVariableName) {
    const QString path = testsupport::testRoot() + QStringLiteral("/__dawnbox_stdout=x/stdout");
    testsupport::writeFile(path);
    const auto found = Process::outputFileIn({QByteArray("__dawnbox_stdout=") + QFile::encodeName(path)},
                                             Process::stdoutVariable);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->string(), path);
}

// Once fixed, the environment that children get (and that the threads starting them read) is the one of
// that moment without the dropped variables: what the main thread puts into the live environment or takes
// out of it afterwards (Qt's plugins, an activation token handed to Qt) reaches no child.
TEST(EnvironmentBlockTests, aFixedProgramEnvironmentIsWhatChildrenGet) {
    const testsupport::EnvironmentOverride token("XDG_ACTIVATION_TOKEN", QByteArray("start-token"));
    const testsupport::EnvironmentOverride kept("DAWNBOX_TEST_KEPT", QByteArray("kept"));
    const testsupport::EnvironmentOverride later("DAWNBOX_TEST_LATER", std::nullopt);
    EXPECT_EQ(programEnvironmentValue("DAWNBOX_TEST_KEPT"), "kept") << "live until fixed";

    fixProgramEnvironment({"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"});
    struct LiveAgain {
        ~LiveAgain() { followLiveEnvironment(); }
    } liveAgain;
    qputenv("DAWNBOX_TEST_LATER", "later");
    qunsetenv("DAWNBOX_TEST_KEPT");
    qputenv("XDG_ACTIVATION_TOKEN", "handed-over");
    EXPECT_FALSE(programEnvironmentValue("DAWNBOX_TEST_LATER"));
    EXPECT_EQ(programEnvironmentValue("DAWNBOX_TEST_KEPT"), "kept");
    // A child given no environment of its own.
    const auto child = launchCapturingOutput(FilePath("/usr/bin/env"), {});
    followLiveEnvironment();
    EXPECT_EQ(programEnvironmentValue("DAWNBOX_TEST_LATER"), "later") << "live again";

    ASSERT_TRUE(child && child->stdoutFilePath());
    child->waitUntilExit();
    const QByteArray childEnvironment = testsupport::readFile(child->stdoutFilePath()->string());
    EXPECT_TRUE(childEnvironment.contains("\nDAWNBOX_TEST_KEPT=kept\n")) << childEnvironment.toStdString();
    EXPECT_FALSE(childEnvironment.contains("DAWNBOX_TEST_LATER")) << childEnvironment.toStdString();
    EXPECT_FALSE(childEnvironment.contains("XDG_ACTIVATION_TOKEN")) << childEnvironment.toStdString();
}

} // namespace
