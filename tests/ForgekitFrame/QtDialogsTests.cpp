#include "TestSupport.h"

#include "Forgekit/frame/Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace forgekit;

namespace {

/// Acts on the alert once it shows (the real window runs its own loop).
void whenShown(std::function<void(QDialog&)> act) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(*dialog);
        }
    });
    timer->start();
}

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
        detail = dialog.findChild<QPlainTextEdit*>(QStringLiteral("alert.detail"))->toPlainText();
        dialog.findChild<QCheckBox*>(QStringLiteral("alert.checkBox"))->setChecked(true);
        dialog.findChild<QPushButton*>(QStringLiteral("alert.button.1"))->click();
    });
    const AlertAnswer answer = dialogs.runAlert(quitLikeAlert());
    EXPECT_EQ(answer.button, 1);
    EXPECT_TRUE(answer.checkBoxChecked);
    EXPECT_EQ(detail, QStringLiteral("<b>not markup</b>"));
}

TEST(QtDialogs, EscapePicksTheEscapeButtonOrNone) {
    QtDialogs dialogs;
    const auto pressEscape = [](QDialog& dialog) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &escape);
    };
    whenShown(pressEscape);
    EXPECT_EQ(dialogs.runAlert(quitLikeAlert()).button, 0);

    AlertSpec withoutEscape = quitLikeAlert();
    withoutEscape.escapeButton.reset();
    whenShown(pressEscape);
    EXPECT_EQ(dialogs.runAlert(withoutEscape).button, -1);
}

} // namespace
