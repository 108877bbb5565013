// The mimeapps.list files and an applications folder's mimeinfo.cache, as another program may write them.
// The input holds the list, then optionally "\n--\n" and the cache.

#include "platform/linux/MimeApps.h"
#include "FuzzSupport.h"

#include <QDir>
#include <QFile>

namespace {

// The two files each run writes, both below the private folder that the XDG folders point into.
struct Folders {
    forgekit::FilePath list;
    forgekit::FilePath cache;
};

// Made once, on first use, and reused by every later run.
const Folders& folders() {
    static const Folders made{fuzzsupport::privateFolder() / "config" / "mimeapps.list",
                              fuzzsupport::privateFolder() / "data" / "applications" / "mimeinfo.cache"};
    return made;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Called first so that the folder exists and the environment points into it before anything
    // below uses it.
    fuzzsupport::privateFolder();
    const forgekit::FilePath applications = fuzzsupport::privateFolder() / "data" / "applications";
    // The folder must exist first, since writeFile aborts when it cannot write.
    QDir().mkpath(QFile::decodeName(QByteArray::fromStdString(applications.native())));
    // Three entries claim the same two types, so the lookup has candidates whatever the list and
    // the cache say.
    for (const char* name : {"viewer.desktop", "browser.desktop", "other.desktop"})
        fuzzsupport::writeFile(applications / name,
                               "[Desktop Entry]\nType=Application\nName=App\nExec=true %U\n"
                               "MimeType=text/html;x-scheme-handler/https;\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray input = fuzzsupport::bytes(data, size);
    // For "a\n--\nb", split is 1: the list gets "a", and the cache gets "b", past the four
    // separator bytes.
    const qsizetype split = input.indexOf("\n--\n");
    fuzzsupport::writeFile(folders().list, split < 0 ? input : input.first(split));
    // With no separator the cache is emptied, so nothing an earlier input wrote stays.
    fuzzsupport::writeFile(folders().cache, split < 0 ? QByteArray() : input.mid(split + 4));
    // One type is in mixed case and one is named by no entry.
    for (const char* type : {"text/html", "x-scheme-handler/https", "TEXT/Plain", "application/x-unknown"})
        platform::MimeApps::defaultApplication(QString::fromLatin1(type));
    return 0;
}
