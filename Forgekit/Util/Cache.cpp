/*
 * Provides the non-template parts of the memo cache: demangled type names and the eviction line
 * that uses them, and the shared memoization cache, built once on first use.
 */
#include "Forgekit/Util/Cache.h"

#include "Forgekit/Util/Shared.h"

#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>

namespace forgekit {

QString detail::demangledTypeName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    // When demangling fails (non-zero status or null result), the raw mangled name is kept;
    // std::free of a null pointer does nothing.
    const QString text = QString::fromUtf8(status == 0 && name ? name : type.name());
    std::free(name);
    return text;
}

void detail::writeEvictionLine(const QString& value, const QString& cacheType) {
    const QByteArray line =
        (QStringLiteral("evicting ") + value + QStringLiteral(" from ") + cacheType + QLatin1Char('\n'))
            .toUtf8();
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fflush(stdout);
}

MemoizationCache& sharedMemoizationCache() {
    static const Shared<MemoizationCache> owner(
        [] { return std::make_shared<MemoizationCache>(QStringLiteral("memoization"), 0); });
    return owner.get();
}

} // namespace forgekit
