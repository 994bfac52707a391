// Value controls: the rows each builder makes on each kind of target, and the edits
// they write (element, document, undo list, packets to the fake board).
#include "cells/cells.h"
#include "controls/controlrow.h"
#include "fakeboard.h"
#include "iqelement.h"
#include "log_capture.h"
#include "qdoubleslider.h"
#include "uigentest_util.h"
#include "walkrules.h"

#include "iqtest_util.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include <cjson/cJSON.h>

#include <cfloat>

using uigentest::FakeMainWindow;
using uigentest::pumpUntil;

namespace {

// Gives the compact JSON text of a node, so strings keep their quotes: the value C prints as "C".
// If cJSON returns no text, the result is empty.
QByteArray printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    // QByteArray copies the characters, which is why the buffer can be freed before returning.
    const QByteArray out(text ? text : "");
    cJSON_free(text);
    return out;
}

// Fixture for the control tests: a fake window with the controls documents, a generator using its
// page layout, and short helpers that create cells and spin rows. The generator is declared last
// and so is destroyed before the window it points to.
struct Controls
{
    iqtest::WorkDir dir;
    FakeMainWindow fake;
    std::unique_ptr<UIGenerator> generator;

    Controls()
    {
        EXPECT_TRUE(fake.load(uigentest::dataPath("controls_ui.json"), uigentest::dataPath("controls_iq.json")));
        generator = std::make_unique<UIGenerator>(&fake);
        generator->pageLayout = fake.pageLayout;
    }
    IQElement *element(const QString &tag) const { return fake.iqDocument()->GetElement(tag); }
    DataCell *plain() { return generator->CreateDataCell(generator.get(), "/ctl", "Ctl", -1, 0); }
    // This and the two-index helper use the same array, /ctl/lst, so differences between their
    // rows come from the kind of cell and not from the data.
    DataCellOneCombo *oneCombo() { return generator->CreateDataCellOneCombo(generator.get(), "/ctl/lst", "Lst", -1, 0); }
    DataCellTwoCombo *twoCombo() { return generator->CreateDataCellTwoCombo(generator.get(), "/ctl/lst", "Lst", -1, 0); }
    int undoCount() const { return fake.iqDocument()->undoPatches.size(); }

    // The spin request of the walkers for tag.
    void spin(QWidget *target, int kind, int idx, const QString &tag, const QString &indexStr = QString())
    {
        // The element is used unchecked, so the tag must exist in the loaded document.
        IQElement *e = element(tag);
        // Limits, digits and type come from the element through walkrules, so a row gets the
        // ranges the walk rules work out and not numbers chosen by the test.
        const walkrules::SpinArgs a = walkrules::spinArgs(e);
        const QString label = e->jsonAttr.alias();
        if (kind == controlrow::Plain)
            generator->AppendDataSpinAndSlide(target, idx, tag, label, a.value, a.value, a.minimum, a.maximum, a.digit,
                                              a.dataType);
        else if (kind == controlrow::OneCombo)
            generator->AppendDataSpinAndSlideOneCombo(target, idx, tag, label, a.value, a.value, a.minimum, a.maximum,
                                                      a.digit, a.dataType, indexStr);
        else
            generator->AppendDataSpinAndSlideTwoCombo(target, idx, tag, label, a.value, a.value, a.minimum, a.maximum,
                                                      a.digit, a.dataType);
    }
};

// The row whose label field is named label, under target.
QWidget *rowOf(QWidget *target, const QString &label)
{
    // Label fields carry their label as object name, and the row is the parent of that field. If
    // the target has no group box, the search starts at the target itself. Null means there is no
    // such label.
    QWidget *box = controlrow::groupBoxOf(target);
    auto *field = (box ? box : target)->findChild<QLineEdit *>(label);
    return field ? field->parentWidget() : nullptr;
}

void focusOut(QWidget *w)
{
    // Sending the event directly runs the focus-out handling at once, without needing an active
    // window or real keyboard focus.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

void typeInto(QDoubleSpinBox *spin, const QString &text)
{
    // Selecting everything first makes the typed text replace the old value instead of being
    // inserted into it. Return then commits the edit.
    spin->selectAll();
    QTest::keyClicks(spin, text);
    QTest::keyClick(spin, Qt::Key_Return);
}

} // namespace

