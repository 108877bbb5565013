#include "Forgekit/Extensions/FileOwnership.h"

#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/Util/ErrorText.h"
#include "Forgekit/Util/FileSystem.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <grp.h>
#include <map>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace forgekit {

namespace {

// As many links as the kernel follows for one path.
constexpr int maxLinksFollowed = 40;

// The id that stands for root as well (tests in a user namespace), or -1.
std::atomic<long long> rootStandIn{-1};

std::mutex accountsMutex;
std::optional<AccountDatabase> testAccounts;

// What `isUsersPrivateGroup` found of the system's accounts lately, by group: a group the user gains a
// member in is no longer taken as private once its answer is this old.
struct PrivateGroupAnswer {
    bool isPrivate = false;
    std::chrono::steady_clock::time_point asked;
};
constexpr auto privateGroupAnswerLife = std::chrono::seconds(2);
std::map<gid_t, PrivateGroupAnswer> privateGroupAnswers;

// Looks up an account through `lookup` (getpwuid_r or getgrgid_r) into `entry`, with a buffer as large as the
// C library suggests (`sizeName`), grown while too small. The entry found, or null.
template <typename Entry, typename Lookup>
const Entry* lookUp(int sizeName, Entry& entry, std::vector<char>& buffer, Lookup lookup) {
    constexpr std::size_t maxBuffer = 16 * 1024 * 1024;
    const long suggested = ::sysconf(sizeName);
    buffer.resize(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
    for (;;) {
        Entry* found = nullptr;
        const int error = lookup(&entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < maxBuffer) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return error == 0 ? found : nullptr;
    }
}

std::optional<UserAccount> systemUser(uid_t uid) {
    passwd entry{};
    std::vector<char> buffer;
    const passwd* found = lookUp(_SC_GETPW_R_SIZE_MAX, entry, buffer,
                                 [uid](auto... arguments) { return ::getpwuid_r(uid, arguments...); });
    if (!found)
        return std::nullopt;
    return UserAccount{found->pw_uid, found->pw_gid, found->pw_name ? found->pw_name : ""};
}

std::optional<GroupAccount> systemGroup(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    const group* found = lookUp(_SC_GETGR_R_SIZE_MAX, entry, buffer,
                                [gid](auto... arguments) { return ::getgrgid_r(gid, arguments...); });
    if (!found)
        return std::nullopt;
    GroupAccount result{found->gr_gid, found->gr_name ? found->gr_name : "", {}};
    for (char** member = found->gr_mem; member && *member; ++member)
        result.members.emplace_back(*member);
    return result;
}

// The users other than `user` and root whose primary group is `gid`. The enumeration is one stream for the
// whole process: the caller holds `accountsMutex`.
bool othersHavePrimaryGroup(gid_t gid, uid_t user) {
    bool found = false;
    ::setpwent();
    while (const passwd* entry = ::getpwent()) {
        if (entry->pw_gid == gid && entry->pw_uid != user && entry->pw_uid != 0) {
            found = true;
            break;
        }
    }
    ::endpwent();
    return found;
}

std::optional<UserAccount> userOf(uid_t uid) {
    if (testAccounts) {
        const auto& users = testAccounts->users;
        const auto found = std::find_if(users.begin(), users.end(),
                                        [uid](const UserAccount& user) { return user.uid == uid; });
        return found == users.end() ? std::nullopt : std::optional(*found);
    }
    return systemUser(uid);
}

std::optional<GroupAccount> groupOf(gid_t gid) {
    if (testAccounts) {
        const auto& groups = testAccounts->groups;
        const auto found = std::find_if(groups.begin(), groups.end(),
                                        [gid](const GroupAccount& group) { return group.gid == gid; });
        return found == groups.end() ? std::nullopt : std::optional(*found);
    }
    return systemGroup(gid);
}

bool othersHavePrimaryGroupOf(gid_t gid, uid_t user) {
    if (testAccounts)
        return std::any_of(testAccounts->users.begin(), testAccounts->users.end(), [&](const UserAccount& u) {
            return u.primaryGroup == gid && u.uid != user && u.uid != 0;
        });
    return othersHavePrimaryGroup(gid, user);
}

// Whether the entry at `path` (no link) carries an access ACL beyond its mode. One that cannot be read counts
// as one: it may grant what the mode does not show.
bool hasAccessAcl(const std::string& path) {
    if (::lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0) >= 0)
        return true;
    return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
}

// `path` as a shell reads it back: in single quotes unless it holds only characters that need none.
QString shellQuoted(const std::string& path) {
    QString text = QString::fromUtf8(QByteArray::fromStdString(path));
    const bool plain = !path.empty() && std::all_of(path.begin(), path.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._-+,:@%=").find(c) != std::string_view::npos;
    });
    if (plain)
        return text;
    return QLatin1Char('\'') + text.replace(QLatin1Char('\''), QStringLiteral("'\\''")) + QLatin1Char('\'');
}

