#pragma once

// An environment block as a process gets it: entries "NAME=value", as bytes. The one parser of such blocks,
// for the environment a child is given and for one read from /proc alike. An entry is the variable `name`
// when it begins with exactly the name and "=" ("A=" is not the variable "AB", nor "AB=" the variable "A");
// its value is everything after that first "=", whatever "=" or names the value itself holds.

#include <QByteArray>
#include <QByteArrayView>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace forgekit {

/// Whether the entry "NAME=value" is the variable `name`.
bool isEntryOfVariable(std::string_view entry, std::string_view name);
bool isEntryOfVariable(QByteArrayView entry, QByteArrayView name);

/// The value of the variable `name` in the block: that of its first entry; none when no entry is the
/// variable.
std::optional<QByteArray> variableValueIn(const std::vector<QByteArray>& entries, QByteArrayView name);
std::optional<QByteArray> variableValueIn(const std::vector<std::string>& entries, std::string_view name);

/// Removes every entry of the variable `name` from the block.
void removeVariable(std::vector<std::string>& entries, std::string_view name);

/// The program's environment as the threads that start children read it: the environment children get when
/// none is given for them. Until `fixProgramEnvironment`, the live environment, read as it is at the call.
std::vector<std::string> programEnvironment();
/// The value of `name` in `programEnvironment()`; none when it is not set there.
std::optional<std::string> programEnvironmentValue(std::string_view name);
/// Fixes `programEnvironment()` to the live environment now, without the variables `dropped`. From then on
/// no thread that starts a child reads the live environment, which the main thread may change meanwhile (Qt's
/// platform plugins take the variables of the program's own start out of it; an activation token is put
/// into it for a moment for Qt to take), and no such change reaches a child. Call on the main thread before
/// other threads start; again (a test) after `followLiveEnvironment`.
void fixProgramEnvironment(const std::vector<std::string_view>& dropped);
/// Makes `programEnvironment()` the live environment again (tests).
void followLiveEnvironment();

} // namespace forgekit