TEST(ValueControls, RowWidgetsNamesTextsAndGrowth)
{
    Controls c;
    DataCell *cell = c.plain();
    const int h0 = cell->groupBox->height();
    c.generator->AppendDataBoolButton(cell, -1, "/ctl/b", "B", true);
    c.generator->AppendDataComboBox(cell, -1, "/ctl/e", "E", {"A", "B", "C"}, 1);
    c.spin(cell, controlrow::Plain, -1, "/ctl/u16");
    c.generator->AppendDataLineEdit(cell, -1, "/ctl/s", "S", "abc");
    // Each of the four rows adds 33 pixels to a plain cell, 132 in total.
    EXPECT_EQ(cell->groupBox->height(), h0 + 4 * 33);
    ASSERT_EQ(cell->verticalLayout_2->count(), 4);

    QWidget *b = rowOf(cell, "B");
    ASSERT_NE(b, nullptr);
    // The object name differs by kind of row: layoutWidget_3 for a bool, layoutWidget_2 for an
    // enum, layoutWidget for a spin box and layoutWidget_5 for a line edit.
    EXPECT_EQ(b->objectName(), "layoutWidget_3");
    EXPECT_EQ(cell->verticalLayout_2->itemAt(0)->widget(), b);
    auto *label = b->findChild<QLineEdit *>("B");
    EXPECT_EQ(label->text(), "B");
    EXPECT_EQ(label->toolTip(), "B");
    // The label is a line edit used for display, so it must not take part in tabbing.
    EXPECT_EQ(label->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(label->minimumWidth(), 500);
    EXPECT_EQ(label->maximumWidth(), 500);
    EXPECT_TRUE(label->font().bold());
    EXPECT_EQ(label->font().family(), "Arial");
    EXPECT_TRUE(b->findChild<QRadioButton *>("radioButton_1")->isChecked());
    EXPECT_EQ(b->findChild<QRadioButton *>("radioButton_2")->text(), "False");

    QWidget *e = rowOf(cell, "E");
    EXPECT_EQ(e->objectName(), "layoutWidget_2");
    auto *combo = e->findChild<QComboBox *>("comboBox");
    EXPECT_EQ(combo->count(), 3);
    // The last builder argument is the index of the current entry, so 1 selects "B". The box shows
    // the tip of that entry, while each item keeps its own.
    EXPECT_EQ(combo->currentText(), "B");
    EXPECT_EQ(combo->toolTip(), "B");
    EXPECT_EQ(combo->itemData(2, Qt::ToolTipRole).toString(), "C");
    EXPECT_EQ(combo->focusPolicy(), Qt::NoFocus);

    QWidget *u = rowOf(cell, "U16");
    EXPECT_EQ(u->objectName(), "layoutWidget");
    EXPECT_NE(u->findChild<QDoubleSpinBox *>("doubleSpinBox"), nullptr);
    EXPECT_NE(u->findChild<QDoubleSlider *>("horizontalSlider"), nullptr);

    QWidget *s = rowOf(cell, "S");
    EXPECT_EQ(s->objectName(), "layoutWidget_5");
    EXPECT_EQ(s->findChild<QLineEdit *>("dataLineEdit")->text(), "abc");
    EXPECT_EQ(c.undoCount(), 0) << "building writes nothing";
}

TEST(ValueControls, HiddenMissingReadOnlyAndWrongTargets)
{
    Controls c;
    DataCell *cell = c.plain();
    const int h0 = cell->groupBox->height();
    // A hidden member and a tag without an element must both add nothing. The unchanged height and
    // row count are checked further down.
    c.generator->AppendDataBoolButton(cell, -1, "/ctl/bh", "BHidden", true);
    c.generator->AppendDataBoolButton(cell, -1, "/ctl/nothere", "X", true);
    DataCellOneCombo *one = c.oneCombo();
    c.generator->AppendDataBoolButtonOneCombo(one, 0, "/ctl/bh", "BHidden", true, QString());
    EXPECT_EQ(one->stackedWidget->count(), 0) << "a hidden member makes no page";
    EXPECT_EQ(one->comboBox->count(), 0);
    // Plain slots on other kinds, item-page slots on plain ones.
    c.generator->AppendDataBoolButton(one, -1, "/ctl/b", "B", true);
    c.generator->AppendDataLineEditTwoCombo(cell, 0, "/ctl/s", "S", "abc");
    c.generator->AppendDataComboBoxOneCombo(cell, 0, "/ctl/e", "E", {"A"}, 0, QString());
    EXPECT_EQ(cell->verticalLayout_2->count(), 0);
    EXPECT_EQ(one->stackedWidget->count(), 0);
    // Refused rows must not enlarge the box either, so growth may happen only once a row is really
    // added.
    EXPECT_EQ(cell->groupBox->height(), h0);

    c.generator->AppendDataBoolButton(cell, -1, "/ctl/bro", "BRo", true);
    c.generator->AppendDataBoolButton(cell, -1, "/ctl/bro2", "BRo2", false);
    // The same read-only element is used for other builders under a label of its own, so that
    // rowOf() can tell the rows apart.
    c.generator->AppendDataComboBox(cell, -1, "/ctl/bro", "BRoCombo", {"A"}, 0);
    c.spin(cell, controlrow::Plain, -1, "/ctl/bro");
    c.generator->AppendDataLineEdit(cell, -1, "/ctl/sro", "SRo", "ro");
    EXPECT_FALSE(rowOf(cell, "BRo")->findChild<QRadioButton *>("radioButton_1")->isEnabled());
    // Read-only disables the value widget alone. The label stays enabled, and /ctl/bro2 remains
    // editable.
    EXPECT_TRUE(rowOf(cell, "BRo")->findChild<QLineEdit *>("BRo")->isEnabled());
    EXPECT_TRUE(rowOf(cell, "BRo2")->findChild<QRadioButton *>("radioButton_2")->isEnabled());
    EXPECT_FALSE(rowOf(cell, "BRoCombo")->findChild<QComboBox *>("comboBox")->isEnabled());
    EXPECT_FALSE(rowOf(cell, "SRo")->findChild<QLineEdit *>("dataLineEdit")->isEnabled());
}

TEST(ValueControls, ItemPagesEntriesAndGrowthByTarget)
{
    Controls c;
    DataCellOneCombo *one = c.oneCombo();
    const int h1 = one->groupBox->height();
    c.generator->AppendDataBoolButtonOneCombo(one, 0, "/ctl/lst/0/flag", "Flag", true, QString());
    c.generator->AppendDataLineEditOneCombo(one, 1, "/ctl/lst/1/name", "Name", "two", "12");
    c.generator->AppendDataComboBoxOneCombo(one, 0, "/ctl/lst/0/mode", "Mode", {"A", "B", "C"}, 0, QString());
    // Two pages exist when index 5 arrives, so the new page becomes number 2. Its entry reads "3",
    // position plus one, and not "6".
    c.spin(one, controlrow::OneCombo, 5, "/ctl/lst/2/w");
    EXPECT_EQ(one->stackedWidget->count(), 3) << "an index past the count appends one page";
    EXPECT_EQ(one->comboBox->count(), 3);
    // With an empty index text the entry shows the position plus one. A given text such as "12" is
    // used unchanged.
    EXPECT_EQ(one->comboBox->itemText(0), "1");
    EXPECT_EQ(one->comboBox->itemText(1), "12");
    EXPECT_EQ(one->comboBox->itemText(2), "3");
    // Flag and Mode were both added at index 0, so they share the first page.
    EXPECT_EQ(one->stackedWidget->widget(0)->findChild<QVBoxLayout *>("verticalLayout_8")->count(), 2);
    // A one-index box grows for each added row, even when the rows lie on different pages.
    EXPECT_EQ(one->groupBox->height(), h1 + 4 * 33);

    DataCellTwoCombo *two = c.twoCombo();
    const int h2 = two->groupBox->height();
    c.generator->AppendDataBoolButtonTwoCombo(two, 0, "/ctl/lst/0/flag", "Flag", true);
    c.generator->AppendDataComboBoxTwoCombo(two, 0, "/ctl/lst/0/mode", "Mode", {"A"}, 0);
    c.generator->AppendDataLineEditTwoCombo(two, 1, "/ctl/lst/1/name", "Name", "two");
    EXPECT_EQ(two->groupBox->height(), h2) << "bool, enum and line edit leave a two-index box alone";
    // The spin row is the exception: it does enlarge a two-index box, by one row height.
    c.spin(two, controlrow::TwoCombo, 1, "/ctl/lst/1/w");
    EXPECT_EQ(two->groupBox->height(), h2 + 33);
    EXPECT_EQ(two->stackedWidget->count(), 2);
    // The builders make pages on a two-index cell but leave both combo boxes empty, so the page
    // count and the entry count need not agree here.
    EXPECT_EQ(two->comboBox_1->count() + two->comboBox_2->count(), 0);
}

TEST(ValueControls, SpinDecimalsStepScaleAndRanges)
{
    Controls c;
    DataCell *cell = c.plain();
    const struct
    {
        const char *tag;
        const char *label;
        int decimals;
        // The scale turns a value into the slider's integer position: 2 decimals give 100 and 3
        // give 1000. The /ctl/f32 row has 6 decimals but keeps scale 1.
        double step, scale, minimum, maximum, value;
    } rows[] = {
        {"/ctl/u16", "U16", 0, 1, 1, 0, 65535, 500},            // no range: the type's limits
        {"/ctl/u16mm", "U16mm", 0, 1, 1, 0, 65535, 500},        // min > max keeps the stored value
        {"/ctl/u8r", "U8r", 0, 1, 1, 0, 255, 7},                // [-1 255]: no negative
        {"/ctl/u32", "U32", 0, 1, 1, 0, 4294967295.0, 4e9},     // float-held maximum kept
        {"/ctl/s16", "S16", 0, 1, 1, -100, 100, -5},            // truncated toward zero
        {"/ctl/f32", "F32", 6, 0.1, 1, -double(FLT_MAX), double(FLT_MAX), 0.125},
        {"/ctl/f32d", "F32d", 2, 0.1, 100, 0, 10, 1.23},
        {"/ctl/f64", "F64", 3, 0.1, 1000, double(0.5f), double(9.9f), 2.5},
        {"/ctl/uout", "Uout", 0, 1, 1, 0, 100, 100},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.tag);
        c.spin(cell, controlrow::Plain, -1, r.tag);
        QWidget *row = rowOf(cell, r.label);
        ASSERT_NE(row, nullptr);
        auto *spin = row->findChild<QDoubleSpinBox *>("doubleSpinBox");
        auto *slider = row->findChild<QDoubleSlider *>("horizontalSlider");
        EXPECT_EQ(spin->decimals(), r.decimals);
        EXPECT_DOUBLE_EQ(spin->singleStep(), r.step);
        EXPECT_EQ(slider->scaleFactor(), r.scale);
        // The tolerance is relative because some limits pass through float. For a limit of 0 it is
        // 0 as well, so the match must be exact.
        EXPECT_NEAR(spin->minimum(), r.minimum, std::abs(r.minimum) * 1e-6);
        EXPECT_NEAR(spin->maximum(), r.maximum, std::abs(r.maximum) * 1e-6);
        // The value is the one displayed: /ctl/uout holds 200 but shows its maximum of 100, and
        // /ctl/f32d holds about 1.234 but shows 1.23.
        EXPECT_DOUBLE_EQ(spin->value(), r.value);
        // The size hint of a spin box follows the text of its limits, which is long for FLT_MAX,
        // so the width needs a bound.
        EXPECT_LE(spin->sizeHint().width(), 200);
    }
    // The slider position is truncated toward zero: 0.29 at scale 100 is 28.
    c.generator->AppendDataSpinAndSlide(cell, -1, "/ctl/f32d", "Pos", 0.29, 0.29, 0, 10, 2, "double");
    // The qualified call reads the raw integer position instead of the slider's own double value.
    // 0.29 times 100 is slightly below 29 in binary floating point, hence 28.
    EXPECT_EQ(rowOf(cell, "Pos")->findChild<QDoubleSlider *>()->QSlider::value(), 28);
    // min == max pins.
    c.generator->AppendDataSpinAndSlide(cell, -1, "/ctl/u16", "Pinned", 5, 5, 7, 7, 0, "uint");
    // With both limits at 7 the requested 5 cannot be held, and the spin box shows 7.
    EXPECT_EQ(rowOf(cell, "Pinned")->findChild<QDoubleSpinBox *>()->value(), 7);
}

