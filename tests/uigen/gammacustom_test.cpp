// The gamma editor's file import and export and its custom control-point modes.
#include "curvetest_util.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLineEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>

using curvetest::Curves;
using namespace QtCharts;

namespace {

// A file that cannot be opened gives a text of its own, so it cannot pass for an empty file in a
// comparison.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("(missing)");
}

// ASSERT_TRUE needs a void function and leaves only this helper; the calling test goes on after a
// failure here.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Finds closed dialogs too, as long as their deferred deletion has not run. Tests that count
// dialogs or take the first one therefore flush the deletions before, and others take the last,
// which is the newest.
QList<CustomPointDialog *> dialogsOf(GammaCurveEditor *editor)
{
    return editor->findChildren<CustomPointDialog *>();
}

// Clicks candidate j of a dialog: hover, then release on the chart.
void clickCandidate(CustomPointDialog *dialog, int j)
{
    // The hover picks the candidate, and the release toggles it. The release position is empty
    // because the hovered candidate counts, not the point; the closing un-hover leaves nothing
    // picked for the next click.
    emit dialog->candidates[j]->hovered(dialog->candidates[j]->at(0), true);
    emit dialog->chartView->SignalScatterReleased(QPointF());
    emit dialog->candidates[j]->hovered(dialog->candidates[j]->at(0), false);
}

// Gives the input positions of the selected candidates in candidate order, so a result can be
// compared directly with a mode's list of positions.
QList<int> selectedInputs(CustomPointDialog *dialog)
{
    QList<int> out;
    for (int j = 0; j < dialog->candidates.size(); ++j) {
        if (dialog->selected[j])
            out << int(dialog->candidates[j]->at(0).x());
    }
    return out;
}

// Joins each entry's text with its stored key, so that a test sees when label and key get out of
// step after a deletion.
QStringList comboTexts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i) + "=" + combo->itemData(i).toString();
    return out;
}

} // namespace

// No file name is queued, so both dialogs come back as cancelled. The list holds the dialogs as
// well as the warnings, which gives two entries for each button.
TEST(GammaFiles, CancelledDialogsSayWhich)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    editor->form.importToFileBtn->click();
    editor->form.exportToFileBtn->click();
    EXPECT_EQ(c.warnings(), (QStringList{"open-file:Import Gamma Curve:./", "warning:Warning:Failed to open the file.",
                                         "save-file:Export to File:./", "warning:Warning:Failed to export the file."}));
    EXPECT_EQ(c.fake.prompts.shown()[0].filter, "Text File(*.txt)");
}

TEST(GammaFiles, ExportThenImportRoundTripsAndImportSendsNothing)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);

    editor->form.gammaCoeffLineEdit->setText("1.8");
    // setText() does not emit editingFinished, so the test emits it to make the editor take the
    // new coefficient.
    emit editor->form.gammaCoeffLineEdit->editingFinished();
    const QVector<uint> exported = c.values("/crv/g45");
    const QString path = c.dir.path("curve.txt");
    c.fake.prompts.queueFileName(path);
    editor->form.exportToFileBtn->click();
    const QByteArray text = readAll(path);
    // 45 values on one line have 44 separators between them and none at the end.
    EXPECT_EQ(text.count(", "), 44);
    EXPECT_FALSE(text.contains('\n'));
    EXPECT_EQ(c.warnings().last(), "information:Info:Export file succeeded.");

    // Another curve, then the import brings the exported values back.
    editor->form.gammaCoeffLineEdit->setText("3");
    emit editor->form.gammaCoeffLineEdit->editingFinished();
    // Both counts are taken after the second coefficient was applied, so any difference later
    // comes from the import alone.
    const int packets = c.packets();
    const int undo = c.fake.iqDocument()->undoPatches.size();
    c.fake.prompts.queueFileName(path);
    editor->form.importToFileBtn->click();
    EXPECT_EQ(c.warnings().last(), "information:Info:Import data succeeded.");
    EXPECT_EQ(c.values("/crv/g45"), exported);
    EXPECT_EQ(c.packets(), packets);
    EXPECT_EQ(c.fake.iqDocument()->undoPatches.size(), undo);
    for (int i = 0; i < 45; ++i)
        EXPECT_NEAR(editor->m_gammaPointSeries->at(i).y(), exported[i], 1e-6) << i;
    // The drawn curve has a point for each input from 0 to 4096, not just for the 45 stored ones.
    EXPECT_EQ(editor->m_gammaCurveSeries->count(), 4097);
}

