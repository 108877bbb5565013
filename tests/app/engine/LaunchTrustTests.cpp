// Only what nobody but the user and root can change runs as the user: items launched from a scanned item
// folder through the real launcher, each checked along its whole path (entry, every link, the file, every
// folder above them) right before its child starts.

#include "LaunchTestSupport.h"

#include "Forgekit/Extensions/ExecutableHead.h"
#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Extensions/InstalledFiles.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"
#include "platform/linux/LinuxWorkspace.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace dawnbox;
using namespace enginetests;
using forgekit::LogLevel;
using testsupport::pumpUntil;

namespace launchtrusttests {

QString writtenByOthers(const QString& path) {
    return path + QStringLiteral(" may be written to by others (chmod go-w ") + path + QLatin1Char(')');
}

class LaunchTrustTest : public LaunchTest {
protected:
    void SetUp() override {
        LaunchTest::SetUp();
        keys::dawnboxPath().write(QUrl::fromLocalFile(itemFolder()));
        ::chmod(QFile::encodeName(testsupport::testRoot()).constData(), 0755);
    }
    void TearDown() override {
        forgekit::setCaptureFolderFailureForTesting({});
        LaunchTest::TearDown();
    }

    /// The names that the scripts of `script` wrote, in the order they ran.
    QStringList ran() const {
        const QByteArray written = testsupport::readFile(m_ran);
        QStringList names = QString::fromUtf8(written).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        std::sort(names.begin(), names.end());
        return names;
    }
    /// A script that notes `name` when it runs.
    QByteArray script(const QByteArray& name) const {
        return "#!/bin/sh\necho '" + name + "' >> '" + QFile::encodeName(m_ran) + "'\n";
    }

    /// Scans the item folder, launches every item as the login does, and waits until each has landed.
    void launchAll() {
        manager.loadStartupItems();
        manager.launchStartupItems(0);
        ASSERT_TRUE(pumpUntil([&] { return !manager.launchInProgress(); }, 20000));
        for (const auto& item : manager.startupItems()) {
            endAfterTest(item);
            ASSERT_TRUE(pumpUntil([&] { return item->status() != ExecutionStatus::running; }, 10000))
                << item->path().toStdString();
        }
    }
    StartupItemPtr item(const QString& path) const {
        for (const auto& item : manager.startupItems())
            if (item->path() == path)
                return item;
        ADD_FAILURE() << "no item " << path.toStdString();
        return nullptr;
    }
    /// The item at `path` ran (it did not fail), or, with a `refusal`, was refused for it: failed with that
    /// reason on its row, said once in the log, and never said to be launching.
    void expectOutcome(const QString& path, const QString& refusal) const {
        const auto started = item(path);
        ASSERT_TRUE(started);
        if (refusal.isEmpty()) {
            EXPECT_NE(started->status(), ExecutionStatus::failed)
                << started->launchFailure().value_or(QString()).toStdString();
            return;
        }
        EXPECT_EQ(started->status(), ExecutionStatus::failed);
        EXPECT_EQ(started->launchFailure(), refusal);
        EXPECT_EQ(refusalsLogged(started, refusal), 1u);
        EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Launching app ") + path).empty());
    }
    std::size_t refusalsLogged(const StartupItemPtr& item, const QString& reason) const {
        return testsupport::logSink()
            .matching(QStringLiteral("Not starting ") + item->url().toString(QUrl::FullyEncoded) +
                          QStringLiteral(": ") + reason,
                      LogLevel::fault)
            .size();
    }

private:
    QString m_ran = testsupport::testRoot() + QStringLiteral("/ran");
};

void giveTo(const QString& path, uid_t owner, gid_t group) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, group), 0)
        << path.toStdString() << ": " << std::strerror(errno);
}

void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

