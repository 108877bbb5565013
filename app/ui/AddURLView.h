#pragma once

#include "Forgekit/Extensions/Binding.h"
#include "app/ui/AddSheet.h"

#include <QString>

class QLineEdit;

namespace dawnbox {

/// The sheet that takes a URL and a name for a new link: the fields "URL" and "Name" over "Cancel" and
/// "Save". Return in either field saves. Both fields are bindings to the footer's texts. Save is disabled
/// while the URL is empty (its tool tip says so): a sheet never closes on a link that cannot be made.
class AddURLView : public AddSheet {
    Q_OBJECT
public:
    AddURLView(forgekit::Binding<QString> url, forgekit::Binding<QString> name, QWidget* parent);

    QLineEdit* urlField() const { return m_urlField; }
    QLineEdit* nameField() const { return m_nameField; }

    /// Empties both texts and dismisses.
    void cancel() { reject(); }
    /// Dismisses, when there is a URL to save.
    void save();
    bool canSave() const;

protected:
    void clearInputs() override;

private:
    void followURL();

    forgekit::Binding<QString> m_url;
    forgekit::Binding<QString> m_name;
    QLineEdit* m_urlField = nullptr;
    QLineEdit* m_nameField = nullptr;
};

} // namespace dawnbox
