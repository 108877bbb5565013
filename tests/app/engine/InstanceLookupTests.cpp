// Which processes are an item's own: the user's own processes whose arguments name the item's path exactly,
// as the script an interpreter runs or as a binary that is the item's very file, or the process Dawnbox
// recorded when it started it with a capture folder; one reading of the process table per scan.

#include "LaunchTestSupport.h"

#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "app/engine/ProcessLookup.h"
#include "app/engine/Settings.h"
#include "platform/fake/FakeServices.h"

#include <QDir>
#include <filesystem>

using namespace dawnbox;
using namespace enginetests;
using forgekit::FilePath;
using platform::FakeProcessTable;

namespace {

// QFile::encodeName gives the path's file-system byte form, the form the fake table's arguments
// take, so a case's argument compares byte for byte with the item's path.
QByteArray bytes(const QString& path) {
    return QFile::encodeName(path);
}

// A process of the fake table.
FakeProcessTable::Process process(pid_t pid, std::vector<QByteArray> arguments, quint64 startTicks = 100,
                                  std::vector<QByteArray> environment = {}, pid_t parent = 1) {
    // Fields left unset here keep their defaults; tests set info.executable or info.owner on the
    // returned copy when a case needs them. The default parent 1 (init) means no other listed
    // process forked this one.
    FakeProcessTable::Process result;
    result.info.pid = pid;
    result.info.parent = parent;
    result.info.arguments = std::move(arguments);
    result.info.startTicks = startTicks;
    result.environment = std::move(environment);
    return result;
}

// The output variable of a process that Dawnbox started with the capture folder `name`; with `record`, the
// folder exists and records that process, as a launch leaves it.
QByteArray outputVariable(const std::string& name,
                          std::optional<forgekit::LaunchRecord> record = std::nullopt) {
    // The counter gives each call its own numbered folder, so two calls with the same name never
    // share a record file: the first call uses ".../tmp/dawnbox-1/<name>", the second
    // ".../tmp/dawnbox-2/<name>".
    static int count = 0;
    const QString folder = testsupport::testRoot() + QStringLiteral("/tmp/dawnbox-%1/").arg(++count) +
                           QString::fromStdString(name);
    if (record) {
        // The record file holds "<pid> <startTicks>\n", so LaunchRecord{4000, 100} writes "4000
        // 100\n"; without a record nothing is written and the folder never exists.
        testsupport::writeFile(folder + QStringLiteral("/") + QLatin1String(forgekit::launchRecordFileName),
                               QByteArray::number(record->pid) + ' ' +
                                   QByteArray::number(record->startTicks) + '\n');
    }
    // The value names a stdout file inside the capture folder, so the folder is the parent
    // directory of the path after "=".
    return "__dawnbox_stdout=" + QFile::encodeName(folder) + "/stdout";
}

// Each call to found builds a fresh fake table, so a case sees only the processes it lists and
// nothing left over from an earlier case.
class InstanceLookupTest : public LaunchTest {
protected:
    /// The pid of the instance that a lookup over `processes` finds for the item at `path`.
    std::optional<pid_t> found(const QString& path, StartupItemType type,
                               const std::vector<FakeProcessTable::Process>& processes) {
        // A table of its own per call; fakes.processTable, shared by the fixture, stays untouched
        // here.
        auto table = std::make_shared<FakeProcessTable>();
        for (const auto& entry : processes)
            table->add(entry);
        ProcessLookup lookup(table, fakes.workspace);
        // The key is handed to setKeys before newestInstance is asked about it, the order every
        // lookup in this file follows.
        const auto key = instanceKey(FilePath(path), type, std::nullopt);
        lookup.setKeys({key});
        const auto finding = lookup.newestInstance(key);
        // Only the pid is kept, and no finding becomes nullopt, so callers can compare with a pid
        // or check has_value().
        return finding ? std::optional<pid_t>(finding->pid) : std::nullopt;
    }

