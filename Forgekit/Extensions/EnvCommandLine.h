#pragma once

// The command line of env (GNU coreutils' env, Debian's /usr/bin/env), read as env reads it: what it does to
// the environment and the working folder, and the program it then runs (by execvp). A desktop entry's
// "Exec=env ..." and a script's "#!/usr/bin/env ..." line start what env finds: a start is checked in the
// context that env makes, so its reading must be env's own. What env would refuse, or an option this reader
// does not know, is an error: a start whose env line cannot be read exactly is not made.

#include "Forgekit/Util/Fallible.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace forgekit {

/// What an env command line asks for.
struct EnvCommandLine {
    /// -i, --ignore-environment, or a "-" before the settings: start from an empty environment.
    bool ignoreEnvironment = false;
    /// -u NAME, --unset=NAME: the variables removed, in order.
    std::vector<std::string> unset;
    /// -C DIR, --chdir=DIR: the folder env changes to (the last one given) before it runs the program.
    std::optional<std::string> workingDirectory;
    /// The NAME=VALUE settings, in order.
    std::vector<std::string> settings;
    /// The signal options (--block-signal, --default-signal, --ignore-signal, --list-signal-handling), each
    /// in its full long form with its value, as env applies them to the program.
    std::vector<std::string> signalOptions;
    /// -v, --debug.
    bool debug = false;
    /// The program env runs and its arguments; empty when it runs none (it prints the environment, or, for
    /// --help and --version, its own text).
    std::vector<std::string> command;
};

/// Reads `arguments`, all that follow env's own name, as env does: its options first (short ones may be
/// combined, "-vS prog"; long ones may be shortened to a unique prefix; the first argument that is no option
/// ends them, as does "--"), each -S string split into arguments that are read on as if given there (quotes,
/// the escapes \" \# \$ \' \\ \_ \c \f \n \r \t \v, a "#" that begins an argument ending the string, and
/// ${NAME} expanded from `environment`, the environment env starts with), then an optional "-", then the
/// NAME=VALUE settings, then the program and its arguments. Fails with why where env would fail, or where an
/// option is not one of env's.
Fallible<EnvCommandLine> readEnvCommandLine(const std::vector<std::string>& arguments,
                                            const std::vector<std::string>& environment);

/// The environment the program that `command` runs gets from env, which starts with `environment`
/// ("NAME=value" entries): emptied for -i, each -u variable removed, then each setting made (replacing the
/// first entry of the variable, else added).
std::vector<std::string> environmentAfter(const EnvCommandLine& command,
                                          std::vector<std::string> environment);

} // namespace forgekit