// One launch of a folder with an item for each way another user could change what runs: each of those fails
// with what to mend on its row and once in the log, however often it is started, and what nobody else can
// change runs (the user's private group, root's program in a sticky folder).
TEST_F(LaunchTrustTest, OnlyItemsThatNobodyElseCanChangeStart) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::ScopedAccounts accounts(testsupport::privateAndSharedGroups(other));
    const QString root = testsupport::testRoot();
    const QString items = itemFolder();
    const QString theirs = QStringLiteral(" belongs to user %1").arg(other.uid);
    // Root's folder with the sticky bit that anyone may write to, as /tmp.
    const QString sticky = root + QStringLiteral("/sticky");
    ASSERT_TRUE(QDir().mkpath(sticky));
    giveTo(sticky, 0, 0);
    setMode(sticky, 01777);

    struct Case {
        const char* name;
        std::function<QString()> prepare; // gives the item's path
        QString refusal;                  // empty: it runs
    };
    std::vector<Case> cases;
    cases.push_back({"shared-group write",
                     [&] {
                         const QString path =
                             writeItemFile(QStringLiteral("shared.sh"), script("shared"), true);
                         giveTo(path, ::geteuid(), other.gid);
                         setMode(path, 0775);
                         return path;
                     },
                     writtenByOthers(items + QStringLiteral("/shared.sh"))});
    cases.push_back({"private-group write",
                     [&] {
                         QDir().mkpath(items + QStringLiteral("/private"));
                         setMode(items + QStringLiteral("/private"), 02775);
                         const QString path =
                             writeItemFile(QStringLiteral("private/group.sh"), script("private"), true);
                         setMode(path, 0775);
                         return path;
                     },
                     QString()});
    cases.push_back({"write granted by an ACL",
                     [&] {
                         const QString path = writeItemFile(QStringLiteral("acl.sh"), script("acl"), true);
                         if (const auto problem = testsupport::grantWriteByAcl(path, other.uid))
                             ADD_FAILURE() << *problem;
                         return path;
                     },
                     writtenByOthers(items + QStringLiteral("/acl.sh"))});
    // An item that links to root's file `name` with `mode` in the sticky folder.
    const auto linkToRootsFile = [&](const QString& name, mode_t mode) {
        const QString file = writeFileAt(sticky + QLatin1Char('/') + name, script(name.toUtf8()));
        giveTo(file, 0, 0);
        setMode(file, mode);
        const QString path = items + QStringLiteral("/root-") + name;
        EXPECT_TRUE(QFile::link(file, path));
        return path;
    };
    cases.push_back({"root's file everyone may write to, in a sticky folder",
                     [&] { return linkToRootsFile(QStringLiteral("open.sh"), 0666); },
                     writtenByOthers(sticky + QStringLiteral("/open.sh"))});
    cases.push_back({"root's program in a sticky folder",
                     [&] { return linkToRootsFile(QStringLiteral("prog.sh"), 0755); }, QString()});
    cases.push_back({"a link through another user's link",
                     [&] {
                         const QString mine =
                             writeFileAt(root + QStringLiteral("/mine/tool.sh"), script("through"), true);
                         const QString link = sticky + QStringLiteral("/their-link");
                         EXPECT_TRUE(QFile::link(mine, link));
                         giveTo(link, other.uid, other.gid);
                         const QString path = items + QStringLiteral("/through.sh");
                         EXPECT_TRUE(QFile::link(link, path));
                         return path;
                     },
                     sticky + QStringLiteral("/their-link") + theirs});
    cases.push_back({"a sub-folder of another user's",
                     [&] {
                         const QString folder = root + QStringLiteral("/theirs");
                         const QString mine =
                             writeFileAt(folder + QStringLiteral("/tool.sh"), script("sub"), true);
                         giveTo(folder, other.uid, other.gid);
                         const QString path = items + QStringLiteral("/sub.sh");
                         EXPECT_TRUE(QFile::link(mine, path));
                         return path;
                     },
                     root + QStringLiteral("/theirs") + theirs});
    cases.push_back({"a folder everyone may write to",
                     [&] {
                         QDir().mkpath(items + QStringLiteral("/open"));
                         setMode(items + QStringLiteral("/open"), 0777);
                         return writeItemFile(QStringLiteral("open/any.sh"), script("any"), true);
                     },
                     writtenByOthers(items + QStringLiteral("/open"))});

    std::vector<QString> paths;
    for (const Case& c : cases)
        paths.push_back(c.prepare());
    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        launchAll();
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(c.name);
            const auto started = item(paths[i]);
            ASSERT_TRUE(started);
            if (c.refusal.isEmpty()) {
                EXPECT_EQ(started->status(), ExecutionStatus::succeeded)
                    << started->launchFailure().value_or(QString()).toStdString();
                continue;
            }
            EXPECT_EQ(started->status(), ExecutionStatus::failed);
            EXPECT_EQ(started->launchFailure(), c.refusal);
            EXPECT_FALSE(started->process());
            EXPECT_EQ(refusalsLogged(started, c.refusal), 1u);
        }
        QStringList expected;
        for (int run = 0; run < launch; ++run)
            expected << QStringLiteral("private") << QStringLiteral("prog.sh");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(ran(), expected);
    }
}

