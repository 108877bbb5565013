// Names in the Trash: a file of any name (any bytes but "/" and NUL, at most 255 of them) is moved into the
// Trash, which gives it a name of its own and writes its .trashinfo entry, and put back where it was.

#include "Forgekit/Extensions/FileQueries.h"
#include "FuzzSupport.h"
#include "platform/linux/FreedesktopTrash.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string name(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 255));
    for (char& c : name) {
        if (c == '/' || c == '\0')
            c = '_';
    }
    if (name.empty() || name == "." || name == "..")
        return 0;
    static const forgekit::FilePath folder = [] {
        const forgekit::FilePath made = fuzzsupport::privateFolder() / "home" / "items";
        QDir().mkpath(QString::fromStdString(made.native()));
        return made;
    }();
    const forgekit::FilePath path = folder.appending(name);
    fuzzsupport::writeFile(path, "content");
    const auto trashed = platform::moveToTrash(path);
    if (!trashed) {
        std::fprintf(stderr, "not moved to the Trash: %s\n", trashed.failure().toLocal8Bit().constData());
        std::abort();
    }
    if (const auto error = platform::putBackFromTrash(*trashed, path)) {
        std::fprintf(stderr, "not put back: %s\n", error->toLocal8Bit().constData());
        std::abort();
    }
    ::unlink(path.native().c_str());
    return 0;
}
