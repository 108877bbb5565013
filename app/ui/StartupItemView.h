#pragma once

#include "Forgekit/Util/Observable.h"
#include "app/engine/Settings.h"
#include "app/engine/StartupItem.h"
#include "app/ui/ItemRowLook.h"
#include "app/ui/OutputSheet.h"

#include <QDateTime>
#include <QPointer>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace forgekit {
class ColorLabel;
class ProgressSpinner;
class SegmentedControl;
class SymbolButton;
class SymbolToggle;
} // namespace forgekit

namespace dawnbox {

class StartupManager;
class LabeledButton;

/// What a row remembers of its own while its item stays listed, whether or not a widget shows it now.
struct RowState {
    /// The settings panel is open.
    bool showSettings = false;
    /// The pointer is over the settings panel.
    bool hoveringSettings = false;
    /// The run time computed last.
    std::optional<QString> runtime;
    /// The output sheet, respectively the errors sheet, is shown.
    bool showStdout = false;
    bool showStderr = false;
    /// The sizes of the captured files as last looked at.
    std::int64_t stdoutSize = 0;
    std::int64_t stderrSize = 0;

    /// A fresh state; the panel starts open in a run for interface previews.
    static std::shared_ptr<RowState> make();
};

/// Something a screen reader can have a row do, as one of its controls does it.
struct RowCommand {
    /// The control's title ("Start", "Settings", "Show in the file manager").
    QString name;
    /// The control's accessible name, which says which item it acts on ("Start job.sh").
    QString description;
};

/// The row of one startup item: icon, name, open-or-reveal button, sub-folder note, status badge and gear;
/// the settings panel with the per-item settings and the last exit code and run time; and the action bar.
/// It shows one item at a time and may be bound to another one later (the item list reuses rows); its
/// state lives in a `RowState` that outlives it. It follows its item through the item's signals and never
/// polls; file sizes and output are read off the main thread. Main thread.
///
/// A run sets many properties of its item one after the other (a launch some ten): the row gathers them
/// and shows them once, on the next turn of the event loop (`flush` shows them at once). A row that is
/// bound shows its item as it is at once, so that it is right when it is first painted.
///
/// While the item's run is live and the row is on screen (shown, in a shown window, and in view of its
/// list), the row watches the two output files (`forgekit::FileWatch`, which costs nothing while they keep
/// still) and looks at their sizes again as they are written, so that "No output" turns into "View output"
/// as soon as there is output. The row also looks when it comes on screen and when the pointer comes to it.
class StartupItemView : public QWidget {
    Q_OBJECT
public:
    /// A row for `item` with a fresh state. `manager` holds the recently deleted items that "Delete
    /// completely" drops.
    StartupItemView(StartupItemPtr item, StartupManager* manager, QWidget* parent = nullptr);
    /// A row that shows no item until it is bound.
    explicit StartupItemView(StartupManager* manager, QWidget* parent = nullptr);
    ~StartupItemView() override;

    /// Shows `item` with `state` from now on. A row that is not `live` only shows what the item is now (to
    /// measure its height): it does not follow the item and reads no files.
    void bind(StartupItemPtr item, std::shared_ptr<RowState> state, bool live = true);
    /// Shows nothing and lets go of the item.
    void unbind();
    const StartupItemPtr& item() const { return m_item; }
    const std::shared_ptr<RowState>& state() const { return m_state; }

    LabelStyleSetting labelStyle() const { return m_labelStyle; }
    void setLabelStyle(LabelStyleSetting style);

    /// The run time of `item`'s last or current run at `now` (the present when none).
    static std::optional<QString> runtimeText(const StartupItem& item,
                                              const std::optional<forgekit::PreciseDate>& now = std::nullopt);
    /// Stores the run time at present in the state.
    void updateRuntime();
    /// Shows the item's changes gathered so far at once (they are otherwise shown on the next turn of the
    /// event loop).
    void flush();

    /// The row's accessible description, for those who do not see its badge: the badge's text, why the run
    /// failed and the notice under the header; none for a trashed item.
    static QString accessibleDescription(const StartupItem& item);
    /// What the row of `item` with `state` lets a screen reader do, in the order of its controls: one command
    /// per control that it shows and that can be pressed.
    static std::vector<RowCommand> commands(const StartupItem& item, const RowState& state);
    /// Presses the control of the command `name`, as the row shows it now; false when it shows none that
    /// can be pressed.
    bool performCommand(const QString& name);