// What the check found is what starts: a file swapped in between the launch's decision and the start of the
// child (here, as the launch thread makes the capture folder) is checked again right before the child
// begins, and another user's file never runs as the user.
TEST_F(LaunchTrustTest, AFileSwappedInBeforeTheStartIsCheckedAgain) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const QString path = writeItemFile(QStringLiteral("swapped.sh"), script("mine"), true);
    const QString planted =
        writeFileAt(testsupport::testRoot() + QStringLiteral("/plant/swapped.sh"), script("theirs"), true);
    giveTo(planted, other.uid, other.gid);
    std::atomic<int> swaps = 0;
    forgekit::setCaptureFolderFailureForTesting([&](const forgekit::FilePath&) {
        if (swaps++ == 0) {
            EXPECT_EQ(::rename(QFile::encodeName(planted).constData(), QFile::encodeName(path).constData()),
                      0);
        }
        return 0;
    });

    launchAll();
    EXPECT_EQ(swaps.load(), 1);
    const auto started = item(path);
    ASSERT_TRUE(started);
    const QString refusal = path + QStringLiteral(" belongs to user %1").arg(other.uid);
    EXPECT_EQ(started->status(), ExecutionStatus::failed);
    EXPECT_EQ(started->launchFailure(), refusal);
    EXPECT_EQ(refusalsLogged(started, refusal), 1u);
    EXPECT_EQ(ran(), QStringList());
    // No capture folder is left of the start that did not happen.
    EXPECT_TRUE(
        QDir(qEnvironmentVariable("TMPDIR")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
}

// An item folder that others may write to starts none of its items, and says so once; with the user's
// private group and a umask of 002 (the default where each user has a group of their own), the folder the
// program makes, and the items written there, warn of nothing and all start.
TEST_F(LaunchTrustTest, AFolderOthersMayWriteToStartsNothingAPrivateGroupStartsAll) {
    const testsupport::ScopedAccounts privateGroup(testsupport::privateGroupOnly());
    const testsupport::ScopedUmask groupWrite(002);
    const QString items = testsupport::testRoot() + QStringLiteral("/Startup");
    QDir(items).removeRecursively();
    manager.createItemFolder();
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(items).constData(), &info), 0);
    ASSERT_EQ(info.st_mode & 07777, 0775u);
    for (const QString& name : {QStringLiteral("a.sh"), QStringLiteral("b.sh")}) {
        testsupport::writeFile(items + QLatin1Char('/') + name, script(name.toUtf8()));
        setMode(items + QLatin1Char('/') + name, 0775);
    }

    launchAll();
    EXPECT_FALSE(manager.itemFolderProblem());
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("a.sh"), QStringLiteral("b.sh")}));
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("None of the items")).empty());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Not starting")).empty());

    setMode(items, 0777);
    launchAll();
    const QString problem = writtenByOthers(items);
    EXPECT_EQ(manager.itemFolderProblem(), problem);
    EXPECT_EQ(testsupport::logSink()
                  .matching(QStringLiteral("None of the items in ") + items +
                                QStringLiteral(" is started: ") + problem,
                            LogLevel::error)
                  .size(),
              1u);
    for (const auto& item : manager.startupItems()) {
        EXPECT_EQ(item->status(), ExecutionStatus::failed);
        EXPECT_EQ(item->launchFailure(), problem);
    }
    EXPECT_EQ(ran(), (QStringList{QStringLiteral("a.sh"), QStringLiteral("b.sh")}));
}

