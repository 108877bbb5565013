/*
 * Implements `FilePath`, which keeps a path as native bytes with runs of separators collapsed at
 * construction, and its `Component`, a single name. Queries on components split the text on "/"
 * and drop empty pieces, so they ignore leading, trailing and repeated separators, while the
 * stored text keeps a trailing "/". `exists` and `mkdir` act on the file system, `home` looks up
 * the user's folder once, and every `/` operator joins through `appending`.
 */
#include "Forgekit/Util/FilePath.h"

#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/ErrorText.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace forgekit {

namespace {

// Text without "//" comes back unchanged; otherwise a "/" that follows another "/" is dropped:
// "a//b///c/" becomes "a/b/c/", and "//x" becomes "/x".
std::string normalised(std::string text) {
    if (text.find("//") == std::string::npos)
        return text;
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '/' && !out.empty() && out.back() == '/')
            continue;
        out.push_back(c);
    }
    return out;
}

// The text without trailing separators; "/" stays "/".
std::string withoutTrailingSlash(std::string text) {
    // "a/b//" becomes "a/b", and "///" becomes "/".
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

// Empty pieces are skipped: "/a//b/" gives ["a", "b"], and both "/" and "" give none.
std::vector<std::string> splitComponents(const std::string& path) {
    std::vector<std::string> parts;
    std::string current;
    for (char c : path) {
        if (c == '/') {
            if (!current.empty())
                parts.push_back(std::move(current));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty())
        parts.push_back(std::move(current));
    return parts;
}

} // namespace

FilePath::Component::Component(const QString& name)
    : m_name(name.toStdString()) {}

std::optional<QString> FilePath::Component::extension() const {
    if (m_name == "." || m_name == "..")
        return std::nullopt;
    const auto dot = m_name.rfind('.');
    // A dot at the start (".profile") or at the end ("name.") gives no extension; "archive.tar.gz"
    // gives "gz".
    if (dot == std::string::npos || dot == 0 || dot + 1 == m_name.size())
        return std::nullopt;
    return QString::fromUtf8(m_name.substr(dot + 1));
}

QString FilePath::Component::stem() const {
    if (!extension())
        return string();
    // Cuts at the same last dot as `extension`: "archive.tar.gz" gives "archive.tar".
    return QString::fromUtf8(m_name.substr(0, m_name.rfind('.')));
}

// Every constructor ends here, so every stored path is normalised.
FilePath::FilePath(std::string native)
    : m_path(normalised(std::move(native))) {}

FilePath::FilePath(const QString& text)
    : FilePath(text.toStdString()) {}

std::optional<FilePath> FilePath::fromUrl(const QUrl& url) {
    if (!url.isLocalFile())
        return std::nullopt;
    return FilePath(url.toLocalFile());
}

std::vector<FilePath::Component> FilePath::components() const {
    std::vector<Component> result;
    for (auto& part : splitComponents(m_path))
        result.emplace_back(std::move(part));
    return result;
}

std::optional<FilePath::Component> FilePath::lastComponent() const {
    // The last run of characters between separators, found from the end.
    const auto end = m_path.find_last_not_of('/');
    if (end == std::string::npos)
        return std::nullopt;
    const auto slash = m_path.rfind('/', end);
    const auto begin = slash == std::string::npos ? 0 : slash + 1;
    return Component(m_path.substr(begin, end + 1 - begin));
}

QString FilePath::stem() const {
    auto last = lastComponent();
    return last ? last->stem() : QString();
}

std::optional<QString> FilePath::extension() const {
    auto last = lastComponent();
    return last ? last->extension() : std::nullopt;
}

FilePath FilePath::parent() const {
    // Trailing separators go first, so "/a/b/" gives "/a". "/a" and "/" both find the slash at 0
    // and give "/", and a bare "a" gives the empty path.
    const std::string text = withoutTrailingSlash(m_path);
    const auto slash = text.rfind('/');
    if (slash == std::string::npos)
        return FilePath();
    if (slash == 0)
        return FilePath(std::string("/"));
    return FilePath(text.substr(0, slash));
}

FilePath FilePath::appending(const std::string& text) const {
    if (text.empty())
        return *this;
    if (m_path.empty())
        return FilePath(text);
    // The inserted "/" is collapsed by the constructor when this path already ends in one: "/a/"
    // and "b" give "/a/b". An absolute `text` is joined, not substituted: "/a" and "/x" give
    // "/a/x".
    return FilePath(m_path + "/" + text);
}

bool FilePath::startsWith(const FilePath& prefix) const {
    // An empty prefix has no components, so every path starts with it.
    if (prefix.isAbsolute() != isAbsolute() && !prefix.isEmpty())
        return false;
    const auto mine = splitComponents(m_path);
    const auto theirs = splitComponents(prefix.m_path);
    if (theirs.size() > mine.size())
        return false;
    // Whole components are compared, so "/ab" does not start with "/a", and a trailing "/" on
    // either path makes no difference.
    for (size_t i = 0; i < theirs.size(); ++i) {
        if (mine[i] != theirs[i])
            return false;
    }
    return true;
}

std::optional<FilePath> FilePath::removingPrefix(const FilePath& prefix) const {
    if (!startsWith(prefix))
        return std::nullopt;
    const auto mine = splitComponents(m_path);
    const auto skip = splitComponents(prefix.m_path).size();
    std::string rest;
    // The rest is rebuilt from components, so it is relative and has no trailing "/": "/a/b/c/"
    // without "/a" gives "b/c", and a path without itself gives the empty path.
    for (size_t i = skip; i < mine.size(); ++i) {
        if (!rest.empty())
            rest += '/';
        rest += mine[i];
    }
    return FilePath(rest);
}

QUrl FilePath::url() const {
    return QUrl::fromLocalFile(string());
}

bool FilePath::exists() const {
    // The kernel would read a path with a NUL only up to it, and so test another path.
    if (m_path.empty() || m_path.find('\0') != std::string::npos)
        return false;
    struct stat info {};
    return ::stat(m_path.c_str(), &info) == 0;
}

bool FilePath::mkdir(bool intermediates, int permissions) const {
    // Anything at the path counts, even a regular file.
    if (exists())
        return true;
    auto fail = [this](int error) {
        AppLogger::fault(QStringLiteral("Error creating directory '") + string() + QStringLiteral("': ") +
                         strerrorText(error));
        return false;
    };
    if (m_path.empty())
        return fail(ENOENT);
    if (m_path.find('\0') != std::string::npos)
        return fail(EINVAL);
    const auto mode = static_cast<mode_t>(permissions);
    std::vector<std::string> toCreate;
    if (intermediates) {
        FilePath current = *this;
        // Collects the missing paths from the deepest one up; a relative path stops when its
        // parent becomes empty.
        while (!current.isEmpty() && !current.exists()) {
            toCreate.push_back(current.m_path);
            const auto next = current.parent();
            // The parent of "/" is "/", which would otherwise loop forever.
            if (next == current)
                break;
            current = next;
        }
    } else {
        toCreate.push_back(m_path);
    }
    // Walks the collection backwards, so each parent is made before its child.
    for (auto it = toCreate.rbegin(); it != toCreate.rend(); ++it) {
        // A trailing "/" is removed before the path is passed to `::mkdir`.
        const std::string path = withoutTrailingSlash(*it);
        if (::mkdir(path.c_str(), mode) != 0) {
            const int error = errno;
            // A folder made meanwhile by someone else will do; a dangling symbolic link or a file will not.
            struct stat info {};
            if (error == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
                continue;
            return fail(error);
        }
        // Set the permissions exactly, whatever the umask; only on folders made here.
        ::chmod(path.c_str(), mode);
    }
    return true;
}

const FilePath& FilePath::home() {
    static const FilePath home = [] {
        // $HOME wins when it is set and not empty; otherwise the password database entry of the
        // real user is used, and "/" when that lookup fails too.
        if (const char* env = std::getenv("HOME"); env && *env)
            return FilePath(std::string(env));
        struct passwd entry {};
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found)
            return FilePath(std::string(found->pw_dir));
        return FilePath(std::string("/"));
    }();
    return home;
}

// Every `/` operator joins through `appending`, so a right-hand side of any type is joined,
// normalised and never substituted in the same way.
FilePath operator/(const FilePath& left, const QString& right) {
    return left.appending(right);
}
FilePath operator/(const FilePath& left, const char* right) {
    return left.appending(std::string(right));
}
FilePath operator/(const FilePath& left, const FilePath::Component& right) {
    return left.appending(right);
}
FilePath operator/(const FilePath& left, const FilePath& right) {
    return left.appending(right);
}
FilePath operator/(const QString& left, const FilePath::Component& right) {
    return FilePath(left).appending(right);
}
FilePath operator/(const QString& left, const FilePath& right) {
    return FilePath(left).appending(right);
}
FilePath operator/(const QString& left, const QString& right) {
    return FilePath(left).appending(right);
}

} // namespace forgekit
