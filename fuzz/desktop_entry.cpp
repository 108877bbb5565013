// Desktop entries and other key files: any bytes, as an application folder, the item folder or the user's
// autostart folder may hold them.

#include "FuzzSupport.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <QUrl>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzzsupport::bytes(data, size);
    if (const auto file = platform::KeyFile::parse(input)) {
        for (const auto& group : file->groups()) {
            for (const auto& entry : group.entries) {
                platform::KeyFile::unescapeString(entry.value);
                platform::KeyFile::splitList(entry.value);
                platform::KeyFile::parseBoolean(entry.value);
            }
        }
    }
    if (const auto entry = platform::DesktopEntry::parse(input, forgekit::FilePath("/fuzz/entry.desktop"))) {
        // As the user's login entry: what the desktop added to it is kept when the program's is written, and
        // what was written is as it should be at the next start.
        platform::XdgAutostartAgent::turnedOffBy(input);
        const QByteArray shipped = "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n\n"
                                   "[Desktop Action extra]\nExec=other\n";
        const QByteArray written = platform::XdgAutostartAgent::withKeysKept(shipped, input);
        if (!platform::DesktopEntry::parse(written) ||
            platform::XdgAutostartAgent::withKeysKept(shipped, written) != written)
            std::abort();
        entry->name();
        entry->localeString(QStringLiteral("Name"), QStringLiteral("de_DE@euro"));
        entry->exec();
        entry->icon();
        entry->mimeTypes();
        entry->hidden();
        entry->terminal();
        entry->workingDirectory();
        entry->execArguments(
            {QUrl(QStringLiteral("file:///tmp/a b")), QUrl(QStringLiteral("https://x.org/?a=1"))});
    }
    return 0;
}
