/*
 * Offers sharing services that depend on what the items hold, and records each perform request
 * instead of acting on it, so a test can check both the offered list and what was chosen.
 */
#include "platform/fake/FakeSharingServices.h"

namespace platform {

std::vector<SharingService> FakeSharingServices::servicesFor(const QVariantList& items) {
    const SharingItems sorted = SharingItems::from(items);
    std::vector<SharingService> services;
    // Items that sort into nothing get no services at all, not even copy.
    if (sorted.isEmpty())
        return services;
    services.push_back({SharingService::Kind::copy, QStringLiteral("Copy")});
    if (!sorted.files.empty() || !sorted.links.empty())
        services.push_back({SharingService::Kind::open, QStringLiteral("Open")});
    if (!sorted.files.empty())
        services.push_back({SharingService::Kind::showInFileManager, QStringLiteral("Show in File Manager")});
    return services;
}

bool FakeSharingServices::perform(const SharingService& service, const QVariantList& items) {
    m_performed.push_back({service, items});
    return true;
}

} // namespace platform