TEST(ValueControls, IntegerCommitsTruncateTowardZero)
{
    Controls c;
    DataCell *cell = c.plain();
    // One decimal digit is passed for integer elements on purpose, so that a fraction can be typed
    // at all.
    c.generator->AppendDataSpinAndSlide(cell, -1, "/ctl/u16", "UT", 500, 500, 0, 1000, 1, "uint");
    c.generator->AppendDataSpinAndSlide(cell, -1, "/ctl/s16", "ST", -5, -5, -100, 100, 1, "int");
    c.generator->AppendDataSpinAndSlide(cell, -1, "/ctl/u8r", "U8T", 7, 7, -1, 255, 1, "uint");
    const struct
    {
        const char *label, *tag, *typed;
        QByteArray stored;
    } rows[] = {{"UT", "/ctl/u16", "3.9", "3"}, {"ST", "/ctl/s16", "-2.7", "-2"}, {"U8T", "/ctl/u8r", "-1", "7"}};
    for (const auto &r : rows) {
        SCOPED_TRACE(r.label);
        // Truncation and rounding differ for these inputs: 3.9 becomes 3 and not 4, and -2.7
        // becomes -2 and not -3.
        typeInto(rowOf(cell, r.label)->findChild<QDoubleSpinBox *>(), r.typed);
        EXPECT_EQ(printed(c.element(r.tag)->jsonNode()), r.stored);
    }
    EXPECT_EQ(c.element("/ctl/u8r")->uintValue(), 7u) << "-1 is refused, never 4294967295";
}

