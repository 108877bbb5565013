#pragma once

// What a start runs, found once, in the context the child will have, and checked by the one rule of
// `FileOwnership.h`: not only the file that is started but every file the start executes. The program named
// without a folder is found as execvp finds it (PATH as the child gets it; an empty entry or "." is the
// working folder); a script runs its "#!" interpreter and that one's, as far as the kernel follows them; an
// ELF program has the kernel load its loader (PT_INTERP); env changes the environment and the working folder
// and then finds and runs its program (`EnvCommandLine.h`), which runs on in that context. Each file on the
// way is checked along its path, and each folder searched before a program was found counts as well: another
// user who could place a program of that name there could make it the one found. The groups that could
// replace the system's own programs are accepted as root is (`systemProgramWriters`).
//
// What cannot be resolved (a program not found, an interpreter missing, an env line that cannot be read
// exactly) is not started: it is never left to the child to find something. A shell or other runner given a
// command or a script ("sh -c ...", "python3 tool.py") runs what it reads, which is not read here.

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/Fallible.h"
#include "Forgekit/Util/FilePath.h"

#include <QString>
#include <optional>
#include <string>
#include <vector>

namespace forgekit {

class CheckedFolders;

/// Where a start runs: the environment its program gets and its working folder.
struct StartContext {
    /// "NAME=value" entries.
    std::vector<std::string> environment;
    /// None: this program's current folder, which the child then keeps; a relative one is taken from there.
    std::optional<FilePath> workingDirectory;

    /// This program's environment and current folder.
    static StartContext current();
};

/// A start as it is made: a program by its absolute path, with the arguments it gets.
struct ResolvedStart {
    /// The file to execute: a path without a search, never relative. For a command that names env itself,
    /// env, which then runs its program by that program's absolute path (see `resolveStart`).
    FilePath program;
    /// The arguments, the program's name as it is to see it first.
    std::vector<std::string> arguments;
    /// Every file the start executes or loads, in order, each checked: the program, its "#!" interpreters,
    /// an ELF program's loader, and so on through what env runs.
    std::vector<FilePath> executed;
};

/// Why a start is not made.
struct StartFailure {
    QString text;
    /// Someone other than the user and root could have placed or changed what would run, or the start is
    /// refused for good (an env line that cannot be read exactly): waiting mends nothing. Otherwise something
    /// is missing, or cannot be run or read.
    bool refused = false;
    /// Unless `refused`: the error number of why the start cannot be made (ENOENT for what is missing, EACCES
    /// for what cannot be run), or of what stopped a check before it could tell (see `PathCheck::error`).
    /// 0 when refused.
    int error = 0;
};

/// The start of `command` (a program and its arguments, as bytes) in `context`: the program as execvp would
/// find it (a name with a "/" relative to the working folder, else the first executable regular file of
/// that name in PATH's folders, "/bin:/usr/bin" without PATH), then everything that executing it runs, each
/// checked. Where the program is env, its command line is read (`readEnvCommandLine`), its program found in
/// the environment and folder env makes, and the start made as env's own with that program by its absolute
/// path: env's options in their long forms, "--", its settings, the program and its arguments. With
/// `folders`, the folders are walked once for all the checks that share them.
Fallible<ResolvedStart, StartFailure> resolveStart(const std::vector<std::string>& command,
                                                   const StartContext& context,
                                                   CheckedFolders* folders = nullptr);

/// The file that execvp finds for `name` (no "/" in it) in the PATH of `context`, checked with each folder
/// searched before it (not what it executes in turn); why none, as `resolveStart` says it.
Fallible<FilePath, StartFailure> findInSearchPath(const std::string& name, const StartContext& context);

} // namespace forgekit
