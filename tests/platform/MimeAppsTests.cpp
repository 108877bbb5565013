/*
 * Tests how MimeApps picks the application for a MIME type from mimeapps.list files,
 * mimeinfo.cache files and installed desktop entries in the temporary XDG folders of the
 * XdgTestFolders fixture. Each test first wipes or fills those folders. It installs a fixed set of
 * desktop entries through installApps and writes its own list or cache files through place. Only
 * then does it call MimeApps, so the folder contents at the time of the call decide every result.
 * listFiles is checked for the order of list files across folders and desktop names.
 * defaultApplication is checked for defaults, added and removed associations, caches, skipped
 * entries and case-insensitive types.
 */
#include "platform/linux/MimeApps.h"

#include "XdgTestFolders.h"

#include <gtest/gtest.h>

using forgekit::FilePath;
using platform::MimeApps;
using platformtests::XdgTestFolders;

namespace {

// Adds to the XdgTestFolders folders a short way to name fixture files by location and a shared
// set of desktop entries; the case loop relies on both being usable again after every wipe.
class MimeAppsTest : public XdgTestFolders {
protected:
    // Where a fixture file goes: "config:", "sysconfig:", "data:" (the user's applications folder),
    // "sys1:" and "sys2:" (the system applications folders) followed by the file's name.
    static FilePath place(const QString& location) {
        // Splits at the first colon, so "sys2:kde/office.desktop" gives where "sys2" and name
        // "kde/office.desktop", and the slash in the name makes a sub-folder.
        const qsizetype colon = location.indexOf(u':');
        const QString where = location.left(colon);
        const QString name = location.mid(colon + 1);
        if (where == u"config")
            return configHome() / name;
        if (where == u"sysconfig")
            return sysConfig() / name;
        if (where == u"data")
            return dataHome() / "applications" / name;
        if (where == u"sys1")
            return sysData1() / "applications" / name;
        // Any prefix not matched above, "sys2" included, lands in the second system applications
        // folder.
        return sysData2() / "applications" / name;
    }

    // app("beta") gives "[Desktop Entry]\nType=Application\nName=beta\nExec=beta %u\n", an entry
    // that takes one URL; more is appended as is and must end in a newline to stay on its own
    // lines.
    static QByteArray app(const char* name, const char* more = "") {
        return QByteArray("[Desktop Entry]\nType=Application\nName=") + name + "\nExec=" + name + " %u\n" +
               more;
    }

    // Installs the applications every case may name.
    static void installApps() {
        // Only alpha in sys1 and delta in sys2 declare text/plain, so when no list names a handler
        // alpha wins by folder order, and delta comes next once alpha is removed.
        write(place(QStringLiteral("sys1:alpha.desktop")), app("alpha", "MimeType=text/plain;\n"));
        write(place(QStringLiteral("sys1:beta.desktop")), app("beta"));
        write(place(QStringLiteral("sys1:gamma.desktop")), app("gamma"));
        write(place(QStringLiteral("sys2:delta.desktop")),
              app("delta", "MimeType=text/plain;x-scheme-handler/https;\n"));
        // The hidden entry (Hidden=true) and the Type=Link entry exist so that cases can show both
        // are skipped even when a list names them.
        write(place(QStringLiteral("sys2:hidden.desktop")), app("hidden", "Hidden=true\n"));
        write(place(QStringLiteral("sys2:link.desktop")),
              "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");
        // The entry in a sub-folder is looked up by the ID kde-office, with the folder and file
        // names joined by a dash.
        write(place(QStringLiteral("sys2:kde/office.desktop")), app("office"));
    }
};

} // namespace

TEST_F(MimeAppsTest, ListFilesInPrecedenceOrder) {
    // Three desktop names, one repeated in another case, yield only two desktop-specific lists per
    // folder: names are lowercased, duplicates dropped and the first-seen order kept.
    qputenv("XDG_CURRENT_DESKTOP", "Test:Other:test");
    const auto files = MimeApps::listFiles();
    std::vector<FilePath> expected;
    // In each folder the desktop-specific lists come before the plain mimeapps.list. Folders run
    // user config, system config, user applications, then the two system applications folders.
    for (const FilePath& folder : {configHome(), sysConfig(), dataHome() / "applications",
                                   sysData1() / "applications", sysData2() / "applications"}) {
        expected.push_back(folder / "test-mimeapps.list");
        expected.push_back(folder / "other-mimeapps.list");
        expected.push_back(folder / "mimeapps.list");
    }
    EXPECT_EQ(files, expected);

    // Without the variable no desktop-specific lists are produced, and the user config
    // mimeapps.list comes first.
    qunsetenv("XDG_CURRENT_DESKTOP");
    EXPECT_EQ(MimeApps::listFiles().front(), configHome() / "mimeapps.list");
}

