// The LUT tables of the IQ document: load, select, add, remove, references,
// the one-item writes (with the position-to-item map), the save and a write
// to the fake board.
#include "iq_test_paths.h"
#include "luttables.h"

#include "hsvwrite.h"
#include "lutpreview.h"

#include "calibdoc.h"
#include "lutdoc.h"
#include "fakeboard.h"
#include "iqgroupfilter.h"
#include "iqtest_util.h"
#include "jsonparser.h"
#include "parampacket.h"
#include "uigentest_util.h"

#include <QFile>
#include <QImage>
#include <QTcpSocket>

#include <cjson/cJSON.h>

#include <gtest/gtest.h>

using namespace iqtest;
using namespace lut3d;
using namespace lut3dtest;

namespace {

// Ties a document to the table set under test and records what the set sends to the board. The set
// is handed raw pointers out of doc, so doc has to be declared before tables: it is then built
// first and destroyed last.
struct Fixture
{
    explicit Fixture(const std::vector<Item> &items, const Layout &layout = {})
        : doc(lutRows(items, layout)), tables(doc.doc.get(), doc.parser.get())
    {
        // The lambda captures this, so a Fixture must not be copied or moved.
        tables.setBoardSender([this](int command, const QByteArray &payload) { sent.append({command, payload}); });
    }
    bool load()
    {
        // Clearing drops the answers and boxes of earlier steps, so boxes() then starts with this
        // load. Row 0 answers the scene dialog that the load opens.
        doc.prompts.clear();
        doc.prompts.queueDialogRow(0);
        return tables.load(doc.iqPath);
    }
    QStringList boxes() const
    {
        QStringList out;
        // File and scene dialogs are recorded among the shown prompts as well; the filter leaves
        // the message boxes, each as "title / text".
        for (const auto &s : doc.prompts.shown())
            if (s.kind == "warning" || s.kind == "information")
                out << s.title + " / " + s.text;
        return out;
    }
    // Reads from the document, not from the table set, so a test can tell a table that was written
    // from one that is merely held. The argument is an index into the document's list, where
    // skipped items count too, not a position. The checks are EXPECT because a gtest ASSERT cannot
    // be used in a function that returns a value.
    Lut itemLut(int item)
    {
        Lut l;
        const QString base = kList + "/" + QString::number(item) + "/Table/look_up_table_";
        EXPECT_EQ(doc->ReadUIntArrayFromJsonIQ(base + "r", l.r.data(), kEntries), kEntries);
        EXPECT_EQ(doc->ReadUIntArrayFromJsonIQ(base + "g", l.g.data(), kEntries), kEntries);
        EXPECT_EQ(doc->ReadUIntArrayFromJsonIQ(base + "b", l.b.data(), kEntries), kEntries);
        return l;
    }
    QString itemName(int item)
    {
        QString name;
        doc->ReadStringValueFromJsonIQ(kList + "/" + QString::number(item) + "/name", name);
        return name;
    }
    // Counts the document's items, skipped ones included, so it can be larger than
    // positions().size(). The list has to exist in the document.
    int itemCount() { return int(doc->GetGroupArray(kList)->items.size()); }

    CalibDocument doc;
    LutTableSet tables;
    // Command and payload of each board write, in the order sent.
    QList<QPair<int, QByteArray>> sent;
};

TEST(Lut3dTables, LoadListsTablesAndReferences)
{
    Fixture f({{"A", 1.2f, 0.8f, 3}, {"B", 1.5f, 0.7f, 9}});
    ASSERT_TRUE(f.doc.loaded);
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.tables.positions(), QStringList({"A", "B"}));
    EXPECT_EQ(f.tables.positionItems(), QList<int>({0, 1}));
    EXPECT_EQ(f.tables.current(), 0);
    EXPECT_EQ(f.tables.currentName(), "A");
    EXPECT_EQ(f.tables.currentTable(), lutOf(3));
    EXPECT_EQ(f.tables.referenceNames(), QStringList({"D65", "A"}));
    // Choice 0 stands for the table's own gains and has no entry in referenceNames(). The names
    // therefore start at choice 1: D65 is 1 and A is 2.
    EXPECT_EQ(f.tables.referenceIndex(), 0);
    EXPECT_TRUE(f.tables.gainsEnabled());
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.2f);
    EXPECT_FLOAT_EQ(f.tables.bGain(), 0.8f);
    EXPECT_TRUE(f.tables.applyFromIqEnabled());
    // lutRows ends each gain vector with the item's index, so 1 here proves that the vector came
    // from item 1.
    EXPECT_EQ(f.tables.tables().at(1).gain[8], 1.0f);
    EXPECT_EQ(f.tables.tables().at(1).alpha[8], 0.5f);
    EXPECT_EQ(f.boxes().last(), "Info / Load IQ file success!");
}