TEST(GammaFiles, ImportRefusalsAndLenientReads)
{
    const QVector<uint> p45(curvemath::gammaPositions(45).begin(), curvemath::gammaPositions(45).end());
    QByteArray lines;
    // Builds 0 to 440 in steps of 10 with a comma and line break between values, and none after
    // the last.
    for (int i = 0; i < 45; ++i)
        lines += QByteArray::number(i * 10) + (i < 44 ? ",\r\n" : "");
    // Commas separate the pieces, line breaks do not: three lines without commas count as 1. 45
    // times "7, " counts as 46 because the blank behind the last comma is a piece, while 45 times
    // "7," ends with nothing behind it and counts as 45.
    struct Row
    {
        const char *name;
        QByteArray bytes;
        QString message;
        // -1 marks a row whose import must be refused and leave the curve as it was.
        int index; // checked value
        // What the piece at that index must become: -5 gives 0, 5000 stays although the inputs end
        // at 4096, and 70000 is held to 65535.
        uint value;
    } rows[] = {
        {"one a line without commas", "1\n2\n3", "Point number error! (1)", -1, 0},
        {"empty file", "", "Point number error! (0)", -1, 0},
        {"44 values", QByteArray("1, ").repeated(43) + "1", "Point number error! (44)", -1, 0},
        {"ends in comma and blank", QByteArray("7, ").repeated(45), "Point number error! (46)", -1, 0},
        {"ends in a comma", QByteArray("7,").repeated(45), "Import data succeeded.", 44, 7},
        {"lines with commas", lines, "Import data succeeded.", 44, 440},
        {"letters and negatives", "abc, -5, " + QByteArray("9, ").repeated(42) + "9", "Import data succeeded.", 1, 0},
        {"5000 kept in a u16", "5000, " + QByteArray("9, ").repeated(43) + "9", "Import data succeeded.", 0, 5000},
        {"70000 held to a u16", "70000, " + QByteArray("9, ").repeated(43) + "9", "Import data succeeded.", 0, 65535},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        Curves c;
        GammaCurveEditor *editor = c.gamma("/crv/g45");
        ASSERT_TRUE(editor);
        const QVector<uint> before = c.values("/crv/g45");
        const QString path = c.dir.path("in.txt");
        writeFile(path, row.bytes);
        // With automatic writing on, an edit could go out by itself, so a packet count of 0 says
        // that the import sends nothing even then.
        c.fake.setAutoWrite(true);
        c.fake.prompts.queueFileName(path);
        editor->form.importToFileBtn->click();
        const bool ok = row.index >= 0;
        EXPECT_EQ(c.warnings().last(), (ok ? "information:Info:" : "warning:Warning:") + row.message);
        if (ok)
            EXPECT_EQ(c.values("/crv/g45")[row.index], row.value);
        else
            EXPECT_EQ(c.values("/crv/g45"), before);
        EXPECT_EQ(c.packets(), 0);
    }
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    // A chosen name that cannot be opened gives the same warning as a cancelled dialog.
    c.fake.prompts.queueFileName(c.dir.path("absent.txt"));
    editor->form.importToFileBtn->click();
    EXPECT_EQ(c.warnings().last(), "warning:Warning:Failed to open the file.");
}

