// The names of new items (typed or dropped) and the addresses typed for links.

#include "Forgekit/Extensions/SafeFilename.h"
#include "FuzzSupport.h"
#include "app/engine/AddEntries.h"
#include "app/engine/ItemTypeDetection.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // fromUtf8 turns malformed bytes into replacement characters, so every input gives some text.
    const QString text = QString::fromUtf8(fuzzsupport::bytes(data, size));
    forgekit::safeFilename(text);
    // The same text is tried with no extension and with three others.
    for (const char* extension : {"", ".webloc", ".desktop", ".sh"})
        dawnbox::entryFileName(text, QString::fromLatin1(extension));
    // The address calls run only when entryURL gives a URL.
    if (const auto url = dawnbox::entryURL(text)) {
        dawnbox::entryURLText(*url);
        dawnbox::isWebLocation(*url);
        dawnbox::webLocationContent(*url);
        dawnbox::linkAddressProblem(*url);
    }
    // The raw text also goes straight into QUrl, so itemPath gets URLs that may be invalid.
    const QUrl url(text);
    dawnbox::itemPath(url);
    return 0;
}