// One document that load() has to refuse, with the box it shows and the positions left afterwards.
struct LoadFailure
{
    const char *name;
    std::vector<Item> items;
    Layout layout;
    QString box;
    QStringList positions;
};

// gtest prints a parameter through this operator, so a failing case shows its name instead of raw
// bytes.
std::ostream &operator<<(std::ostream &os, const LoadFailure &c) { return os << c.name; }

class Lut3dTablesLoad : public ::testing::TestWithParam<LoadFailure>
{
};

TEST_P(Lut3dTablesLoad, RefusesWithOneBox)
{
    const LoadFailure &c = GetParam();
    Fixture f(c.items, c.layout);
    // The document itself must have loaded, otherwise the refusal below would say nothing about
    // the table set.
    ASSERT_TRUE(f.doc.loaded);
    EXPECT_FALSE(f.load());
    EXPECT_EQ(f.boxes().last(), c.box);
    EXPECT_FALSE(f.tables.applyFromIqEnabled());
    EXPECT_EQ(f.tables.positions(), c.positions);
}

// The first two cases change nothing but the green array, so one bad channel is enough to refuse
// the whole load. In all_zero every item is skipped and no table remains. The no_module document
// still has the CCM rows and /other/value, so it is a valid file that merely lacks the LUT list.
INSTANTIATE_TEST_SUITE_P(
    Lut3dTables, Lut3dTablesLoad,
    ::testing::Values(
        // A UI declaring 728 G values: the read comes back short.
        LoadFailure{"short_array", {{"A", 1, 1, 3}}, Layout{"u16", 728}, "Error / Load LUT parameter failed!", {}},
        // A table the unsigned readers refuse.
        LoadFailure{"float_table", {{"A", 1, 1, 3}}, Layout{"f32", kEntries}, "Error / Load LUT parameter failed!", {}},
        LoadFailure{"all_zero", {{"A", 1, 1, 0}, {"B", 1, 1, 0}}, Layout{}, "Error / Load LUT parameter failed!", {}},
        LoadFailure{"no_module",
                    {},
                    Layout{"u16", kEntries, true, false},
                    "Error / Current scene can not find node: /lut3d_calib/ALut3D, please select the scene again ",
                    {}}));

TEST(Lut3dTables, AllZeroItemsAreSkippedAndKeepTheirItem)
{
    Fixture f({{"A", 1, 1, 3}, {"Z", 1, 1, 0}, {"B", 1, 1, 9}});
    // The capture has to exist before the load, which is when the message is logged.
    QtLogCapture log;
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.tables.positions(), QStringList({"A", "B"}));
    // Positions close up over the skipped item while the map keeps the document's index: position
    // 1 is item 2.
    EXPECT_EQ(f.tables.positionItems(), QList<int>({0, 2}));
    EXPECT_TRUE(log.contains("LUT parameters are all zero!"));
    // A table of all-zero LUTs alone gives the identity.
    Fixture zero({{"Z", 1, 1, 0}});
    EXPECT_FALSE(zero.load());
    EXPECT_EQ(zero.tables.currentTable(), identityLut());
}