    platform::FakeServices fakes;
};

TEST_F(InstanceLookupTest, OnlyAProcessThatRunsTheScriptIsItsInstance) {
    const QString path = writeItemFile(QStringLiteral("tool.sh"), "#!/bin/sh\nsleep 100\n", true);
    const QByteArray p = bytes(path);
    // The path must be the first argument after the program and equal the item's path whole; a
    // suffix, a prefix, an option before it or the path inside a -c string all fail. The path as
    // the program itself fails too, as do programs that only read or show the file, such as tail,
    // less or vim.
    const struct {
        const char* name;
        std::vector<QByteArray> arguments;
        bool instance;
    } cases[] = {
        {"launched as itself (the kernel runs its interpreter)", {"/bin/sh", p}, true},
        {"an interpreter named by name", {"sh", p}, true},
        {"another runner of the engine", {"/usr/bin/python3", p}, true},
        {"the path as the program (a process that named itself so, as with exec -a)", {p}, false},
        {"followed by the script's own arguments", {"/bin/sh", p, "--verbose"}, true},
        {"tail following it", {"tail", "-f", p}, false},
        {"a pager", {"/usr/bin/less", p}, false},
        {"an editor", {"vim", p}, false},
        {"an editor through a terminal", {"/usr/bin/x-terminal-emulator", "-e", "vim", p}, false},
        {"a shell command naming it", {"/bin/sh", "-c", "cat " + p}, false},
        {"a backup copy", {"/bin/sh", p + ".bak"}, false},
        {"a longer name", {"/bin/sh", p + "x"}, false},
        {"a shorter name", {"/bin/sh", p.left(p.size() - 3)}, false},
        {"an interpreter option in between", {"/bin/sh", "-x", p}, false},
    };
    // SCOPED_TRACE tags any failed expectation with the case's name, since all cases share one
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case is a lone process with pid 4000 and the default start ticks and parent.
        const auto pid = found(path, StartupItemType::script, {process(4000, c.arguments)});
        EXPECT_EQ(pid.has_value(), c.instance);
    }
}

