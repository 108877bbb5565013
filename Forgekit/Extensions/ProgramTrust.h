#pragma once

// What a start executes, checked by the one rule of `FileOwnership.h`: not only the file that is started but
// the program that actually runs. A script runs its "#!" interpreter (and that one's, as the kernel follows
// them); where the interpreter is env, the program env finds in PATH; a name without a folder is the first
// program of that name in PATH's folders, and every folder searched before it counts as well, as another user
// who could place a program of that name there could make it the one found.

#include "Forgekit/Extensions/FileOwnership.h"
#include "Forgekit/Util/FilePath.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

namespace forgekit {

class CheckedFolders;

/// What `checkProgram` and `checkInterpreters` found.
struct ProgramCheck {
    /// Why someone other than this user and root could have placed or changed what would be executed (as
    /// `PathCheck::problem` says it, for the first entry that fails); none when nobody could.
    std::optional<QString> problem;
    /// Something to be executed is missing where nobody else could place it: the start fails on its own and
    /// says so.
    bool missing = false;
    /// The error that stopped a check before it could tell (see `PathCheck::error`); 0 when it told.
    int error = 0;
    /// The program that `checkProgram` found (no link in its path), when it found one.
    std::optional<FilePath> program;
};

/// Checks the program `name` that a start would execute: a path when it holds a "/" (relative to
/// `workingDirectory` when given, else to the current folder), else the first executable regular file of that
/// name in the folders of `searchPath` (as PATH gives them; "/bin:/usr/bin" when none), each folder searched
/// before it checked too. Then its interpreters (`checkInterpreters`).
ProgramCheck checkProgram(const QString& name, const std::optional<QByteArray>& searchPath,
                          const std::optional<FilePath>& workingDirectory = std::nullopt);

/// Checks a command (a program and its arguments, as an Exec line gives them) as `checkProgram` does its
/// program; where that is env, the program env runs as well (past env's options and NAME=VALUE settings).
ProgramCheck checkCommand(const QStringList& command, const std::optional<QByteArray>& searchPath,
                          const std::optional<FilePath>& workingDirectory = std::nullopt);

/// Checks what executing the file that `checked` reached (a check that passed) runs besides it: the
/// interpreter its "#!" line names, the interpreter's own, up to four levels as the kernel follows them, and
/// where one is env ("#!/usr/bin/env NAME", "#!/usr/bin/env -S NAME ARGS"), NAME as env finds it in
/// `searchPath`, the PATH the program will get. With `folders`, an interpreter's folder is walked once for
/// all the checks that share them (a script interpreter lies where the next item's does).
ProgramCheck checkInterpreters(const PathCheck& checked, const std::optional<QByteArray>& searchPath,
                               CheckedFolders* folders = nullptr);

/// The interpreter a "#!" line names, as the kernel reads it: the program up to the first blank, then the
/// rest of the line as its one argument, the blanks around it dropped.
struct Shebang {
    std::string interpreter;
    std::string option;
};
/// The "#!" line at the start of `head`; none where it has none or names no program.
std::optional<Shebang> shebangOf(const std::string& head);
/// `text` split at blanks (spaces and tabs), as env's -S splits it.
std::vector<std::string> blankSeparatedWords(const std::string& text);

} // namespace forgekit