// Two items of one name: each position keeps its own item's table, gains and
// reference choice through selections and a save.
TEST(Lut3dTables, EqualNamesKeepTheirOwnTables)
{
    // With equal names, a lookup by name would find the first item both times. Different seeds and
    // gains show which item each position really uses.
    Fixture f({{"A", 1, 1, 3}, {"A", 2, 2, 9}});
    ASSERT_TRUE(f.load());
    EXPECT_EQ(f.tables.positions(), QStringList({"A", "A"}));
    EXPECT_EQ(f.tables.currentTable(), lutOf(3));
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.0f);
    f.tables.select(1);
    EXPECT_EQ(f.tables.currentTable(), lutOf(9));
    EXPECT_FLOAT_EQ(f.tables.rGain(), 2.0f);
    f.tables.chooseReference(1);
    // The reference chosen for position 1 must not follow the selection: position 0 still shows
    // choice 0 and its own gain of 1.
    f.tables.select(0);
    EXPECT_EQ(f.tables.currentTable(), lutOf(3));
    EXPECT_EQ(f.tables.referenceIndex(), 0);
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.0f);
    f.tables.keepEdit(lutOf(5));
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(5));
    EXPECT_EQ(f.tables.tables().at(1).lut(), lutOf(9));
    EXPECT_EQ(f.tables.referenceChoices(), QList<int>({0, 1}));
    f.doc.prompts.queueFileName(f.doc.dir.path("saved.json"));
    ASSERT_TRUE(f.tables.save());
    EXPECT_EQ(f.itemLut(0), lutOf(5));
    EXPECT_EQ(f.itemLut(1), lutOf(9));
    float gains[2];
    ASSERT_EQ(f.doc->ReadFloatArrayFromJsonIQ(kList + "/1/awbGain", gains, 2), 2);
    // Position 1 has reference 1 chosen, whose red gain is 1.9, but it is not the selected table
    // at the save, so its own 2.0 is written.
    EXPECT_FLOAT_EQ(gains[0], 2.0f);
    float gain[9];
    ASSERT_EQ(f.doc->ReadFloatArrayFromJsonIQ(kList + "/1/gain_alpha/gain", gain, 9), 9);
    EXPECT_EQ(gain[8], 1.0f) << "item 1's own gain vector";
}

// The CCM list is optional: without it the load still succeeds, and the table's own gains, choice
// 0, remain as the one choice.
TEST(Lut3dTables, WithoutCcmListOnlyCustom)
{
    Layout layout;
    layout.withRefs = false;
    Fixture f({{"A", 1, 1, 3}}, layout);
    ASSERT_TRUE(f.load());
    EXPECT_TRUE(f.tables.referenceNames().isEmpty());
}

TEST(Lut3dTables, CancelledDialogsChangeNothingButTheApplyButton)
{
    Fixture f({{"A", 1, 1, 3}});
    ASSERT_TRUE(f.load());
    ASSERT_TRUE(f.tables.applyFromIqEnabled());
    // An empty file name plays the part of a cancelled file dialog.
    f.doc.prompts.queueFileName(QString());
    EXPECT_FALSE(f.tables.loadWithDialog());
    // Cancelling turns the apply button off although the loaded tables stay, which differs from
    // the refusal of a bad file, where the button stays on.
    EXPECT_FALSE(f.tables.applyFromIqEnabled());
    EXPECT_EQ(f.tables.positions(), QStringList({"A"}));
    // A cancelled scene dialog on a fresh document: nothing loads.
    CalibDocument fresh(lutRows({{"A", 1, 1, 3}}));
    // The document inside fresh has already loaded its IQ file, so a second one with nothing but
    // the UI file is needed to see that a cancelled load leaves it empty.
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(fresh.uiPath);
    LutTableSet tables(&doc, &parser);
    // The answers are queued in the order the dialogs open: the file is picked first, then the
    // scene dialog is rejected.
    fresh.prompts.queueFileName(fresh.iqPath);
    fresh.prompts.queueDialogReject();
    EXPECT_FALSE(tables.loadWithDialog());
    EXPECT_EQ(fresh.prompts.shown().last().text, "load IQ file failed.");
    EXPECT_TRUE(tables.positions().isEmpty());
}

