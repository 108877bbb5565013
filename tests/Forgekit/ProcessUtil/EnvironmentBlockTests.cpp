#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/ProcessUtil/Process.h"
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

} // namespace