// Whatever a start executes passes the rule, not only the item's own file: a desktop entry's program (an
// absolute Exec, one found through PATH, a relative one from the entry's Path, TryExec), a script's "#!"
// interpreter, and the program that "#!/usr/bin/env NAME" runs as env finds it. Each refused start says why
// on its row and once in the log, in the words a refused script gets; what lies in the user's own folders,
// found before any folder others may write to, starts.
TEST_F(LaunchTrustTest, WhatAStartExecutesPassesTheSameRule) {
    const QString root = testsupport::testRoot();
    const QString mine = root + QStringLiteral("/mine");
    const QString shared = root + QStringLiteral("/shared");
    QDir().mkpath(mine);
    QDir().mkpath(shared);
    setMode(shared, 0777);
    // Programs that note their name, and an interpreter that runs the script it is given.
    const auto program = [&](const QString& folder, const char* name) {
        return writeFileAt(folder + QLatin1Char('/') + QLatin1String(name), script(name), true);
    };
    const auto interpreter = [&](const QString& folder, const char* name) {
        return writeFileAt(folder + QLatin1Char('/') + QLatin1String(name),
                           "#!/bin/sh\nexec /bin/sh \"$@\"\n", true);
    };
    program(mine, "mytool");
    program(shared, "tool");
    program(shared, "pathtool");
    program(shared, "reltool");
    interpreter(mine, "myinterp");
    interpreter(shared, "sharedinterp");
    const QByteArray sharedInterp = QFile::encodeName(shared + QStringLiteral("/sharedinterp"));
    writeFileAt(mine + QStringLiteral("/uses-shared.sh"), "#!" + sharedInterp + "\n" + script("uses-shared"),
                true);
    // PATH: the user's folder first, then one that others may write to, then the system's.
    testsupport::EnvironmentOverride path("PATH", QFile::encodeName(mine + QLatin1Char(':') + shared) +
                                                      ":/usr/bin:/bin");
    WorkspaceGuard guard(
        std::make_shared<platform::LinuxWorkspace>(platform::UrlOpener(forgekit::FilePath("/bin/false"))));

    const QString open = writtenByOthers(shared);
    const auto entry = [&](const char* name, const QByteArray& lines) {
        return writeItemFile(QLatin1String(name) + QStringLiteral(".desktop"),
                             "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\n" + lines);
    };
    const QByteArray sharedFolder = QFile::encodeName(shared);
    const QByteArray mineFolder = QFile::encodeName(mine);
    struct Case {
        const char* name;
        QString path;
        QString refusal; // empty: it runs
    };
    const std::vector<Case> cases{
        {"an entry's absolute Exec", entry("abs", "Exec=" + sharedFolder + "/tool\n"), open},
        {"an entry's program found through PATH", entry("through-path", "Exec=pathtool\n"), open},
        {"an entry's relative Exec from its Path",
         entry("rel", "Path=" + sharedFolder + "\nExec=./reltool\n"), open},
        {"an entry's program that env runs", entry("env-entry", "Exec=env -u X LANG=C pathtool\n"), open},
        {"an entry's TryExec", entry("try", "TryExec=" + sharedFolder + "/tool\nExec=mytool\n"), open},
        {"an entry's script whose interpreter others may change",
         entry("script-entry", "Exec=" + mineFolder + "/uses-shared.sh\n"), open},
        {"an entry's program found first in the user's folder", entry("mine", "Exec=mytool\n"), QString()},
        {"a script's #! interpreter",
         writeItemFile(QStringLiteral("interp.sh"), "#!" + sharedInterp + "\n" + script("interp"), true),
         open},
        {"#!/usr/bin/env NAME in a folder others may write to",
         writeItemFile(QStringLiteral("env-shared.sh"),
                       "#!/usr/bin/env sharedinterp\n" + script("env-shared"), true),
         open},
        {"#!/usr/bin/env -S NAME in a folder others may write to",
         writeItemFile(QStringLiteral("env-split.sh"),
                       "#!/usr/bin/env -S -u X sharedinterp -x\n" + script("env-split"), true),
         open},
        {"#!/usr/bin/env NAME found first in the user's folder",
         writeItemFile(QStringLiteral("env-mine.sh"), "#!/usr/bin/env myinterp\n" + script("env-mine"), true),
         QString()},
    };

    for (int launch = 1; launch <= 2; ++launch) {
        SCOPED_TRACE(launch);
        launchAll();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            expectOutcome(c.path, c.refusal);
        }
        // The entry's program and the script run detached or as children: each run notes its name.
        const QStringList expected{QStringLiteral("env-mine"), QStringLiteral("mytool")};
        EXPECT_TRUE(pumpUntil([&] { return ran().size() >= 2 * launch; }, 10000));
        QStringList twice;
        for (int run = 0; run < launch; ++run)
            twice << expected;
        std::sort(twice.begin(), twice.end());
        EXPECT_EQ(ran(), twice);
    }
}

