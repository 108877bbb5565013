// Link files in the item folder (".url", ".link", ".txt", ".webloc" and others): their type, their address
// and their content type, from any bytes. The first byte of the input chooses the name.

#include "FuzzSupport.h"
#include "app/engine/ItemTypeDetection.h"
#include "app/engine/StartupItemType.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::ensureApplication();
    static const char* const names[] = {"site.url",    "site.link", "site.txt",
                                        "site.webloc", "site",      "site.sh"};
    const char* name = names[size > 0 ? data[0] % std::size(names) : 0];
    const forgekit::FilePath path = fuzzsupport::privateFolder() / "home" / name;
    fuzzsupport::writeFile(path, fuzzsupport::bytes(data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0));
    const auto type = dawnbox::detectItemType(path);
    const QString extension = dawnbox::itemExtension(path);
    dawnbox::readSiteURL(path, type, extension);
    dawnbox::readSiteURL(path, dawnbox::StartupItemType::link, extension);
    dawnbox::readContentType(path, type, extension);
    return 0;
}
