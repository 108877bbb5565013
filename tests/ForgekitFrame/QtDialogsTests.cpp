/*
 * Tests the Qt alert and open-panel dialogs by driving them as a user would. runAlert and
 * runOpenPanel block inside the dialog's own modal loop, so each such test first arms whenShown,
 * whose timer waits for the active modal dialog and then clicks, types or selects in it. The run
 * call's answer is checked after the dialog closes. Other tests build AlertWindow or
 * OpenPanelWindow directly and send events to them without a loop. Child widgets are found by
 * object names such as "alert.button.1".
 */
#include "TestSupport.h"

#include "Forgekit/frame/Dialogs.h"
#include "Forgekit/ui/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

/// Acts on the alert once it shows (the real window runs its own loop).
void whenShown(std::function<void(QDialog&)> act) {
    // The timer has no parent and deletes itself with deleteLater once it finds a dialog. It must
    // be armed before the blocking run call, because no test code after that call runs until the
    // dialog closes.
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        // Polls every 5 ms until the active modal widget is a QDialog. The timer is stopped before
        // act runs, so act runs only once even if the dialog stays open for further ticks.
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start();
}

// A two-button warning: button 0, "Keep running", answers Escape, and button 1, "Quit", is the one
// the tests click. The detail text holds HTML tags so the tests can check it is shown literally.
AlertSpec quitLikeAlert() {
    AlertSpec spec;
    spec.objectName = QStringLiteral("testAlert");
    spec.messageText = QStringLiteral("Quit Application");
    spec.detailText = QStringLiteral("<b>not markup</b>");
    spec.style = AlertSpec::Style::warning;
    spec.buttons = {QStringLiteral("Keep running"), QStringLiteral("Quit")};
    spec.escapeButton = 0;
    spec.checkBoxText = QStringLiteral("Don't ask again");
    return spec;
}

TEST(QtDialogs, AlertAnswersWithTheClickedButtonAndTheCheckBox) {
    QtDialogs dialogs;
    QString detail;
    whenShown([&](QDialog& dialog) {
        EXPECT_EQ(dialog.objectName(), QStringLiteral("testAlert"));
        // The detail is read from a QPlainTextEdit, so the tags come back as plain characters
        // rather than rendered markup.
        detail = dialog.findChild<QPlainTextEdit*>(QStringLiteral("alert.detail"))->toPlainText();
        dialog.findChild<QCheckBox*>(QStringLiteral("alert.checkBox"))->setChecked(true);
        dialog.findChild<QAbstractButton*>(QStringLiteral("alert.button.1"))->click();
    });
    const AlertAnswer answer = dialogs.runAlert(quitLikeAlert());
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.checkBoxChecked);
    EXPECT_EQ(detail, QStringLiteral("<b>not markup</b>"));
}

TEST(QtDialogs, EscapePicksTheEscapeButtonOrNoneAndReturnTheDefaultButton) {
    QtDialogs dialogs;
    // press(key) returns a whenShown action that delivers a single key press.
    const auto press = [](Qt::Key key) {
        return [key](QDialog& dialog) {
            // Keys go where the keyboard focus is, as they would from the keyboard.
            QWidget* focus = QApplication::focusWidget();
            QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
            // Falls back to the dialog itself when no widget has keyboard focus.
            QApplication::sendEvent(focus ? focus : &dialog, &event);
        };
    };
    whenShown(press(Qt::Key_Escape));
    EXPECT_EQ(dialogs.runAlert(quitLikeAlert()).button, 0);

    AlertSpec withoutEscape = quitLikeAlert();
    // With the escape button cleared, Escape answers -1, meaning no button was chosen.
    withoutEscape.escapeButton.reset();
    whenShown(press(Qt::Key_Escape));
    EXPECT_EQ(dialogs.runAlert(withoutEscape).button, -1);

    AlertSpec quitByDefault = quitLikeAlert();
    quitByDefault.defaultButton = 1;
    // Return picks the default button, set here to 1, Quit.
    whenShown(press(Qt::Key_Return));
    EXPECT_EQ(dialogs.runAlert(quitByDefault).button, 1);
}

