#include "Forgekit/Util/AppLogger.h"
#include "Forgekit/Util/FilePath.h"
#include "TestSupport.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgAutostartAgent.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <gtest/gtest.h>
#include <sys/stat.h>

using forgekit::FilePath;
using forgekit::PlatformError;
using platform::DesktopEntry;
using platform::LaunchAgentStatus;
using platform::XdgAutostartAgent;

namespace {

const QString entryName = QStringLiteral("com.quietforge.Dawnbox.desktop");

const QByteArray shippedContent = "[Desktop Entry]\n"
                                  "Type=Application\n"
                                  "Name=Dawnbox\n"
                                  "Exec=env login=true dawnbox\n"
                                  "X-GNOME-Autostart-enabled=true\n"
                                  "\n"
                                  "[Desktop Action extra]\n"
                                  "Exec=other\n";

void write(const FilePath& path, const QByteArray& content) {
    testsupport::writeFile(path.string(), content);
}

QByteArray read(const FilePath& path) {
    return testsupport::readFile(path.string());
}

class XdgAutostartAgentTest : public ::testing::Test {
protected:
    FilePath root = FilePath(testsupport::testRoot());
    FilePath shipped = root / "app" / entryName;
    FilePath program = root / "app" / "dawnbox";
    XdgAutostartAgent agent{entryName, shipped, program};
    FilePath copy = FilePath(qEnvironmentVariable("XDG_CONFIG_HOME")) / "autostart" / entryName;
};

} // namespace

TEST_F(XdgAutostartAgentTest, StatusFollowsTheShippedEntryAndTheAutostartCopy) {
    enum class Copy { none, plain, hidden, switchedOff, notAnEntry, folder };
    struct Case {
        const char* name;
        bool shippedPresent;
        Copy copy;
        LaunchAgentStatus expected;
    };
    const Case cases[] = {
        {"nothing", false, Copy::none, LaunchAgentStatus::notFound},
        {"copy without shipped entry", false, Copy::plain, LaunchAgentStatus::notFound},
        {"shipped only", true, Copy::none, LaunchAgentStatus::notRegistered},
        {"both", true, Copy::plain, LaunchAgentStatus::enabled},
        {"copy turned off with Hidden", true, Copy::hidden, LaunchAgentStatus::requiresApproval},
        {"copy turned off with X-GNOME-Autostart-enabled", true, Copy::switchedOff,
         LaunchAgentStatus::requiresApproval},
        {"copy that is no entry", true, Copy::notAnEntry, LaunchAgentStatus::notRegistered},
        {"folder in place of the copy", true, Copy::folder, LaunchAgentStatus::notRegistered},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(shipped.string());
        QDir(copy.string()).removeRecursively();
        QFile::remove(copy.string());
        if (c.shippedPresent)
            write(shipped, shippedContent);
        switch (c.copy) {
        case Copy::none:
            break;
        case Copy::plain:
            write(copy, shippedContent);
            break;
        case Copy::hidden:
            write(copy, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\nHidden=true\n");
            break;
        case Copy::switchedOff:
            write(copy, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=dawnbox\n"
                        "X-GNOME-Autostart-enabled=false\n");
            break;
        case Copy::notAnEntry:
            write(copy, "not a desktop entry\n");
            break;
        case Copy::folder:
            QDir().mkpath(copy.string());
            break;
        }
        EXPECT_EQ(agent.status(), c.expected);
    }
    // A shipped file that is no desktop entry counts as missing.
    write(shipped, "garbage");
    EXPECT_EQ(agent.status(), LaunchAgentStatus::notFound);
}

TEST_F(XdgAutostartAgentTest, RegisterCopiesTheEntryWithTheProgramPathAndUnregisterRemovesIt) {
    const FilePath oddProgram = root / "My Apps" / "da\"wn$`box\\1";
    XdgAutostartAgent oddAgent(entryName, shipped, oddProgram);
    write(shipped, shippedContent);
    ASSERT_FALSE(copy.parent().exists());

    oddAgent.registerService();
    EXPECT_EQ(oddAgent.status(), LaunchAgentStatus::enabled);
    const auto entry = DesktopEntry::load(copy);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->execArguments(),
              QStringList({QStringLiteral("env"), QStringLiteral("login=true"), oddProgram.string()}));
    // A runner skips the entry once the program is gone.
    EXPECT_EQ(entry->tryExec(), oddProgram.string());
    EXPECT_EQ(entry->name(), QStringLiteral("Dawnbox"));
    EXPECT_EQ(entry->boolean(QStringLiteral("X-GNOME-Autostart-enabled")), true);
    // Only the main group's Exec is rewritten.
    EXPECT_TRUE(read(copy).contains("[Desktop Action extra]\nExec=other\n"));
    EXPECT_EQ(read(shipped), shippedContent);

    oddAgent.unregisterService();
    EXPECT_FALSE(copy.exists());
    EXPECT_EQ(oddAgent.status(), LaunchAgentStatus::notRegistered);
    EXPECT_NO_THROW(oddAgent.unregisterService());
}