std::string joined(const std::string& folder, const std::string& name) {
    return folder == "/" ? '/' + name : folder + '/' + name;
}

std::string parentOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The names of `path` that lead somewhere ("." and empty ones dropped), in order.
std::deque<std::string> namesOf(const std::string& path) {
    std::deque<std::string> names;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string name = path.substr(start, end - start);
        if (!name.empty() && name != ".")
            names.push_back(name);
        start = end + 1;
    }
    return names;
}

std::optional<std::string> readLink(int link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlinkat(link, "", target.data(), target.size());
        if (length < 0)
            return std::nullopt;
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

// This program's effective user, read once: the program never changes it, and every entry a walk meets
// asks for it.
uid_t effectiveUser() {
    static const uid_t user = ::geteuid();
    return user;
}

bool isOthers(uid_t user) {
    return user != effectiveUser() && user != 0 && user != rootStandIn.load();
}

// Why others could change the entry at `path` that `info` describes, on a file system that `mounter` mounted
// (when the mount table says), with the mend where the user has one, else whom to ask.
std::optional<QString> entryProblem(const std::string& path, const struct stat& info,
                                    std::optional<uid_t> mounter = std::nullopt,
                                    bool* askAdministrator = nullptr) {
    if (mounter && isOthers(*mounter))
        return QString::fromStdString(path) +
               QStringLiteral(" is on a file system that user %1 mounted").arg(*mounter);
    const bool groupWrite = !S_ISLNK(info.st_mode) && (info.st_mode & S_IWGRP) != 0;
    const auto reason = othersMayChange(info, groupWrite && hasAccessAcl(path));
    if (!reason)
        return std::nullopt;
    QString text = QString::fromStdString(path) + QLatin1Char(' ') + *reason;
    // A folder its group shares on purpose (group write and set-group-ID, as /usr/local under "staff")
    // is the system's policy, not a slip to mend.
    const bool sharedOnPurpose = S_ISDIR(info.st_mode) && (info.st_mode & S_ISGID) &&
                                 (info.st_mode & S_IWGRP) && !(info.st_mode & S_IWOTH);
    if (foreignOwner(info) || sharedOnPurpose)
        return text;
    // Only the owner can change the mode: the user of their own entry, on a file system they or nobody
    // in particular mounted.
    if (info.st_uid == effectiveUser() && (!mounter || *mounter == effectiveUser()))
        return text + QStringLiteral(" (chmod go-w ") + shellQuoted(path) + QLatin1Char(')');
    if (askAdministrator)
        *askAdministrator = true;
    return text + QStringLiteral("; it belongs to root: ask the administrator");
}

std::mutex mountTableMutex;
std::optional<QByteArray> testMountTable;

// What statfs says of a FUSE file system.
constexpr decltype(statfs::f_type) fuseMagic = 0x65735546;

bool hasMountTableForTesting() {
    std::lock_guard lock(mountTableMutex);
    return testMountTable.has_value();
}

// The FUSE mounter (`user_id=`) of `device` in `table`, as /proc/self/mountinfo lists mounts: "ID PARENT
// MAJOR:MINOR ROOT POINT OPTIONS [TAGS...] - TYPE SOURCE SUPER-OPTIONS".
std::optional<uid_t> mounterIn(const QByteArray& table, dev_t device) {
    const QByteArray wanted = QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
    for (const QByteArray& line : table.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        const qsizetype separator = fields.indexOf("-");
        if (fields.size() < 3 || fields[2] != wanted || separator < 0 || separator + 3 >= fields.size() ||
            !fields[separator + 1].startsWith("fuse"))
            continue;
        for (const QByteArray& option : fields[separator + 3].split(',')) {
            if (!option.startsWith("user_id="))
                continue;
            bool ok = false;
            const uint user = option.mid(8).toUInt(&ok);
            if (ok)
                return static_cast<uid_t>(user);
        }
    }
    return std::nullopt;
}

// Who besides this user and root may change the entry at `path` that `info` describes, when they can be
// named: its owner when another user, and a group that may write to it. None when everyone may, or an ACL
// may let any user or group.
std::optional<OtherWriters> namedWriters(const std::string& path, const struct stat& info) {
    OtherWriters writers;
    if (const auto owner = foreignOwner(info))
        writers.owners.push_back(*owner);
    if (S_ISLNK(info.st_mode) || (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX)))
        return writers;
    if (info.st_mode & S_IWOTH)
        return std::nullopt;
    if (info.st_mode & S_IWGRP) {
        if (hasAccessAcl(path))
            return std::nullopt;
        if (!isUsersPrivateGroup(info.st_gid))
            writers.groups.push_back(info.st_gid);
    }
    return writers;
}