TEST(GammaFiles, ExportOntoADirectoryFailsAndReplacesNothing)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    const QString blocked = c.dir.path("blocked.txt");
    // A folder takes the name of the export file, so opening it for writing must fail. The file
    // put inside shows that the folder was not removed to make room.
    ASSERT_TRUE(QDir().mkpath(blocked));
    writeFile(blocked + "/keep", "kept");
    c.fake.prompts.queueFileName(blocked);
    editor->form.exportToFileBtn->click();
    EXPECT_EQ(c.warnings().last(), "warning:Warning:Open file failed.");
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    EXPECT_EQ(readAll(blocked + "/keep"), "kept");
    // A save into a missing folder fails too, and the remembered folder stays.
    c.fake.prompts.queueFileName(c.dir.path("no/such/dir/x.txt"));
    editor->form.exportToFileBtn->click();
    EXPECT_EQ(c.warnings().last(), "warning:Warning:Open file failed.");
    // Neither failed save may move the start folder of later dialogs.
    EXPECT_EQ(curveeditors::rememberedGammaFolder(), "./");
}

TEST(GammaFiles, DialogsStartInTheFolderOfTheLastFile)
{
    Curves c;
    GammaCurveEditor *first = c.gamma("/crv/g45");
    GammaCurveEditor *second = c.gamma("/crv/g49");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(QDir().mkpath(c.dir.path("sub")));
    const QString path = c.dir.path("sub/g.txt");
    c.fake.prompts.queueFileName(path);
    first->form.exportToFileBtn->click();
    // This editor shows another curve, yet its dialog must open where the first one saved, so the
    // folder is shared between editors.
    second->form.importToFileBtn->click(); // cancelled
    const QList<ScriptedPrompts::Shown> shown = c.fake.prompts.shown();
    ASSERT_GE(shown.size(), 3);
    // Entry 0 is the save dialog and entry 1 the message after it, so the second editor's dialog
    // is entry 2.
    EXPECT_EQ(shown[2].kind, "open-file");
    EXPECT_EQ(shown[2].text, QFileInfo(path).absolutePath());
    // The function hands out a reference to the shared folder, so the test puts the start value
    // back itself.
    curveeditors::rememberedGammaFolder() = QStringLiteral("./");
}

