#pragma once

#include "Forgekit/Util/FilePath.h"
#include "platform/LaunchAgentService.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>

namespace platform {

/// The login agent as an XDG autostart entry. The application ships the entry with its executable;
/// registering copies it into $XDG_CONFIG_HOME/autostart with its Exec and TryExec lines pointing at the
/// program (written only when the copy there differs, so that the registration at every start costs no
/// write), and unregistering removes the copy. TryExec lets the session skip the entry once the program is
/// gone. Keys of the copy that the shipped entry does not have (what the desktop or the user added, such as
/// X-GNOME-Autostart-Delay) are kept when it is written.
///
/// A copy that the desktop's list of startup applications turned off (Hidden=true, or
/// X-GNOME-Autostart-enabled=false) is the user's choice: registering leaves it as it is (the log says so
/// once), and only unregistering removes it.
///
/// The shipped entry is read only when nobody but the user, root and those who could have replaced the
/// running program can have placed or changed it (`forgekit::trustedAsTheProgram`). Where it may not be
/// trusted, is missing or is no desktop entry, the built-in text, when the agent has one, stands in for it,
/// and registering says why (once, as a warning).
///
/// Status: notFound while there is neither a usable shipped entry nor a built-in text; requiresApproval
/// while the copy is turned off as above; enabled while it is any other desktop entry; notRegistered
/// otherwise.
class XdgAutostartAgent : public LaunchAgentService {
public:
    /// The entry named `entryName` that ships with the running executable (`shippedEntryFor`, with its data
    /// folder `dataFolder`), starting that executable.
    XdgAutostartAgent(const QString& entryName, const QString& dataFolder);
    /// `builtInEntry`: the entry's text to use when the shipped file may not be trusted.
    XdgAutostartAgent(const QString& entryName, forgekit::FilePath shippedEntry, forgekit::FilePath program,
                      std::optional<QByteArray> builtInEntry = std::nullopt);
    /// The program's own agent: the entry named after its bundle identifier ("<identifier>.desktop") in the
    /// data folder the build installs it to, with the text of the entry it ships built in.
    static std::shared_ptr<XdgAutostartAgent> forApplication();

    LaunchAgentStatus status() const override;
    void registerService() override;
    /// Nothing to remove counts as success.
    void unregisterService() override;

    const forgekit::FilePath& shippedEntry() const { return m_shippedEntry; }
    /// The copy in the autostart folder of $XDG_CONFIG_HOME (else ~/.config), read at every call.
    forgekit::FilePath autostartEntry() const;

    /// Where the entry `entryName` ships with `program`: beside it (a build), else in `dataFolder`, a path
    /// relative to the program's folder ("../share/<identifier>" for "<prefix>/bin/<program>"), which is
    /// also the place given when neither exists.
    static forgekit::FilePath shippedEntryFor(const forgekit::FilePath& program, const QString& entryName,
                                              const QString& dataFolder);

    /// The Exec value that runs `program` with the environment variable "login" set to "true": the path
    /// in double quotes, then escaped as a desktop entry string, with "%" doubled.
    static QString execValue(const forgekit::FilePath& program);

    /// `entry` with the keys of `kept` (the user's copy) that it lacks: a key of one of its groups at the end
    /// of that group (of a key given twice, the later line), a group it does not have at the end. What the
    /// desktop or the user added to the entry (a delay, a phase, the desktops it runs in) stays; the values
    /// of the keys that `entry` has are its own. Key lines only: comments of `kept` are not kept.
    static QByteArray withKeysKept(const QByteArray& entry, const QByteArray& kept);

    /// The key and value by which the desktop turned the entry `entry` off ("Hidden=true",
    /// "X-GNOME-Autostart-enabled=false"); none when it is on or no desktop entry.
    static std::optional<QString> turnedOffBy(const QByteArray& entry);

private:
    /// The shipped entry's text, the built-in text in place of one that may not be trusted; none when
    /// there is no entry. With `logFallBack`, the first use of the built-in text says why.
    std::optional<QByteArray> shippedText(bool logFallBack) const;

    QString m_entryName;
    forgekit::FilePath m_shippedEntry;
    forgekit::FilePath m_program;
    std::optional<QByteArray> m_builtInEntry;
    mutable std::atomic<bool> m_refusalLogged{false};
    std::atomic<bool> m_turnedOffLogged{false};
};

} // namespace platform
