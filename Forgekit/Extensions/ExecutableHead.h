#pragma once

// What the kernel reads of a file it is asked to execute, read the way it reads it: the first bytes, which
// tell a script by its "#!" line and an ELF program by its header, and for an ELF program the loader that its
// program headers name (PT_INTERP). The one reader of "#!" lines: the trust check, the type of an item and
// the lookup of its running instance all read a line as the kernel will run it.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace forgekit {

/// As much of a file as the kernel reads to tell how to execute it (BINPRM_BUF_SIZE), "#!" line and all.
inline constexpr std::size_t executableHeadBytes = 256;

/// How many files one exec runs at most, one "#!" interpreter running the next: the file executed and five
/// interpreters, the last of which must be no script (the kernel gives up with ELOOP at a sixth).
inline constexpr int maxExecutedFiles = 6;

/// The interpreter that a "#!" line names.
struct Shebang {
    /// The interpreter as the line names it: a path, relative to the working folder unless it begins with
    /// "/". Empty where a NUL follows the blanks after "#!": the kernel then finds no file to run.
    std::string interpreter;
    /// Its one argument, the rest of the line; none when the line holds nothing more.
    std::optional<std::string> argument;

    bool operator==(const Shebang&) const = default;
};

/// The "#!" line at the start of `head` (a file's first bytes: `executableHeadBytes`, or all of a shorter
/// file), as the kernel reads it: blanks (spaces and tabs) after "#!" skipped, the interpreter up to the next
/// blank or NUL, then the rest of the line as one argument with its trailing blanks dropped. The line ends at
/// the first newline; where there is none in the head, the head's last byte is not part of it, and a line
/// whose interpreter does not end before that is no "#!" line. Nothing else is stripped: a carriage return
/// stays part of the interpreter or argument. None when the kernel would not run the file as a script.
std::optional<Shebang> shebangOf(std::string_view head);

/// The first `executableHeadBytes` of the file open as `fd` (from its start, whatever its offset), fewer
/// when it is shorter; none when it cannot be read.
std::optional<std::string> executableHead(int fd);

/// What an ELF program needs the kernel to load as well.
struct ElfProgram {
    /// Its loader (the path in its PT_INTERP header, relative to the working folder unless it begins with
    /// "/"); none for a program without one (a static program).
    std::optional<std::string> loader;
};

/// The ELF program of the file open as `fd` whose first bytes are `head`, as the kernel reads it: a 32- or
/// 64-bit executable or shared object, the first PT_INTERP header naming its loader. None when the file is
/// no ELF program the kernel would start. Reads only the headers, each bounded as the kernel bounds it.
std::optional<ElfProgram> elfProgramOf(int fd, std::string_view head);

} // namespace forgekit