// The page of /ctl as the walkers build it, Auto Write on, a fake board.
struct EditsEndToEnd : Controls
{
    FakeBoard board;
    // Time as the slider gate sees it. It moves only when a test adds to it, so the 100 ms rule
    // does not depend on how fast the machine runs.
    qint64 now = 1000000;

    EditsEndToEnd()
    {
        // The board starts from the same document as the window, so a later difference between the
        // two can only come from an edit.
        EXPECT_TRUE(board.setModelJson(uigentest::boardModelOf(fake.iqDocument())));
        EXPECT_TRUE(board.start());
        EXPECT_TRUE(fake.connectBoard(board.port()));
        fake.setAutoWrite(true);
        // The clock is set on the class and its lambda captures this fixture, so it must be
        // removed before the fixture is gone.
        UIGenerator::setSliderGateClock([this] { return now; });
        generator->GenerateGroupUI(fake.iqDocument()->FindObject("/ctl"));
        // The page is built asynchronously. Rows can be looked up only after generation has ended,
        // and the short extra wait lets queued events finish.
        EXPECT_TRUE(pumpUntil([&] { return !generator->isGenerating(); }));
        pumpUntil([] { return false; }, 50);
    }
    // Removes the clock while the members still exist. Left in place, a later slider event would
    // call into a destroyed object.
    ~EditsEndToEnd() { UIGenerator::setSliderGateClock({}); }
    QWidget *row(const QString &label) const { return rowOf(fake.parameterArea, label); }
    // Packets after this many, or none within a short wait.
    bool packetsBecome(int n) { return board.waitForPackets(n, 5000) && board.packets().size() == n; }
    // Here n is the total since the board started, not the number of new packets. Absence can be
    // shown only by waiting, so each call costs the full 150 ms.
    bool noMorePackets(int n)
    {
        pumpUntil([] { return false; }, 150);
        return board.packets().size() == n;
    }
};

