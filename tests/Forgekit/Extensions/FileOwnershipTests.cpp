// Who besides the user could have placed or changed a file: its owner and the modes of the file and of every
// folder above it.

#include "Forgekit/Extensions/FileOwnership.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace forgekit;

namespace {

struct stat described(uid_t owner, mode_t mode) {
    struct stat info {};
    info.st_uid = owner;
    info.st_mode = mode;
    return info;
}

void setMode(const QString& path, mode_t mode) {
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0) << path.toStdString();
}

} // namespace

TEST(FileOwnership, OthersMayChangeWhatAnotherUserOwnsOrWhatTheyMayWriteTo) {
    const uid_t user = ::geteuid();
    // A user other than this one and root.
    const uid_t other = user == 4242 ? 4243 : 4242;
    const struct {
        const char* name;
        struct stat info;
        std::optional<QString> expected;
    } cases[] = {
        {"the user's file", described(user, S_IFREG | 0644), std::nullopt},
        {"root's program", described(0, S_IFREG | 0755), std::nullopt},
        {"the user's private folder", described(user, S_IFDIR | 0700), std::nullopt},
        {"another user's file", described(other, S_IFREG | 0644),
         QStringLiteral("belongs to user %1").arg(other)},
        {"another user's folder with the sticky bit", described(other, S_IFDIR | 01777),
         QStringLiteral("belongs to user %1").arg(other)},
        {"a file the group may write to", described(user, S_IFREG | 0664),
         QStringLiteral("may be written to by others")},
        {"a file everyone may write to", described(0, S_IFREG | 0646),
         QStringLiteral("may be written to by others")},
        {"a folder everyone may write to", described(user, S_IFDIR | 0777),
         QStringLiteral("may be written to by others")},
        {"a folder the group may write to", described(0, S_IFDIR | 0775),
         QStringLiteral("may be written to by others")},
        {"root's folder with the sticky bit (as /tmp)", described(0, S_IFDIR | 01777), std::nullopt},
        {"the user's folder with the sticky bit", described(user, S_IFDIR | 01777), std::nullopt},
        {"a file with the sticky bit is still written to", described(user, S_IFREG | 01666),
         QStringLiteral("may be written to by others")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(othersMayChange(c.info), c.expected);
    }
    EXPECT_EQ(foreignOwner(described(other, S_IFREG | 0600)), other);
    EXPECT_FALSE(foreignOwner(described(0, S_IFREG | 0600)));
    EXPECT_FALSE(foreignOwner(described(user, S_IFREG | 0600)));
}

// Every folder on the way up to "/" counts, and so does every folder on the way to where a link leads; the
// path given back is the file itself, with no link left to swap.
TEST(FileOwnership, AFileIsTheUsersOwnOnlyWhenNobodyElseCouldChangeItOrAFolderAboveIt) {
    const QString root = testsupport::testRoot();
    const QString module = QStringLiteral("/lib/module.so");
    const struct {
        const char* name;
        mode_t top;          // of <root>/<case>
        mode_t lib;          // of <root>/<case>/lib
        mode_t file;         // of the module
        const char* refused; // the entry named in the refusal, below <root>/<case>; null: accepted
    } cases[] = {
        {"private", 0700, 0755, 0644, nullptr},
        {"under a folder with the sticky bit", 01777, 0755, 0755, nullptr},
        {"a folder everyone may write to", 0755, 0777, 0755, "/lib"},
        {"a folder the group may write to above it", 0775, 0755, 0755, ""},
        {"a file the group may write to", 0755, 0755, 0664, "/lib/module.so"},
    };
    // The test's own folder is as a umask of 022 makes it, whatever the umask here.
    setMode(root, 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString top = root + QLatin1Char('/') + QString::fromLatin1(c.name);
        testsupport::writeFile(top + module, "module");
        setMode(top + module, c.file);
        setMode(top + QStringLiteral("/lib"), c.lib);
        setMode(top, c.top);
        QString problem;
        const auto trusted = onlyUsersOwnFile(FilePath(top + module), &problem);
        if (!c.refused) {
            EXPECT_EQ(trusted, FilePath(top + module)) << problem.toStdString();
        } else {
            EXPECT_FALSE(trusted);
            EXPECT_EQ(problem,
                      top + QString::fromLatin1(c.refused) + QStringLiteral(" may be written to by others"));
        }
    }

    // A link in a private folder to a file in a folder that others may write to: the target's folders count.
    const QString open = root + QStringLiteral("/open");
    testsupport::writeFile(open + QStringLiteral("/module.so"), "module");
    setMode(open, 0777);
    const QString safe = root + QStringLiteral("/private/lib/link.so");
    ASSERT_TRUE(QFile::link(open + QStringLiteral("/module.so"), safe));
    QString problem;
    EXPECT_FALSE(onlyUsersOwnFile(FilePath(safe), &problem));
    EXPECT_EQ(problem, open + QStringLiteral(" may be written to by others"));

    // A link to the private module is followed, and the module itself is what to load.
    const QString toPrivate = root + QStringLiteral("/private/lib/to-private.so");
    ASSERT_TRUE(QFile::link(root + QStringLiteral("/private/lib/module.so"), toPrivate));
    EXPECT_EQ(onlyUsersOwnFile(FilePath(toPrivate)),
              FilePath(root + QStringLiteral("/private/lib/module.so")));

    const QString missing = root + QStringLiteral("/private/lib/missing.so");
    EXPECT_FALSE(onlyUsersOwnFile(FilePath(missing), &problem));
    EXPECT_EQ(problem, missing + QStringLiteral(" does not exist"));
}
