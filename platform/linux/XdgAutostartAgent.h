#pragma once

#include "Forgekit/Util/FilePath.h"
#include "platform/LaunchAgentService.h"

#include <QString>
#include <memory>

namespace platform {

/// The login agent as an XDG autostart entry. The application ships the entry with its executable;
/// registering copies it into $XDG_CONFIG_HOME/autostart with its Exec line pointing at the program, and
/// unregistering removes the copy.
///
/// Status: notFound while the shipped entry is missing (or is no desktop entry), enabled while the copy
/// exists and is not Hidden, notRegistered otherwise. requiresApproval does not occur.
class XdgAutostartAgent : public LaunchAgentService {
public:
    /// The entry named `entryName` that ships with the running executable (`shippedEntryFor`), starting that
    /// executable.
    explicit XdgAutostartAgent(const QString& entryName);
    XdgAutostartAgent(const QString& entryName, forgekit::FilePath shippedEntry, forgekit::FilePath program);
    /// The program's own agent: the entry named after its bundle identifier ("<identifier>.desktop").
    static std::shared_ptr<XdgAutostartAgent> forApplication();

    LaunchAgentStatus status() const override;
    void registerService() override;
    /// Nothing to remove counts as success.
    void unregisterService() override;

    const forgekit::FilePath& shippedEntry() const { return m_shippedEntry; }
    /// The copy in the autostart folder of $XDG_CONFIG_HOME (else ~/.config), read at every call.
    forgekit::FilePath autostartEntry() const;

    /// Where the entry `entryName` ships with `program`: beside it (a build), else in the data folder of its
    /// installation prefix, "<prefix>/share/<entry name without .desktop>/" for "<prefix>/bin/<program>";
    /// the place beside it when neither exists.
    static forgekit::FilePath shippedEntryFor(const forgekit::FilePath& program, const QString& entryName);

    /// The Exec value that runs `program` with the environment variable "login" set to "true": the path
    /// in double quotes, then escaped as a desktop entry string, with "%" doubled.
    static QString execValue(const forgekit::FilePath& program);

private:
    QString m_entryName;
    forgekit::FilePath m_shippedEntry;
    forgekit::FilePath m_program;
};

} // namespace platform
