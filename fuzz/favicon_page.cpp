// A web page searched for its icons: any page a linked site serves.

#include "FuzzSupport.h"
#include "app/engine/Favicons.h"

#include <QUrl>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const QUrl page(QStringLiteral("https://example.org/dir/page.html"));
    dawnbox::FaviconFinder::iconURLs(fuzzsupport::bytes(data, size), page);
    return 0;
}
