/*
 * Pins the script runner catalogue: the order of the runners, the four texts each exposes, the
 * round trip from raw value back to runner, exact-only parsing of raw text, and the content type
 * each runner reports. The expected tables here are the reference that any change to the runner
 * list must update in step.
 */
#include "app/engine/ScriptRunner.h"

#include <gtest/gtest.h>

using namespace dawnbox;

// Both lists are walked by index, so inserting or moving a runner shifts every later row and fails
// the size check or the field checks.
TEST(ScriptRunner, TableInOrder) {
    struct Row {
        const char* raw;
        const char* displayName;
        const char* interpreterPath;
        const char* fileExtension;
    };
    const Row expected[] = {
        {"sh", "Bash", "/bin/sh", "sh"},
        {"zsh", "Zsh", "/bin/zsh", "zsh"},
        {"fish", "Fish", "/usr/bin/fish", "fish"},
        {"python3", "Python 3", "/usr/bin/python3", "py"},
        {"ruby", "Ruby", "/usr/bin/ruby", "rb"},
        {"perl", "Perl", "/usr/bin/perl", "pl"},
        {"swift", "Swift", "/usr/bin/swift", "swift"},
        {"osascript", "AppleScript", "/usr/bin/osascript", "scpt"},
        {"node", "Node.js", "/usr/bin/node", "js"},
    };
    const auto& all = allScriptRunners();
    // ASSERT stops the test on a length mismatch, so the loop below never reads past the end of
    // expected.
    ASSERT_EQ(all.size(), std::size(expected));
    for (std::size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(expected[i].raw);
        EXPECT_EQ(rawValue(all[i]), QString::fromLatin1(expected[i].raw));
        EXPECT_EQ(displayName(all[i]), QString::fromLatin1(expected[i].displayName));
        EXPECT_EQ(interpreterPath(all[i]), QString::fromLatin1(expected[i].interpreterPath));
        EXPECT_EQ(fileExtension(all[i]), QString::fromLatin1(expected[i].fileExtension));
        // Each raw value must parse back to its own runner, which also shows that no two runners
        // share a raw value.
        EXPECT_EQ(scriptRunnerFromRaw(rawValue(all[i])), all[i]);
    }
}

TEST(ScriptRunner, FromRawIsExact) {
    EXPECT_EQ(scriptRunnerFromRaw(u"python3"), ScriptRunner::python3);
    // Case variants, display names, file extensions, surrounding spaces and empty text all give no
    // runner, so only the exact raw value matches.
    for (const char16_t* text : {u"python", u"Sh", u"SH", u"", u"sh ", u" node", u"Bash", u"py"})
        EXPECT_FALSE(scriptRunnerFromRaw(text).has_value()) << QString::fromUtf16(text).toStdString();
}

TEST(ScriptRunner, ContentTypesComeFromTheMimeDatabaseOrTheFixedFallback) {
    // sh, py, rb, pl and js are known to shared-mime-info by extension; zsh, fish, swift and scpt are not,
    // so their fixed types apply.
    const std::pair<ScriptRunner, const char*> expected[] = {
        {ScriptRunner::sh, "application/x-shellscript"},
        {ScriptRunner::zsh, "application/x-shellscript"},
        {ScriptRunner::fish, "application/x-shellscript"},
        {ScriptRunner::python3, "text/x-python"},
        {ScriptRunner::ruby, "application/x-ruby"},
        {ScriptRunner::perl, "application/x-perl"},
        {ScriptRunner::swift, "text/x-swift"},
        {ScriptRunner::osascript, "application/x-applescript"},
        {ScriptRunner::node, "application/javascript"},
    };
    // Each pair is checked on its own, and the streamed raw value names the runner that failed.
    for (const auto& [runner, type] : expected)
        EXPECT_EQ(utType(runner), QString::fromLatin1(type)) << rawValue(runner).toStdString();
}