// Until it ends, the folders of the programs root runs are `folders`.
class ScopedSystemFolders {
public:
    explicit ScopedSystemFolders(std::vector<forgekit::FilePath> folders) {
        forgekit::setSystemProgramFoldersForTesting(std::move(folders));
    }
    ~ScopedSystemFolders() { forgekit::setSystemProgramFoldersForTesting(std::nullopt); }
    ScopedSystemFolders(const ScopedSystemFolders&) = delete;
    ScopedSystemFolders& operator=(const ScopedSystemFolders&) = delete;
};

// What runs is what was checked: the start is found once, in the context its child will have, and every
// program on the way is checked. Another user owns two folders that anyone may write to and puts a program
// there for each way the child could reach one: env's settings, env's -C folder, an empty PATH entry under
// the entry's Path, a relative "#!" interpreter under Path, a fifth "#!" interpreter, a "#!" line ending in a
// carriage return, env's combined -vS, an ELF program's loader. Each such start is refused with why, and
// says nothing of launching; the user's own counterpart of each runs. A /usr/local that a group shares as
// Debian's "staff" does (2775) is trusted as root is: a name searched past it and a program in it run.
TEST_F(LaunchTrustTest, WhatRunsIsFoundOnceInTheChildsContext) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::ScopedAccounts accounts(testsupport::privateAndSharedGroups(other));
    const QString root = testsupport::testRoot();
    const QString mine = root + QStringLiteral("/mine");
    const QString open = root + QStringLiteral("/open");
    const QString open2 = root + QStringLiteral("/open2");
    const QString staff = root + QStringLiteral("/usr-local/bin");
    for (const QString& folder : {mine + QStringLiteral("/cwd"), open, open2, staff})
        ASSERT_TRUE(QDir().mkpath(folder));
    const auto note = [&](const char* name) {
        return script(name);
    };
    // The other user's: what each start must not reach.
    const auto theirs = [&](const QString& path, const QByteArray& content) {
        writeFileAt(path, content, true);
        giveTo(path, other.uid, other.gid);
    };
    const auto at = [](const QString& folder, const char* name) {
        return folder + QLatin1Char('/') + QLatin1String(name);
    };
    const QByteArray shellProgram = [] {
        QFile shell(QStringLiteral("/bin/sh"));
        return shell.open(QIODevice::ReadOnly) ? shell.readAll() : QByteArray();
    }();
    theirs(at(open2, "way1"), note("theirs-1"));
    theirs(at(open2, "way2"), note("theirs-2"));
    theirs(at(open2, "way3"), note("theirs-3"));
    theirs(at(open2, "interp4"), note("theirs-4"));
    writeFileAt(at(open, "sh"), shellProgram, true);
    giveTo(at(open, "sh"), other.uid, other.gid);
    theirs(at(open, "sh\r"), note("theirs-6"));
    theirs(at(open, "way7"), note("theirs-7"));
    // The loader of the user's own program.
    QByteArray loader;
    {
        const forgekit::UniqueFd shell(::open("/bin/sh", O_RDONLY | O_CLOEXEC));
        const auto head = forgekit::executableHead(shell.get());
        const auto program = head ? forgekit::elfProgramOf(shell.get(), *head) : std::nullopt;
        if (program && program->loader)
            loader = QByteArray::fromStdString(*program->loader);
    }
    ASSERT_FALSE(loader.isEmpty());
    for (const QString& folder : {open, mine})
        ASSERT_TRUE(QFile::copy(QFile::decodeName(loader), folder + QStringLiteral("/ld.so")));
    giveTo(at(open, "ld.so"), other.uid, other.gid);
    const QByteArray theirLoader =
        testsupport::elfWithLoader(shellProgram, QFile::encodeName(at(open, "ld.so")));
    const QByteArray myLoader =
        testsupport::elfWithLoader(shellProgram, QFile::encodeName(at(mine, "ld.so")));
    if (theirLoader.isEmpty())
        GTEST_SKIP() << "/bin/sh is no 64-bit ELF program of this machine's byte order";
    writeFileAt(at(mine, "elf8"), theirLoader, true);
    writeFileAt(at(mine, "elf8m"), myLoader, true);
    setMode(open, 0777);
    setMode(open2, 0777);
    giveTo(open, other.uid, other.gid);
    giveTo(open2, other.uid, other.gid);
    setMode(open, 0777);
    setMode(open2, 0777);

    // The user's own: the controls.
    for (const char* name : {"mine1", "mine2", "mine7"})
        writeFileAt(at(mine, name), note(name), true);
    writeFileAt(at(mine + QStringLiteral("/cwd"), "mine3"), note("mine3"), true);
    writeFileAt(at(mine, "interp4"), "#!/bin/sh\nexec /bin/sh \"$@\"\n", true);
    writeFileAt(at(mine, "rel4.sh"), "#!interp4\n" + note("mine4").mid(10), true);
    const auto chain = [&](const char* prefix, const QByteArray& last, const QByteArray& body) {
        QByteArray interpreter = last;
        for (int level = 1; level <= 4; ++level) {
            const QString path = mine + QStringLiteral("/%1%2").arg(QLatin1String(prefix)).arg(level);
            writeFileAt(path, "#!" + interpreter + "\n" + (level == 1 ? body : QByteArray()), true);
            interpreter = QFile::encodeName(path);
        }
        return interpreter;
    };
    const QByteArray theirChain = chain("c", QFile::encodeName(at(open, "sh")), note("theirs-5").mid(10));
    const QByteArray myChain = chain("d", "/bin/sh", note("mine5").mid(10));
    writeFileAt(at(mine, "crlf6.sh"), "#!/usr/bin/env sh\r\n" + note("mine6-crlf").mid(10), true);
    writeFileAt(at(mine, "lf6.sh"), "#!/usr/bin/env sh\n" + note("mine6").mid(10), true);
    writeFileAt(at(mine, "vs7.sh"), "#!/usr/bin/env -vS way7\n", true);
    writeFileAt(at(mine, "vs7m.sh"), "#!/usr/bin/env -vS mine7\n", true);
    writeFileAt(at(mine, "note8.sh"), note("mine8"), false);
    writeFileAt(at(mine, "theirs8.sh"), note("theirs-8"), false);
    writeFileAt(at(mine, "envsh.sh"), "#!/usr/bin/env sh\n" + note("mine-staff-env").mid(10), true);
    // Debian's /usr/local before Debian 6: root's, and its group's to write to as well.
    for (const QString& folder : {root + QStringLiteral("/usr-local"), staff}) {
        giveTo(folder, 0, other.gid);
        setMode(folder, 02775);
    }
    writeFileAt(at(staff, "staffprog"), note("mine-staff"), true);
    const ScopedSystemFolders systemFolders({forgekit::FilePath(staff.toStdString()),
                                             forgekit::FilePath("/usr/bin"), forgekit::FilePath("/bin")});
    // The user's folder, the shared /usr/local, the system's, and the working folder (the empty entry).
    testsupport::EnvironmentOverride path("PATH", QFile::encodeName(mine + QLatin1Char(':') + staff) +
                                                      ":/usr/bin:/bin:");
    WorkspaceGuard guard(
        std::make_shared<platform::LinuxWorkspace>(platform::UrlOpener(forgekit::FilePath("/bin/false"))));

    const QByteArray m = QFile::encodeName(mine);
    const QByteArray o = QFile::encodeName(open);
    const QByteArray o2 = QFile::encodeName(open2);
    const auto entry = [&](const char* name, const QByteArray& lines) {
        return writeItemFile(QLatin1String(name) + QStringLiteral(".desktop"),
                             "[Desktop Entry]\nType=Application\nName=" + QByteArray(name) + "\n" + lines);
    };
    const QString belongs = QStringLiteral(" belongs to user %1").arg(other.uid);
    const QString refusedOpen = open + belongs;
    const QString refusedOpen2 = open2 + belongs;
    struct Case {
        const char* name;
        QString path;
        QString refusal; // empty: it runs
    };
    const std::vector<Case> cases{
        {"env's settings make PATH", entry("way1", "Exec=env PATH=" + o2 + ":/usr/bin:/bin way1\n"),
         refusedOpen2},
        {"env's settings make PATH: mine",
         entry("mine1", "Exec=env PATH=" + m + ":/usr/bin:/bin mine1\n"),
         {}},
        {"env's -C folder", entry("way2", "Exec=env -C " + o2 + " ./way2\n"), refusedOpen2},
        {"env's -C folder: mine", entry("mine2", "Exec=env -C " + m + " ./mine2\n"), {}},
        {"an empty PATH entry is Path", entry("way3", "Path=" + o2 + "\nExec=env way3\n"), refusedOpen2},
        {"an empty PATH entry is Path: mine", entry("mine3", "Path=" + m + "/cwd\nExec=env mine3\n"), {}},
        {"a relative interpreter from Path", entry("way4", "Path=" + o2 + "\nExec=" + m + "/rel4.sh\n"),
         refusedOpen2},
        {"a relative interpreter from Path: mine",
         entry("mine4", "Path=" + m + "\nExec=" + m + "/rel4.sh\n"),
         {}},
        {"a fifth interpreter", writeItemFile(QStringLiteral("way5.sh"), "#!" + theirChain + "\n", true),
         refusedOpen},
        {"a fifth interpreter: mine",
         writeItemFile(QStringLiteral("mine5.sh"), "#!" + myChain + "\n", true),
         {}},
        {"a carriage return in #!/usr/bin/env",
         entry("way6", "Exec=env PATH=/usr/bin:/bin:" + o + " " + m + "/crlf6.sh\n"), refusedOpen},
        {"a carriage return in #!/usr/bin/env: none",
         entry("mine6", "Exec=env PATH=/usr/bin:/bin:" + o + " " + m + "/lf6.sh\n"),
         {}},
        {"#!/usr/bin/env -vS", entry("way7", "Exec=env PATH=/usr/bin:/bin:" + o + " " + m + "/vs7.sh\n"),
         refusedOpen},
        {"#!/usr/bin/env -vS: mine",
         entry("mine7", "Exec=env PATH=" + m + ":/usr/bin:/bin " + m + "/vs7m.sh\n"),
         {}},
        {"an ELF program's loader", entry("way8", "Exec=" + m + "/elf8 " + m + "/theirs8.sh\n"), refusedOpen},
        {"an ELF program's loader: mine", entry("mine8", "Exec=" + m + "/elf8m " + m + "/note8.sh\n"), {}},
        {"a program in a shared /usr/local", entry("staff", "Exec=staffprog\n"), {}},
        {"#!/usr/bin/env past a shared /usr/local", entry("staff-env", "Exec=" + m + "/envsh.sh\n"), {}},
    };

    launchAll();
    QStringList expected{QStringLiteral("mine-staff"), QStringLiteral("mine-staff-env")};
    for (const char* name : {"mine1", "mine2", "mine3", "mine4", "mine5", "mine6", "mine7", "mine8"})
        expected << QLatin1String(name);
    std::sort(expected.begin(), expected.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectOutcome(c.path, c.refusal);
    }
    EXPECT_TRUE(pumpUntil([&] { return ran().size() >= expected.size(); }, 20000));
    EXPECT_EQ(ran(), expected);
}