TEST(CustomModes, AddEditDeleteKeepEachEntryItsPoints)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    QComboBox *combo = editor->form.combocurveControlPointNumber;
    combo->setCurrentIndex(0);
    // Kept to show at the end that adding, editing and deleting modes changes which points can be
    // dragged, but not the curve.
    const std::vector<double> curve = editor->m_gammaCurveY;

    editor->form.btnAddCustomPoints->click();
    ASSERT_EQ(dialogsOf(editor).size(), 1);
    CustomPointDialog *dialog = dialogsOf(editor).first();
    EXPECT_EQ(dialog->windowTitle(), "Add custom point");
    EXPECT_EQ(dialog->candidates.size(), 45);
    const auto &num13 = curvemath::builtinControlPointModes()[0].positions;
    // The dialog opens with the points of the current mode selected, here the 13 of the first
    // built-in one. Selected candidates are red, the others gray.
    EXPECT_EQ(selectedInputs(dialog), QList<int>(num13.begin(), num13.end()));
    EXPECT_EQ(dialog->candidates[0]->color(), QColor(Qt::red));
    EXPECT_EQ(dialog->candidates[1]->color(), QColor(Qt::gray));
    dialog->form.btnOk->click();
    // The closed dialog is deleted later, through a posted event. No event loop runs here, so the
    // test delivers that event itself.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dialogsOf(editor).isEmpty());
    // The six built-in modes take positions 0 to 5, so the first custom one lands at 6 and becomes
    // current.
    EXPECT_EQ(combo->currentIndex(), 6);
    EXPECT_EQ(combo->itemText(6), "Custom0 Num:13");
    EXPECT_TRUE(editor->form.btnDeleteCustomPoints->isEnabled());
    EXPECT_TRUE(editor->form.btnEditCustomPoints->isEnabled());

    // Two more: all of the 45, then 45 less two.
    combo->setCurrentIndex(4);
    editor->form.btnAddCustomPoints->click();
    dialogsOf(editor).first()->form.btnOk->click();
    combo->setCurrentIndex(4);
    editor->form.btnAddCustomPoints->click();
    dialog = dialogsOf(editor).last();
    // The mode at position 4 has all 45 points, so clicking candidates 1 and 2 takes them out and
    // leaves 43.
    clickCandidate(dialog, 1);
    clickCandidate(dialog, 2);
    dialog->form.btnOk->click();
    EXPECT_EQ(comboTexts(combo).mid(6), (QStringList{"Custom0 Num:13=6", "Custom1 Num:45=7", "Custom2 Num:43=8"}));
    EXPECT_EQ(editor->m_controlPointsNum, 43);

    // Edit the entry at 7 down to 44 points.
    combo->setCurrentIndex(7);
    editor->form.btnEditCustomPoints->click();
    dialog = dialogsOf(editor).last();
    EXPECT_EQ(dialog->windowTitle(), "Edit custom point");
    EXPECT_FALSE(dialog->windowFlags() & Qt::WindowMaximizeButtonHint);
    clickCandidate(dialog, 3);
    dialog->form.btnOk->click();
    // An edit changes the points and the count in the label; the entry keeps its name and
    // position.
    EXPECT_EQ(comboTexts(combo).mid(6), (QStringList{"Custom0 Num:13=6", "Custom1 Num:44=7", "Custom2 Num:43=8"}));
    EXPECT_EQ(editor->m_controlPointModes.value(7).size(), 44);
    EXPECT_EQ(combo->currentIndex(), 7);

    // Delete it: the entry behind moves down with its own points.
    editor->form.btnDeleteCustomPoints->click();
    // The entry behind moves from 8 to 7 but keeps the name Custom2. Its stored key and its points
    // have to move with it, or the combo box would select the points of a mode that is gone.
    EXPECT_EQ(comboTexts(combo).mid(6), (QStringList{"Custom0 Num:13=6", "Custom2 Num:43=8"}));
    EXPECT_EQ(combo->currentIndex(), 7);
    EXPECT_EQ(editor->m_controlPointModes.value(7).size(), 43);
    EXPECT_EQ(editor->m_gammaPointSeries->count(), 43);
    // The old key must go as well, since a later entry at position 8 would otherwise meet leftover
    // points.
    EXPECT_FALSE(editor->m_controlPointModes.contains(8));
    // Deleting the last entry makes the one before current.
    editor->form.btnDeleteCustomPoints->click();
    // No entry is left behind the deleted one, so the selection steps back to position 6 and its
    // 13 points are shown.
    EXPECT_EQ(combo->currentIndex(), 6);
    EXPECT_EQ(editor->m_gammaPointSeries->count(), 13);
    EXPECT_EQ(editor->m_gammaCurveY, curve);
    EXPECT_EQ(c.packets(), 0);
    // A built-in mode has no "-" or "Edit".
    combo->setCurrentIndex(2);
    EXPECT_FALSE(editor->form.btnDeleteCustomPoints->isEnabled());
    EXPECT_FALSE(editor->form.btnEditCustomPoints->isEnabled());
}