bool onlyAccepted(const OtherWriters& writers, const OtherWriters& accepted) {
    const auto within = [](const auto& some, const auto& all) {
        return std::all_of(some.begin(), some.end(),
                           [&all](auto id) { return std::find(all.begin(), all.end(), id) != all.end(); });
    };
    return within(writers.owners, accepted.owners) && within(writers.groups, accepted.groups);
}

// Whether someone else may add a name to the folder at `path` that `info` describes, which passed the rule:
// one with the sticky bit that others may write to.
bool othersMayAdd(const std::string& path, const struct stat& info) {
    if (!(info.st_mode & S_ISVTX))
        return false;
    struct stat withoutSticky = info;
    withoutSticky.st_mode &= ~mode_t(S_ISVTX);
    return entryProblem(path, withoutSticky).has_value();
}

} // namespace

std::optional<uid_t> mountOwner(dev_t device) {
    {
        std::lock_guard lock(mountTableMutex);
        if (testMountTable)
            return mounterIn(*testMountTable, device);
    }
    const UniqueFd table(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    QByteArray content;
    if (!table.isValid() || readAll(table.get(), content) != 0)
        return std::nullopt;
    return mounterIn(content, device);
}

void setMountTableForTesting(std::optional<QByteArray> table) {
    std::lock_guard lock(mountTableMutex);
    testMountTable = std::move(table);
}

QString belongsToUserText(uid_t owner) {
    return QStringLiteral("belongs to user %1").arg(owner);
}

std::optional<uid_t> foreignOwner(const struct stat& info) {
    if (info.st_uid == effectiveUser() || info.st_uid == 0 || info.st_uid == rootStandIn.load())
        return std::nullopt;
    return info.st_uid;
}

bool isUsersPrivateGroup(gid_t gid) {
    const uid_t self = effectiveUser();
    std::lock_guard lock(accountsMutex);
    // Reading the whole user database takes a while; a launch asks about the same few groups many times.
    const auto now = std::chrono::steady_clock::now();
    if (!testAccounts) {
        const auto known = privateGroupAnswers.find(gid);
        if (known != privateGroupAnswers.end() && now - known->second.asked < privateGroupAnswerLife)
            return known->second.isPrivate;
    }
    const bool answer = [&] {
        const auto user = userOf(self);
        const auto group = groupOf(gid);
        if (!user || !group || (group->name != user->name && gid != user->primaryGroup))
            return false;
        const auto root = userOf(0);
        const std::string rootName = root ? root->name : std::string("root");
        bool listed = false;
        for (const std::string& member : group->members) {
            if (member == user->name)
                listed = true;
            else if (member != rootName)
                return false;
        }
        // A group the user is not in may still be given to a program that others run (setgid).
        if (!listed && gid != user->primaryGroup)
            return false;
        return !othersHavePrimaryGroupOf(gid, self);
    }();
    if (!testAccounts)
        privateGroupAnswers[gid] = {answer, now};
    return answer;
}

std::optional<QString> othersMayChange(const struct stat& info, bool accessAcl) {
    if (const auto owner = foreignOwner(info))
        return belongsToUserText(*owner);
    if (S_ISLNK(info.st_mode))
        return std::nullopt;
    // In a folder with the sticky bit nobody may remove or rename another's entry.
    if (S_ISDIR(info.st_mode) && (info.st_mode & S_ISVTX))
        return std::nullopt;
    const bool othersWrite = (info.st_mode & S_IWOTH) != 0;
    const bool groupWrite = (info.st_mode & S_IWGRP) != 0 && (accessAcl || !isUsersPrivateGroup(info.st_gid));
    if (othersWrite || groupWrite)
        return QStringLiteral("may be written to by others");
    return std::nullopt;
}

namespace {

// Why others may change the entry at `entry` that `info` describes, unless only those `accepted` may; the
// writers found go to `result`.
std::optional<QString> entryRefused(PathCheck& result, const OtherWriters& accepted, const std::string& entry,
                                    const struct stat& info, std::optional<uid_t> mounter = std::nullopt) {
    bool askAdministrator = false;
    auto problem = entryProblem(entry, info, mounter, &askAdministrator);
    if (!problem)
        return std::nullopt;
    // What another user mounted shows what they choose: no owner it reports can be accepted.
    if (mounter && isOthers(*mounter))
        return problem;
    auto writers = namedWriters(entry, info);
    if (writers && (!writers->owners.empty() || !writers->groups.empty()) && onlyAccepted(*writers, accepted))
        return std::nullopt;
    result.refusedFor = std::move(writers);
    result.askAdministrator = askAdministrator;
    return problem;
}

// The walk of `checkAlongPath` from the folder `at` (a path with no link in it, open as `folderFd` or as
// `owned`, described by `folderInfo`), which passed the rule with every folder above it, along `names`.
// `path` is the path asked about, for the texts. Where it ends at a folder that passes, `reached` (when
// given) gets that folder open.
PathCheck walkFrom(const FilePath& path, const std::string& start, int folderFd, UniqueFd owned,
                   struct stat folderInfo, std::deque<std::string> names, UniqueFd* reached,
                   const OtherWriters& accepted) {
    PathCheck result;
    std::string at = start;
    const auto refuse = [&result](const QString& why) {
        result.problem = why;
        return result;
    };
    // An entry that others may change, unless only those accepted may.
    const auto entryRefused = [&result, &accepted](const std::string& entry, const struct stat& info,
                                                   std::optional<uid_t> mounter) {
        return forgekit::entryRefused(result, accepted, entry, info, mounter);
    };
    // The walk could not go on: what stopped it (say, the limit of open files) is the problem.
    const auto stopped = [&result, &refuse](const QString& where, int error) {
        result.error = error;
        return refuse(where + QStringLiteral(": ") + errorTextWithDescriptorLimit(error));
    };
    const auto enter = [&](UniqueFd next) {
        owned = std::move(next);
        folderFd = owned.get();
    };
    // Who mounted the file system of the folder the walk is in, where the mount table says: asked where the
    // walk enters another FUSE file system (an anonymous device; every FUSE file system the kernel reports
    // as such, unless a test gives the table).
    const auto mounterOf = [](int fd, dev_t device) -> std::optional<uid_t> {
        if (major(device) != 0)
            return std::nullopt;
        struct statfs fileSystem {};
        if (!hasMountTableForTesting() && (::fstatfs(fd, &fileSystem) != 0 || fileSystem.f_type != fuseMagic))
            return std::nullopt;
        return mountOwner(device);
    };
    std::optional<uid_t> folderMounter = mounterOf(folderFd, folderInfo.st_dev);
    int linksFollowed = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        if (name == "..") {
            // Every folder above this one was reached, and checked, on the way down.
            if (at != "/") {
                UniqueFd up(::openat(folderFd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                const dev_t below = folderInfo.st_dev;
                if (!up.isValid() || ::fstat(up.get(), &folderInfo) != 0)
                    return stopped(QString::fromStdString(at) + QStringLiteral("/.."), errno);
                if (folderInfo.st_dev != below)
                    folderMounter = mounterOf(up.get(), folderInfo.st_dev);
                enter(std::move(up));
                at = parentOf(at);
            }
            continue;
        }
        const std::string entry = joined(at, name);
        UniqueFd next(::openat(folderFd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat info {};
        if (!next.isValid() || ::fstat(next.get(), &info) != 0) {
            const int error = errno;
            if (error != ENOENT)
                return stopped(QString::fromStdString(entry), error);
            // Missing where only the user or root may add it, the path simply leads nowhere; where others may
            // add names (a folder with the sticky bit), the name could be theirs by the time it is used.
            if (othersMayAdd(at, folderInfo))
                return refuse(QString::fromStdString(entry) +
                              QStringLiteral(" does not exist, and others may ") +
                              QStringLiteral("place a file of theirs there"));
            result.missing = true;
            return refuse(path.string() + QStringLiteral(" does not exist"));
        }
        const bool last = names.empty();
        if (last && !S_ISLNK(info.st_mode)) {
            result.resolved = FilePath(entry);
            result.info = info;
        }
        const auto mounter =
            info.st_dev == folderInfo.st_dev ? folderMounter : mounterOf(next.get(), info.st_dev);
        if (const auto problem = entryRefused(entry, info, mounter))
            return refuse(*problem);
        if (S_ISLNK(info.st_mode)) {
            if (++linksFollowed > maxLinksFollowed)
                return refuse(QString::fromStdString(entry) + QStringLiteral(": ") + strerrorText(ELOOP));
            const auto target = readLink(next.get());
            if (!target)
                return stopped(QString::fromStdString(entry), errno);
            std::deque<std::string> targetNames = namesOf(*target);
            names.insert(names.begin(), targetNames.begin(), targetNames.end());
            if (target->starts_with('/')) {
                // "/" was checked first of all.
                enter(UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)));
                if (folderFd < 0 || ::fstat(folderFd, &folderInfo) != 0)
                    return stopped(QStringLiteral("/"), errno);
                at = std::string(1, '/');
                folderMounter.reset();
            }
            continue;
        }
        if (last) {
            if (reached && S_ISDIR(info.st_mode))
                *reached = std::move(next);
            return result;
        }
        if (!S_ISDIR(info.st_mode)) {
            result.notAFolder = true;
            return refuse(QString::fromStdString(entry) + QStringLiteral(": ") + strerrorText(ENOTDIR));
        }
        enter(std::move(next));
        folderInfo = info;
        folderMounter = mounter;
        at = entry;
    }
    // The path ends in a folder reached by "..", or is "/".
    result.resolved = FilePath(at);
    result.info = folderInfo;
    if (reached)
        *reached = owned.isValid() ? std::move(owned) : UniqueFd(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    return result;
}

// The whole walk of `checkAlongPath`, from "/".
PathCheck walkFromRoot(const FilePath& path, const OtherWriters& accepted, UniqueFd* reachedFolder) {
    PathCheck result;
    const auto refuse = [&result](const QString& why) {
        result.problem = why;
        return result;
    };
    const auto stopped = [&result, &refuse](const QString& where, int error) {
        result.error = error;
        return refuse(where + QStringLiteral(": ") + errorTextWithDescriptorLimit(error));
    };
    std::string native = path.native();
    if (native.empty() || native.find('\0') != std::string::npos)
        return refuse(path.string() + QStringLiteral(": ") + strerrorText(EINVAL));
    if (native.front() != '/') {
        char* current = ::getcwd(nullptr, 0);
        if (!current)
            return stopped(path.string(), errno);
        native = joined(current, native);
        std::free(current);
    }

    // The folder the walk is in, by its path (which holds no link: each name in it was a folder when
    // reached), and what it was found to be.
    UniqueFd folder(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat folderInfo {};
    if (!folder.isValid() || ::fstat(folder.get(), &folderInfo) != 0)
        return stopped(QStringLiteral("/"), errno);
    if (const auto problem = entryRefused(result, accepted, "/", folderInfo))
        return refuse(*problem);
    const int fd = folder.get();
    return walkFrom(path, "/", fd, std::move(folder), folderInfo, namesOf(native), reachedFolder, accepted);
}

} // namespace

PathCheck checkAlongPath(const FilePath& path) {
    return walkFromRoot(path, OtherWriters{}, nullptr);
}

PathCheck checkAlongPath(const FilePath& path, const OtherWriters& accepted) {
    return walkFromRoot(path, accepted, nullptr);
}

PathCheck checkAlongPath(const FilePath& path, UniqueFd* reachedFolder, const OtherWriters& accepted) {
    return walkFromRoot(path, accepted, reachedFolder);
}

PathCheck checkAlongPathFrom(const PathCheck& folderCheck, int folderFd, const std::string& name,
                             const FilePath& path, const OtherWriters& accepted) {
    return walkFrom(path, folderCheck.resolved->native(), folderFd, UniqueFd(), folderCheck.info,
                    namesOf(name), nullptr, accepted);
}

Fallible<FilePath> onlyUsersOwnFile(const FilePath& path) {
    PathCheck check = checkAlongPath(path);
    if (check.problem)
        return Failed{*check.problem};
    return *check.resolved;
}

void setAccountsForTesting(std::optional<AccountDatabase> accounts) {
    std::lock_guard lock(accountsMutex);
    testAccounts = std::move(accounts);
    privateGroupAnswers.clear();
}

std::optional<uid_t> setRootStandInForTesting(std::optional<uid_t> owner) {
    const long long previous = rootStandIn.exchange(owner ? static_cast<long long>(*owner) : -1);
    return previous < 0 ? std::nullopt : std::optional(static_cast<uid_t>(previous));
}

} // namespace forgekit