TEST(ValueControls, EditsEndToEnd)
{
    EditsEndToEnd e;
    ASSERT_NE(e.row("B"), nullptr) << "the walk built the rows";
    int packets = 0, undo = e.undoCount();
    // Each accepted edit must produce exactly one packet and one undo entry. The running totals
    // are raised first, then the packet is awaited, and after that the element, the board's model
    // and the undo list are compared.
    auto expectWrite = [&](const char *tag, const QByteArray &value) {
        ++packets;
        ++undo;
        EXPECT_TRUE(e.packetsBecome(packets)) << tag;
        EXPECT_EQ(printed(e.element(tag)->jsonNode()), value) << tag;
        EXPECT_EQ(e.board.modelAt(tag), value) << tag;
        EXPECT_EQ(e.undoCount(), undo) << tag;
    };

    e.row("B")->findChild<QRadioButton *>("radioButton_2")->click();
    // A bool is stored as a number, so False prints as 0.
    expectWrite("/ctl/b", "0");
    EXPECT_FALSE(e.element("/ctl/b")->boolValue());

    e.row("E")->findChild<QComboBox *>("comboBox")->setCurrentIndex(2);
    // An enum is stored by its text and not by its index, so the expected JSON is a quoted C.
    expectWrite("/ctl/e", "\"C\"");
    EXPECT_EQ(e.element("/ctl/e")->stringValue(), "C");

    // Four keys are typed but one packet is expected, so the intermediate values 1, 12 and 123
    // must not be written.
    typeInto(e.row("U16")->findChild<QDoubleSpinBox *>(), "1234");
    expectWrite("/ctl/u16", "1234");

    QLineEdit *line = e.row("S")->findChild<QLineEdit *>("dataLineEdit");
    line->selectAll();
    QTest::keyClicks(line, "  x y ");
    QTest::keyClick(line, Qt::Key_Return);
    // Blanks at both ends belong to the value and must reach the element and the board untrimmed.
    expectWrite("/ctl/s", "\"  x y \"");

    // Slider key step under the gate clock: the press writes nothing (the value has
    // not moved yet), the release the stepped value; a press inside 100 ms is dropped.
    QWidget *f64 = e.row("F64");
    auto *slider = f64->findChild<QDoubleSlider *>();
    QTest::keyPress(slider, Qt::Key_Right);
    EXPECT_TRUE(e.noMorePackets(packets));
    QTest::keyRelease(slider, Qt::Key_Right);
    // One key step moves the slider by one position. At scale 1000 that is from 2500 to 2501, so
    // 2.5 becomes 2.501.
    expectWrite("/ctl/f64", "2.501");
    // Only 50 ms have passed on the gate clock, so the following press falls inside the 100 ms
    // window.
    e.now += 50;
    QTest::keyPress(slider, Qt::Key_Right);
    QTest::keyRelease(slider, Qt::Key_Right);
    EXPECT_TRUE(e.noMorePackets(packets)) << "dropped press, release of an unchanged value";

    // A drag writes once, at the release.
    e.now += 1000;
    QWidget *u8 = e.row("U8r");
    auto *drag = u8->findChild<QDoubleSlider *>();
    // A fixed size makes sure that the two mouse points, at 2 and 100, lie inside the slider.
    drag->resize(200, 20);
    QTest::mousePress(drag, Qt::LeftButton, {}, QPoint(2, 10));
    // Sets the raw position. At scale 1 it equals the value, so the spin box is expected to show
    // 100.
    drag->QSlider::setValue(100); // what a drag does to the position
    EXPECT_EQ(u8->findChild<QDoubleSpinBox *>()->value(), 100) << "the spin box follows";
    EXPECT_TRUE(e.noMorePackets(packets));
    QTest::mouseRelease(drag, Qt::LeftButton, {}, QPoint(100, 10));
    // The mouse release may move the handle once more, depending on the style's geometry, so the
    // expected number is read back from the slider and not fixed at 100.
    expectWrite("/ctl/u8r", QByteArray::number(int(drag->value())));
}

