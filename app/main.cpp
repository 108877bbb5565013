#include "Forgekit/ProcessUtil/DescriptorLimit.h"
#include "Forgekit/ProcessUtil/EnvironmentBlock.h"
#include "Forgekit/Util/AppIdentity.h"
#include "Forgekit/Util/Dispatch.h"
#include "app/engine/StartupManager.h"
#include "app/shell/AppDelegate.h"
#include "app/shell/CommandLine.h"
#include "app/shell/SingleInstance.h"
#include "app/shell/TerminationSignals.h"
#include "app/ui/DawnboxApp.h"
#include "app/ui/SettingsView.h"
#include "platform/linux/LinuxFileOperations.h"
#include "platform/linux/LinuxServices.h"

#include <QApplication>
#include <QStringList>
#include <QWidget>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>

int main(int argc, char** argv) {
    // "--help", "--version" and a mistyped option are answered before anything starts: no window, no item
    // folder, no login entry, and no X server needed.
    {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        if (const auto answer =
                dawnbox::answerCommandLine(arguments, forgekit::AppIdentity::main().version)) {
            std::fputs(answer->standardOutput.toLocal8Bit().constData(), stdout);
            std::fputs(answer->standardError.toLocal8Bit().constData(), stderr);
            std::fflush(stdout);
            return answer->exitStatus;
        }
    }
    // Before anything that takes time: a SIGINT or SIGTERM sent while the program starts is handled once the
    // delegate can act on it, before any item is launched.
    dawnbox::TerminationSignals::holdUntilInstalled();
    // Before the first thread: the allocator would give every thread of the background pool, the X reader and
    // the bus an arena of its own, each keeping its pages after the work that filled them has ended. The
    // program's threads do little allocating, and two arenas serve them without waiting on each other much.
    ::mallopt(M_ARENA_MAX, 2);
    // Every running item holds a descriptor (its pidfd), so the usual soft limit of 1024 would stop the
    // launch of a large folder; the items themselves get the limit they would have had.
    const auto descriptorLimit = forgekit::raiseDescriptorLimit();
    // What the desktop gave this start to bring a window forward with, before Qt takes it.
    dawnbox::keepStartTokens();
    QApplication app(argc, argv);
    // Before the first thread: children get the environment as it is now, without this start's tokens, and
    // no thread reads the live one, in which the main thread hands an activation token to Qt for a moment.
    forgekit::fixProgramEnvironment({"XDG_ACTIVATION_TOKEN", "DESKTOP_STARTUP_ID"});
    const auto& identity = forgekit::AppIdentity::main();
    QApplication::setApplicationName(identity.name);
    QApplication::setApplicationVersion(identity.version);
    QApplication::setOrganizationDomain(QStringLiteral("quietforge.com"));
    forgekit::logDescriptorLimitRaise(descriptorLimit);
    platform::installLinuxServices();
    dawnbox::StartupManager& manager = dawnbox::StartupManager::shared();
    // The first scan's lookups (for which a launch at login waits) match against a reading of the process
    // table that is made while the program starts up, rather than after the scan.
    manager.readProcessTableAhead();
    // The program's manager checks its items' processes from now on, and fetches the login shell's
    // environment once the start-up no longer needs the processor; no item waits for the shell.
    manager.start();

    int status = 0;
    {
        // The window requests' mailbox, the delegate and the main window, in this order; then the launch.
        std::unique_ptr<dawnbox::DawnboxApp> program;
        // The settings window's content: the form for the manager that the shell tracks.
        program = std::make_unique<dawnbox::DawnboxApp>([&program]() -> QWidget* {
            return dawnbox::makeSettingsContent(new dawnbox::SettingsView(
                program->delegate().startupManager(), platform::linuxFileOperations()));
        });
        status = program->run();
    }
    // The delegate has cleaned up and is gone. Background work under way (a cache write, a lookup) may end
    // first, for a moment; what it hands back is not delivered any more. Then the program ends here without
    // the destructors of the rest: the child waiter and work that did not end in time would find their world
    // torn down, and a crash on the way out would make the crash handlers start the program again.
    forgekit::finishBackgroundWork(dawnbox::AppDelegate::exitWaitSeconds, false);
    ::_exit(status);
}
