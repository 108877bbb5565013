#include "app/engine/StartupItem.h"

namespace dawnbox {

void StartupItem::fetchProcessInfo(const QUrl& url, StartupItemType type) {
    Q_UNUSED(url);
    Q_UNUSED(type);
}

} // namespace dawnbox
