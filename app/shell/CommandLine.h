#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace dawnbox {

/// What a command line asks of a start of the program, read before anything starts (no window, no item
/// folder, no login entry), so that asking for the usage or the version, or a mistyped option, starts
/// nothing.
struct CommandLineRequest {
    enum class Kind {
        /// Start the program: the arguments are Qt's options, files to open and the relaunch history.
        run,
        /// Print the usage and end ("-h", "--help").
        help,
        /// Print the version and end ("-v", "--version").
        version,
        /// An option that neither Dawnbox nor Qt takes: print it with the usage and end with status 2.
        refused,
    };
    Kind kind = Kind::run;
    /// The refused option, as it was given.
    QString option;

    bool operator==(const CommandLineRequest&) const = default;
};

/// Reads `arguments` (the program's name left out) from the first on. An argument that begins with "-"
/// is Dawnbox's own ("-h", "--help", "-v", "--version"), or one of Qt's with one or two dashes ("-platform
/// xcb", "--display=:1", "-reverse"; the value of one that takes a value is passed over whatever it holds),
/// or it is refused. The first argument that asks for the usage or the version, or that is refused,
/// decides. Anything else is for the program: a lone "-" as well, and a ".link" file to open.
CommandLineRequest readCommandLineOptions(const QStringList& arguments);

/// The usage: the arguments Dawnbox takes and the environment it reads.
QString usageText();

/// The answer to a command line that does not start the program: what to print where, and the exit
/// status. None for a command line that starts it.
struct CommandLineAnswer {
    QString standardOutput;
    QString standardError;
    int exitStatus = 0;
};
std::optional<CommandLineAnswer> answerCommandLine(const QStringList& arguments, const QString& version);

} // namespace dawnbox
