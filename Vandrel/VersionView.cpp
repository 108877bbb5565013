/*
 * Builds the version panel: two labels with the program's version, the gentle update view, and one
 * picker button for each schedule choice. Each button is bound to the stored check interval and
 * shows as chosen while that interval equals its own; pressing it writes both schedule settings.
 * Settings observers and `UpdateManager`'s `newVersionChanged` signal keep the buttons, and the
 * schedule row's right margin, in step. The panel paints a tinted rounded background that starts
 * `topSpacing` below its top edge.
 */
#include "Vandrel/VersionView.h"

#include "Forgekit/Extensions/Bundles.h"
#include "Forgekit/Util/Dispatch.h"
#include "Forgekit/ui/Shapes.h"
#include "Forgekit/ui/StyledButton.h"
#include "Vandrel/GentleUpdateView.h"
#include "Vandrel/UpdateCheckInterval.h"
#include "Vandrel/UpdateManager.h"
#include "Vandrel/UpdateSettings.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace vandrel {

using forgekit::Color;
using forgekit::FontDesign;
using forgekit::FontWeight;

namespace {

// A one-line text drawn in a colour of the kit, chosen for the appearance it is drawn in.
class ToneLabel : public QLabel {
public:
    ToneLabel(const QString& text, const QFont& font, Color color, const QString& objectName)
        : QLabel(text)
        , m_color(std::move(color)) {
        setObjectName(objectName);
        setFont(font);
        setTextFormat(Qt::PlainText);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The colour is resolved against this widget on each paint, so it follows the appearance
        // current at that moment.
        painter.setPen(m_color.resolve(this));
        painter.setFont(font());
        painter.drawText(contentsRect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }

private:
    Color m_color;
};

QFont monospaced(FontWeight weight) {
    return forgekit::systemFont(11, weight, FontDesign::monospaced);
}

} // namespace

const std::vector<CheckScheduleChoice>& checkScheduleChoices() {
    static const std::vector<CheckScheduleChoice> choices = {
        {VersionView::tr("Never"), 0, false, QStringLiteral("version.never")},
        {VersionView::tr("Daily"), rawValue(UpdateCheckInterval::daily), true,
         QStringLiteral("version.daily")},
        {VersionView::tr("Weekly"), rawValue(UpdateCheckInterval::weekly), true,
         QStringLiteral("version.weekly")},
    };
    return choices;
}

forgekit::PickerColors checkSchedulePickerColors() {
    forgekit::PickerColors colors;
    colors.color = Color::primary().opacity(0.15);
    colors.onColor = Color::primary();
    colors.offColor = std::nullopt;
    colors.onTextColor = std::nullopt;
    colors.offTextColor = Color::secondary();
    colors.hoverColor = Color::white().opacity(0.15);
    colors.horizontalPadding = 6;
    colors.verticalPadding = 3;
    colors.radius = 8;
    return colors;
}

VersionView::VersionView(Updater* updater, QWidget* parent)
    : QWidget(parent)
    , m_updater(updater)
    , m_gentle(new GentleUpdateView(updater)) {
    setObjectName(QStringLiteral("versionView"));
    const Color& foreground = Color::secondary();

    auto* stack = new QVBoxLayout(this);
    // The extra `topSpacing` at the top keeps the contents inside the background that `paintEvent`
    // draws below that gap.
    stack->setContentsMargins(padding, topSpacing + padding, padding, padding);
    stack->setAlignment(Qt::AlignLeft);

    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new ToneLabel(tr("Version:"), monospaced(FontWeight::medium), foreground,
                                        QStringLiteral("version.title")));
    versionRow->addWidget(new ToneLabel(forgekit::Bundle::main().version(), monospaced(FontWeight::semibold),
                                        foreground, QStringLiteral("version.value")));
    versionRow->addStretch(1);
    // `alignScheduleWithButton` reads this view's hover room to size the schedule row's margin.
    versionRow->addWidget(m_gentle, 0, Qt::AlignVCenter);
    stack->addLayout(versionRow);

    auto* scheduleRow = new QHBoxLayout;
    m_scheduleRow = scheduleRow;
    scheduleRow->setSpacing(3);
    scheduleRow->addWidget(new ToneLabel(tr("Check automatically"), monospaced(FontWeight::medium),
                                         foreground, QStringLiteral("version.checkAutomatically")));
    scheduleRow->addStretch(1);
    // The binding reads and writes the stored interval itself, so every button compares against
    // the current setting rather than a copy.
    const forgekit::Binding<int> interval(
        [] { return keys::scheduledCheckInterval().read(); },
        [](const int& seconds) { keys::scheduledCheckInterval().write(seconds); });
    for (const CheckScheduleChoice& choice : checkScheduleChoices()) {
        auto* button = new forgekit::StyledButton(choice.label);
        button->setObjectName(choice.objectName);
        button->setAccessibleName(choice.label);
        button->setFont(forgekit::systemFont(11, FontWeight::semibold));
        button->setButtonStyle(forgekit::PickerButtonStyle<int>(
            forgekit::PickerButton<int>{checkSchedulePickerColors(), interval, choice.interval}));
        connect(button, &QAbstractButton::clicked, this, [this, choice] {
            // Each write also reaches a started `Updater`, which observes both keys and
            // reschedules. `refreshSchedule` then updates the buttons at once instead of waiting
            // for the observers.
            keys::automaticUpdateChecks().write(choice.automaticChecks);
            keys::scheduledCheckInterval().write(choice.interval);
            refreshSchedule();
        });
        scheduleRow->addWidget(button, 0, Qt::AlignVCenter);
        m_scheduleButtons.push_back(button);
    }
    stack->addLayout(scheduleRow);
    // Called once here for the initial layout, and again whenever the announced version changes.
    alignScheduleWithButton();
    // Connected after the gentle view's own connection, so that this runs once it has changed.
    connect(&UpdateManager::shared(), &UpdateManager::newVersionChanged, this,
            &VersionView::alignScheduleWithButton);

    // Either setting may change anywhere (the settings window, another copy of the program): the choice shown
    // follows on the main thread.
    const auto follow = [this](const auto&) {
        refreshSchedule();
    };
    m_settingsObservers.push_back(keys::automaticUpdateChecks().observe(this, follow));
    m_settingsObservers.push_back(keys::scheduledCheckInterval().observe(this, follow));
}

void VersionView::alignScheduleWithButton() {
    // The schedule's last button ends where the update button does, not where the room around it does.
    m_scheduleRow->setContentsMargins(0, 0, m_gentle->hoverRoom().width(), 0);
}

void VersionView::refreshSchedule() {
    for (forgekit::StyledButton* button : m_scheduleButtons)
        button->refresh();
}

void VersionView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The background starts `topSpacing` down, matching the top margin set in the constructor.
    const QRectF background = QRectF(rect()).adjusted(0, topSpacing, 0, 0);
    forgekit::roundedRectangleFill(painter, background, cornerRadius,
                                   Color::primary().opacity(0.1).resolve(this));
}

} // namespace vandrel