TEST_F(InstanceLookupTest, TheScriptsOwnInterpreterLineCounts) {
    // Options on the #! line must match the process's options exactly ("-e" against "-x" fails).
    // With env, both the env process and the program it ran count, and "env -S" splits the rest
    // into the program and its options.
    const struct {
        const char* name;
        QByteArray header;
        std::vector<QByteArray> before; // arguments before the path
        bool instance;
    } cases[] = {
        {"with an option", "#!/bin/bash -e\n", {"/bin/bash", "-e"}, true},
        {"with an option, by name", "#!/bin/bash -e\n", {"bash", "-e"}, true},
        {"another option", "#!/bin/bash -e\n", {"/bin/bash", "-x"}, false},
        {"env, while it runs", "#!/usr/bin/env python3\n", {"/usr/bin/env", "python3"}, true},
        {"env, once it ran the program", "#!/usr/bin/env python3\n", {"python3"}, true},
        {"env -S with arguments", "#!/usr/bin/env -S perl -w\n", {"perl", "-w"}, true},
        {"a program the line does not name", "#!/bin/bash\n", {"/usr/bin/awk"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has no extension, so only its #! line tells which program runs it; each case
        // rewrites it with its own header.
        const QString path = writeItemFile(QStringLiteral("tool"), c.header + "exit 0\n", true);
        // The path goes last, after the interpreter and options that the header leads to.
        auto arguments = c.before;
        arguments.push_back(bytes(path));
        EXPECT_EQ(found(path, StartupItemType::script, {process(4000, arguments)}).has_value(), c.instance);
    }
}

// A script started by hand through another program that runs it: any shell that /etc/shells lists, or a
// launcher that names a known interpreter right before the path (env, or a shell running a version
// manager's shim). The path must still be the script argument: a program that merely names it is not it.
TEST_F(InstanceLookupTest, AScriptStartedByHandThroughAShellOrALauncherIsItsInstance) {
    // The file mixes a comment, a blank line, leading spaces and a bare name; the cases show
    // "bash" and "/usr/bin/bash" match the listed "/usr/bin/bash", while "/usr/bin/rbash" is not
    // matched by the bare "rbash" line.
    const QString shells = writeFileAt(testsupport::testRoot() + QStringLiteral("/shells"),
                                       "# the login shells\n/bin/sh\n/usr/bin/bash\n\n  /bin/bash\nrbash\n");
    // Restore's destructor points shell detection back at /etc/shells when the test ends, even
    // when an ASSERT returns early.
    setShellsFileForTesting(FilePath(shells));
    struct Restore {
        ~Restore() { setShellsFileForTesting(FilePath("/etc/shells")); }
    } restore;
    const QString script = writeItemFile(QStringLiteral("loop.sh"), "#!/bin/sh\nsleep 100\n", true);
    // p.py is neither executable nor has a #! line, so only a launcher naming an interpreter right
    // before it can make it an instance.
    const QString python = writeItemFile(QStringLiteral("p.py"), "print(1)\n");
    // An env option that takes a value, such as "-u HOME", leaves the next argument ambiguous, so
    // that case is rejected. "A=1" and "-i" take no value, so python3 is still seen as the
    // program.
    const struct {
        const char* name;
        QString path;
        std::vector<QByteArray> before; // arguments before the path
        bool instance;
    } cases[] = {
        {"a shell of /etc/shells by path", script, {"/usr/bin/bash"}, true},
        {"a shell of /etc/shells by name", script, {"bash"}, true},
        {"a shell /etc/shells does not list", script, {"/usr/bin/rbash"}, false},
        {"env and an interpreter", python, {"/usr/bin/env", "python3"}, true},
        {"env with an option's value, not told from a program",
         python,
         {"env", "-u", "HOME", "python3"},
         false},
        {"env with variables", python, {"env", "A=1", "-i", "python3"}, true},
        {"a version manager's shim", python, {"bash", "/home/u/.pyenv/libexec/pyenv-exec", "python3"}, true},
        {"a shim of a shell /etc/shells does not list",
         python,
         {"/usr/bin/rbash", "/home/u/.pyenv/libexec/pyenv-exec", "python3"},
         false},
        {"env and an editor", python, {"env", "vim"}, false},
        {"env and tail", script, {"env", "tail", "-f"}, false},
        {"a shell running a command that names it", script, {"bash", "-c", "cat"}, false},
        {"a shell's option before the shim", python, {"bash", "-x", "/shim", "python3"}, false},
        {"a terminal running a shell", script, {"x-terminal-emulator", "-e", "bash"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto arguments = c.before;
        arguments.push_back(bytes(c.path));
        EXPECT_EQ(found(c.path, StartupItemType::script, {process(4000, arguments)}).has_value(), c.instance);
    }
}

TEST_F(InstanceLookupTest, APathReachedThroughALinkIsFoundByEitherName) {
    // The real file lies outside the item folder and is reached from it only through the link.
    const QString target = writeFileAt(testsupport::testRoot() + QStringLiteral("/real/tool.sh"),
                                       "#!/bin/sh\nsleep 100\n", true);
    const QString link = itemFolder() + QStringLiteral("/linked.sh");
    ASSERT_TRUE(QFile::link(target, link));
    // A process naming the link and one naming the link's target both match the item added by its
    // link name.
    EXPECT_EQ(found(link, StartupItemType::script, {process(4000, {"/bin/sh", bytes(link)})}), 4000);
    EXPECT_EQ(found(link, StartupItemType::script, {process(4001, {"/bin/sh", bytes(target)})}), 4001);
}

TEST_F(InstanceLookupTest, ABinaryIsItsOwnProgramOnlyWhenTheKernelRunsItsFile) {
    const QString path = itemFolder() + QStringLiteral("/tool");
    // Copies of /bin/true are real files whose identity can be compared; "old" has the same bytes
    // but is another file, so a process running it is no instance.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), path));
    const QString linked = itemFolder() + QStringLiteral("/linked-tool");
    ASSERT_TRUE(QFile::link(path, linked));
    const QString old = testsupport::testRoot() + QStringLiteral("/old-tool");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), old));
    const struct {
        const char* name;
        QString item;
        std::vector<QByteArray> arguments;
        std::optional<QString> program; // the file the process runs; none: it cannot be read
        bool instance;
    } cases[] = {
        {"the item's file", path, {bytes(path), "--serve"}, path, true},
        {"through a link to it", linked, {bytes(linked)}, path, true},
        {"by its resolved path", linked, {bytes(path)}, path, true},
        {"another program calling itself by the item's path",
         path,
         {bytes(path)},
         QStringLiteral("/usr/bin/sleep"),
         false},
        {"a copy that was replaced since (another file)", path, {bytes(path)}, old, false},
        {"a program that cannot be read (another user's)", path, {bytes(path)}, std::nullopt, false},
        {"an interpreter naming it: a binary is no script", path, {"/bin/sh", bytes(path)}, path, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto running = process(4000, c.arguments);
        if (c.program)
            running.info.executable = FilePath(*c.program);
        EXPECT_EQ(found(c.item, StartupItemType::binary, {running}).has_value(), c.instance);
    }
}

TEST_F(InstanceLookupTest, OnlyTheUsersOwnProcessesAreInstances) {
    const QString script = writeItemFile(QStringLiteral("mine.sh"), "#!/bin/sh\nsleep 100\n", true);
    const QString binary = itemFolder() + QStringLiteral("/mine");
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/true"), binary));
    // A binary's instance also needs its executable set to the item's file, as the previous test
    // shows.
    auto asBinary = process(4000, {bytes(binary)});
    asBinary.info.executable = FilePath(binary);
    // The third case names no path in its arguments: only its capture-folder variable and matching
    // record tie it to the script.
    const struct {
        const char* name;
        QString item;
        StartupItemType type;
        FakeProcessTable::Process running;
    } cases[] = {
        {"a script run by its interpreter", script, StartupItemType::script,
         process(4000, {"/bin/sh", bytes(script)})},
        {"a binary", binary, StartupItemType::binary, asBinary},
        {"what Dawnbox started", script, StartupItemType::script,
         process(4000, {"sleep", "100"}, 100,
                 {outputVariable(forgekit::captureFolderName(FilePath(script), {}),
                                 forgekit::LaunchRecord{4000, 100})})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(found(c.item, c.type, {c.running}), 4000) << "the user's own";
        auto stranger = c.running;
        // An owner one above the effective uid makes the process another user's, and every case,
        // even the recorded launch, must then find nothing.
        stranger.info.owner = ::geteuid() + 1;
        EXPECT_FALSE(found(c.item, c.type, {stranger})) << "another user's";
    }
}

TEST_F(InstanceLookupTest, WhatDawnboxStartedIsKnownByItsRecordButNotItsChildren) {
    // A script that replaced itself by another program names its path nowhere.
    const QString path = writeItemFile(QStringLiteral("daemon"), "#!/bin/sh\nexec sleep 100\n", true);
    // The folder name is derived from the item's path, and this is the name a launch of this item
    // would use.
    const auto folder = forgekit::captureFolderName(FilePath(path), {});
    const auto variable = outputVariable(folder, forgekit::LaunchRecord{4000, 100});
    // Pid 4000 and start ticks 100 match the record written into the folder, so this is the
    // recorded process.
    const auto started = process(4000, {"sleep", "100"}, 100, {variable}, 1);
    EXPECT_EQ(found(path, StartupItemType::script, {started}), 4000);
    // Its child inherited the variables: with the parent or alone (a one-shot script's background child, its
    // parent ended), it is not the script.
    const auto child = process(4001, {"sleep", "5"}, 200, {variable}, 4000);
    // The child has the same variable but is ruled out, and the recorded parent still wins.
    EXPECT_EQ(found(path, StartupItemType::script, {started, child}), 4000);
    // Alone, the child's pid 4001 and start ticks 200 do not match the record's "4000 100", so the
    // variable by itself proves nothing.
    EXPECT_FALSE(found(path, StartupItemType::script, {process(4001, {"sleep", "5"}, 200, {variable}, 1)}));
    // The recorded pid with another start: a later process that got it.
    EXPECT_FALSE(found(path, StartupItemType::script, {process(4000, {"sleep", "100"}, 300, {variable}, 1)}));
    // Variables alone, without a record (or naming a folder that is gone).
    EXPECT_FALSE(found(path, StartupItemType::script,
                       {process(4000, {"sleep", "100"}, 100, {outputVariable(folder)})}));
    // Another command's capture folder.
    EXPECT_FALSE(found(path, StartupItemType::script,
                       {process(4002, {"sleep", "100"}, 100,
                                {outputVariable(forgekit::captureFolderName(FilePath("/bin/true"), {}),
                                                forgekit::LaunchRecord{4002, 100})})}));
}

TEST_F(InstanceLookupTest, ACaptureFolderNameThatTwoItemsShareIdentifiesNeither) {
    // Both names make the same safe folder name ("/" and ":" become "_").
    const QString a = writeItemFile(QStringLiteral("a:b"), "#!/bin/sh\nexec sleep 100\n", true);
    const QString b = writeItemFile(QStringLiteral("a_b"), "#!/bin/sh\nexec sleep 100\n", true);
    const auto keyA = instanceKey(FilePath(a), StartupItemType::script, std::nullopt);
    const auto keyB = instanceKey(FilePath(b), StartupItemType::script, std::nullopt);
    // Guards the premise: if the two names differed, the expectations below would prove nothing.
    ASSERT_EQ(keyA.captureFolderNames.front(), keyB.captureFolderNames.front());
    fakes.processTable->add(
        process(4000, {"sleep", "100"}, 100,
                {outputVariable(keyA.captureFolderNames.front(), forgekit::LaunchRecord{4000, 100})}));
    ProcessLookup lookup(fakes.processTable, fakes.workspace);
    // With both keys set on one lookup, the shared folder name matches two items, and the
    // expectations show the process goes to neither.
    lookup.setKeys({keyA, keyB});
    EXPECT_FALSE(lookup.newestInstance(keyA));
    EXPECT_FALSE(lookup.newestInstance(keyB));
}

// A process table whose process 4000 ends right after the table was read, and a stranger gets its pid.
class ReusingTable final : public platform::ProcessTable {
public:
    // Every call passes through to the inner fake; only snapshot differs.
    platform::ProcessHandlePtr hold(pid_t pid, std::optional<quint64> startTicks) override {
        return table.hold(pid, startTicks);
    }
    std::vector<platform::ProcessInfo> snapshot(const std::vector<QByteArray>& names, bool withExecutables,
                                                std::optional<uid_t> owner) override {
        // The list is copied before the new process 4000 (start ticks 300) is added, so it still
        // shows the script's process with start ticks 100. Later per-pid reads of 4000 then reach
        // the stranger.
        auto processes = table.snapshot(names, withExecutables, owner);
        table.add(process(4000, {"sleep", "300"}, 300));
        return processes;
    }
    std::optional<forgekit::FileIdentity> executableFile(pid_t pid) override {
        return table.executableFile(pid);
    }
    std::vector<QByteArray> environment(pid_t pid) override { return table.environment(pid); }
    std::vector<QByteArray> argumentsAndEnvironment(pid_t pid) override {
        return table.argumentsAndEnvironment(pid);
    }
    std::optional<QDateTime> startTime(pid_t pid) override { return table.startTime(pid); }

    FakeProcessTable table;
};

TEST_F(InstanceLookupTest, APidReusedOnceTheTableWasReadIsNoInstance) {
    // No #! line and not executable: only the "/bin/sh <path>" arguments make the process an
    // instance.
    const QString path = writeItemFile(QStringLiteral("brief.sh"), "sleep 1\n");
    const auto table = std::make_shared<ReusingTable>();
    // The listed process does run the script, so only a later check of pid 4000, now with start
    // ticks 300, can rule it out.
    table->table.add(process(4000, {"/bin/sh", bytes(path)}, 100));
    ProcessLookup lookup(table, fakes.workspace);
    EXPECT_FALSE(lookup.newestInstance(instanceKey(FilePath(path), StartupItemType::script, std::nullopt)));
}

TEST_F(InstanceLookupTest, TheNewestInstanceWinsAndItsFactsComeWithIt) {
    const QString path = writeItemFile(QStringLiteral("twice.sh"), "sleep 100\n");
    const QString output = writeItemFile(QStringLiteral("out/stdout"), "hello\n");
    // Newest goes by start ticks, not pid: 4050 started at 900, after 4100 at 500, so 4050 wins
    // despite the lower pid.
    auto older = process(4100, {"/bin/sh", bytes(path)}, 500);
    auto newer = process(4050, {"/bin/sh", bytes(path)}, 900, {"__dawnbox_stdout=" + bytes(output)});
    newer.startTime = QDateTime(QDate(2026, 3, 1), QTime(8, 0));
    fakes.processTable->add(older);
    fakes.processTable->add(newer);
    ProcessLookup lookup(fakes.processTable, fakes.workspace);
    const auto finding =
        lookup.newestInstance(instanceKey(FilePath(path), StartupItemType::script, std::nullopt));
    ASSERT_TRUE(finding);
    EXPECT_EQ(finding->pid, 4050);
    EXPECT_EQ(finding->started, newer.startTime);
    // stdout comes from the newer process's __dawnbox_stdout variable. No stderr variable is set,
    // so there is no stderr path.
    EXPECT_EQ(finding->outputFiles.stdoutFilePath, FilePath(output));
    EXPECT_FALSE(finding->outputFiles.stderrFilePath);
}

TEST_F(InstanceLookupTest, AShellsForkThatHasNotYetRunItsCommandIsNotTheInstance) {
    const QString path = writeItemFile(QStringLiteral("loop.sh"), "while :; do sleep 1; done\n");
    // The script's shell forked to run "sleep": until the fork runs it, it shows the shell's arguments.
    const auto shell = process(4200, {"/bin/sh", bytes(path)}, 500);
    // The fork has newer start ticks (900) but its parent 4200 is itself an instance, so the
    // parent stays the answer.
    const auto fork = process(4201, {"/bin/sh", bytes(path)}, 900, {}, 4200);
    EXPECT_EQ(found(path, StartupItemType::script, {shell, fork}), 4200);
    // Two instances started apart are no forks of each other: the newer one wins.
    const auto other = process(4300, {"/bin/sh", bytes(path)}, 950, {}, 1);
    EXPECT_EQ(found(path, StartupItemType::script, {shell, fork, other}), 4300);
}

TEST_F(InstanceLookupTest, AScanReadsTheProcessTableOnceForAllItsItems) {
    // Points the item-folder setting at the test folder so loadStartupItems scans these 40 files.
    keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
    std::vector<QByteArray> paths;
    for (int index = 0; index < 40; ++index)
        paths.push_back(bytes(writeItemFile(QStringLiteral("item-%1.sh").arg(index), "sleep 100\n")));
    // Only even indexes get a process, at pid 5000 + index, so 20 of the 40 items have an
    // instance.
    for (int index = 0; index < 40; index += 2)
        fakes.processTable->add(process(5000 + index, {"/bin/sh", paths[static_cast<std::size_t>(index)]}));

    manager.loadStartupItems();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !manager.lookupsRunning(); }));
    // One snapshot for all 40 keys, not one per item.
    EXPECT_EQ(fakes.processTable->snapshotCount(), 1);
    int adopted = 0;
    for (const auto& item : manager.startupItems()) {
        if (item->pid()) {
            ++adopted;
            // pid minus 5000 gives back the index, so pid 5006 must belong to paths[6], the file
            // item-6.sh.
            EXPECT_EQ(bytes(item->path()), paths[static_cast<std::size_t>(*item->pid() - 5000)]);
        }
    }
    EXPECT_EQ(adopted, 20);
}

} // namespace
