// Only what nobody but the user and root can change runs as the user: items launched from a scanned item
// folder through the real launcher, each checked along its whole path (entry, every link, the file, every
// folder above them) right before its child starts.

#include "LaunchTestSupport.h"

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/FolderWatcher.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupManager.h"

#include <QDir>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <sys/stat.h>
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

} // namespace launchtrusttests