// The desktop's list of startup applications turns an entry off with a key of its own in the user's copy
// (KDE, Xfce and LXQt with Hidden, GNOME with X-GNOME-Autostart-enabled). That is the user's choice: every
// later start leaves the entry as it is, and says so once; unloading in the settings still removes it.
TEST_F(XdgAutostartAgentTest, AnEntryTheDesktopTurnedOffIsLeftAsItIs) {
    write(shipped, shippedContent);
    for (const QByteArray& off : {QByteArray("Hidden=true"), QByteArray("X-GNOME-Autostart-enabled=false")}) {
        SCOPED_TRACE(off.toStdString());
        testsupport::logSink().clear();
        XdgAutostartAgent freshAgent{entryName, shipped, program};
        freshAgent.registerService();
        const QByteArray turnedOff =
            read(copy)
                .replace("X-GNOME-Autostart-enabled=true\n", "")
                .replace("[Desktop Entry]\n", "[Desktop Entry]\nX-GNOME-Autostart-Delay=5\n" + off + '\n');
        write(copy, turnedOff);
        EXPECT_EQ(freshAgent.status(), LaunchAgentStatus::requiresApproval);
        freshAgent.registerService();
        freshAgent.registerService();
        EXPECT_EQ(read(copy), turnedOff);
        EXPECT_EQ(testsupport::logSink()
                      .matching(QStringLiteral("is turned off in the desktop's startup applications (") +
                                    QString::fromLatin1(off) + QStringLiteral("); Dawnbox leaves it off"),
                                forgekit::LogLevel::info)
                      .size(),
                  1u);

        freshAgent.unregisterService();
        EXPECT_FALSE(copy.exists());
        freshAgent.registerService();
        EXPECT_EQ(freshAgent.status(), LaunchAgentStatus::enabled);
    }
}

// Writing the entry again (the program moved, the shipped entry changed) keeps what the desktop or the user
// added to it; the keys the shipped entry has take its values again.
TEST_F(XdgAutostartAgentTest, KeysThatTheShippedEntryLacksAreKept) {
    write(shipped, shippedContent);
    // As a desktop's list of startup applications may leave it, from an older program at another place.
    write(copy, "[Desktop Entry]\nType=Application\nName=Mine\nExec=old\nX-GNOME-Autostart-Delay=5\n"
                "X-KDE-autostart-after=panel\nX-GNOME-Autostart-Delay=10\n\n[Desktop Action extra]\n"
                "Exec=other\nName=Extra\n\n[X-Desktop Own]\nKey=value\n");
    agent.registerService();
    const QByteArray rewritten = read(copy);
    const auto entry = DesktopEntry::load(copy);
    ASSERT_TRUE(entry) << rewritten.toStdString();
    EXPECT_EQ(entry->name(), QStringLiteral("Dawnbox"));
    EXPECT_EQ(entry->string(QStringLiteral("X-GNOME-Autostart-Delay")), QStringLiteral("10"));
    EXPECT_EQ(entry->string(QStringLiteral("X-KDE-autostart-after")), QStringLiteral("panel"));
    EXPECT_EQ(entry->tryExec(), program.string());
    EXPECT_TRUE(rewritten.contains("[Desktop Action extra]\nExec=other\nName=Extra\n"))
        << rewritten.toStdString();
    EXPECT_TRUE(rewritten.endsWith("\n\n[X-Desktop Own]\nKey=value\n")) << rewritten.toStdString();
    EXPECT_EQ(rewritten.count("X-GNOME-Autostart-Delay"), 1);

    // What was written is as it should be: a later start leaves it.
    {
        const testsupport::ScopedAtomicWriteFailure full(forgekit::AtomicWriteStep::create, ENOSPC);
        EXPECT_NO_THROW(agent.registerService());
    }
    EXPECT_EQ(read(copy), rewritten);
}

