/*
 * Tests the kit's alert and open-panel windows, both directly and through QtDialogs, whose run
 * calls block in the window's own loop until it closes. whenShown polls for the active modal
 * dialog and acts on it from inside that loop, and the test checks the run call's answer
 * afterwards. It covers button and check-box answers, Escape and Return handling, texts with
 * ampersands, the alert's icon and its colour, the order of chosen paths in a choice list, and
 * whether the folder chooser's detail columns are wide enough for their texts.
 */
#include "TestSupport.h"

#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/Palette.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <gtest/gtest.h>
#include <utility>

using namespace forgekit;

namespace {

/// Acts on the alert once it shows (the real window runs its own loop).
void whenShown(std::function<void(QDialog&)> act) {
    // runAlert blocks until the dialog closes, so a 5 ms timer with no parent looks for the
    // dialog. It removes itself with deleteLater once it has found one.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // activeModalWidget stays null until the dialog is shown, so ticks before that do nothing.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            // The timer is stopped before act runs, so a later tick cannot act on the same dialog
            // a second time.
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start();
}

// Two buttons, with index 0 as "Keep running" and 1 as "Quit". escapeButton 0 makes Escape answer
// "Keep running". The detail text holds markup so a test can check that it is shown as plain text.
AlertRequest quitLikeAlert() {
    AlertRequest request;
    request.objectName = QStringLiteral("testAlert");
    request.messageText = QStringLiteral("Quit Application");
    request.detailText = QStringLiteral("<b>not markup</b>");
    request.style = AlertRequest::Style::warning;
    request.buttons = {QStringLiteral("Keep running"), QStringLiteral("Quit")};
    request.escapeButton = 0;
    request.checkBoxText = QStringLiteral("Don't ask again");
    return request;
}

TEST(QtDialogs, AlertAnswersWithTheClickedButtonAndTheCheckBox) {
    QtDialogs dialogs;
    QString detail;
    whenShown([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("testAlert"));
        // The children are found by object name: "alert.detail", "alert.checkBox" and
        // "alert.button.N", where N is the button's index in the request.
        detail = dialog.findChild<QPlainTextEdit*>(QStringLiteral("alert.detail"))->toPlainText();
        dialog.findChild<QCheckBox*>(QStringLiteral("alert.checkBox"))->setChecked(true);
        dialog.findChild<QAbstractButton*>(QStringLiteral("alert.button.1"))->click();
    });
    // Clicking "alert.button.1" must answer 1 ("Quit"), together with the ticked check box.
    const AlertAnswer answer = dialogs.runAlert(quitLikeAlert());
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.checkBoxChecked);
    EXPECT_EQ(detail, QStringLiteral("<b>not markup</b>"));
}

TEST(QtDialogs, EscapePicksTheEscapeButtonOrNoneAndReturnTheDefaultButton) {
    QtDialogs dialogs;
    // Builds a whenShown action that sends one key press to the focused widget, or to the dialog
    // when nothing has focus.
    const auto press = [](Qt::Key key) {
        return [key](QDialog& dialog) {
            // Keys go where the keyboard focus is, as they would from the keyboard.
            QWidget* focus = QApplication::focusWidget();
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            QApplication::sendEvent(focus ? focus : &dialog, &event);
        };
    };
    whenShown(press(Qt::Key_Escape));
    // Escape answers the escape button, 0. Without an escape button it answers -1, and Return with
    // defaultButton 1 answers 1.
    EXPECT_EQ(dialogs.runAlert(quitLikeAlert()).button, 0);

    AlertRequest withoutEscape = quitLikeAlert();
    withoutEscape.escapeButton.reset();
    whenShown(press(Qt::Key_Escape));
    EXPECT_EQ(dialogs.runAlert(withoutEscape).button, -1);

    AlertRequest quitByDefault = quitLikeAlert();
    quitByDefault.defaultButton = 1;
    whenShown(press(Qt::Key_Return));
    EXPECT_EQ(dialogs.runAlert(quitByDefault).button, 1);
}