// Two IQ files one after the other, after a good load: the refusal box alone, before any
// scene dialog; the tables, references and document stay as they were.
TEST(Lut3dTables, AFileThatIsNotOneValueIsRefusedAndKeepsTheTables)
{
    Fixture f({{"A", 1.2f, 0.8f, 3}, {"B", 1.5f, 0.7f, 9}});
    ASSERT_TRUE(f.load());
    // Both JSON trees are printed before the attempt, so that a change anywhere in the document
    // shows up, not just one in the LUT list.
    const std::string before = print(f.doc->jsonIQ) + print(f.doc->jsonUI);
    const QByteArray iq = readFile(f.doc.iqPath);
    const QString twice = f.doc.dir.path("twice.json");
    writeFile(twice, iq + "\n" + iq);
    f.doc.prompts.clear();
    f.doc.prompts.queueFileName(twice);
    // A scene answer is ready in case the dialog opens; the count of shown prompts below proves
    // that it does not.
    f.doc.prompts.queueDialogRow(0);
    EXPECT_FALSE(f.tables.loadWithDialog());
    const QString refusal = QStringLiteral("Error / %1 is not valid JSON at line %2, column 1: text after the end of "
                                           "the value, near `{`")
                                .arg(twice)
                                .arg(iq.count('\n') + 2);
    EXPECT_EQ(f.boxes().join('\n').toStdString(), refusal.toStdString());
    EXPECT_EQ(f.doc.prompts.shown().size(), 2) << "the file dialog and the refusal";
    EXPECT_EQ(f.tables.positions(), QStringList({"A", "B"}));
    EXPECT_EQ(f.tables.currentTable(), lutOf(3));
    EXPECT_TRUE(f.tables.applyFromIqEnabled());
    EXPECT_EQ(print(f.doc->jsonIQ) + print(f.doc->jsonUI), before);
}

TEST(Lut3dTables, SelectionStoresNothingAndShowsGains)
{
    Fixture f({{"A", 1.2f, 0.8f, 3}, {"B", 1.5f, 0.7f, 9}});
    ASSERT_TRUE(f.load());
    // setCurrentTable changes the table on show without storing it. Selecting another position
    // therefore drops this one, whereas keepEdit further down stores its table.
    f.tables.setCurrentTable(lutOf(5));
    f.tables.select(1);
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(3)) << "only an edit is kept";
    EXPECT_FLOAT_EQ(f.tables.tables().at(0).awbGain[0], 1.2f);
    EXPECT_EQ(f.tables.currentTable(), lutOf(9));
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.5f);
    EXPECT_FLOAT_EQ(f.tables.bGain(), 0.7f);
    // A reference: disabled spin boxes showing its gains; the table's own stay.
    f.tables.chooseReference(2);
    // Choice 2 is the reference named A, with gains 1.1 and 2.2. It has no connection with the
    // table named A.
    EXPECT_FALSE(f.tables.gainsEnabled());
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.1f);
    EXPECT_FLOAT_EQ(f.tables.bGain(), 2.2f);
    // While a reference is chosen, a new gain must not reach the table: its own 1.5 is still there
    // when choice 0 comes back.
    f.tables.setRGain(3.0);
    EXPECT_FLOAT_EQ(f.tables.tables().at(1).awbGain[0], 1.5f);
    f.tables.select(0);
    EXPECT_TRUE(f.tables.gainsEnabled());
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.2f);
    f.tables.select(1);
    // The choice is remembered per position, so coming back to B brings reference 2 and its gains
    // back.
    EXPECT_EQ(f.tables.referenceIndex(), 2);
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.1f);
    f.tables.chooseReference(0);
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.5f);
    f.tables.setBGain(0.25);
    EXPECT_FLOAT_EQ(f.tables.tables().at(1).awbGain[1], 0.25f);
    // An edit kept goes to the selected table and becomes the current one.
    f.tables.keepEdit(lutOf(6));
    EXPECT_EQ(f.tables.tables().at(1).lut(), lutOf(6));
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(3));
    EXPECT_EQ(f.tables.currentTable(), lutOf(6));
}

