#pragma once

#include "Forgekit/Util/Observable.h"
#include "Forgekit/ui/PickerButton.h"
#include "Vandrel/Updater.h"

#include <QHBoxLayout>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

namespace forgekit {
class StyledButton;
}

namespace vandrel {

class GentleUpdateView;

/// One choice of the automatic-check schedule: the interval it stands for (and selects it) and whether it
/// keeps the automatic checks on.
struct CheckScheduleChoice {
    QString label;
    /// Seconds between scheduled checks; 0 for none.
    int interval;
    bool automaticChecks;
    /// The button's object name.
    QString objectName;
};

/// "Never", "Daily" and "Weekly", in this order.
const std::vector<CheckScheduleChoice>& checkScheduleChoices();

/// The colours and sizes of the schedule's buttons.
forgekit::PickerColors checkSchedulePickerColors();

/// A compact panel: the program's version beside a `GentleUpdateView`, and a row of three buttons for the
/// automatic-check schedule. A button shows as chosen while the stored interval is its own; pressing one
/// stores both the interval and whether to check automatically. It follows both settings as they change,
/// whoever changes them.
class VersionView : public QWidget {
    Q_OBJECT
public:
    explicit VersionView(Updater* updater, QWidget* parent = nullptr);

    Updater* updater() const { return m_updater.data(); }
    /// The schedule's buttons, in the order of `checkScheduleChoices`.
    const std::vector<forgekit::StyledButton*>& scheduleButtons() const { return m_scheduleButtons; }

    /// The space above the panel's background.
    static constexpr int topSpacing = 10;
    static constexpr int padding = 8;
    static constexpr qreal cornerRadius = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void refreshSchedule();
    void alignScheduleWithButton();

    QPointer<Updater> m_updater;
    GentleUpdateView* m_gentle;
    QHBoxLayout* m_scheduleRow = nullptr;
    std::vector<forgekit::StyledButton*> m_scheduleButtons;
    forgekit::SubscriptionBag m_settingsObservers;
};

} // namespace vandrel