TEST_F(MimeAppsTest, DefaultApplicationPrecedenceAndRemovedAssociations) {
    // Each case gives the files to write as location and content pairs, the type to look up, and
    // the expected desktop ID or nullptr.
    const struct {
        const char* what;
        std::vector<std::pair<const char*, const char*>> files;
        const char* mimeType;
        const char* expected; // the ID, or nullptr for none
    } cases[] = {
        {"user default beats system default",
         {{"config:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"},
          {"sysconfig:mimeapps.list", "[Default Applications]\ntext/plain=gamma.desktop\n"}},
         "text/plain",
         "beta"},
        {"desktop-specific list first in its folder",
         {{"config:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"},
          {"config:test-mimeapps.list", "[Default Applications]\ntext/plain=gamma.desktop\n"}},
         "text/plain",
         "gamma"},
        {"list of another desktop ignored",
         {{"config:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"},
          {"config:kde-mimeapps.list", "[Default Applications]\ntext/plain=gamma.desktop\n"}},
         "text/plain",
         "beta"},
        {"config folders before the deprecated applications folders",
         {{"data:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"},
          {"sysconfig:mimeapps.list", "[Default Applications]\ntext/plain=gamma.desktop\n"}},
         "text/plain",
         "gamma"},
        {"user applications folder before system ones",
         {{"sys1:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"},
          {"data:mimeapps.list", "[Default Applications]\ntext/plain=gamma.desktop\n"}},
         "text/plain",
         "gamma"},
        {"first installed of a list",
         {{"config:mimeapps.list",
           "[Default Applications]\ntext/plain=missing.desktop;gamma.desktop;beta.desktop\n"}},
         "text/plain",
         "gamma"},
        {"hidden, link and missing defaults skipped to the next file",
         {{"config:mimeapps.list",
           "[Default Applications]\ntext/plain=hidden.desktop;link.desktop;nope.desktop\n"},
          {"sysconfig:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"}},
         "text/plain",
         "beta"},
        {"sub-folder ID",
         {{"config:mimeapps.list", "[Default Applications]\ntext/plain=kde-office.desktop\n"}},
         "text/plain",
         "kde-office"},
        {"removal in a higher file beats a lower default",
         {{"config:mimeapps.list", "[Removed Associations]\ntext/plain=beta.desktop;\n"},
          {"sysconfig:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop;gamma.desktop\n"}},
         "text/plain",
         "gamma"},
        {"removal in a lower file leaves a higher default",
         {{"config:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"},
          {"sysconfig:mimeapps.list", "[Removed Associations]\ntext/plain=beta.desktop\n"}},
         "text/plain",
         "beta"},
        {"added association when there is no default",
         {{"sysconfig:mimeapps.list", "[Added Associations]\ntext/plain=gamma.desktop;\n"}},
         "text/plain",
         "gamma"},
        {"a default anywhere beats an added association",
         {{"config:mimeapps.list", "[Added Associations]\ntext/plain=gamma.desktop;\n"},
          {"sys2:mimeapps.list", "[Default Applications]\ntext/plain=beta.desktop\n"}},
         "text/plain",
         "beta"},
        {"removed added association",
         {{"config:mimeapps.list", "[Removed Associations]\ntext/plain=gamma.desktop\n"},
          {"sysconfig:mimeapps.list", "[Added Associations]\ntext/plain=gamma.desktop;beta.desktop\n"}},
         "text/plain",
         "beta"},
        {"installed entries when no list names one",
         {{"config:mimeapps.list", "[Default Applications]\nimage/png=beta.desktop\n"}},
         "text/plain",
         "alpha"},
        {"installed entry removed",
         {{"config:mimeapps.list", "[Removed Associations]\ntext/plain=alpha.desktop\n"}},
         "text/plain",
         "delta"},
        {"removed everywhere",
         {{"config:mimeapps.list", "[Removed Associations]\ntext/plain=alpha;delta\n"}},
         "text/plain",
         nullptr},
        {"MIME types compare without case",
         {{"config:mimeapps.list", "[Default Applications]\nText/Plain=gamma.desktop\n"}},
         "TEXT/plain",
         "gamma"},
        {"scheme handler", {}, "x-scheme-handler/https", "delta"},
        {"nothing handles it", {}, "application/x-unknown", nullptr},
        {"a broken list counts as empty",
         {{"config:mimeapps.list", "garbage\n[Default Applications]\ntext/plain=beta.desktop\n"}},
         "text/plain",
         "alpha"},
    };
    // The cases share one fixture, so each starts from wiped folders; otherwise a list written by
    // an earlier case would still take part.
    for (const auto& c : cases) {
        // Fresh folders for every case.
        for (const FilePath& folder : {configHome(), sysConfig(), dataHome(), sysData1(), sysData2()})
            QDir(folder.string()).removeRecursively();
        // Reinstalled on every pass because removeRecursively deleted the entries along with the
        // lists.
        installApps();
        // Set on every pass so that test-mimeapps.list is read and kde-mimeapps.list is ignored.
        qputenv("XDG_CURRENT_DESKTOP", "Test");
        for (const auto& [where, content] : c.files)
            write(place(QString::fromUtf8(where)), content);

        const auto found = MimeApps::defaultApplication(QString::fromUtf8(c.mimeType));
        if (!c.expected) {
            // When an ID turns up that should not, it is printed to show which entry matched.
            EXPECT_FALSE(found) << c.what << ": " << (found ? found->id.toStdString() : "");
            continue;
        }
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(found->id, QString::fromUtf8(c.expected)) << c.what;
        // The ID must follow from the path, so the file kde/office.desktop and the ID kde-office
        // must agree.
        EXPECT_EQ(platform::DesktopEntry::idForPath(found->path), found->id) << c.what;
        // Every case expects an application, including those whose lists named the Type=Link
        // entry.
        EXPECT_EQ(found->entry.type(), QStringLiteral("Application")) << c.what;
    }
}

