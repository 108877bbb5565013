// Who besides the user could have placed or changed a file: the owner and the modes of the file, of every
// link on the way to it and of every folder above each of them, and who is in the group that may write.

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Extensions/InstalledFiles.h"
#include "Forgekit/Util/ErrorText.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

using namespace forgekit;

namespace fileownershiptests {

// Groups for the tables: the user's private one and one they share with another user.
constexpr gid_t privateGroup = 5000;
constexpr gid_t sharedGroup = 5001;

uid_t anotherUser() {
    return ::geteuid() == 4242 ? 4243 : 4242;
}

AccountDatabase tableAccounts() {
    AccountDatabase accounts;
    accounts.users = {{::geteuid(), privateGroup, "me"}, {anotherUser(), sharedGroup, "other"}};
    accounts.groups = {{privateGroup, "me", {}}, {sharedGroup, "team", {"me", "other"}}};
    return accounts;
}

struct stat described(uid_t owner, mode_t mode, gid_t group = sharedGroup) {
    struct stat info {};
    info.st_uid = owner;
    info.st_gid = group;
    info.st_mode = mode;
    return info;
}

void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

void giveTo(const QString& path, uid_t owner, gid_t group) {
    ASSERT_EQ(::lchown(QFile::encodeName(path).constData(), owner, group), 0) << path.toStdString();
}

QString writtenByOthers(const QString& path) {
    return path + QStringLiteral(" may be written to by others (chmod go-w ") + path + QLatin1Char(')');
}

// Why `onlyUsersOwnFile` refuses the file at `path`; none when it trusts it.
std::optional<QString> refusalOf(const QString& path) {
    const auto trusted = onlyUsersOwnFile(FilePath(path));
    if (trusted)
        return std::nullopt;
    return trusted.failure();
}

} // namespace fileownershiptests

using namespace fileownershiptests;

TEST(FileOwnership, OthersMayChangeWhatAnotherUserOwnsOrWhatTheyMayWriteTo) {
    const testsupport::ScopedAccounts accounts(tableAccounts());
    const uid_t user = ::geteuid();
    const uid_t other = anotherUser();
    const QString written = QStringLiteral("may be written to by others");
    const struct {
        const char* name;
        struct stat info;
        bool acl;
        std::optional<QString> expected;
    } cases[] = {
        {"the user's file", described(user, S_IFREG | 0644), false, std::nullopt},
        {"root's program", described(0, S_IFREG | 0755), false, std::nullopt},
        {"the user's private folder", described(user, S_IFDIR | 0700), false, std::nullopt},
        {"another user's file", described(other, S_IFREG | 0644), false,
         QStringLiteral("belongs to user %1").arg(other)},
        {"another user's folder with the sticky bit", described(other, S_IFDIR | 01777), false,
         QStringLiteral("belongs to user %1").arg(other)},
        {"another user's link", described(other, S_IFLNK | 0777), false,
         QStringLiteral("belongs to user %1").arg(other)},
        {"the user's link, whose mode means nothing", described(user, S_IFLNK | 0777), false, std::nullopt},
        {"a file a shared group may write to", described(user, S_IFREG | 0664), false, written},
        {"a file the user's private group may write to", described(user, S_IFREG | 0664, privateGroup), false,
         std::nullopt},
        {"the same with an ACL, whose mask the group bits show",
         described(user, S_IFREG | 0664, privateGroup), true, written},
        {"a file of a group the accounts do not know", described(user, S_IFREG | 0664, 5999), false, written},
        {"a file everyone may write to", described(0, S_IFREG | 0646, privateGroup), false, written},
        {"a folder everyone may write to", described(user, S_IFDIR | 0777, privateGroup), false, written},
        {"root's folder a shared group may write to", described(0, S_IFDIR | 0775), false, written},
        {"the user's folder their private group may write to", described(user, S_IFDIR | 02775, privateGroup),
         false, std::nullopt},
        {"root's folder with the sticky bit (as /tmp)", described(0, S_IFDIR | 01777), false, std::nullopt},
        {"the user's folder with the sticky bit", described(user, S_IFDIR | 01777), false, std::nullopt},
        {"a file with the sticky bit is still written to", described(user, S_IFREG | 01666), false, written},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(othersMayChange(c.info, c.acl), c.expected);
    }
    EXPECT_EQ(foreignOwner(described(other, S_IFREG | 0600)), other);
    EXPECT_FALSE(foreignOwner(described(0, S_IFREG | 0600)));
    EXPECT_FALSE(foreignOwner(described(user, S_IFREG | 0600)));
}

