/*
 * Drives the CCM selection dialog through its widgets and checks the two values it leaves behind,
 * the QDialog result and selectedIndex(). The form is checked as built, then a table ends the
 * dialog by OK, bypass, Escape and close, and last it runs through prompts::runDialog() with
 * queued answers. The index counts only after Accepted, where -1 means that no list entry was
 * chosen; a rejected dialog can still hold a pick.
 */
#include "calibration/awbsim/dialogccmselection.h"
#include "ui_dialogccmselection.h"

#include "prompts.h"

#include <QTest>

#include <gtest/gtest.h>

namespace {

// Three names let a pick of index 2 differ from the 0 that a filled combo box offers by itself.
const QStringList kNames = {"A", "CWF", "D65"};

enum class Action { OkUntouched, PickThenOk, Bypass, PickThenBypass, EscapeAfterPick, CloseAfterPick };

struct AnswerCase
{
    QStringList names;
    Action action;
    int result; // QDialog result
    int index;  // selectedIndex() afterwards
};

} // namespace

TEST(CcmSelectionDialog, Form)
{
    DialogCcmSelection d({"A", "D65"}, "TL84");
    EXPECT_EQ(d.objectName(), "DialogCcmSelection");
    EXPECT_EQ(d.windowTitle(), "CCM Parameter Selection");
    EXPECT_EQ(d.size(), QSize(513, 169));
    EXPECT_EQ(d.ui->label->text(), "Current Light Name is:");
    EXPECT_EQ(d.ui->label_2->text(), "Please Select a CCM Parameter:");
    EXPECT_EQ(d.ui->btnOK->text(), "OK");
    EXPECT_EQ(d.ui->btnBypass->text(), "Use Bypass Matrix");
    EXPECT_EQ(d.ui->label->alignment(), Qt::AlignCenter);
    EXPECT_EQ(d.ui->label_2->alignment(), Qt::AlignCenter);

    // The light name: shown, read-only, centred.
    EXPECT_EQ(d.ui->editCurrentLightName->text(), "TL84");
    EXPECT_TRUE(d.ui->editCurrentLightName->isReadOnly());
    EXPECT_EQ(d.ui->editCurrentLightName->alignment(), Qt::AlignCenter);

    ASSERT_EQ(d.ui->comboBox->count(), 2);
    EXPECT_EQ(d.ui->comboBox->itemText(0), "A");
    EXPECT_EQ(d.ui->comboBox->itemText(1), "D65");
    EXPECT_EQ(d.ui->comboBox->currentIndex(), 0);
    EXPECT_EQ(d.selectedIndex(), -1) << "filling the list chooses nothing";

    // Layout: the name grid above the button row, the combo box's column stretching.
    EXPECT_EQ(d.layout(), d.ui->gridLayout_3);
    EXPECT_EQ(d.ui->gridLayout_3->spacing(), 6);
    EXPECT_EQ(d.ui->gridLayout_3->contentsMargins(), QMargins(11, 11, 11, 11));
    EXPECT_EQ(d.ui->gridLayout_2->columnStretch(1), 1);
    // The zeros matter: were the combo box not in gridLayout_2, getItemPosition() would leave them
    // untouched and the comparison with (1, 1) would fail.
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    d.ui->gridLayout_2->getItemPosition(d.ui->gridLayout_2->indexOf(d.ui->comboBox), &row, &column, &rowSpan,
                                        &columnSpan);
    EXPECT_EQ(QPoint(column, row), QPoint(1, 1));
    ASSERT_EQ(d.ui->horizontalLayout_3->count(), 2);
    EXPECT_EQ(d.ui->horizontalLayout_3->itemAt(0)->widget(), d.ui->btnOK);
    EXPECT_EQ(d.ui->horizontalLayout_3->itemAt(1)->widget(), d.ui->btnBypass);
}

// OK takes the current entry even if the user touched nothing, which is 0 here. An empty list has
// current index -1, so OK then gives the same answer as bypass. Bypass drops an earlier pick,
// while Escape and close keep it.
TEST(CcmSelectionDialog, AnswersTable)
{
    const AnswerCase cases[] = {
        {kNames, Action::OkUntouched, QDialog::Accepted, 0},
        {kNames, Action::PickThenOk, QDialog::Accepted, 2},
        {kNames, Action::Bypass, QDialog::Accepted, -1},
        {kNames, Action::PickThenBypass, QDialog::Accepted, -1},
        {{}, Action::OkUntouched, QDialog::Accepted, -1},
        {kNames, Action::EscapeAfterPick, QDialog::Rejected, 2},
        {kNames, Action::CloseAfterPick, QDialog::Rejected, 2},
    };
    for (const AnswerCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.names.join(',').toStdString() << " action " << int(c.action));
        DialogCcmSelection d(c.names, "TL84");
        // show() does not block, so the clicks below can follow; without it the closing
        // isVisible() check would prove nothing.
        d.show();
        switch (c.action) {
        case Action::OkUntouched:
            d.ui->btnOK->click();
            break;
        case Action::PickThenOk:
            d.ui->comboBox->setCurrentIndex(2);
            d.ui->btnOK->click();
            break;
        case Action::Bypass:
            d.ui->btnBypass->click();
            break;
        case Action::PickThenBypass:
            d.ui->comboBox->setCurrentIndex(2);
            d.ui->btnBypass->click();
            break;
        case Action::EscapeAfterPick:
            d.ui->comboBox->setCurrentIndex(2);
            QTest::keyClick(&d, Qt::Key_Escape);
            break;
        case Action::CloseAfterPick:
            d.ui->comboBox->setCurrentIndex(2);
            d.close(); // the title bar's button
            break;
        }
        // A new QDialog already reports Rejected, so in the Escape and close rows it is the
        // visibility check that shows the dialog really ended.
        EXPECT_EQ(d.result(), c.result);
        EXPECT_EQ(d.selectedIndex(), c.index) << "a rejected dialog's index is not read";
        EXPECT_FALSE(d.isVisible());
    }
}

// As the caller runs it: through the prompts, the index read only when accepted.
TEST(CcmSelectionDialog, RunsThroughTheScriptedUser)
{
    // The answers are queued before any dialog opens and used in order, one per run: row 0, the
    // fill, the rejection, hence 0, 1 and -1 below.
    ScriptedPrompts prompts;
    prompts.queueDialogRow(0); // OK as offered
    prompts.queueDialogFill([](QDialog *d) {
        auto *dialog = qobject_cast<DialogCcmSelection *>(d);
        ASSERT_NE(dialog, nullptr);
        dialog->ui->comboBox->setCurrentIndex(1);
    });
    prompts.queueDialogReject();

    const auto run = [](const QStringList &names) {
        auto *dialog = new DialogCcmSelection(names, "U30");
        // Here prompts:: still names the namespace, because a lookup before :: passes over the
        // local variable.
        const bool accepted = prompts::runDialog(dialog) == QDialog::Accepted;
        // The dialog outlives runDialog(), so its index has to be read before the delete. A -1
        // from this helper can mean rejection as well as bypass.
        const int index = accepted ? dialog->selectedIndex() : -1;
        delete dialog;
        return index;
    };
    EXPECT_EQ(run(kNames), 0);
    EXPECT_EQ(run(kNames), 1);
    EXPECT_EQ(run(kNames), -1);

    const QList<ScriptedPrompts::Shown> shown = prompts.shown();
    ASSERT_EQ(shown.size(), 3);
    for (const ScriptedPrompts::Shown &s : shown) {
        EXPECT_EQ(s.kind, "dialog");
        EXPECT_EQ(s.title, "CCM Parameter Selection");
    }
}