// Checks the cache rule. A folder with mimeinfo.cache is answered from the cache, and a folder
// without one from its entries' MimeType keys. A user entry with the same ID overrides the system
// one.
TEST_F(MimeAppsTest, InstalledEntriesFromCacheOrEntriesPerFolder) {
    installApps();
    // The user's folder has no cache: its entries are read. A user override without the type hides the
    // system entry of the same ID from the system folder's cache.
    write(place(QStringLiteral("data:zeta.desktop")), app("zeta", "MimeType=image/png;\n"));
    // alpha also lives in sys1; this user copy wins by ID and declares only image/jpeg.
    write(place(QStringLiteral("data:alpha.desktop")), app("alpha", "MimeType=image/jpeg;\n"));
    // image/gif lists gamma before alpha, so gamma is expected; image/bmp names only alpha, which
    // the user override cancels.
    write(place(QStringLiteral("sys1:mimeinfo.cache")),
          "[MIME Cache]\nimage/png=beta.desktop;\nimage/jpeg=alpha.desktop;\n"
          "image/gif=gamma.desktop;alpha.desktop;\nimage/bmp=alpha.desktop;\n");
    // With a cache, the folder's entries are not read: delta's own MimeType (text/plain) does not count.
    write(place(QStringLiteral("sys2:mimeinfo.cache")),
          "[MIME Cache]\nimage/gif=delta.desktop;\nimage/bmp=delta.desktop;\n"
          "image/webp=hidden.desktop;"
          "delta.desktop;\n");

    // text/plain finds nothing: both system folders have caches that omit it, and the user's alpha
    // does not declare it. For image/webp the cache names hidden first, which is skipped, leaving
    // delta.
    const struct {
        const char* mimeType;
        const char* expected;
    } cases[] = {
        {"image/png", "zeta"},
        {"image/jpeg", "alpha"},
        {"image/gif", "gamma"},
        {"image/webp", "delta"},
        // The system cache names alpha, but the user's alpha overrides it without that type.
        {"image/bmp", "delta"},
        {"text/plain", nullptr},
    };
    // No wipe between these cases: every lookup reads the same files.
    for (const auto& c : cases) {
        const auto found = MimeApps::defaultApplication(QString::fromUtf8(c.mimeType));
        if (!c.expected) {
            EXPECT_FALSE(found) << c.mimeType;
            continue;
        }
        ASSERT_TRUE(found) << c.mimeType;
        EXPECT_EQ(found->id, QString::fromUtf8(c.expected)) << c.mimeType;
    }
    // The path reported is that of the user's overriding copy, not the file in sys1.
    EXPECT_EQ(MimeApps::defaultApplication(QStringLiteral("image/jpeg"))->path,
              place(QStringLiteral("data:alpha.desktop")));
}

TEST_F(MimeAppsTest, SchemeHandlerType) {
    // The scheme is lowercased: "HTTPS" gives "x-scheme-handler/https".
    EXPECT_EQ(MimeApps::schemeHandlerType(QStringLiteral("HTTPS")), QStringLiteral("x-scheme-handler/https"));
    installApps();
    write(place(QStringLiteral("config:mimeapps.list")),
          "[Default Applications]\nx-scheme-handler/mailto=gamma.desktop\n");
    // The list names gamma.desktop only by ID; the path found must be its installed file in sys1.
    const auto found = MimeApps::defaultApplication(MimeApps::schemeHandlerType(QStringLiteral("mailto")));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, QStringLiteral("gamma"));
    EXPECT_EQ(found->path, place(QStringLiteral("sys1:gamma.desktop")));
    // Exec=gamma %u expands to the program name followed by the single URL as its own argument.
    EXPECT_EQ(found->entry.execArguments({QUrl(QStringLiteral("mailto:a@example.com"))}),
              (QStringList{QStringLiteral("gamma"), QStringLiteral("mailto:a@example.com")}));
}