// A file system that another user mounted is theirs, whatever owner its files report: a script on one (here
// a tmpfs that the mount table, read through its seam, reports as a FUSE mount of user 4242's) is refused,
// and so is a script whose interpreter lies there. The same folder mounted by root or by the user starts.
TEST_F(LaunchTrustTest, WhatLiesOnAnotherUsersMountIsTheirs) {
    DAWNBOX_IN_MOUNT_NAMESPACE();
    const QString mount = testsupport::testRoot() + QStringLiteral("/tools");
    if (const auto problem = testsupport::mountTmpfs(mount, 256))
        DAWNBOX_REQUIRE(problem);
    setMode(mount, 0755);
    const QString tool = writeFileAt(mount + QStringLiteral("/tool.sh"), script("tool"), true);
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(mount).constData(), &info), 0);
    const QString item = itemFolder() + QStringLiteral("/tool.sh");
    ASSERT_TRUE(QFile::link(tool, item));
    writeItemFile(QStringLiteral("interp.sh"), "#!" + QFile::encodeName(tool) + "\n", true);

    struct Case {
        const char* name;
        uid_t mounter;
        QString refusal;
    };
    const std::vector<Case> cases{
        {"another user's mount", 4242, mount + QStringLiteral(" is on a file system that user 4242 mounted")},
        {"root's mount", 0, QString()},
        {"the user's own mount", ::geteuid(), QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forgekit::setMountTableForTesting(
            "20 1 " + QByteArray::number(major(info.st_dev)) + ':' + QByteArray::number(minor(info.st_dev)) +
            " / " + QFile::encodeName(mount) + " rw,relatime shared:1 - fuse.bindfs /home/x rw,user_id=" +
            QByteArray::number(c.mounter) + ",group_id=" + QByteArray::number(c.mounter) + ",allow_other\n");
        testsupport::logSink().clear();
        launchAll();
        forgekit::setMountTableForTesting(std::nullopt);
        for (const QString& path : {item, itemFolder() + QStringLiteral("/interp.sh")})
            expectOutcome(path, c.refusal);
    }
}