TEST(ValueControls, UnchangedCommitsWriteNothing)
{
    EditsEndToEnd e;
    // Tabbing through: the sentinel, min > max, an out-of-range value, one finer
    // than digit, a u32 at its maximum: nothing is sent or recorded.
    for (const char *label : {"U16", "U16mm", "Uout", "F32d", "U32", "F32", "S16"}) {
        SCOPED_TRACE(label);
        QWidget *row = e.row(label);
        ASSERT_NE(row, nullptr);
        // Leaving the spin box triggers its commit although nothing was typed.
        focusOut(row->findChild<QDoubleSpinBox *>());
        // Shift does not move the slider, but its release still reaches the key handling that
        // writes after a step.
        QTest::keyRelease(row->findChild<QDoubleSlider *>(), Qt::Key_Shift);
    }
    EXPECT_TRUE(e.noMorePackets(0));
    EXPECT_EQ(e.undoCount(), 0);
    // The control shows 100 for this element, so writing back the displayed value would have
    // replaced the stored 200.
    EXPECT_EQ(e.element("/ctl/uout")->uintValue(), 200u);
    // Here the display is rounded to 1.23, and the finer stored value has to survive.
    EXPECT_NEAR(e.element("/ctl/f32d")->doubleValue(), 1.234, 1e-6);
    EXPECT_EQ(e.element("/ctl/u16mm")->uintValue(), 500u);

    // A control left from before an undo does not write its old value back.
    auto *spin = e.row("U16")->findChild<QDoubleSpinBox *>();
    typeInto(spin, "42");
    ASSERT_TRUE(e.packetsBecome(1));
    e.element("/ctl/u16")->setUIntValue(500); // what an undo or a board read does to the model
    // The spin box still shows 42 while the element holds 500. Whether an edit took place must
    // therefore be judged by what the control last committed, not by comparing it with the
    // element.
    focusOut(spin);
    EXPECT_TRUE(e.noMorePackets(1));
    EXPECT_EQ(e.element("/ctl/u16")->uintValue(), 500u);
}
