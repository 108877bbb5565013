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

} // namespace forgekit