TEST(CustomModes, EndCandidatesStayAndFewerThanThreePointsChangeNothing)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    QComboBox *combo = editor->form.combocurveControlPointNumber;
    combo->setCurrentIndex(0);
    editor->form.btnAddCustomPoints->click();
    CustomPointDialog *dialog = dialogsOf(editor).first();
    // Clicks on the first and last candidate have no effect, so a mode always spans the whole
    // input range from 0 to 4096.
    clickCandidate(dialog, 0);
    clickCandidate(dialog, 44);
    EXPECT_TRUE(dialog->selected[0]);
    EXPECT_TRUE(dialog->selected[44]);
    // Leave only the two ends.
    for (int j = 1; j < 44; ++j) {
        if (dialog->selected[j])
            clickCandidate(dialog, j);
    }
    EXPECT_EQ(selectedInputs(dialog), (QList<int>{0, 4096}));
    // A release with no candidate hovered since opening changes nothing either.
    dialog->form.btnOk->click();
    // OK with two points adds no entry and keeps the current mode and its 13 points.
    EXPECT_EQ(combo->count(), 6);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_EQ(editor->m_controlPointsNum, 13);
    // The next drag still works.
    emit editor->m_gammaPointSeries->hovered(editor->m_gammaPointSeries->at(5), true);
    // The hover picks the point and the release gives its new value, so the curve at input 32
    // becomes 100. A dialog that was refused must not block this.
    emit editor->chartView->SignalScatterReleased(QPointF(32, 100));
    EXPECT_EQ(editor->m_gammaCurveY[32], 100);
}

TEST(CustomModes, TwoDialogsAtOnceAndAnEditOfAGoneEntry)
{
    Curves c;
    GammaCurveEditor *editor = c.gamma("/crv/g45");
    ASSERT_TRUE(editor);
    QComboBox *combo = editor->form.combocurveControlPointNumber;
    combo->setCurrentIndex(0);
    editor->form.btnAddCustomPoints->click();
    dialogsOf(editor).first()->form.btnOk->click();
    // Clears the first dialog away, so that the count of two below covers just the ones opened
    // next.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(combo->currentIndex(), 6);
    editor->form.btnEditCustomPoints->click();
    editor->form.btnAddCustomPoints->click();
    QList<CustomPointDialog *> dialogs = dialogsOf(editor);
    ASSERT_EQ(dialogs.size(), 2);
    // The dialogs are told apart by editedPosition, which is 0 or more in one opened for editing;
    // the test does not rely on their order.
    CustomPointDialog *edit = dialogs[0]->editedPosition >= 0 ? dialogs[0] : dialogs[1];
    CustomPointDialog *add = edit == dialogs[0] ? dialogs[1] : dialogs[0];
    clickCandidate(add, 1);
    EXPECT_FALSE(edit->selected[1]);
    const int selectedIndex = editor->m_selectedPointIndex;
    // Removes the entry that the open edit dialog refers to, which leaves that dialog pointing at
    // position 6 with no mode there.
    editor->form.btnDeleteCustomPoints->click();
    EXPECT_EQ(combo->count(), 6);
    // OK for a vanished entry must do nothing: neither bring it back nor write its points under a
    // stale key.
    edit->form.btnOk->click();
    EXPECT_EQ(combo->count(), 6);
    EXPECT_EQ(editor->m_controlPointModes.size(), 6);
    add->form.btnOk->click();
    // The add dialog took its 13 points when it opened and gained one by the click, so it still
    // gives 14. With no custom entry left, the naming starts at Custom0 again.
    EXPECT_EQ(comboTexts(combo).mid(6), QStringList{"Custom0 Num:14=6"});
    EXPECT_EQ(editor->m_selectedPointIndex, selectedIndex);
    // Cancel closes without change; closing the editor takes open dialogs along.
    editor->form.btnAddCustomPoints->click();
    // A QPointer turns null when its object is destroyed, so the checks below tell a deleted
    // dialog from one that is merely hidden.
    QPointer<CustomPointDialog> open = dialogsOf(editor).last();
    open->form.btnCancel->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
    EXPECT_EQ(combo->count(), 7);
    editor->form.btnAddCustomPoints->click();
    open = dialogsOf(editor).last();
    // The dialog is still open here; closing the editor alone has to get it deleted, so no dialog
    // outlives the editor it would write to.
    editor->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(open.isNull());
}
