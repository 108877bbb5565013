#include "app/engine/ItemIcons.h"

#include "app/engine/StartupItem.h"

namespace dawnbox {

// Only the fixed images are chosen so far. The file icons of applications and binaries (of the resolved
// target), the content-type icons of scripts, the default-application icons and favicons of links and the
// shortcuts application's own icon are not looked up yet: until they are, each type shows the fixed image
// that its lookup falls back to, and applications and binaries the executable type's image.
IconRef iconForItem(const std::shared_ptr<StartupItem>& item) {
    switch (item->type()) {
    case StartupItemType::app:
    case StartupItemType::binary:
        return IconRef::named(QString::fromLatin1(itemIconNames::executable));
    case StartupItemType::script:
    case StartupItemType::other:
        return IconRef::named(QString::fromLatin1(itemIconNames::actionTemplate));
    case StartupItemType::link:
        return IconRef::named(QString::fromLatin1(itemIconNames::network));
    case StartupItemType::shortcut:
        return IconRef::named(QString::fromLatin1(itemIconNames::shortcutsApp));
    }
    return {};
}

} // namespace dawnbox
