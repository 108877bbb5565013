#pragma once

#include "platform/SharingServices.h"

#include <optional>
#include <vector>

namespace platform {

/// Sharing services for tests: offers what the test sets (by default copy, open and show in the file
/// manager for items that have a use) and records what it was asked to do instead of doing it.
class FakeSharingServices final : public SharingServices {
public:
    struct Performed {
        SharingService service;
        QVariantList items;
    };

    /// The services offered whatever the items; none restores the default rule.
    void setServices(std::optional<std::vector<SharingService>> services);
    /// The answer of `perform` (true at first).
    void setPerformResult(bool result);
    const std::vector<Performed>& performed() const { return m_performed; }

    std::vector<SharingService> servicesFor(const QVariantList& items) override;
    bool perform(const SharingService& service, const QVariantList& items) override;

private:
    std::optional<std::vector<SharingService>> m_services;
    bool m_result = true;
    std::vector<Performed> m_performed;
};

} // namespace platform
