#pragma once

#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <memory>
#include <optional>

namespace platform {

/// The desktop's Trash: files moved there can be put back. Any thread.
class Trash {
public:
    virtual ~Trash() = default;

    /// Moves `path` (a symbolic link is moved as the link) into the Trash. Gives the file's new place, or why
    /// it could not be moved (it then stays where it was).
    virtual forgekit::Fallible<forgekit::FilePath> moveToTrash(const forgekit::FilePath& path) = 0;
    /// Moves `trashed` (a place that `moveToTrash` gave) to `destination` without replacing anything there,
    /// and forgets it in the Trash. None when it moved, else why not.
    virtual std::optional<QString> putBack(const forgekit::FilePath& trashed,
                                           const forgekit::FilePath& destination) = 0;

    /// The Trash installed at start-up (`installLinuxServices`) or by a test; null before.
    static std::shared_ptr<Trash> shared();
    /// Installs `trash` (nullptr: none).
    static void setShared(std::shared_ptr<Trash> trash);
};

} // namespace platform