// A group gives nobody else write when it is the user's own (their primary group, or one named as they are
// that lists them) and nobody else is in it, listed or by their primary group; root does not count.
TEST(FileOwnership, APrivateGroupIsTheUsersAloneInTheGroupDatabase) {
    const uid_t user = ::geteuid();
    const uid_t other = anotherUser();
    const UserAccount rootAccount{0, 0, "root"};
    const struct {
        const char* name;
        std::vector<UserAccount> users;
        std::vector<GroupAccount> groups;
        bool expected;
    } cases[] = {
        {"named as the user, their primary group", {{user, 7000, "me"}}, {{7000, "me", {}}}, true},
        {"their primary group by another name", {{user, 7000, "me"}}, {{7000, "staff", {}}}, true},
        {"named as the user, listing them", {{user, 100, "me"}}, {{7000, "me", {"me"}}}, true},
        {"named as the user, without them (a program's group)",
         {{user, 100, "me"}},
         {{7000, "me", {}}},
         false},
        {"a group they are alone in by another name", {{user, 100, "me"}}, {{7000, "staff", {"me"}}}, false},
        {"another member listed", {{user, 7000, "me"}}, {{7000, "me", {"other"}}}, false},
        {"root listed as well", {{user, 7000, "me"}, rootAccount}, {{7000, "me", {"me", "root"}}}, true},
        {"another user's primary group too",
         {{user, 7000, "me"}, {other, 7000, "other"}},
         {{7000, "me", {}}},
         false},
        {"root's primary group too", {{user, 7000, "me"}, {0, 7000, "root"}}, {{7000, "me", {}}}, true},
        {"a group the database does not know", {{user, 7000, "me"}}, {}, false},
        {"a user the database does not know", {{other, 7000, "other"}}, {{7000, "me", {}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Root's own entry would be the user's.
        if (user == 0 && std::string_view(c.name) == "root listed as well")
            continue;
        const testsupport::ScopedAccounts accounts({c.users, c.groups});
        EXPECT_EQ(isUsersPrivateGroup(7000), c.expected);
    }
}

// Every folder on the way up to "/" counts, and so does every folder on the way to where a link leads; the
// path given back is the file itself, with no link left to swap. What refuses says how to mend it.
TEST(FileOwnership, AFileIsTheUsersOwnOnlyWhenNobodyElseCouldChangeItOrAFolderAboveIt) {
    // The test's own files are of its effective group, the user's private one here.
    const testsupport::ScopedAccounts privateGroup(testsupport::privateGroupOnly());
    const QString root = testsupport::testRoot();
    const QString module = QStringLiteral("/lib/module.so");
    const struct {
        const char* name;    // of the folder <root>/<name>
        mode_t top;          // of <root>/<name>
        mode_t lib;          // of <root>/<name>/lib
        mode_t file;         // of the module
        const char* refused; // the entry named in the refusal, below <root>/<name>; null: accepted
    } cases[] = {
        {"private", 0700, 0755, 0644, nullptr},        {"sticky", 01777, 0755, 0755, nullptr},
        {"private-group", 02775, 0775, 0664, nullptr}, {"open-lib", 0755, 0777, 0755, "/lib"},
        {"open-above", 0757, 0755, 0755, ""},          {"open-file", 0755, 0755, 0666, "/lib/module.so"},
    };
    setMode(root, 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString top = root + QLatin1Char('/') + QString::fromLatin1(c.name);
        testsupport::writeFile(top + module, "module");
        setMode(top + module, c.file);
        setMode(top + QStringLiteral("/lib"), c.lib);
        setMode(top, c.top);
        const auto trusted = onlyUsersOwnFile(FilePath(top + module));
        if (!c.refused) {
            ASSERT_TRUE(trusted) << trusted.failure().toStdString();
            EXPECT_EQ(*trusted, FilePath(top + module));
        } else {
            ASSERT_FALSE(trusted);
            EXPECT_EQ(trusted.failure(), writtenByOthers(top + QString::fromLatin1(c.refused)));
        }
    }

    // A link in a private folder to a file in a folder that others may write to: the target's folders count.
    const QString open = root + QStringLiteral("/open");
    testsupport::writeFile(open + QStringLiteral("/module.so"), "module");
    setMode(open, 0777);
    const QString safe = root + QStringLiteral("/private/lib/link.so");
    ASSERT_TRUE(QFile::link(open + QStringLiteral("/module.so"), safe));
    EXPECT_EQ(refusalOf(safe), writtenByOthers(open));

    // A chain of links, relative ones and ".." included, is followed hop by hop to the module itself.
    const QString chain = root + QStringLiteral("/private/chain.so");
    ASSERT_TRUE(QFile::link(QStringLiteral("lib/../lib/hop.so"), chain));
    ASSERT_TRUE(QFile::link(QStringLiteral("./module.so"), root + QStringLiteral("/private/lib/hop.so")));
    const PathCheck followed = checkAlongPath(FilePath(chain));
    EXPECT_FALSE(followed.problem) << followed.problem->toStdString();
    EXPECT_EQ(followed.resolved, FilePath(root + QStringLiteral("/private/lib/module.so")));
    EXPECT_TRUE(S_ISREG(followed.info.st_mode));

    // A path that needs quoting in the mend is quoted.
    const QString spaced = root + QStringLiteral("/it's open");
    testsupport::writeFile(spaced + QStringLiteral("/module.so"), "module");
    setMode(spaced, 0777);
    EXPECT_EQ(refusalOf(spaced + QStringLiteral("/module.so")),
              spaced + QStringLiteral(" may be written to by others (chmod go-w '") + root +
                  QStringLiteral("/it'\\''s open')"));

    // Missing where nobody else may add it: the path leads nowhere. Missing where others may add names (a
    // folder with the sticky bit): someone else could place it.
    const QString missing = root + QStringLiteral("/private/lib/missing.so");
    const PathCheck nowhere = checkAlongPath(FilePath(missing));
    EXPECT_TRUE(nowhere.missing);
    EXPECT_EQ(nowhere.problem, missing + QStringLiteral(" does not exist"));
    const QString sticky = root + QStringLiteral("/sticky");
    const PathCheck placeable = checkAlongPath(FilePath(sticky + QStringLiteral("/missing.so")));
    EXPECT_FALSE(placeable.missing);
    EXPECT_EQ(placeable.problem,
              sticky +
                  QStringLiteral("/missing.so does not exist, and others may place a file of theirs there"));

    const QString loop = root + QStringLiteral("/private/loop");
    ASSERT_TRUE(QFile::link(loop, loop));
    EXPECT_EQ(checkAlongPath(FilePath(loop)).problem, loop + QStringLiteral(": ") + strerrorText(ELOOP));
}

// Write that an ACL grants shows in the group bits, and counts even where the group is the user's own.
TEST(FileOwnership, WriteGrantedByAnAclCounts) {
    const testsupport::ScopedAccounts privateGroup(testsupport::privateGroupOnly());
    const QString root = testsupport::testRoot();
    setMode(root, 0755);
    const QString file = root + QStringLiteral("/tool");
    testsupport::writeFile(file, "tool");
    setMode(file, 0755);
    ASSERT_TRUE(onlyUsersOwnFile(FilePath(file)));
    DAWNBOX_REQUIRE(testsupport::grantWriteByAcl(file, anotherUser()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0775u);
    EXPECT_EQ(refusalOf(file), writtenByOthers(file));
    // The mend named takes the write away: chmod narrows the ACL's mask.
    setMode(file, 0755);
    EXPECT_EQ(refusalOf(file), std::nullopt);
}

// Links and folders of another user's, anywhere on the way, and a group shared with them.
TEST(FileOwnership, EveryHopOfAChainAndEveryFolderMustBeTheUsersOrRoots) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::ScopedAccounts accounts(testsupport::privateAndSharedGroups(other));
    const QString root = testsupport::testRoot();
    setMode(root, 0755);
    const QString sticky = root + QStringLiteral("/sticky");
    ASSERT_TRUE(QDir().mkpath(sticky));
    setMode(sticky, 01777);
    // The user's link, then theirs, then the user's again, to root's program.
    const QString first = root + QStringLiteral("/first");
    const QString middle = sticky + QStringLiteral("/middle");
    const QString last = sticky + QStringLiteral("/last");
    ASSERT_TRUE(QFile::link(middle, first));
    ASSERT_TRUE(QFile::link(last, middle));
    ASSERT_TRUE(QFile::link(QStringLiteral("/bin/true"), last));
    ASSERT_TRUE(onlyUsersOwnFile(FilePath(first)));
    giveTo(middle, other.uid, other.gid);
    const QString theirs = QStringLiteral(" belongs to user %1").arg(other.uid);
    EXPECT_EQ(refusalOf(first), middle + theirs);

    // The user's file in a folder of theirs.
    const QString folder = root + QStringLiteral("/theirs");
    testsupport::writeFile(folder + QStringLiteral("/tool"), "tool");
    giveTo(folder, other.uid, other.gid);
    EXPECT_EQ(refusalOf(folder + QStringLiteral("/tool")), folder + theirs);

    // The user's file that a group they share with them may write to; the user's private group may.
    const QString shared = root + QStringLiteral("/shared");
    testsupport::writeFile(shared, "tool");
    setMode(shared, 0775);
    ASSERT_TRUE(onlyUsersOwnFile(FilePath(shared)));
    giveTo(shared, ::geteuid(), other.gid);
    setMode(shared, 0775);
    EXPECT_EQ(refusalOf(shared), writtenByOthers(shared));
}

// The mend is offered only where the user can make it: on their own entry. For root's (here a second user who
// stands in for root) the text says whose it is and what the user can do instead.
TEST(FileOwnership, OnlyTheUsersOwnEntryGetsAMend) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::ScopedAccounts accounts(testsupport::privateAndSharedGroups(other));
    const QString root = testsupport::testRoot();
    setMode(root, 0755);
    const QString open = root + QStringLiteral("/open");
    testsupport::writeFile(open + QStringLiteral("/tool"), "tool");
    setMode(open, 0777);
    EXPECT_EQ(refusalOf(open + QStringLiteral("/tool")), writtenByOthers(open));

    giveTo(open, other.uid, other.gid);
    setMode(open, 0777);
    const auto previous = setRootStandInForTesting(other.uid);
    const auto refusal = refusalOf(open + QStringLiteral("/tool"));
    setRootStandInForTesting(previous);
    EXPECT_EQ(refusal, open + QStringLiteral(" may be written to by others; it belongs to root: ask the "
                                             "administrator"));
}

// A /usr/local that its group shares (Debian's "staff", 2775 root:staff, for those who opt in): the group may
// replace the program there, so what is installed with it is trusted as far as the program is, and no
// further. The refusal never asks to undo the shared folder.
TEST(FileOwnership, WhatIsInstalledWithAProgramIsTrustedAsFarAsTheProgram) {
    DAWNBOX_WITH_SECOND_USER();
    const testsupport::SecondUser other = *testsupport::secondUser();
    const testsupport::ScopedAccounts accounts(testsupport::privateAndSharedGroups(other));
    const QString root = testsupport::testRoot();
    setMode(root, 0755);
    const QString local = root + QStringLiteral("/usr/local");
    const QString program = local + QStringLiteral("/bin/dawnbox");
    const QString module = local + QStringLiteral("/lib/dawnbox/libforgekit-http.so");
    const QString entry =
        local + QStringLiteral("/share/com.quietforge.Dawnbox/com.quietforge.Dawnbox.desktop");
    for (const QString& file : {program, module, entry})
        testsupport::writeFile(file, "installed");
    for (const char* folder :
         {"", "/bin", "/lib", "/lib/dawnbox", "/share", "/share/com.quietforge.Dawnbox"}) {
        giveTo(local + QString::fromLatin1(folder), ::geteuid(), other.gid);
        setMode(local + QString::fromLatin1(folder), 02775);
    }

    EXPECT_EQ(refusalOf(module), local + QStringLiteral(" may be written to by others"));
    const OtherWriters group{{}, {other.gid}};
    EXPECT_EQ(otherWritersAlong(FilePath(program)), group);
    for (const QString& installed : {module, entry}) {
        const PathCheck check = checkAlongPath(FilePath(installed), group);
        EXPECT_FALSE(check.problem) << check.problem->toStdString();
        EXPECT_EQ(check.resolved, FilePath(installed));
    }

    // Never further: a folder that everyone may write to, a file of another user.
    setMode(local + QStringLiteral("/lib"), 02777);
    EXPECT_EQ(checkAlongPath(FilePath(module), group).problem,
              local + QStringLiteral("/lib may be written to by others (chmod go-w ") + local +
                  QStringLiteral("/lib)"));
    setMode(local + QStringLiteral("/lib"), 02775);
    giveTo(entry, other.uid, other.gid);
    EXPECT_EQ(checkAlongPath(FilePath(entry), group).problem,
              entry + QStringLiteral(" belongs to user %1").arg(other.uid));
    // The groups of a program that only the user and root may change accept nobody.
    const QString own = root + QStringLiteral("/own/bin/dawnbox");
    testsupport::writeFile(own, "program");
    EXPECT_EQ(otherWritersAlong(FilePath(own)), OtherWriters{});
}

// The machine's own accounts: a group nobody has is nobody's private group.
TEST(FileOwnership, TheSystemsAccountsAreRead) {
    EXPECT_FALSE(isUsersPrivateGroup(static_cast<gid_t>(2147483000)));
}
