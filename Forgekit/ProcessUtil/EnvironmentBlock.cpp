#include "Forgekit/ProcessUtil/EnvironmentBlock.h"

#include <algorithm>

namespace forgekit {

bool isEntryOfVariable(std::string_view entry, std::string_view name) {
    return entry.size() > name.size() && entry[name.size()] == '=' && entry.starts_with(name);
}

bool isEntryOfVariable(QByteArrayView entry, QByteArrayView name) {
    return isEntryOfVariable(std::string_view(entry.data(), static_cast<std::size_t>(entry.size())),
                             std::string_view(name.data(), static_cast<std::size_t>(name.size())));
}

std::optional<QByteArray> variableValueIn(const std::vector<QByteArray>& entries, QByteArrayView name) {
    for (const QByteArray& entry : entries) {
        if (isEntryOfVariable(QByteArrayView(entry), name))
            return entry.mid(name.size() + 1);
    }
    return std::nullopt;
}

std::optional<QByteArray> variableValueIn(const std::vector<std::string>& entries, std::string_view name) {
    for (const std::string& entry : entries) {
        if (isEntryOfVariable(entry, name))
            return QByteArray(entry.data() + name.size() + 1,
                              static_cast<qsizetype>(entry.size() - name.size() - 1));
    }
    return std::nullopt;
}

void removeVariable(std::vector<std::string>& entries, std::string_view name) {
    std::erase_if(entries, [&](const std::string& entry) { return isEntryOfVariable(entry, name); });
}

} // namespace forgekit