TEST(Lut3dTables, AddCopiesTheSelectedTableWithUnitGains)
{
    Fixture f({{"A", 1.2f, 0.8f, 3}, {"B", 1.5f, 0.7f, 9}});
    ASSERT_TRUE(f.load());
    // A reference is chosen on A first, so that the copy's choice 0 and unit gains are seen to be
    // set afresh and not inherited.
    f.tables.chooseReference(1);
    // The window's order: the copy, the edit of the table left, the selection.
    f.tables.addTable("C");
    // addTable leaves the selection on A, so this edit goes to A. Had the copy been taken
    // afterwards, C would hold seed 7 instead of 3.
    f.tables.keepEdit(lutOf(7));
    f.tables.select(2);
    EXPECT_EQ(f.tables.positions(), QStringList({"A", "B", "C"}));
    EXPECT_EQ(f.tables.current(), 2);
    EXPECT_EQ(f.tables.positionItems(), QList<int>({0, 1, 2}));
    // The new item is in the document at once, before any save.
    EXPECT_EQ(f.itemCount(), 3);
    const Lut3DTableEntry c = f.tables.tables().at(2);
    EXPECT_EQ(c.lut(), lutOf(3)); // A as stored, before the edit
    // The gain vector comes with the copy: A is item 0, so its last value is 0. The white balance
    // gains are not copied.
    EXPECT_EQ(c.gain[8], 0.0f);
    EXPECT_EQ(c.awbGain[0], 1.0f);
    EXPECT_EQ(f.tables.referenceIndex(), 0);
    EXPECT_FLOAT_EQ(f.tables.rGain(), 1.0);
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(7));
    // Keeping an edit while a reference is chosen leaves the table's own gain at 1.2.
    EXPECT_FLOAT_EQ(f.tables.tables().at(0).awbGain[0], 1.2f);
    EXPECT_EQ(f.tables.referenceChoices(), QList<int>({1, 0, 0}));
}

TEST(Lut3dTables, WritesAndRemovalsReachTheItemOfThePosition)
{
    // The all-zero item 1 is skipped: position 1 is item 2.
    Fixture f({{"A", 1, 1, 3}, {"Z", 1, 1, 0}, {"B", 1, 1, 9}});
    ASSERT_TRUE(f.load());
    f.tables.select(1);
    ASSERT_TRUE(f.tables.writeSelectedTables(lutOf(11)));
    // Using the position as the item index would have written into item 1, so the skipped item is
    // checked for zeros as well.
    EXPECT_EQ(f.itemLut(2), lutOf(11));
    EXPECT_EQ(f.itemLut(1), lutOf(0));
    EXPECT_EQ(f.itemLut(0), lutOf(3));
    // One write gives one packet, although three channels changed place in the document.
    ASSERT_EQ(f.sent.size(), 1);
    EXPECT_EQ(f.sent[0].first, 0);
    // Removing B removes item 2, not the skipped item 1.
    f.tables.removeSelected();
    EXPECT_EQ(f.tables.positions(), QStringList({"A"}));
    // The removal reaches the document at once: A and the skipped Z remain, with Z still item 1.
    EXPECT_EQ(f.itemCount(), 2);
    EXPECT_EQ(f.itemName(1), "Z");
    EXPECT_EQ(f.tables.current(), 0);
    EXPECT_EQ(f.tables.tables().size(), 1);
    EXPECT_EQ(f.tables.currentTable(), lutOf(3));
    // An added table writes into the item its append made, after a removal too.
    f.tables.addTable("C");
    f.tables.select(1);
    // The document now holds A, Z and C, so C is position 1 but item 2.
    EXPECT_EQ(f.tables.positionItems(), QList<int>({0, 2}));
    ASSERT_TRUE(f.tables.writeSelected(lutOf(13)));
    EXPECT_EQ(f.itemName(2), "C");
    EXPECT_EQ(f.itemLut(2), lutOf(13));
    EXPECT_EQ(f.itemLut(1), lutOf(0));
    // Removing A (item 0) renumbers C to item 1.
    f.tables.select(0);
    f.tables.removeSelected();
    // With A gone the document holds Z and C. Items after the removed one move down by one, so C
    // goes from 2 to 1. A map left as it was would point past the end of the list.
    EXPECT_EQ(f.tables.positionItems(), QList<int>({1}));
    EXPECT_EQ(f.itemName(1), "C");
}

