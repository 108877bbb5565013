#pragma once

#include <QHashFunctions>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace forgekit {

/// A file-system path. The text is kept as the bytes the kernel sees (a name that is not valid UTF-8 still
/// names its file); `string()` is the text for display and for Qt. Repeated separators collapse into one;
/// a trailing "/" is kept as a folder hint.
class FilePath {
public:
    /// One component of a path (a file or folder name).
    class Component {
    public:
        Component() = default;
        explicit Component(std::string name)
            : m_name(std::move(name)) {}
        explicit Component(const QString& name);

        const std::string& native() const { return m_name; }
        QString string() const { return QString::fromUtf8(m_name); }
        /// The part after the last ".", unless the dot begins the name (".profile") or the name is "." or
        /// "..".
        std::optional<QString> extension() const;
        /// The name without its extension and the dot before it.
        QString stem() const;

        bool operator==(const Component&) const = default;

    private:
        std::string m_name;
    };

    FilePath() = default;
    explicit FilePath(std::string native);
    explicit FilePath(const QString& text);
    explicit FilePath(const char* text)
        : FilePath(std::string(text)) {}
    /// The path of a file URL; none for other URLs.
    static std::optional<FilePath> fromUrl(const QUrl& url);

    const std::string& native() const { return m_path; }
    QString string() const { return QString::fromUtf8(m_path); }
    bool isEmpty() const { return m_path.empty(); }
    bool isAbsolute() const { return !m_path.empty() && m_path.front() == '/'; }

    std::vector<Component> components() const;
    std::optional<Component> lastComponent() const;
    QString stem() const;
    std::optional<QString> extension() const;
    /// The path without its last component ("/" stays "/", a single relative component gives "").
    FilePath parent() const;

    FilePath appending(const std::string& text) const;
    FilePath appending(const QString& text) const { return appending(text.toStdString()); }
    FilePath appending(const Component& component) const { return appending(component.native()); }
    FilePath appending(const FilePath& other) const { return appending(other.m_path); }

    /// True when `prefix`'s components begin this path's components.
    bool startsWith(const FilePath& prefix) const;
    /// This path without the leading `prefix`; none when it does not start with it.
    std::optional<FilePath> removingPrefix(const FilePath& prefix) const;

    /// The file URL of the path; a trailing "/" makes a folder URL.
    QUrl url() const;
    /// True when something exists at the path (symbolic links followed, so a dangling link does not exist).
    bool exists() const;
    /// Creates a folder (and missing parents when asked) with exactly `permissions`. Something already at the
    /// path counts as success. A failure is logged at fault level and gives false.
    bool mkdir(bool intermediates = true, int permissions = 0755) const;

    /// The user's home folder (from $HOME, else the password database), built once.
    static const FilePath& home();

    bool operator==(const FilePath&) const = default;
    auto operator<=>(const FilePath& other) const { return m_path <=> other.m_path; }

private:
    std::string m_path;
};

FilePath operator/(const FilePath& left, const QString& right);
FilePath operator/(const FilePath& left, const char* right);
FilePath operator/(const FilePath& left, const FilePath::Component& right);
FilePath operator/(const FilePath& left, const FilePath& right);
FilePath operator/(const QString& left, const FilePath::Component& right);
FilePath operator/(const QString& left, const FilePath& right);
FilePath operator/(const QString& left, const QString& right);

inline size_t qHash(const FilePath& path, size_t seed = 0) {
    return qHash(QByteArray::fromRawData(path.native().data(), static_cast<qsizetype>(path.native().size())),
                 seed);
}

} // namespace forgekit

template <>
struct std::hash<forgekit::FilePath> {
    size_t operator()(const forgekit::FilePath& path) const noexcept {
        return std::hash<std::string>()(path.native());
    }
};