// The caller's texts are shown as they stand: an "&" is drawn and read out, and gives no keyboard mnemonic.
TEST(QtDialogs, AlertButtonAndCheckBoxTextsKeepTheirAmpersand) {
    AlertRequest request = quitLikeAlert();
    request.buttons = {QStringLiteral("Save &Quit"), QStringLiteral("Keep & Go")};
    request.checkBoxText = QStringLiteral("Remember &this");
    // The window is built without being run, so its widgets can be inspected directly.
    AlertWindow window(request);
    auto* checkBox = window.findChild<QCheckBox*>(QStringLiteral("alert.checkBox"));
    ASSERT_NE(checkBox, nullptr);
    const std::pair<QAbstractButton*, QString> controls[] = {
        {window.button(0), request.buttons[0]},
        {window.button(1), request.buttons[1]},
        {checkBox, *request.checkBoxText},
    };
    for (const auto& [button, text] : controls) {
        ASSERT_NE(button, nullptr);
        // An empty shortcut shows that the "&" produced no mnemonic, and the accessible name must
        // keep the "&" exactly as the caller wrote it.
        EXPECT_TRUE(button->shortcut().isEmpty()) << text.toStdString();
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name), text);
    }
}

TEST(QtDialogs, AlertShowsTheKitsSymbolInItsColourOrTheStylesIcon) {
    AlertRequest request = quitLikeAlert();
    request.symbol = QStringLiteral("checkmark.circle.fill");
    AlertWindow withSymbol(request);
    QWidget* icon = withSymbol.findChild<QWidget*>(QStringLiteral("alert.icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    // With no symbolColor set, a warning's symbol is expected in paletteOchre; setting symbolColor
    // overrides that.
    EXPECT_EQ(AlertWindow::symbolColorFor(request), paletteOchre()) << "a warning's colour";
    request.symbolColor = paletteGreen();
    EXPECT_EQ(AlertWindow::symbolColorFor(request), paletteGreen());

    // For a symbol name the kit does not know, "alert.icon" is expected to be a QLabel with a
    // non-null pixmap from the style.
    request.symbol = QStringLiteral("no.such.symbol");
    AlertWindow withUnknownSymbol(request);
    auto* standardIcon = withUnknownSymbol.findChild<QLabel*>(QStringLiteral("alert.icon"));
    ASSERT_NE(standardIcon, nullptr);
    EXPECT_FALSE(standardIcon->pixmap().isNull());
}

} // namespace

namespace {

// The three choices are in the order b, a, c with titles Beta, Alpha, Gamma. The expected titles
// keep this order, so the list is not sorted by path or by title.
OpenPanelRequest panelWithChoices(bool multiple) {
    OpenPanelRequest request;
    request.title = QStringLiteral("Choose an application");
    request.allowsMultipleSelection = multiple;
    request.choices = {{QStringLiteral("/apps/b.desktop"), QStringLiteral("Beta"), QStringLiteral("b"), {}},
                       {QStringLiteral("/apps/a.desktop"), QStringLiteral("Alpha"), QString(), {}},
                       {QStringLiteral("/apps/c.desktop"), QStringLiteral("Gamma"), QStringLiteral("c"), {}}};
    return request;
}

} // namespace

TEST(QtDialogs, OpenPanelWithChoicesAnswersTheSelectedPathsInListOrder) {
    QtDialogs dialogs;
    bool openWasAvailableAtFirst = true;
    QStringList titles;
    whenShown([&](QDialog& dialog) {
        auto& panel = dynamic_cast<OpenPanelWindow&>(dialog);
        openWasAvailableAtFirst = panel.openButton()->isEnabled();
        for (int row = 0; row < panel.list()->count(); ++row)
            titles << panel.list()->item(row)->text();
        // Rows 2 and then 0 are selected, yet the answer is b then c, so paths come back in list
        // order rather than in the order they were selected.
        panel.list()->item(2)->setSelected(true);
        panel.list()->item(0)->setSelected(true);
        panel.openButton()->click();
    });
    EXPECT_EQ(dialogs.runOpenPanel(panelWithChoices(true)),
              (QStringList{QStringLiteral("/apps/b.desktop"), QStringLiteral("/apps/c.desktop")}));
    // Open is expected to be disabled while nothing is selected.
    EXPECT_FALSE(openWasAvailableAtFirst);
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
}

TEST(QtDialogs, OpenPanelWithChoicesOpensOnActivationAndCancelsOnEscape) {
    OpenPanelWindow single(panelWithChoices(false));
    single.show();
    // Activating row 1 opens it straight away, with no Open click: the answer is a.desktop and the
    // dialog is accepted.
    emit single.list()->itemActivated(single.list()->item(1));
    EXPECT_EQ(single.result(), QStringList{QStringLiteral("/apps/a.desktop")});
    // The call is qualified because OpenPanelWindow::result, which holds the chosen paths, hides
    // QDialog::result.
    EXPECT_EQ(single.QDialog::result(), QDialog::Accepted);

    OpenPanelWindow cancelled(panelWithChoices(true));
    cancelled.show();
    cancelled.list()->item(0)->setSelected(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape rejects the dialog and leaves no answer, even while a row is selected.
    QApplication::sendEvent(&cancelled, &escape);
    EXPECT_EQ(cancelled.result(), std::nullopt);
    EXPECT_EQ(cancelled.QDialog::result(), QDialog::Rejected);

    // Return opens the selection, and nothing while there is none.
    OpenPanelWindow keyed(panelWithChoices(true));
    keyed.show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return with no selection leaves the window open; after row 2 is selected, Return answers
    // c.desktop.
    QApplication::sendEvent(&keyed, &enter);
    EXPECT_TRUE(keyed.isVisible());
    keyed.list()->item(2)->setSelected(true);
    QApplication::sendEvent(&keyed, &enter);
    EXPECT_EQ(keyed.result(), QStringList{QStringLiteral("/apps/c.desktop")});
}

// The folder chooser (Qt's own file dialog, which shows the message): every column of the details shows its
// texts whole, the date included.
TEST(QtDialogs, TheFolderChoosersColumnsShowTheirTextsWhole) {
    // The Startup subfolder gives the details view at least one row whose columns can be sized.
    const QString folder = testsupport::testRoot() + QStringLiteral("/choose");
    QDir().mkpath(folder + QStringLiteral("/Startup"));
    OpenPanelRequest request;
    request.title = QStringLiteral("Select Dawnbox Path");
    request.message = QStringLiteral("Choose an empty folder as this will be used to store startup items.");
    request.chooseFiles = false;
    request.chooseDirectories = true;
    request.directory = folder;
    std::vector<std::pair<int, int>> widths; // wanted, shown, per column after the name
    whenShown([&](QDialog& dialog) {
        auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(details);
        // The view's rows arrive asynchronously, so this pumps until the root has a row, then
        // processes events once more so the column widths can follow.
        testsupport::pumpUntil([&] { return details->model()->rowCount(details->rootIndex()) > 0; });
        QCoreApplication::processEvents();
        // Starting at column 1 skips the name column. sizeHintForColumn is called through
        // QAbstractItemView, where it is public, and virtual dispatch still reaches the tree
        // view's own version.
        for (int column = 1; column < details->header()->count(); ++column)
            widths.emplace_back(static_cast<QAbstractItemView*>(details)->sizeHintForColumn(column),
                                details->columnWidth(column));
        // Rejecting closes the chooser, so runOpenPanel returns and the widths recorded here can
        // be checked.
        dialog.reject();
    });
    QtDialogs().runOpenPanel(request);
    ASSERT_EQ(widths.size(), 3u);
    for (const auto& [wanted, shown] : widths)
        EXPECT_GE(shown, wanted);
}
