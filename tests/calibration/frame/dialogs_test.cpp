// The RAW options dialog and its window flow, the result selection window and the LSC, OTP and
// ISO choice dialogs.
#include "frametest.h"

#include "choicedialogs.h"
#include "rawformatdialog.h"
#include "selectresulttool.h"

#include "ui_dialogisoselection.h"
#include "ui_dialoglscselection.h"
#include "ui_dialogotpparamsetting.h"
#include "ui_rawformatwidget.h"
#include "ui_vxselectresulttool.h"

#include <QLabel>
#include <QPointer>
#include <QStatusBar>
#include <QTest>

#include <cstring>

#include <gtest/gtest.h>

using namespace frametest;

// Found by argument lookup in the record's (global) namespace.
bool operator==(const OtpSensorGeometry &a, const OtpSensorGeometry &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Lets a failed comparison print the fields by name. The two flags are cast to int because a
// uint8_t would be streamed as a character, and 0 or 1 would be unreadable.
std::ostream &operator<<(std::ostream &os, const OtpSensorGeometry &g)
{
    return os << "center " << int(g.centerCut) << " binning " << int(g.binning) << " full " << g.fullWidth << "x"
              << g.fullHeight << " image " << g.imageWidth << "x" << g.imageHeight << " crop " << g.cropLeft << ","
              << g.cropTop << " max " << g.maxCropLeft << "," << g.maxCropTop;
}

namespace {

// ---------------------------------------------------------------- RAW options

TEST(RawOptionsDialog, OpensWithItsValuesAndChecksTheSize)
{
    iqtest::WorkDir work;
    ScriptedPrompts prompts;
    DialogRawFormat first(1920, 1080, 10, 0);
    EXPECT_EQ(first.windowTitle(), "Raw Format");
    EXPECT_EQ(first.ui->editWidth->text(), "1920");
    EXPECT_EQ(first.ui->editHeight->text(), "1080");
    EXPECT_EQ(first.ui->comboBits->currentText(), "10 bits");
    EXPECT_EQ(first.ui->comboBayer->currentText(), "BGGR");
    EXPECT_EQ(first.windowModality(), Qt::ApplicationModal);
    EXPECT_FALSE(first.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(first.windowFlags() & Qt::WindowMaximizeButtonHint);

    // Unknown depth and order open on "10 bits" and "BGGR".
    DialogRawFormat odd(640, 480, 14, 9);
    EXPECT_EQ(odd.ui->comboBits->currentText(), "10 bits");
    EXPECT_EQ(odd.ui->comboBayer->currentText(), "BGGR");

    // At most four digits can be typed; "0123" is width 123.
    DialogRawFormat d(4096, 3072, 12, 3);
    EXPECT_EQ(d.ui->comboBits->currentText(), "12 bits");
    EXPECT_EQ(d.ui->comboBayer->currentText(), "RGGB");
    d.ui->editWidth->clear();
    // Typed key by key, as a user would, so the field's own limit acts on each digit: the fifth
    // one is dropped.
    QTest::keyClicks(d.ui->editWidth, "12345");
    EXPECT_EQ(d.ui->editWidth->text(), "1234");
    d.ui->editWidth->clear();
    QTest::keyClicks(d.ui->editWidth, "0123");
    // Called directly, without a click on OK. It copies the fields into the dialog's public
    // members, which the next two lines read, and the leading zero is lost in the conversion to a
    // number.
    ASSERT_TRUE(d.accept_check());
    EXPECT_EQ(d.width, 123);
    EXPECT_EQ(d.bayerName, "RGGB");

    // An empty height: the warning, and the dialog stays open.
    d.show();
    d.ui->editHeight->clear();
    // Empties the record so that the count below covers just the prompts raised by this click.
    prompts.clear();
    d.ui->pushButtonOK->click();
    EXPECT_TRUE(d.isVisible());
    EXPECT_NE(d.result(), QDialog::Accepted);
    ASSERT_EQ(prompts.shown().size(), 1);
    EXPECT_EQ(prompts.shown()[0].kind, "warning");
    EXPECT_EQ(prompts.shown()[0].title, "Warning");
    EXPECT_EQ(prompts.shown()[0].text, "Resolution is empty!");
    // close() returns false when the close event is ignored. The height is still empty, so this
    // path has to run the same check as OK.
    EXPECT_FALSE(d.close()) << "the title-bar close is refused too";
    EXPECT_TRUE(d.isVisible());

    // With both sizes the title-bar close counts as OK.
    QTest::keyClicks(d.ui->editHeight, "0");
    // The combo boxes work by index, but the result holds the depth itself: index 3 becomes 16.
    // For the order, index and value agree, so index 2 stays 2 and is named GRBG.
    d.ui->comboBits->setCurrentIndex(3);
    d.ui->comboBayer->setCurrentIndex(2);
    EXPECT_TRUE(d.close());
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.width, 123);
    EXPECT_EQ(d.height, 0) << "a size of 0 passes";
    EXPECT_EQ(d.bitDepth, 16);
    EXPECT_EQ(d.bayerOrder, 2);
    EXPECT_EQ(d.bayerName, "GRBG");
}

TEST(RawOptionsDialog, EscapeRejectsWithoutACheck)
{
    iqtest::WorkDir work;
    ScriptedPrompts prompts;
    DialogRawFormat d(1920, 1080, 10, 0);
    d.show();
    d.ui->editWidth->clear();
    // The width is empty here, so a route through the size check would raise the warning and keep
    // the dialog open. Escape must do neither.
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(prompts.shown().isEmpty());
}

// Answers the next options dialog with these fields; an empty field is left empty.
void queueOptions(ScriptedPrompts &prompts, const QString &width, const QString &height, int bitsIndex,
                  int bayerIndex)
{
    // The values are captured by copy because the function runs later, when the dialog opens,
    // after queueOptions has returned and its arguments may be gone. It only fills the fields and
    // does not press a button itself.
    prompts.queueDialogFill([=](QDialog *dialog) {
        auto *raw = qobject_cast<DialogRawFormat *>(dialog);
        ASSERT_NE(raw, nullptr);
        raw->ui->editWidth->setText(width);
        raw->ui->editHeight->setText(height);
        raw->ui->comboBits->setCurrentIndex(bitsIndex);
        raw->ui->comboBayer->setCurrentIndex(bayerIndex);
    });
}

TEST(RawOptionsWindow, TheFirstDialogOpensByItselfAndSetsBothSets)
{
    // The delay and the queued answer must both be in place before the window is shown, because
    // the first dialog opens by itself once events are pumped, and a modal dialog without an
    // answer would hold up the test.
    OptionsDelay delay(10);
    PlatformFiles files(smallRows());
    queueOptions(files.prompts(), "4096", "3072", 2, 3);
    auto window = openWindow(1, files.files.uiPath);
    EXPECT_EQ(window->optionsLabel, nullptr) << "no label before the first accept";
    EXPECT_EQ(window->rawOptions[0], 0);
    window->show();
    // The label is created by the first accept, so its appearance shows that the dialog was
    // opened, filled and accepted.
    ASSERT_TRUE(pumpUntil([&] { return window->optionsLabel != nullptr; }));
    // The four slots are width, height, depth in bits and order index. The depth is stored as 12,
    // not as the combo index 2 that was queued.
    EXPECT_EQ(std::vector<int>(window->rawOptions, window->rawOptions + 4), (std::vector<int>{4096, 3072, 12, 3}));
    // The second set starts with values of its own (the next test finds 1920 in its first slot),
    // so it is checked apart from the first.
    EXPECT_EQ(std::vector<int>(window->rawOptionsEdit, window->rawOptionsEdit + 4),
              (std::vector<int>{4096, 3072, 12, 3}));
    EXPECT_EQ(window->optionsLabel->text(), "Resolution = 4096x3072, Bpp = 12, BayerOrder = RGGB");
    EXPECT_EQ(window->optionsLabel->parent(), window->ui->statusBar);
    EXPECT_EQ(window->optionsLabel->font().family(), "Arial");
    EXPECT_EQ(window->optionsLabel->font().pointSize(), 10);
    EXPECT_TRUE(window->optionsLabel->font().bold());

    // The dialog opens again with the new values; Escape changes nothing.
    QStringList seen;
    // Captures by reference, which works because the dialog runs inside trigger() below, while the
    // list and the window still exist. It notes the fields as they stand on opening and changes
    // none, so the values stay the same whatever ends the dialog.
    files.prompts().queueDialogFill([&](QDialog *dialog) {
        auto *raw = qobject_cast<DialogRawFormat *>(dialog);
        seen << raw->ui->editWidth->text() << raw->ui->editHeight->text() << raw->ui->comboBits->currentText()
             << raw->ui->comboBayer->currentText();
        EXPECT_EQ(dialog->parent(), window.get());
    });
    window->ui->actionEdit_Format->trigger();
    EXPECT_EQ(seen, (QStringList{"4096", "3072", "12 bits", "RGGB"}));
    // The label text is compared after the reject to show that the old values survived.
    files.prompts().queueDialogReject();
    window->ui->actionEdit_Format->trigger();
    EXPECT_EQ(window->optionsLabel->text(), "Resolution = 4096x3072, Bpp = 12, BayerOrder = RGGB");

    // Index 0 is 8 bits and index 1 is GBRG. All four values differ from the earlier ones, so a
    // value left over from the first accept would show in the label.
    queueOptions(files.prompts(), "640", "480", 0, 1);
    window->ui->actionEdit_Format->trigger();
    EXPECT_EQ(window->optionsLabel->text(), "Resolution = 640x480, Bpp = 8, BayerOrder = GBRG");
    EXPECT_EQ(window->ui->statusBar->findChildren<QLabel *>().size(), 1) << "one label, its text replaced";
    EXPECT_EQ(window->rawOptions[3], 1);
}

TEST(RawOptionsWindow, RejectedOrIncompleteDialogsChangeNothing)
{
    OptionsDelay delay(10);
    PlatformFiles files(smallRows());
    files.prompts().queueDialogReject();
    auto window = openWindow(1, files.files.uiPath);
    window->show();
    // A rejected dialog creates no label, so the wait is for the recorded prompt instead.
    ASSERT_TRUE(pumpUntil([&] { return !files.prompts().shown().isEmpty(); }));
    EXPECT_EQ(files.prompts().shown()[0].title, "Raw Format");
    EXPECT_EQ(window->optionsLabel, nullptr);
    // The two sets differ until the first accept: this one is still all zero, while the edit set
    // already holds the values the dialog opens with, such as 1920 for the width.
    EXPECT_EQ(std::vector<int>(window->rawOptions, window->rawOptions + 4), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(window->rawOptionsEdit[0], 1920);

    // OK with an empty height: the warning, and no values taken over.
    files.prompts().clear();
    // Width, depth and order are valid and only the height is missing. This shows that a failed
    // check takes over none of the values, not even the good ones.
    queueOptions(files.prompts(), "800", "", 1, 0);
    window->ui->actionEdit_Format->trigger();
    QStringList kinds;
    // Kind and text are joined so that one comparison covers number, order and wording. A dialog
    // is recorded with an empty text, hence "dialog|" with nothing after the bar.
    for (const ScriptedPrompts::Shown &s : files.prompts().shown())
        kinds << s.kind + "|" + s.text;
    EXPECT_EQ(kinds, (QStringList{"dialog|", "warning|Resolution is empty!"}));
    EXPECT_EQ(window->optionsLabel, nullptr);
    EXPECT_EQ(window->rawOptionsEdit[0], 1920);
}

TEST(RawOptionsWindow, ClosedBeforeTheDelayAsksNothing)
{
    OptionsDelay delay(80);
    PlatformFiles files(smallRows());
    CalibrationToolInfo info;
    info.uiFilePath = files.files.uiPath;
    info.platformIndex = 1;
    // The window deletes itself on close, so it is made with new and watched through a QPointer,
    // which turns null on deletion. An owning smart pointer would delete it a second time.
    QPointer<CalibrationTool> window = new CalibrationTool(info);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
    EXPECT_TRUE(window->close());
    // Pumps well past the delay of 80, so a dialog still pending after the close would have come
    // up by now. The pumping also gives the deferred deletion of the window time to happen.
    pumpFor(200);
    EXPECT_TRUE(window.isNull());
    EXPECT_TRUE(files.prompts().shown().isEmpty());
}

// ---------------------------------------------------------------- result selection window

struct TableRow
{
    // One table row as a user sees it, reduced to name, tick and grey shading, so that a whole
    // table can be compared with a written list in one check.
    QString name;
    bool checked;
    bool shaded;
    bool operator==(const TableRow &o) const { return name == o.name && checked == o.checked && shaded == o.shaded; }
};

std::ostream &operator<<(std::ostream &os, const TableRow &r)
{
    return os << r.name.toStdString() << (r.checked ? " ticked" : " clear") << (r.shaded ? " shaded" : "");
}

std::vector<TableRow> rowsOf(const QTableWidget *table)
{
    std::vector<TableRow> rows;
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem *box = table->item(r, 0);
        const QTableWidgetItem *name = table->item(r, 1);
        // A row counts as shaded only when both of its cells have the grey background. A row with
        // one grey cell reads as not shaded and fails where shading is expected.
        const bool shaded = box->background() == QBrush(QColor(220, 220, 220)) &&
                            name->background() == QBrush(QColor(220, 220, 220));
        rows.push_back({name->text(), box->checkState() == Qt::Checked, shaded});
    }
    return rows;
}

void flip(QTableWidget *table, int row)
{
    QTableWidgetItem *box = table->item(row, 0);
    // Changing the check state makes the table emit itemChanged, as a mouse click on the box does,
    // so the window's own handling of paired rows runs as well.
    box->setCheckState(box->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

// Collects what the window sends. The count is needed beside the lists, because empty lists may
// mean either that nothing was sent or that empty tables were saved.
struct Emitted
{
    int count = 0;
    QVector<bool> xml;
    QVector<bool> calib;
};

// Opens the window and records its signal in out. The connection keeps a reference to out, so that
// object must outlive the window. The window deletes itself after closing, so callers hold it
// through a QPointer and test that for null.
QPointer<VXSelectResultTool> openSelection(const QStringList &xml, const QStringList &calib, Emitted &out)
{
    QPointer<VXSelectResultTool> tool = new VXSelectResultTool(xml, calib);
    QObject::connect(tool, &VXSelectResultTool::signalSendSelectedResult,
                     [&out](QVector<bool> x, QVector<bool> c) {
                         ++out.count;
                         out.xml = x;
                         out.calib = c;
                     });
    tool->show();
    return tool;
}

TEST(SelectResultWindow, PairsTicksAndSaves)
{
    Emitted emitted;
    QPointer<VXSelectResultTool> tool = openSelection({"A", "D65"}, {"D65", "TL84"}, emitted);
    EXPECT_EQ(tool->windowTitle(), "VXISP2.x Vevuz  select result");
    EXPECT_TRUE(tool->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(tool->parentWidget(), nullptr);
    EXPECT_EQ(tool->ui->tableXml->horizontalHeaderItem(0)->text(), "Sel.");
    EXPECT_EQ(tool->ui->tableXml->horizontalHeaderItem(1)->text(), "Name");
    EXPECT_EQ(tool->ui->tableCalib->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(tool->ui->tableCalib->editTriggers(), QAbstractItemView::NoEditTriggers);
    // A name found in both lists starts ticked on the right and clear on the left, with both rows
    // shaded. Names without a partner start ticked and unshaded on either side.
    EXPECT_EQ(rowsOf(tool->ui->tableXml), (std::vector<TableRow>{{"A", true, false}, {"D65", false, true}}));
    EXPECT_EQ(rowsOf(tool->ui->tableCalib), (std::vector<TableRow>{{"D65", true, true}, {"TL84", true, false}}));

    flip(tool->ui->tableXml, 1); // tick D65 on the left
    EXPECT_EQ(rowsOf(tool->ui->tableCalib)[0].checked, false) << "its twin cleared";
    // The two flips cancel out for A itself. What counts is that TL84, also without a partner,
    // keeps its tick.
    flip(tool->ui->tableXml, 0); // A has no twin
    flip(tool->ui->tableXml, 0);
    EXPECT_EQ(rowsOf(tool->ui->tableCalib)[1].checked, true);
    tool->ui->btnSave->click();
    EXPECT_EQ(emitted.count, 1);
    // One flag per row in table order: A was flipped twice and D65 ticked, so both are true. On
    // the right D65 lost its tick to its twin and only TL84 remains.
    EXPECT_EQ(emitted.xml, (QVector<bool>{true, true}));
    EXPECT_EQ(emitted.calib, (QVector<bool>{false, true}));
    // The close only posts the deletion, and no event loop runs here to carry it out. Sending the
    // deferred deletes by hand makes the QPointer check below meaningful.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull()) << "closed and deleted after Save";

    // A fresh record, so that the answer of the first window cannot pass for this one. Saving
    // without a click must send the opening state, where D65 is taken from the right.
    Emitted untouched;
    tool = openSelection({"A", "D65"}, {"D65", "TL84"}, untouched);
    tool->ui->btnSave->click();
    EXPECT_EQ(untouched.xml, (QVector<bool>{true, false}));
    EXPECT_EQ(untouched.calib, (QVector<bool>{true, true}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SelectResultWindow, RepeatedAndCaseDifferentNames)
{
    Emitted emitted;
    // "d65" differs in case: no pair. "D65" twice on the left: both paired with the one on the right.
    QPointer<VXSelectResultTool> tool = openSelection({"D65", "d65", "D65"}, {"D65"}, emitted);
    EXPECT_EQ(rowsOf(tool->ui->tableXml),
              (std::vector<TableRow>{{"D65", false, true}, {"d65", true, false}, {"D65", false, true}}));
    EXPECT_EQ(rowsOf(tool->ui->tableCalib), (std::vector<TableRow>{{"D65", true, true}}));
    // The maps lead from a row to the row of its twin in the other table, with -1 for none. Both
    // left rows point to right row 0, but that row can point back to just one of them.
    EXPECT_EQ(tool->xmlTwins.value(0), 0);
    EXPECT_EQ(tool->xmlTwins.value(1), -1);
    EXPECT_EQ(tool->xmlTwins.value(2), 0);
    EXPECT_EQ(tool->calibTwins.value(0), 2) << "the last row of the name";
    // Ticking the first left row clears the right one, which ticks its twin, the last left row.
    flip(tool->ui->tableXml, 0);
    EXPECT_EQ(rowsOf(tool->ui->tableXml),
              (std::vector<TableRow>{{"D65", true, true}, {"d65", true, false}, {"D65", true, true}}));
    EXPECT_FALSE(rowsOf(tool->ui->tableCalib)[0].checked);
    tool->ui->btnSave->click();
    // Row 0 was flipped by hand, row 2 followed through the twin of the right row, and "d65" has
    // been ticked since the start. Two rows of the same name can therefore be saved together,
    // while the right one is not.
    EXPECT_EQ(emitted.xml, (QVector<bool>{true, true, true}));
    EXPECT_EQ(emitted.calib, (QVector<bool>{false}));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(SelectResultWindow, CancelCloseAndEmptyLists)
{
    Emitted emitted;
    // The same record serves this window and the next, so the single count of 0 further down
    // covers both Cancel and the title-bar close.
    QPointer<VXSelectResultTool> tool = openSelection({"A"}, {"A"}, emitted);
    tool->ui->btnCancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());
    // The pointer can be reused because the first window is already gone. The names differ here,
    // so both rows are ticked and would be sent if closing counted as saving.
    tool = openSelection({"A"}, {"B"}, emitted);
    tool->close(); // the title-bar button
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(tool.isNull());
    EXPECT_EQ(emitted.count, 0);

    tool = openSelection({}, {}, emitted);
    EXPECT_EQ(tool->ui->tableXml->rowCount(), 0);
    EXPECT_EQ(tool->ui->tableCalib->rowCount(), 0);
    tool->ui->btnSave->click();
    // Save sends its signal even with nothing to choose from. Without the count, the two empty
    // lists could not be told from no signal at all.
    EXPECT_EQ(emitted.count, 1);
    EXPECT_TRUE(emitted.xml.isEmpty());
    EXPECT_TRUE(emitted.calib.isEmpty());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// ---------------------------------------------------------------- LSC parameter selection

TEST(LscSelectionDialog, AnswersTable)
{
    // What the user does in one case. The picks choose index 2, the last of three names, so they
    // cannot be mistaken for the untouched answer 0.
    enum Action { OkUntouched, PickThenOk, Bypass, PickThenBypass, EscapeAfterPick };
    struct Case
    {
        QStringList names;
        Action action;
        int result; // QDialog result
        int index;
    };
    // An accepted -1 has two causes: Bypass, which overrides an earlier pick, and OK on an empty
    // list. The last row shows that Escape leaves the picked index 2 readable although the dialog
    // was rejected, so a caller must look at the result before the index.
    const Case cases[] = {
        {{"A", "CWF", "D65"}, OkUntouched, QDialog::Accepted, 0},
        {{"A", "CWF", "D65"}, PickThenOk, QDialog::Accepted, 2},
        {{"A", "CWF", "D65"}, Bypass, QDialog::Accepted, -1},
        {{"A", "CWF", "D65"}, PickThenBypass, QDialog::Accepted, -1},
        {{}, OkUntouched, QDialog::Accepted, -1},
        {{"A", "CWF", "D65"}, EscapeAfterPick, QDialog::Rejected, 2},
    };
    for (const Case &c : cases) {
        // Names the case in each failure message, since all cases share the same checks.
        SCOPED_TRACE(testing::Message() << c.names.join(',').toStdString() << " action " << int(c.action));
        DialogLscSelection d(c.names, "TL84");
        EXPECT_EQ(d.windowTitle(), "LSC Parameter Selection");
        EXPECT_EQ(d.ui->editCurrentLightName->text(), "TL84");
        EXPECT_TRUE(d.ui->editCurrentLightName->isReadOnly());
        // Before an answer the index is -1 even when the list has entries, although OK without a
        // pick then gives 0.
        EXPECT_EQ(d.selected_index(), -1);
        d.show();
        switch (c.action) {
        case OkUntouched:
            d.ui->btnOK->click();
            break;
        case PickThenOk:
            d.ui->comboBox->setCurrentIndex(2);
            d.ui->btnOK->click();
            break;
        case Bypass:
            d.ui->btnBypass->click();
            break;
        case PickThenBypass:
            d.ui->comboBox->setCurrentIndex(2);
            d.ui->btnBypass->click();
            break;
        case EscapeAfterPick:
            d.ui->comboBox->setCurrentIndex(2);
            QTest::keyClick(&d, Qt::Key_Escape);
            break;
        }
        EXPECT_EQ(d.result(), c.result);
        EXPECT_EQ(d.selected_index(), c.index) << "read only when accepted";
    }
}

// ---------------------------------------------------------------- OTP geometry

struct OtpStep
{
    // One user action on the dialog. Width and height matter for SetFull alone; the two clicks
    // toggle their check boxes and leave the sizes at 0.
    enum Kind { ClickBinning, ClickCenter, SetFull } kind;
    int width = 0;
    int height = 0;
};

// A row of the table: the record the dialog opens with, the steps to perform, how it is ended and
// what the caller's record must hold afterwards.
struct OtpCase
{
    const char *name;
    OtpSensorGeometry record;
    std::vector<OtpStep> steps;
    bool cancel;
    OtpSensorGeometry expected;
};

// Builds a record from plain ints so that the table stays short. The arguments follow the order in
// which the fields are printed: centre cut, binning, full size, image size, crops, largest crops.
// Nothing is derived or clamped here, so a row may hold values that do not fit together.
OtpSensorGeometry geometry(int center, int binning, int fw, int fh, int w, int h, int l, int t, int ml, int mt)
{
    OtpSensorGeometry g;
    g.centerCut = uint8_t(center);
    g.binning = uint8_t(binning);
    g.fullWidth = uint16_t(fw);
    g.fullHeight = uint16_t(fh);
    g.imageWidth = uint16_t(w);
    g.imageHeight = uint16_t(h);
    g.cropLeft = uint16_t(l);
    g.cropTop = uint16_t(t);
    g.maxCropLeft = uint16_t(ml);
    g.maxCropTop = uint16_t(mt);
    return g;
}

TEST(OtpGeometryDialog, WindowRuleTable)
{
    using S = OtpStep;
    // The largest crop is the full size, halved when binned, less the image size: 4000 - 1920 =
    // 2080, or 2000 - 1920 = 80 with binning. It is 0 when the image is larger, as 1500 is below
    // 1920. Centre cut takes half of it, 1040 or 40. Manual crops stay while both fit. If one does
    // not, both become 0: with binning the left crop 1500 exceeds 80, and the top crop 100 is
    // reset too, although it is below 420.
    const OtpCase cases[] = {
        {"centre cut, full size change", geometry(1, 0, 3000, 3000, 1920, 1080, 0, 0, 0, 0), {{S::SetFull, 4000, 3000}},
         false, geometry(1, 0, 4000, 3000, 1920, 1080, 1040, 960, 2080, 1920)},
        {"centre cut, then binning", geometry(1, 0, 3000, 3000, 1920, 1080, 0, 0, 0, 0),
         {{S::SetFull, 4000, 3000}, {S::ClickBinning}}, false,
         geometry(1, 1, 4000, 3000, 1920, 1080, 40, 210, 80, 420)},
        {"manual crops out of range after binning", geometry(0, 0, 4000, 3000, 1920, 1080, 1500, 100, 2080, 1920),
         {{S::ClickBinning}}, false, geometry(0, 1, 4000, 3000, 1920, 1080, 0, 0, 80, 420)},
        {"manual crops in range stay", geometry(0, 0, 4000, 3000, 1920, 1080, 1500, 100, 2080, 1920),
         {{S::SetFull, 4000, 2999}}, false, geometry(0, 0, 4000, 2999, 1920, 1080, 1500, 100, 2080, 1919)},
        {"image larger than the binned frame", geometry(0, 0, 3000, 2000, 1920, 1080, 10, 10, 1080, 920),
         {{S::ClickBinning}}, false, geometry(0, 1, 3000, 2000, 1920, 1080, 0, 0, 0, 0)},
        {"maxima 0: crops fixed at 0, OK untouched", geometry(0, 0, 4000, 3000, 1920, 1080, 500, 600, 0, 0), {},
         false, geometry(0, 0, 4000, 3000, 1920, 1080, 0, 0, 0, 0)},
        {"full size clamped to 10000", geometry(1, 0, 12000, 20000, 1920, 1080, 0, 0, 0, 0), {}, false,
         geometry(1, 0, 10000, 10000, 1920, 1080, 0, 0, 0, 0)},
        {"centre cut cleared, then centre cut again", geometry(1, 0, 4000, 3000, 1920, 1080, 0, 0, 2080, 1920),
         {{S::ClickCenter}, {S::ClickCenter}}, false, geometry(1, 0, 4000, 3000, 1920, 1080, 1040, 960, 2080, 1920)},
        {"cancel keeps the caller's record", geometry(1, 0, 3000, 3000, 1920, 1080, 0, 0, 0, 0),
         {{S::SetFull, 4000, 3000}, {S::ClickBinning}}, true, geometry(1, 0, 3000, 3000, 1920, 1080, 0, 0, 0, 0)},
    };
    for (const OtpCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A copy stands in for the caller's record, so the table row stays unchanged and the
        // cancel case can show that the dialog did not write through the pointer it was given.
        OtpSensorGeometry held = c.record; // the caller's record
        auto *d = new DialogOtpParamSetting(&held);
        EXPECT_EQ(d->windowTitle(), "DialogOtpParamSetting");
        EXPECT_EQ(d->ui->spinCropleft->isEnabled(), c.record.centerCut == 0);
        // On opening, the limits come from the record and are not worked out from the sizes. That
        // is why stored maxima of 0 force the crops 500 and 600 to 0, even though a 4000 x 3000
        // frame has room for them.
        EXPECT_EQ(d->ui->spinCropleft->maximum(), c.record.maxCropLeft) << "the stored range";
        d->show();
        for (const OtpStep &step : c.steps) {
            switch (step.kind) {
            case OtpStep::ClickBinning:
                d->ui->checkBinning->click();
                break;
            case OtpStep::ClickCenter:
                d->ui->checkCenterCut->click();
                // The crops can be edited only while centre cut is off, so the box must be
                // switched with each click and not just on opening.
                EXPECT_EQ(d->ui->spinCroptop->isEnabled(), !d->ui->checkCenterCut->isChecked());
                break;
            case OtpStep::SetFull:
                // Width and height arrive as two separate changes, so the dialog passes through a
                // state with the new width and the old height. The expected values hold for the
                // final pair.
                d->ui->spinFullwidth->setValue(step.width);
                d->ui->spinFullheight->setValue(step.height);
                break;
            }
        }
        if (c.cancel)
            QTest::keyClick(d, Qt::Key_Escape);
        else
            d->ui->btnOK->click();
        // The record is taken over on accept alone, and before the dialog is deleted, because
        // geometry() belongs to the dialog.
        if (d->result() == QDialog::Accepted)
            held = d->geometry();
        delete d;
        EXPECT_EQ(held, c.expected);
    }
}

TEST(OtpGeometryDialog, CentreCutFollowsEveryFullSizeChange)
{
    OtpSensorGeometry record = geometry(1, 0, 4000, 3000, 1920, 1080, 1040, 960, 2080, 1920);
    DialogOtpParamSetting d(&record);
    // The width alone changes: 3000 - 1920 = 1080, and half of that is 540. The top crop stays at
    // 960 because the height is still 3000.
    d.ui->spinFullwidth->setValue(3000);
    EXPECT_EQ(d.ui->spinCropleft->value(), 540);
    EXPECT_EQ(d.ui->spinCroptop->value(), 960);
    // The full height now equals the image height, so no room is left: 1080 - 1080 = 0 for both
    // the crop and its maximum.
    d.ui->spinFullheight->setValue(1080);
    EXPECT_EQ(d.ui->spinCroptop->value(), 0);
    EXPECT_EQ(d.ui->spinCroptop->maximum(), 0);
}

// ---------------------------------------------------------------- ISO selection

TEST(IsoSelectionDialog, LabelItemsAndAnswers)
{
    struct Case
    {
        // The value -2 means OK without touching the list, and 1 means picking the second entry
        // and then OK. Escape is also preceded by that pick.
        int pick; // -1: Escape
        int result;
        int index;
    };
    // Untouched, the first entry is the answer. After Escape the index still reads 1, so it cannot
    // show that the user backed out; the dialog result has to be checked first.
    for (const Case c : {Case{-2, QDialog::Accepted, 0}, Case{1, QDialog::Accepted, 1}, Case{-1, QDialog::Rejected, 1}}) {
        // The first number appears in the question only, and the other two become the list
        // entries. Each entry carries its own position as data.
        DialogISOSelection d(1000, 800, 1600);
        EXPECT_EQ(d.windowTitle(), "DialogISOSelection");
        EXPECT_EQ(d.ui->label->text(), "Please select a location for the maximum ISO(1000) to cover:");
        ASSERT_EQ(d.ui->comboIsoSelection->count(), 2);
        EXPECT_EQ(d.ui->comboIsoSelection->itemText(0), "800");
        EXPECT_EQ(d.ui->comboIsoSelection->itemText(1), "1600");
        EXPECT_EQ(d.ui->comboIsoSelection->itemData(0).toInt(), 0);
        EXPECT_EQ(d.ui->comboIsoSelection->itemData(1).toInt(), 1);
        d.show();
        // Runs for the Escape case too, so that a changed choice is there when the dialog is
        // rejected.
        if (c.pick != -2)
            d.ui->comboIsoSelection->setCurrentIndex(1);
        if (c.pick == -1)
            QTest::keyClick(&d, Qt::Key_Escape);
        else
            d.ui->btnOK->click();
        EXPECT_EQ(d.result(), c.result);
        EXPECT_EQ(d.current_index(), c.index);
    }
}

} // namespace
