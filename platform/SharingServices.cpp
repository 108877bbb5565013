#include "platform/SharingServices.h"

#include "Forgekit/Util/Shared.h"

#include <mutex>

namespace platform {

namespace {
std::mutex sharedMutex;
std::shared_ptr<SharingServices> sharedServices;
} // namespace

SharingItems SharingItems::from(const QVariantList& items) {
    SharingItems sorted;
    for (const QVariant& item : items) {
        if (item.metaType() == QMetaType::fromType<QUrl>()) {
            const QUrl url = item.toUrl();
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                sorted.files.push_back(url);
            else if (url.isValid() && !url.isRelative())
                sorted.links.push_back(url);
            continue;
        }
        if (!item.canConvert<QString>())
            continue;
        const QString text = item.toString();
        if (!text.isEmpty())
            sorted.texts.push_back(text);
    }
    return sorted;
}

QString SharingItems::plainText() const {
    QStringList lines;
    for (const QUrl& file : files)
        lines << file.toLocalFile();
    for (const QUrl& link : links)
        lines << link.toString();
    for (const QString& text : texts)
        lines << text;
    return lines.join(QLatin1Char('\n'));
}

std::shared_ptr<SharingServices> SharingServices::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedServices;
}

void SharingServices::setShared(std::shared_ptr<SharingServices> services) {
    std::lock_guard lock(sharedMutex);
    sharedServices = std::move(services);
}

namespace {
// Reset with every shared instance: nothing is installed until the next installation.
const forgekit::SharedReset resetShared([] { SharingServices::setShared(nullptr); });
} // namespace

} // namespace platform