// A refusal is no crash: waiting does not mend it. A refused item with keep-alive on is not restarted, never
// reaches the crash-loop guard, and is logged once however often it is started.
TEST_F(LaunchTrustTest, ARefusedItemIsNotKeptAliveNorTakenForACrashLoop) {
    testsupport::FakeTime time;
    const QString open = testsupport::testRoot() + QStringLiteral("/open");
    QDir().mkpath(open);
    setMode(open, 0777);
    const QString path = writeItemFile(QStringLiteral("refused.sh"),
                                       "#!" + QFile::encodeName(open) + "/sh\n" + script("no"), true);
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), open + QStringLiteral("/sh")));
    manager.loadStartupItems();
    const auto refused = item(path);
    ASSERT_TRUE(refused);
    keys::keepAlive().write({{refused->path(), true}});
    const QString refusal = writtenByOthers(open);

    for (int start = 0; start < 8; ++start) {
        refused->start();
        ASSERT_TRUE(pumpUntil([&] { return !refused->launching(); }, 10000));
        EXPECT_EQ(refused->status(), ExecutionStatus::failed);
        EXPECT_EQ(refused->launchFailure(), refusal);
        time.advanceSeconds(10);
        testsupport::pumpFor(20);
    }
    EXPECT_EQ(refusalsLogged(refused, refusal), 1u);
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Restarting")).empty());
    EXPECT_TRUE(testsupport::logSink().matching(QStringLiteral("Crash loop detected")).empty());
    EXPECT_TRUE(refused->terminationTimestamps().empty());
    EXPECT_FALSE(refused->keepAliveGaveUp());
    EXPECT_EQ(ran(), QStringList());
}

} // namespace launchtrusttests
