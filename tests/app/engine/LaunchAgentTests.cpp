/*
 * Tests syncLaunchAgent, which brings the login launch agent in line with a wanted state. The
 * state is 0 to unload, 1 to load, or 2 to follow the stored loadAgent setting, whose default is
 * true. Most tests use FakeLaunchAgentService, which records each call by name and can be given a
 * status and per-call errors. Failures become fault log entries, gathered by faultMessages. The
 * last test uses the overload without a service, which writes the user's autostart entry under
 * XDG_CONFIG_HOME.
 */
#include "Forgekit/Util/AppLogger.h"
#include "TestSupport.h"
#include "app/engine/LaunchAgent.h"
#include "app/engine/Settings.h"
#include "platform/fake/FakeLaunchAgentService.h"

#include <gtest/gtest.h>
#include <optional>

using namespace dawnbox;
using forgekit::LogLevel;
using forgekit::PlatformError;
using platform::FakeLaunchAgentService;
using platform::LaunchAgentStatus;

namespace {

// Collects the first argument of each fault-level entry, which holds the message text compared
// below.
QStringList faultMessages() {
    QStringList messages;
    for (const auto& entry : testsupport::logSink().entries()) {
        if (entry.level == LogLevel::fault)
            messages << entry.arguments.value(0);
    }
    return messages;
}

} // namespace

// Unloading unregisters without asking for the status. Loading asks for the status and registers,
// unregistering first only when the status is notFound. For example, "load, not found" gives
// status, unregister, register.
TEST(LaunchAgent, ActsByWantedStateAndStatus) {
    struct Case {
        const char* name;
        int load;
        std::optional<bool> stored; // "loadAgent"; none leaves the default (true)
        LaunchAgentStatus status;
        QStringList expected;
    };
    const QStringList unregister{QStringLiteral("unregister")};
    const QStringList registerOnly{QStringLiteral("register")};
    const QStringList both{QStringLiteral("unregister"), QStringLiteral("register")};
    const Case cases[] = {
        {"unload, enabled", 0, std::nullopt, LaunchAgentStatus::enabled, unregister},
        {"unload, not found", 0, std::nullopt, LaunchAgentStatus::notFound, unregister},
        {"unload ignores the setting", 0, true, LaunchAgentStatus::enabled, unregister},
        {"load, not registered", 1, std::nullopt, LaunchAgentStatus::notRegistered, registerOnly},
        {"load, already enabled", 1, std::nullopt, LaunchAgentStatus::enabled, registerOnly},
        {"load, requires approval", 1, std::nullopt, LaunchAgentStatus::requiresApproval, registerOnly},
        {"load, not found", 1, std::nullopt, LaunchAgentStatus::notFound, both},
        {"load ignores the setting", 1, false, LaunchAgentStatus::notRegistered, registerOnly},
        {"setting by default", 2, std::nullopt, LaunchAgentStatus::notRegistered, registerOnly},
        {"setting true, not found", 2, true, LaunchAgentStatus::notFound, both},
        {"setting false", 2, false, LaunchAgentStatus::enabled, unregister},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::logSink().clear();
        // Removing the key restores the default, so a value written by an earlier row does not
        // carry over.
        if (c.stored)
            keys::loadAgent().write(*c.stored);
        else
            keys::loadAgent().store()->remove(keys::loadAgent().name());
        FakeLaunchAgentService service;
        service.currentStatus = c.status;

        syncLaunchAgent(c.load, service);

        // Unloading needs no status: it unregisters whatever the status is.
        const bool unloading = c.expected == unregister;
        EXPECT_EQ(service.calls,
                  (unloading ? QStringList() : QStringList{QStringLiteral("status")}) + c.expected);
        EXPECT_TRUE(faultMessages().isEmpty());
    }
}

// Each failing call leaves one fault made of a fixed prefix and the error's message text. A failed
// unregister during an unload stops there, while a failed unregister before a registration still
// goes on to register.
TEST(LaunchAgent, FailuresLeaveOneFaultEachAndCarryOn) {
    {
        SCOPED_TRACE("failed unload does not register");
        testsupport::logSink().clear();
        FakeLaunchAgentService service;
        service.currentStatus = LaunchAgentStatus::enabled;
        service.unregisterError = PlatformError(QStringLiteral("test"), 1, QStringLiteral("not allowed"));
        keys::loadAgent().write(false);
        syncLaunchAgent(2, service);
        EXPECT_EQ(service.calls, QStringList{QStringLiteral("unregister")});
        EXPECT_EQ(faultMessages(), QStringList{QStringLiteral("Failed to unregister service: not allowed")});
    }
    {
        SCOPED_TRACE("failed unregistration before a registration");
        testsupport::logSink().clear();
        FakeLaunchAgentService service;
        service.currentStatus = LaunchAgentStatus::notFound;
        service.unregisterError = PlatformError(QStringLiteral("test"), 1, QStringLiteral("no such job"));
        service.registerError = PlatformError(QStringLiteral("test"), 2, QStringLiteral("not found"));
        syncLaunchAgent(1, service);
        EXPECT_EQ(service.calls, QStringList({QStringLiteral("status"), QStringLiteral("unregister"),
                                              QStringLiteral("register")}));
        EXPECT_EQ(faultMessages(), QStringList({QStringLiteral("Failed to unregister service: no such job"),
                                                QStringLiteral("Failed to register service: not found")}));
    }
}

// The test program ships no login entry, neither beside itself nor in a data folder: the program's own
// agent writes the user's entry from the text built into it, and never removes it for want of the file. The
// log says so once, as a warning, where the entry is written; with the agent off there is nothing to say.
TEST(LaunchAgent, WithoutTheShippedEntryTheUsersEntryIsWrittenFromTheBuiltInText) {
    const QString autostart =
        qEnvironmentVariable("XDG_CONFIG_HOME") + QStringLiteral("/autostart/com.quietforge.Dawnbox.desktop");
    const QString missing = QStringLiteral("No launch agent entry at ");
    // With the agent off, the sync unloads, and the missing-entry message never appears.
    keys::loadAgent().write(false);
    syncLaunchAgent(2);
    EXPECT_TRUE(testsupport::logSink().matching(missing).empty());

    keys::loadAgent().write(true);
    // A stale user entry with Exec=old shows that the entry is rewritten, not kept as found.
    testsupport::writeFile(autostart, "[Desktop Entry]\nType=Application\nName=Dawnbox\nExec=old\n");
    syncLaunchAgent(2);
    // The second sync must not repeat the warning; exactly one is expected across both syncs.
    syncLaunchAgent(2);
    EXPECT_TRUE(faultMessages().isEmpty()) << faultMessages().join(u'\n').toStdString();
    const auto said = testsupport::logSink().matching(missing);
    ASSERT_EQ(said.size(), 1u);
    EXPECT_EQ(said[0].level, LogLevel::warning);
    EXPECT_TRUE(
        said[0].text().endsWith(QStringLiteral("; the login entry is made from the copy built into the "
                                               "program")))
        << said[0].text().toStdString();
    const QByteArray written = testsupport::readFile(autostart);
    // The rewritten entry comes from the built-in text: it has TryExec, an Exec run through env
    // with login=true, and autostart enabled.
    EXPECT_TRUE(written.contains("\nTryExec=")) << written.toStdString();
    EXPECT_TRUE(written.contains("\nExec=env login=true ")) << written.toStdString();
    EXPECT_TRUE(written.contains("X-GNOME-Autostart-enabled=true")) << written.toStdString();
}
