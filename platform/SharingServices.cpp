/*
 * Sorts the items to share into files, links and texts, joins them back into one plain text, and
 * reads and replaces the installed sharing services.
 */
#include "platform/SharingServices.h"

#include "platform/InstalledServices.h"

namespace platform {

SharingItems SharingItems::from(const QVariantList& items) {
    SharingItems sorted;
    for (const QVariant& item : items) {
        // A QUrl is never taken as text: a local file with a path goes to files, a valid absolute
        // URL to links, and any other URL is dropped.
        if (item.metaType() == QMetaType::fromType<QUrl>()) {
            const QUrl url = item.toUrl();
            // E.g. an https URL is a link, while a relative URL is neither a file nor a link and
            // is left out.
            if (url.isLocalFile() && !url.toLocalFile().isEmpty())
                sorted.files.push_back(url);
            else if (url.isValid() && !url.isRelative())
                sorted.links.push_back(url);
            continue;
        }
        // Items without a text form are skipped, and so are those whose text is empty.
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
    // Files come first as local paths, then links, then texts; no newline follows the last line,
    // and no items give an empty string.
    return lines.join(QLatin1Char('\n'));
}

std::shared_ptr<SharingServices> SharingServices::shared() {
    return installation<SharingServices>().get();
}

void SharingServices::setShared(std::shared_ptr<SharingServices> services) {
    installation<SharingServices>().install(std::move(services));
}

} // namespace platform