// Names and gains are the same in both items, so the table is the one thing that shows which of
// them went. The first is selected after the load, so seed 9 must survive, in the set and in the
// saved document.
TEST(Lut3dTables, RemovingOneOfTwoEqualNamesKeepsTheTable)
{
    Fixture f({{"A", 1.5f, 0.5f, 3}, {"A", 1.5f, 0.5f, 9}});
    ASSERT_TRUE(f.load());
    f.tables.removeSelected();
    EXPECT_EQ(f.tables.positions(), QStringList({"A"}));
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(9));
    f.doc.prompts.queueFileName(f.doc.dir.path("saved.json"));
    ASSERT_TRUE(f.tables.save());
    EXPECT_EQ(f.itemLut(0), lutOf(9));
    EXPECT_EQ(f.itemCount(), 1);
}

TEST(Lut3dTables, RemovingTheLastTableLeavesNothingToSave)
{
    Fixture f({{"A", 1, 1, 3}});
    ASSERT_TRUE(f.load());
    f.tables.removeSelected();
    EXPECT_TRUE(f.tables.positions().isEmpty());
    // With no table left the selection is -1. Saving and writing have to check for that before
    // they use it as an index, and each refuses with its own box.
    EXPECT_EQ(f.tables.current(), -1);
    EXPECT_FALSE(f.tables.save());
    EXPECT_EQ(f.boxes().last(), "Error / Please load an IQ file at first!");
    EXPECT_FALSE(f.tables.writeSelected(identityLut()));
    EXPECT_EQ(f.boxes().last(), "Error / Update LUT parameter failed!");
}

TEST(Lut3dTables, SaveRewritesTheListInPositionOrderAndReloadsEqual)
{
    Fixture f({{"A", 1.2f, 0.8f, 3}, {"Z", 1, 1, 0}, {"B", 1.5f, 0.7f, 9}});
    ASSERT_TRUE(f.load());
    f.tables.addTable("C"); // a copy of A; A takes the edit
    f.tables.keepEdit(lutOf(5));
    // The positions are A, B and C, while their items are 0, 2 and 3 because Z is skipped.
    f.tables.select(2);
    f.tables.keepEdit(lutOf(6)); // C takes the edit
    f.tables.select(1);
    f.tables.chooseReference(1); // B saved with the reference's gains
    f.tables.keepEdit(lutOf(21));
    const QString path = f.doc.dir.path("saved.json");
    f.doc.prompts.queueFileName(path);
    ASSERT_TRUE(f.tables.save());
    EXPECT_EQ(f.boxes().last(), "Info / Save IQ file success!");
    // The save rebuilds the list from the positions, which drops Z: four items become three, and
    // position and item agree again.
    EXPECT_EQ(f.tables.positionItems(), QList<int>({0, 1, 2}));
    EXPECT_EQ(f.itemCount(), 3);
    EXPECT_EQ(f.itemName(1), "B");
    EXPECT_EQ(f.itemName(2), "C");
    EXPECT_EQ(f.itemLut(0), lutOf(5));
    EXPECT_EQ(f.itemLut(1), lutOf(21));
    EXPECT_EQ(f.itemLut(2), lutOf(6));
    float gains[2];
    ASSERT_EQ(f.doc->ReadFloatArrayFromJsonIQ(kList + "/1/awbGain", gains, 2), 2);
    // B is the selected table at the save and has reference 1 chosen, so D65's 1.9 replaces its
    // own 1.5.
    EXPECT_FLOAT_EQ(gains[0], 1.9f);
    ASSERT_EQ(f.doc->ReadFloatArrayFromJsonIQ(kList + "/2/awbGain", gains, 2), 2);
    EXPECT_FLOAT_EQ(gains[0], 1.0f);
    float gain[9];
    ASSERT_EQ(f.doc->ReadFloatArrayFromJsonIQ(kList + "/2/gain_alpha/gain", gain, 9), 9);
    EXPECT_EQ(gain[8], 0.0f); // C copied A's gain vector
    ASSERT_EQ(f.doc->ReadFloatArrayFromJsonIQ(kList + "/1/gain_alpha/gain", gain, 9), 9);
    // B was item 2 when it was loaded. Its vector still ends in 2 although it is now item 1, so
    // the save carried the vector along with the table.
    EXPECT_EQ(gain[8], 2.0f);

    // The saved file loads into another tool with the same list.
    IQGroupFilter other;
    JsonParser parser(&other);
    parser.loadUIFile(f.doc.uiPath);
    LutTableSet reloaded(&other, &parser);
    // The second table set opens its own scene dialog, which the same scripted prompts answer.
    f.doc.prompts.queueDialogRow(0);
    ASSERT_TRUE(reloaded.load(path));
    EXPECT_EQ(reloaded.positions(), QStringList({"A", "B", "C"}));
    cJSON *a = f.doc->GetGroupArray(kList)->jsonNode();
    cJSON *b = other.GetGroupArray(kList)->jsonNode();
    ASSERT_TRUE(a && b);
    // Comparing the whole JSON lists also covers values that no check above reads. The last
    // argument makes cJSON compare the key names with case.
    EXPECT_TRUE(cJSON_Compare(a, b, 1));
    // Cancelling the save dialog writes no file.
    f.doc.prompts.queueFileName(QString());
    EXPECT_FALSE(f.tables.save());
}

