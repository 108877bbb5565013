#pragma once

// Dialogs that answer at once, for tests of code that asks the user. Header-only: executables that use it
// link the application frame.

#include "Forgekit/frame/Dialogs.h"

#include <functional>
#include <memory>
#include <vector>

namespace testsupport {

/// Records every alert and panel and answers as the test says: alerts by default with their default button.
class FakeDialogs : public forgekit::Dialogs {
public:
    std::vector<forgekit::AlertRequest> alerts;
    std::vector<forgekit::OpenPanelRequest> panels;
    /// The answer to each alert; none answers with the default button and the check box as it starts.
    std::function<forgekit::AlertAnswer(const forgekit::AlertRequest&)> alertAnswer;
    /// The answer to each panel (none: cancelled).
    std::optional<QStringList> panelAnswer;

    forgekit::AlertAnswer runAlert(const forgekit::AlertRequest& request) override {
        alerts.push_back(request);
        if (alertAnswer)
            return alertAnswer(request);
        return {request.defaultButton, request.checkBoxChecked};
    }
    std::optional<QStringList> runOpenPanel(const forgekit::OpenPanelRequest& request) override {
        panels.push_back(request);
        return panelAnswer;
    }
};

/// Installs a `FakeDialogs` for the life of the object.
class InstalledFakeDialogs {
public:
    InstalledFakeDialogs()
        : m_dialogs(std::make_shared<FakeDialogs>()) {
        forgekit::Dialogs::setShared(m_dialogs);
    }
    ~InstalledFakeDialogs() { forgekit::Dialogs::setShared(nullptr); }
    InstalledFakeDialogs(const InstalledFakeDialogs&) = delete;
    InstalledFakeDialogs& operator=(const InstalledFakeDialogs&) = delete;

    FakeDialogs& operator*() const { return *m_dialogs; }
    FakeDialogs* operator->() const { return m_dialogs.get(); }

private:
    std::shared_ptr<FakeDialogs> m_dialogs;
};

} // namespace testsupport
