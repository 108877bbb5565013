#pragma once

#include "platform/SharingServices.h"
#include "platform/Workspace.h"

#include <functional>
#include <memory>

namespace platform {

/// The sharing services of a Linux desktop: the clipboard; the default applications (through the
/// workspace); the file manager, through the workspace's file viewer; and the user's mail program through
/// xdg-email, offered only when that helper is installed. Main thread.
class LinuxSharingServices final : public SharingServices {
public:
    static constexpr const char* defaultMailHelper = "xdg-email";

    struct Options {
        /// None: the shared workspace at the time of use.
        std::shared_ptr<Workspace> workspace{};
        /// A program name (looked up in PATH) or a path.
        QString mailHelper = QString::fromLatin1(defaultMailHelper);
    };

    LinuxSharingServices();
    explicit LinuxSharingServices(Options options);

    std::vector<SharingService> servicesFor(const QVariantList& items) override;
    bool perform(const SharingService& service, const QVariantList& items) override;

private:
    std::shared_ptr<Workspace> workspace() const;
    QString openTitle(const SharingItems& items) const;

    bool copy(const SharingItems& items) const;
    bool open(const SharingItems& items) const;
    bool showInFileManager(const SharingItems& items) const;
    bool email(const SharingItems& items) const;

    Options m_options;
};

} // namespace platform
