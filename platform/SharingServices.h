#pragma once

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <memory>
#include <vector>

namespace platform {

/// One way of passing items on that the desktop offers.
struct SharingService {
    enum class Kind {
        /// Puts the items on the clipboard: files and links as URLs, everything as text.
        copy,
        /// Opens each file and link with its default application.
        open,
        /// Shows the files in the file manager, selected.
        showInFileManager,
        /// Starts a new e-mail in the user's mail program: files attached, links and texts in the body.
        email,
    };

    Kind kind = Kind::copy;
    /// The menu title.
    QString title;

    bool operator==(const SharingService&) const = default;
};

/// The items to share, sorted by what can be done with them. An item is a QUrl (a file URL names a local
/// file) or anything with a text form; items without one are left out.
struct SharingItems {
    std::vector<QUrl> files;
    /// Absolute URLs of other schemes.
    std::vector<QUrl> links;
    std::vector<QString> texts;

    static SharingItems from(const QVariantList& items);
    bool isEmpty() const { return files.empty() && links.empty() && texts.empty(); }
    /// Every item as text, one per line, in the order files, links, texts (files as paths).
    QString plainText() const;
};

/// What the desktop can do with items that the user shares. Main thread.
class SharingServices {
public:
    virtual ~SharingServices() = default;

    /// The services that can take `items`, in menu order; none for items of which none can be used.
    virtual std::vector<SharingService> servicesFor(const QVariantList& items) = 0;
    /// Hands `items` to `service`. Returns whether they were handed over (a program may still fail later).
    virtual bool perform(const SharingService& service, const QVariantList& items) = 0;

    /// The services installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<SharingServices> shared();
    /// Installs `services` (nullptr: none).
    static void setShared(std::shared_ptr<SharingServices> services);
};

} // namespace platform