    /// The sheet the row shows now; null when none.
    OutputSheet* sheet() const { return m_sheet; }

    /// Whether the row is in view of its list (a row of a list made beyond the view is not); true unless
    /// told otherwise.
    void setOnScreen(bool onScreen);
    /// Whether the row watches its item's output files now.
    bool followsOutput() const { return !m_outputWatches.empty(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    /// What the row shows may have changed its height.
    void contentChanged();

protected:
    void enterEvent(QEnterEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    class IconView;
    class BadgeView;
    class NoticeView;
    class SettingsPanel;

    void build();
    /// Gathers a change of the item, to be shown on the next turn of the event loop.
    void scheduleRefresh();
    void refresh();
    void refreshHeader();
    void refreshPanel();
    void refreshActions();
    void ensurePanel();
    void applyPanelPalette();
    void setShowSettings(bool show);
    void requestSizes();
    /// Starts or ends the watch of the output files as the run, the files and the row's place ask. A watch
    /// that starts looks at the sizes at once (true).
    bool followOutput();
    void perform(RowAction action);
    /// Tells, in an alert over the window, that an action on `item` was refused (`message` with the item's
    /// name for %1) and why. Main loop runs while the alert is up: the row may show another item after.
    void showRefusal(const QString& message, const StartupItem& item, const QString& reason);
    /// What a failure of an open that ends later calls: `showRefusal` over the window, while the row and the
    /// item last.
    std::function<void(const QString& reason)> refusalLater(const QString& message,
                                                            const StartupItemPtr& item);
    /// Shows the item in its own app (a shortcut) or in the file manager, and says so in an alert when
    /// nothing can show it.
    void reveal();
    void openOutput(bool errors);
    void showSheet(bool errors, const QString& text, OutputWatch watch);
    void observeSettings();
    QString controlName(const QString& part) const;
    void nameControls();

    StartupItemPtr m_item;
    std::shared_ptr<RowState> m_state;
    QPointer<StartupManager> m_manager;
    LabelStyleSetting m_labelStyle = LabelStyleSetting::titleOnly;
    std::vector<QMetaObject::Connection> m_itemConnections;
    forgekit::SubscriptionBag m_settingsObservers;
    bool m_live = false;
    bool m_refreshPending = false;
    bool m_onScreen = true;
    bool m_shown = false;
    forgekit::SubscriptionBag m_outputWatches;
    std::optional<forgekit::FilePath> m_watchedStdout;
    std::optional<forgekit::FilePath> m_watchedStderr;
    /// How many watches the row has begun; a look at the sizes notes it before it looks.
    std::shared_ptr<std::atomic<std::uint64_t>> m_watchesStarted =
        std::make_shared<std::atomic<std::uint64_t>>(0);
    bool m_sizesPending = false;
    bool m_sizesDirty = false;
    std::uint64_t m_bindSerial = 0;

    IconView* m_icon = nullptr;
    forgekit::ColorLabel* m_name = nullptr;
    forgekit::SymbolButton* m_reveal = nullptr;
    forgekit::ColorLabel* m_folder = nullptr;
    QWidget* m_statusGroup = nullptr;
    forgekit::ProgressSpinner* m_spinner = nullptr;
    BadgeView* m_badge = nullptr;
    forgekit::SymbolButton* m_gear = nullptr;
    NoticeView* m_notice = nullptr;
    SettingsPanel* m_panel = nullptr;
    forgekit::SymbolToggle* m_hideOnLaunch = nullptr;
    QWidget* m_divider = nullptr;
    forgekit::SymbolToggle* m_keepAlive = nullptr;
    forgekit::SegmentedControl* m_modePicker = nullptr;
    forgekit::ColorLabel* m_details = nullptr;
    QWidget* m_actionBar = nullptr;
    std::array<LabeledButton*, 10> m_actions{};
    QPointer<OutputSheet> m_sheet;
    /// The watch of the output file being read for a sheet, begun before the reading (see `openOutput`).
    OutputWatch m_pendingWatch;
};

} // namespace dawnbox