TEST(Lut3dTables, ResetWritesTheIdentity)
{
    Fixture f({{"A", 1, 1, 3}, {"B", 1, 1, 9}});
    ASSERT_TRUE(f.load());
    f.tables.select(1);
    ASSERT_TRUE(f.tables.resetSelected());
    // A reset is a full write: the document, the stored table and the current table all become the
    // identity, and one packet goes out.
    EXPECT_EQ(f.itemLut(1), identityLut());
    EXPECT_EQ(f.tables.currentTable(), identityLut());
    EXPECT_EQ(f.tables.tables().at(1).lut(), identityLut());
    EXPECT_EQ(f.sent.size(), 1);
}

TEST(Lut3dTables, ABoardWriteIsOnePacketWithTheDocumentsList)
{
    Fixture f({{"A", 1, 1, 3}, {"B", 1, 1, 9}});
    ASSERT_TRUE(f.load());
    FakeBoard board;
    ASSERT_TRUE(board.start());
    // The fake board starts from the same content as the document, so the packet has something to
    // patch and both sides can be compared afterwards.
    ASSERT_TRUE(board.setModelJson(uigentest::boardModelOf(f.doc.doc.get())));
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), board.port());
    ASSERT_TRUE(socket.waitForConnected(3000));
    // Replaces the sender set by Fixture, so sent stays empty here. No event loop runs in the
    // test, so the socket has to be told to wait until its buffer is written out. The lambda
    // refers to the local socket and must not be called after that is gone.
    f.tables.setBoardSender([&](int command, const QByteArray &payload) {
        socket.write(encodeParamPacket(command, payload));
        socket.waitForBytesWritten(3000);
    });
    f.tables.select(1);
    ASSERT_TRUE(f.tables.writeSelected(lutOf(17)));
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    const auto packets = board.packets();
    ASSERT_EQ(packets.size(), 1);
    EXPECT_EQ(packets[0].commandID, 0);
    EXPECT_TRUE(board.patchFailures().isEmpty());
    // cJSON allocates the printed text and the caller frees it; QByteArray has made its own copy
    // by then. The comparison is byte for byte, so the board's list has to match in order and
    // number format too.
    char *printed = cJSON_PrintUnformatted(f.doc->GetGroupArray(kList)->jsonNode());
    EXPECT_EQ(board.modelAt(kList), QByteArray(printed));
    cJSON_free(printed);
    EXPECT_TRUE(board.modelAt(kList).contains("\"B\""));
}

