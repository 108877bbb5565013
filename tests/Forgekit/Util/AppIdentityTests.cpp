/*
 * Checks that a program's display name yields its name prefix and environment variable names, and
 * that the hidden and temporary names the library creates carry the prefix of whichever identity
 * is main. IdentityOverride makes an identity main for one scope. namesMadeIn watches a folder
 * with inotify while an action runs. That way a temporary renamed or removed before the action
 * returns is still seen, because its creation event stays queued.
 */
#include "Forgekit/Extensions/Appearance.h"
#include "Forgekit/Extensions/FileCopying.h"
#include "Forgekit/ProcessUtil/ProcessRunner.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/AtomicFile.h"
#include "TestSupport.h"

#include <QDir>
#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace forgekit;

namespace {

// Runs the test as the program `identity` and makes the build's identity the main one again at its end.
class IdentityOverride {
public:
    explicit IdentityOverride(const AppIdentity& identity) { AppIdentity::setMain(identity); }
    // This restores the build's identity, not whichever identity was main before the constructor
    // ran.
    ~IdentityOverride() { AppIdentity::setMain(AppIdentity::fromBuild()); }
    IdentityOverride(const IdentityOverride&) = delete;
    IdentityOverride& operator=(const IdentityOverride&) = delete;
};

// The names of the entries that `action` made in `folder`, even those gone again by its end (hidden
// temporaries renamed into place): the kernel queues each creation as it happens.
QStringList namesMadeIn(const QString& folder, const std::function<void()>& action) {
    // IN_NONBLOCK lets the read loop below stop once the queue is drained, instead of blocking for
    // events that will never come.
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, folder.toLocal8Bit().constData(), IN_CREATE), 0);
    action();
    QStringList names;
    // The alignment makes the casts below point at properly aligned inotify_event headers.
    alignas(inotify_event) std::array<char, 64 * 1024> buffer{};
    // A read returns only whole events, so repeating until it yields nothing collects every
    // creation queued during the action.
    for (ssize_t length; (length = ::read(watch, buffer.data(), buffer.size())) > 0;) {
        for (ssize_t at = 0; at < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer.data() + at);
            // Events without a name are skipped.
            if (event->len > 0)
                names << QString::fromLocal8Bit(event->name);
            // Each record is a fixed header followed by len bytes of name, which include padding.
            // The next event starts after both.
            at += ssize_t(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    return names;
}

} // namespace

TEST(AppIdentity, TheNamePrefixAndTheEnvironmentVariablesComeFromTheName) {
    struct Case {
        const char* name;
        const char* prefix;
        const char* variable;
    };
    // The cases expect the name to be lower-cased, with non-ASCII letters dropped and each run of
    // other characters turned into one underscore, trimmed at both ends. The result is cut to 32
    // characters, e.g. "a_very_long_name_of_a_program_lo". A name left empty falls back to
    // "forgekit". The variable is the upper-cased prefix, an underscore and the suffix.
    const Case cases[] = {
        {"Dawnbox", "dawnbox", "DAWNBOX_APPEARANCE"},
        {"Other Tool", "other_tool", "OTHER_TOOL_APPEARANCE"},
        {"  Über-App 2.0 ", "ber_app_2_0", "BER_APP_2_0_APPEARANCE"},
        {"A very long name of a program, longer than anyone would type", "a_very_long_name_of_a_program_lo",
         "A_VERY_LONG_NAME_OF_A_PROGRAM_LO_APPEARANCE"},
        {"", "forgekit", "FORGEKIT_APPEARANCE"},
        {"日本", "forgekit", "FORGEKIT_APPEARANCE"},
    };
    for (const auto& c : cases) {
        const AppIdentity identity{QStringLiteral("org.example.x"), QString::fromUtf8(c.name), QString()};
        EXPECT_EQ(identity.namePrefix(), QString::fromLatin1(c.prefix)) << c.name;
        EXPECT_EQ(identity.environmentVariable("APPEARANCE"), QByteArray(c.variable)) << c.name;
    }
    // The build's own identity is Dawnbox's, and SystemAppearance takes its override variable from
    // it.
    EXPECT_EQ(AppIdentity::fromBuild().namePrefix(), QStringLiteral("dawnbox"));
    EXPECT_EQ(SystemAppearance::overrideVariable(), QByteArray("DAWNBOX_APPEARANCE"));
}

// The hidden and temporary names that the library makes carry the program's name prefix: Dawnbox's as they
// always were, another program's its own.
TEST(AppIdentity, TheNamesTheLibraryMakesCarryTheProgramsPrefix) {
    const QString folder = testsupport::testRoot() + QStringLiteral("/names");
    ASSERT_TRUE(QDir().mkpath(folder));
    // Writing to this name is expected to fail, yet a prefixed temporary must still be created in
    // the folder first.
    const QString longName(240, QLatin1Char('n'));
    testsupport::writeFile(folder + QStringLiteral("/source"), "new");
    testsupport::writeFile(folder + QStringLiteral("/target"), "old");

    struct Place {
        const char* what;
        QString folder;
        std::function<void()> action;
        QString made; // with "%1" for the prefix
    };
    const std::vector<Place> places{
        {"capture folder", QString::fromLocal8Bit(qgetenv("TMPDIR")),
         [] {
             const auto process = launchCapturingOutput(FilePath("/bin/true"), {});
             ASSERT_TRUE(process);
             EXPECT_TRUE(process->waitUntilExit(20.0));
         },
         QStringLiteral("%1-")},
        {"atomic write of a long name", folder,
         [&] { EXPECT_FALSE(writeFileAtomically(FilePath(folder + QLatin1Char('/') + longName), "x")); },
         QStringLiteral(".%1-write-")},
        {"copy over an item", folder,
         [&] {
             // Copying with true over the existing target is expected to go through a hidden
             // temporary named after the target.
             copy(FilePath(folder + QStringLiteral("/source")), FilePath(folder + QStringLiteral("/target")),
                  true);
         },
         QStringLiteral(".target.%1-")},
    };
    for (const auto& [name, prefix] :
         {std::pair{QStringLiteral("Dawnbox"), QStringLiteral("dawnbox")},
          std::pair{QStringLiteral("Other Tool"), QStringLiteral("other_tool")}}) {
        // Each place runs under this identity; the override ends with the iteration, before the
        // next name is set.
        const IdentityOverride identity({QStringLiteral("org.example.x"), name, QString()});
        for (const auto& place : places) {
            const QStringList made = namesMadeIn(place.folder, place.action);
            const QString expected = place.made.arg(prefix);
            EXPECT_TRUE(std::any_of(made.begin(), made.end(),
                                    [&](const QString& entry) { return entry.startsWith(expected); }))
                << place.what << " as " << name.toStdString() << ": expected " << expected.toStdString()
                << "..., made " << made.join(QStringLiteral(", ")).toStdString();
        }
    }
}
