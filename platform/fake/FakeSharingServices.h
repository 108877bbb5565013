#pragma once

#include "platform/SharingServices.h"

#include <vector>

namespace platform {

/// Sharing services for tests: offers copy, open and show in the file manager for items that have a use,
/// and records what it was asked to do instead of doing it.
class FakeSharingServices final : public SharingServices {
public:
    struct Performed {
        SharingService service;
        QVariantList items;
    };

    const std::vector<Performed>& performed() const { return m_performed; }

    std::vector<SharingService> servicesFor(const QVariantList& items) override;
    bool perform(const SharingService& service, const QVariantList& items) override;

private:
    std::vector<Performed> m_performed;
};

} // namespace platform