TEST(Lut3dTables, WriteLutAndCurveEditsWriteTheEditedTable)
{
    Fixture f({{"A", 1, 1, 3}, {"B", 1, 1, 9}});
    HueCurve hue = identityHueCurve();
    // One changed hue value gives the last step a table that differs from the identity curves'
    // one.
    hue[4] = 12;
    const SatTable sat = identitySatTable();
    {
        // Without an IQ file "Write Lut" refuses.
        IQGroupFilter empty;
        JsonParser parser(&empty);
        LutTableSet none(&empty, &parser);
        EXPECT_FALSE(writeEditedLut(none, empty, lutOf(4)));
        // The refusal comes from the empty set, but its box is recorded by the fixture's prompts.
        // This runs before f.load(), which clears them.
        EXPECT_EQ(f.boxes().last(), "Error / Please load an IQ file at first!");
    }
    ASSERT_TRUE(f.load());
    // "Write Lut" of a table that was not edited writes it as it is.
    ASSERT_TRUE(writeEditedLut(f.tables, *f.doc.doc, f.tables.currentTable()));
    EXPECT_EQ(f.itemLut(0), lutOf(3));
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(3));
    ASSERT_TRUE(writeEditedLut(f.tables, *f.doc.doc, lutOf(4)));
    EXPECT_EQ(f.itemLut(0), lutOf(4));
    EXPECT_EQ(f.tables.currentTable(), lutOf(4));
    EXPECT_EQ(f.tables.tables().at(0).lut(), lutOf(4));
    EXPECT_EQ(f.tables.tables().at(1).lut(), lutOf(9));
    // Both writes were sent, including the one that changed nothing.
    EXPECT_EQ(f.sent.size(), 2);

    // A curve edit: the current table and the preview follow; the document
    // only while writing to the board automatically.
    PreviewPicture preview(PreviewPicture::Kind::Hsv);
    QImage red(1, 1, QImage::Format_RGB32);
    red.fill(qRgb(255, 0, 0));
    preview.setPicture(red);
    // With false as the last argument the edit stays out of the document and off the board: item 0
    // keeps seed 4 and the packet count stays at 2.
    applyHsvCurves(f.tables, preview, identityHueCurve(), sat, false);
    EXPECT_EQ(f.tables.currentTable(), lutFromCurves(identityHueCurve(), sat));
    EXPECT_TRUE(QFile::exists(f.doc.dir.path("SatLut_resume.txt")));
    EXPECT_EQ(f.itemLut(0), lutOf(4));
    EXPECT_EQ(f.sent.size(), 2);
    // Even the identity curves turn a red of 255 into 254, so this value shows that the picture
    // went through the table.
    EXPECT_EQ(preview.image().pixel(0, 0), qRgb(254, 0, 0));
    // With true the same call also writes the document and sends the third packet.
    applyHsvCurves(f.tables, preview, hue, sat, true);
    EXPECT_EQ(f.itemLut(0), lutFromCurves(hue, sat));
    EXPECT_EQ(f.sent.size(), 3);
}

TEST(Lut3dTables, TheSampleOpensInTheTool)
{
    WorkDir dir;
    ScriptedPrompts prompts;
    IQGroupFilter doc;
    JsonParser parser(&doc);
    parser.loadUIFile(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json"));
    // Both scenes load into the same document, so the second round also covers a load over an
    // earlier one, with a new table set.
    for (int scene : {0, 3}) { // "normal: day", "hdr: base"
        LutTableSet tables(&doc, &parser);
        prompts.queueDialogRow(scene);
        ASSERT_TRUE(tables.load(QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_iq.json"))) << scene;
        EXPECT_EQ(tables.positions(), QStringList({"identity", "warm"}));
        EXPECT_EQ(tables.currentTable(), identityLut());
        // If both tables were the identity, the sample would not show that each position has its
        // own.
        EXPECT_NE(tables.tables().at(1).lut(), identityLut());
    }
}

} // namespace