TEST_F(XdgAutostartAgentTest, ExecValueQuotesThenEscapesAsAStringValue) {
    EXPECT_EQ(XdgAutostartAgent::execValue(FilePath("/opt/dawnbox")),
              QStringLiteral("env login=true \"/opt/dawnbox\""));
    // A backslash takes one more for the quoting and then both are doubled as a string value.
    EXPECT_EQ(XdgAutostartAgent::execValue(FilePath("/opt/a b/\"q\"/x\\y")),
              QStringLiteral("env login=true \"/opt/a b/\\\\\"q\\\\\"/x\\\\\\\\y\""));
    EXPECT_EQ(XdgAutostartAgent::execValue(FilePath("/opt/100%/$HOME/`id`")),
              QStringLiteral("env login=true \"/opt/100%%/\\\\$HOME/\\\\`id\\\\`\""));
    EXPECT_EQ(XdgAutostartAgent::execValue(FilePath("/opt/new\nline")),
              QStringLiteral("env login=true \"/opt/new\\nline\""));
}

TEST_F(XdgAutostartAgentTest, FailuresThrowAndLeaveNoCopy) {
    // The shipped entry is missing.
    EXPECT_THROW(agent.registerService(), PlatformError);
    EXPECT_FALSE(copy.exists());

    write(shipped, shippedContent);
    // A file where the autostart folder belongs.
    write(copy.parent(), "a file");
    try {
        agent.registerService();
        ADD_FAILURE() << "registered";
    } catch (const PlatformError& error) {
        EXPECT_EQ(error.code(), ENOTDIR);
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(copy.parent().string()));
    }
    // Removing a copy under it finds nothing to remove.
    EXPECT_NO_THROW(agent.unregisterService());
    QFile::remove(copy.parent().string());

    // A full disk: the copy there stays whole (the shipped entry has changed, so the copy is written again).
    agent.registerService();
    const QByteArray registered = read(copy);
    write(shipped, shippedContent + "Comment=changed\n");
    {
        const testsupport::ScopedAtomicWriteFailure full(forgekit::AtomicWriteStep::write, ENOSPC);
        try {
            agent.registerService();
            ADD_FAILURE() << "registered";
        } catch (const PlatformError& error) {
            EXPECT_EQ(error.code(), ENOSPC);
        }
    }
    EXPECT_EQ(read(copy), registered);
    write(shipped, shippedContent);
    EXPECT_EQ(QDir(copy.parent().string()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{entryName});
    QFile::remove(copy.string());

    // A non-empty folder in place of the copy can be neither written nor removed.
    write(copy / "inside", "x");
    EXPECT_THROW(agent.registerService(), PlatformError);
    EXPECT_THROW(agent.unregisterService(), PlatformError);
    EXPECT_TRUE((copy / "inside").exists());
}

// Every start registers the agent again: a copy that is as it should be is left as it is, unwritten, while
// one that differs in any way is replaced.
TEST_F(XdgAutostartAgentTest, ACopyThatIsAsItShouldBeIsNotWrittenAgain) {
    write(shipped, shippedContent);
    agent.registerService();
    const QByteArray registered = read(copy);
    const auto inode = [&] {
        struct stat info {};
        ::stat(copy.native().c_str(), &info);
        return info.st_ino;
    };
    const auto before = inode();
    {
        // Any write would fail.
        const testsupport::ScopedAtomicWriteFailure full(forgekit::AtomicWriteStep::create, ENOSPC);
        EXPECT_NO_THROW(agent.registerService());
    }
    EXPECT_EQ(inode(), before);
    EXPECT_EQ(read(copy), registered);

    for (const QByteArray& changed : {registered + "\n", registered.chopped(1), QByteArray()}) {
        write(copy, changed);
        agent.registerService();
        EXPECT_EQ(read(copy), registered);
    }
}