TEST(QtDialogs, AlertShowsTheKitsSymbolInItsColourOrTheStylesIcon) {
    AlertSpec spec = quitLikeAlert();
    spec.symbol = QStringLiteral("checkmark.circle.fill");
    AlertWindow withSymbol(spec);
    QWidget* icon = withSymbol.findChild<QWidget*>(QStringLiteral("alert.icon"));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->property("symbol").toString(), QStringLiteral("checkmark.circle.fill"));
    // With no symbolColor, the colour follows the style, which is ochre for a warning; an explicit
    // symbolColor then overrides it.
    EXPECT_EQ(AlertWindow::symbolColorFor(spec), paletteOchre()) << "a warning's colour";
    spec.symbolColor = paletteGreen();
    EXPECT_EQ(AlertWindow::symbolColorFor(spec), paletteGreen());

    // An unknown symbol name falls back to the style's standard icon, a QLabel with the same
    // object name that holds a non-null pixmap.
    spec.symbol = QStringLiteral("no.such.symbol");
    AlertWindow withUnknownSymbol(spec);
    auto* standardIcon = withUnknownSymbol.findChild<QLabel*>(QStringLiteral("alert.icon"));
    ASSERT_NE(standardIcon, nullptr);
    EXPECT_FALSE(standardIcon->pixmap().isNull());
}

} // namespace

namespace {

OpenPanelSpec panelWithChoices(bool multiple) {
    OpenPanelSpec spec;
    spec.title = QStringLiteral("Choose an application");
    spec.allowsMultipleSelection = multiple;
    // The rows are deliberately not alphabetical, and Alpha has an empty third field. The tests
    // expect the list to keep this given order: Beta, Alpha, Gamma.
    spec.choices = {{QStringLiteral("/apps/b.desktop"), QStringLiteral("Beta"), QStringLiteral("b"), {}},
                    {QStringLiteral("/apps/a.desktop"), QStringLiteral("Alpha"), QString(), {}},
                    {QStringLiteral("/apps/c.desktop"), QStringLiteral("Gamma"), QStringLiteral("c"), {}}};
    return spec;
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
        // Row 2 is selected before row 0, yet the answer is b then c, so paths follow list order
        // rather than selection order.
        panel.list()->item(2)->setSelected(true);
        panel.list()->item(0)->setSelected(true);
        panel.openButton()->click();
    });
    EXPECT_EQ(dialogs.runOpenPanel(panelWithChoices(true)),
              (QStringList{QStringLiteral("/apps/b.desktop"), QStringLiteral("/apps/c.desktop")}));
    // Open starts disabled because nothing is selected yet.
    EXPECT_FALSE(openWasAvailableAtFirst);
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Beta"), QStringLiteral("Alpha"), QStringLiteral("Gamma")}));
}

TEST(QtDialogs, OpenPanelWithChoicesOpensOnActivationAndCancelsOnEscape) {
    OpenPanelWindow single(panelWithChoices(false));
    single.show();
    // Activating an item opens just that item, here Alpha at row 1, even though nothing is
    // selected.
    emit single.list()->itemActivated(single.list()->item(1));
    EXPECT_EQ(single.result(), QStringList{QStringLiteral("/apps/a.desktop")});
    // OpenPanelWindow's result() hides QDialog::result(), so the base version is named explicitly
    // to check the accept or reject code.
    EXPECT_EQ(single.QDialog::result(), QDialog::Accepted);

    OpenPanelWindow cancelled(panelWithChoices(true));
    cancelled.show();
    cancelled.list()->item(0)->setSelected(true);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Escape rejects even while a row is selected, so the answer is nullopt.
    QApplication::sendEvent(&cancelled, &escape);
    EXPECT_EQ(cancelled.result(), std::nullopt);
    EXPECT_EQ(cancelled.QDialog::result(), QDialog::Rejected);

    // Return opens the selection, and nothing while there is none.
    OpenPanelWindow keyed(panelWithChoices(true));
    keyed.show();
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&keyed, &enter);
    // Return with an empty selection leaves the panel open; after row 2 is selected, the same key
    // opens c.
    EXPECT_TRUE(keyed.isVisible());
    keyed.list()->item(2)->setSelected(true);
    QApplication::sendEvent(&keyed, &enter);
    EXPECT_EQ(keyed.result(), QStringList{QStringLiteral("/apps/c.desktop")});
}