// The entry says what the session runs at every login: a shipped file that someone else could have placed
// or changed (in a folder others may write to) is not taken. The agent's built-in text stands in for it,
// and the log says why, once; an agent without one has no entry.
TEST_F(XdgAutostartAgentTest, AShippedEntryThatOthersCouldChangeIsNotRead) {
    const QByteArray builtIn =
        "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=env login=true dawnbox\n";
    XdgAutostartAgent withText(entryName, shipped, program, builtIn);
    write(shipped, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=x\nComment=shipped\n");
    ::chmod(root.native().c_str(), 0755);
    ASSERT_EQ(::chmod(shipped.parent().native().c_str(), 0777), 0);

    EXPECT_EQ(withText.status(), LaunchAgentStatus::notRegistered);
    withText.registerService();
    EXPECT_EQ(withText.status(), LaunchAgentStatus::enabled);
    EXPECT_EQ(read(copy), "[Desktop Entry]\nTryExec=" + QByteArray::fromStdString(program.native()) +
                              "\nType=Application\nName=Dawnbox\nExec=" +
                              XdgAutostartAgent::execValue(program).toUtf8() + '\n');
    const QString refusal = QStringLiteral("Not reading the launch agent entry ") + shipped.string() +
                            QStringLiteral(": ") + shipped.parent().string() +
                            QStringLiteral(" may be written to by others (chmod go-w ") +
                            shipped.parent().string() +
                            QStringLiteral("); the login entry is made from the copy built into the program");
    EXPECT_EQ(testsupport::logSink().matching(refusal, forgekit::LogLevel::warning).size(), 1u);

    QFile::remove(copy.string());
    EXPECT_EQ(agent.status(), LaunchAgentStatus::notFound);
    EXPECT_THROW(agent.registerService(), PlatformError);
    EXPECT_FALSE(copy.exists());

    // Once nobody else may write there, the shipped entry is read again.
    ASSERT_EQ(::chmod(shipped.parent().native().c_str(), 0755), 0);
    withText.registerService();
    EXPECT_TRUE(read(copy).contains("Comment=shipped")) << read(copy).toStdString();
}

TEST(XdgAutostartAgent, DefaultLocations) {
    const XdgAutostartAgent agent(entryName, QStringLiteral("../share/com.quietforge.Dawnbox"));
    // Neither beside the test program nor in its data folder: the installation's place.
    EXPECT_EQ(agent.shippedEntry(),
              FilePath(QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                       QStringLiteral("/../share/com.quietforge.Dawnbox/") + entryName)));
    EXPECT_EQ(agent.autostartEntry(),
              FilePath(qEnvironmentVariable("XDG_CONFIG_HOME")) / "autostart" / entryName);

    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(agent.autostartEntry(), FilePath::home() / ".config" / "autostart" / entryName);
    qputenv("XDG_CONFIG_HOME", saved);
}

// The entry ships beside the program in a build, in the installation's data folder (given relative to the
// program's folder) once installed. Where it is missing or may not be trusted, the built-in text stands in:
// the user's entry is written from it, and stays.
TEST(XdgAutostartAgent, TheEntryShipsBesideTheProgramOrInTheDataFolderElseTheBuiltInTextServes) {
    const FilePath root(testsupport::testRoot());
    const QString name = QStringLiteral("com.example.App.desktop");
    const QString dataFolder = QStringLiteral("../share/com.example.App");
    const QByteArray builtIn = "[Desktop Entry]\nType=Application\nName=App\nExec=app\nComment=built in\n";
    const FilePath copy = FilePath(qEnvironmentVariable("XDG_CONFIG_HOME")) / "autostart" / name;
    enum class Place { beside, dataFolder, missing, untrusted };
    const struct {
        const char* name;
        Place place;
        const char* comment; // of the text the user's entry is written from
    } cases[] = {
        {"beside the program, in a build", Place::beside, "beside"},
        {"in the data folder", Place::dataFolder, "installed"},
        {"missing", Place::missing, "built in"},
        {"where others may write", Place::untrusted, "built in"},
    };
    ::chmod(root.native().c_str(), 0755);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FilePath prefix = root / c.name;
        const FilePath program = prefix / "bin" / "app";
        const FilePath beside = program.parent() / name;
        const FilePath installed = prefix / "share" / "com.example.App" / name;
        testsupport::writeFile(program.string(), "program");
        if (c.place == Place::beside)
            write(beside, "[Desktop Entry]\nType=Application\nName=App\nExec=app\nComment=beside\n");
        if (c.place == Place::dataFolder || c.place == Place::untrusted)
            write(installed, "[Desktop Entry]\nType=Application\nName=App\nExec=app\nComment=installed\n");
        if (c.place == Place::untrusted) {
            ASSERT_EQ(::chmod((prefix / "share").native().c_str(), 0777), 0);
        }

        const FilePath shipped = XdgAutostartAgent::shippedEntryFor(program, name, dataFolder);
        EXPECT_EQ(shipped, c.place == Place::beside ? beside : installed);
        // The user's entry as an earlier version wrote it.
        write(copy, "[Desktop Entry]\nType=Application\nName=App\nExec=old\n");
        XdgAutostartAgent agent(name, shipped, program, builtIn);
        EXPECT_EQ(agent.status(), LaunchAgentStatus::enabled);
        agent.registerService();
        const auto entry = DesktopEntry::load(copy);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->string(QStringLiteral("Comment")), QString::fromLatin1(c.comment));
        EXPECT_EQ(entry->tryExec(), program.string());
        EXPECT_EQ(entry->execArguments(),
                  QStringList({QStringLiteral("env"), QStringLiteral("login=true"), program.string()}));
    }
    // Without a built-in text there is nothing to write from.
    const FilePath program = root / "none" / "bin" / "app";
    XdgAutostartAgent bare(name, XdgAutostartAgent::shippedEntryFor(program, name, dataFolder), program);
    EXPECT_EQ(bare.status(), LaunchAgentStatus::notFound);
}
