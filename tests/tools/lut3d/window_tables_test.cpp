// The tables of the 3D-LUT tool window change only where they are edited:
// selecting a table, switching tabs, loading a picture or clicking a node
// leaves every table as it was loaded; a drag, a slider, a curve or "Reset
// LUT" edits the table that was selected, and only that one. Each case loads
// a small IQ file, works the window and compares every table of the saved
// file with what was loaded or edited.
#include "windowtest_util.h"

#include "hsvlut.h"
#include "nodeedit.h"

#include "fakeboard.h"
#include "iqgroupfilter.h"
#include "jsonparser.h"
#include "uigentest_util.h"

#include <QImage>
#include <QSignalSpy>

using namespace lut3dtest;
using namespace QtCharts;

namespace {

// One item of a saved list as it reads back.
struct StoredTable
{
    QString name;
    float awbGain[2] = {};
    float gain[9] = {};
    float alpha[9] = {};
    lut3d::Lut lut;
};

// The entries of a table that differ from `want`, over its three outputs.
int changedEntries(const lut3d::Lut &got, const lut3d::Lut &want)
{
    int changed = 0;
    for (int j = 0; j < lut3d::kEntries; ++j) {
        const size_t i = size_t(j);
        changed += got.r[i] != want.r[i] || got.g[i] != want.g[i] || got.b[i] != want.b[i];
    }
    return changed;
}

// A table the chart makes: node (spoke, position) moved by (dx, dy).
lut3d::Lut chartTable(int spoke, int position, double dx, double dy)
{
    lut3d::NodeGrid grid;
    const size_t n = size_t(lut3d::nodeIndex(spoke, position));
    grid.posX[n] += dx;
    grid.posY[n] += dy;
    grid.refreshLut();
    return grid.adjusted;
}

class Lut3dTableEdits : public Lut3dWindow
{
protected:
    // Two tables: one the chart made, one it did not.
    void openWith(const std::vector<Item> &items, bool autoWrite = false, const QString &boardPort = "6000")
    {
        makeDocument(items, &m_ui, &m_iq);
        Options o;
        o.ui = m_ui;
        o.autoWrite = autoWrite;
        o.boardPort = boardPort;
        open(o);
        loadIq(m_iq);
        ASSERT_EQ(boxes().last(), QStringLiteral("Info / Load IQ file success!"));
        m_loaded = stored(m_iq);
        ASSERT_EQ(m_loaded.size(), int(items.size()));
    }

    // The list as a file holds it, read through a document of its own.
    QList<StoredTable> stored(const QString &path)
    {
        IQGroupFilter doc;
        JsonParser parser(&doc);
        parser.loadUIFile(m_ui);
        prompts.queueDialogRow(0);
        parser.loadIQFile(path);
        EXPECT_TRUE(doc.iqLoaded) << path.toStdString();
        QList<StoredTable> out;
        IQGroupArray *list = doc.GetGroupArray(kList);
        if (!list)
            return out;
        for (int i = 0; i < int(list->items.size()); ++i) {
            const QString item = kList + "/" + QString::number(i);
            StoredTable t;
            doc.ReadStringValueFromJsonIQ(item + "/name", t.name);
            EXPECT_EQ(doc.ReadFloatArrayFromJsonIQ(item + "/awbGain", t.awbGain, 2), 2);
            EXPECT_EQ(doc.ReadFloatArrayFromJsonIQ(item + "/gain_alpha/gain", t.gain, 9), 9);
            EXPECT_EQ(doc.ReadFloatArrayFromJsonIQ(item + "/gain_alpha/alpha", t.alpha, 9), 9);
            const QString table = item + "/Table/look_up_table_";
            EXPECT_EQ(doc.ReadUIntArrayFromJsonIQ(table + "r", t.lut.r.data(), lut3d::kEntries), lut3d::kEntries);
            EXPECT_EQ(doc.ReadUIntArrayFromJsonIQ(table + "g", t.lut.g.data(), lut3d::kEntries), lut3d::kEntries);
            EXPECT_EQ(doc.ReadUIntArrayFromJsonIQ(table + "b", t.lut.b.data(), lut3d::kEntries), lut3d::kEntries);
            out.append(t);
        }
        return out;
    }

    // File > "Save IQ File" (and, on "LAB Adjust", the LUT-Info file it asks for); the saved list.
    QList<StoredTable> save()
    {
        const QString path = work.path(QStringLiteral("saved%1.json").arg(++m_saves));
        prompts.clear();
        prompts.queueFileName(path);
        prompts.queueFileName(work.path(QStringLiteral("saved%1.vxlut").arg(m_saves)));
        tool->ui.actionSave_IQ_File->trigger();
        EXPECT_EQ(boxes().value(0), QStringLiteral("Info / Save IQ file success!"));
        return stored(path);
    }

    // Every saved item is the loaded one, but for the LUTs of `edited` (by item).
    void expectSaved(const QList<StoredTable> &saved, const QMap<int, lut3d::Lut> &edited = {})
    {
        ASSERT_EQ(saved.size(), m_loaded.size());
        for (int i = 0; i < saved.size(); ++i) {
            SCOPED_TRACE(QStringLiteral("item %1").arg(i).toStdString());
            const StoredTable &got = saved.at(i);
            const StoredTable &was = m_loaded.at(i);
            EXPECT_EQ(got.name, was.name);
            EXPECT_EQ(got.awbGain[0], was.awbGain[0]);
            EXPECT_EQ(got.awbGain[1], was.awbGain[1]);
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(got.gain), sizeof got.gain),
                      QByteArray(reinterpret_cast<const char *>(was.gain), sizeof was.gain));
            EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(got.alpha), sizeof got.alpha),
                      QByteArray(reinterpret_cast<const char *>(was.alpha), sizeof was.alpha));
            const lut3d::Lut want = edited.value(i, was.lut);
            EXPECT_EQ(changedEntries(got.lut, want), 0);
        }
    }

    // The chart shows `lut` as a load places it.
    void expectChartShows(const lut3d::Lut &lut)
    {
        EXPECT_EQ(changedEntries(tool->m_grid.adjusted, lut), 0);
        lut3d::NodeGrid placed;
        placed.placeNodesFromLut(lut);
        for (int s = 0; s < placed.spokes; ++s) {
            for (int p = 0; p < placed.positions; ++p) {
                const size_t n = size_t(lut3d::nodeIndex(s, p));
                EXPECT_EQ(nodeAt(s, p), QPointF(placed.posX[n], placed.posY[n])) << s << "," << p;
            }
        }
    }

    // The curves show `lut`.
    void expectCurvesShow(const lut3d::Lut &lut)
    {
        lut3d::HueCurve hue;
        lut3d::SatTable sat;
        lut3d::curvesFromLut(lut, &hue, &sat);
        EXPECT_EQ(tool->m_hueLut, hue);
        EXPECT_EQ(tool->m_satLut, sat);
        for (int i = 0; i < lut3d::kHueNodes; ++i)
            EXPECT_EQ(tool->m_huePointSeries[size_t(i)]->at(0).y(), hue[size_t(i)]) << i;
    }

    void selectTable(int position) { tool->ui.combotable->setCurrentIndex(position); }
    void showTab(int index)
    {
        tool->ui.tabWidget->setCurrentIndex(index);
        QApplication::processEvents();
    }

    QString m_ui, m_iq;
    QList<StoredTable> m_loaded;
    int m_saves = 0;
};

const lut3d::Lut kMade = chartTable(2, 4, 8.0, -6.0);

TEST_F(Lut3dTableEdits, SelectingOnTheLabTabChangesNoTableAndTheChartShowsTheSelectedOne)
{
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}});
    expectChartShows(kMade);
    selectTable(1);
    expectChartShows(lutOf(9));
    selectTable(0);
    expectChartShows(kMade);
    expectSaved(save());

    // A drag now edits the selected table, from its own picture: it is the drag a tool that
    // loaded only that table makes. The other table stays.
    selectTable(1);
    dragNode(0, 4, nodeAt(0, 4) + QPointF(6, 9));
    const lut3d::Lut dragged = tool->m_grid.adjusted;
    ASSERT_GT(changedEntries(dragged, lutOf(9)), 0);
    lut3d::NodeGrid fresh;
    fresh.placeNodesFromLut(lutOf(9));
    lut3d::selectNode(fresh, 0, 4, false);
    lut3d::dragSelection(fresh, 0, 4, nodeAt(0, 4).x(), nodeAt(0, 4).y());
    fresh.refreshLut();
    EXPECT_EQ(changedEntries(dragged, fresh.adjusted), 0);
    // Only the points of the spoke the drag moved and re-spaced change.
    for (int s = 1; s < 8; ++s)
        for (int p = 0; p < 9; ++p)
            for (int j : tool->m_grid.lutIndices[size_t(lut3d::nodeIndex(s, p))])
                EXPECT_EQ(dragged.r[size_t(j)], lutOf(9).r[size_t(j)]) << "spoke " << s << ", point " << j;
    selectTable(0);
    expectChartShows(kMade);
    expectSaved(save(), {{1, dragged}});
}

TEST_F(Lut3dTableEdits, SelectingOnTheHsvTabChangesNoTableAndTheCurvesShowTheSelectedOne)
{
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}});
    showTab(1);
    expectCurvesShow(kMade);
    selectTable(1);
    expectCurvesShow(lutOf(9));
    EXPECT_EQ(tool->m_tables.currentTable(), lutOf(9));
    selectTable(0);
    expectCurvesShow(kMade);
    expectSaved(save());
    // Back on "LAB Adjust" the chart shows the table: the curves were only looked at.
    showTab(0);
    expectChartShows(kMade);
    expectSaved(save());
}

TEST_F(Lut3dTableEdits, TheSlidersEditOnlyTheTableTheyMoved)
{
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}});
    // With nothing selected the slider moves no node: nothing is edited.
    tool->ui.sliderAdjustSat->setValue(30);
    EXPECT_EQ(changedEntries(tool->m_grid.adjusted, kMade), 0);
    selectTable(1);
    selectTable(0);
    expectSaved(save());

    clickNode(0, 6);
    tool->ui.sliderAdjustSat->setValue(20);
    const lut3d::Lut pushed = tool->m_grid.adjusted;
    ASSERT_GT(changedEntries(pushed, kMade), 0);
    selectTable(1);
    expectChartShows(lutOf(9));
    expectSaved(save(), {{0, pushed}});
    // The edited table, selected again, shows its edit.
    selectTable(0);
    expectChartShows(pushed);
}

TEST_F(Lut3dTableEdits, ACurveEditGoesToTheSelectedTableAndTheChartFollowsIt)
{
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}});
    showTab(1);
    selectTable(1);
    dragCurvePoint(tool->ui.widgetHueLut, tool->m_huePointSeries[6], 20);
    ASSERT_EQ(tool->m_hueLut[6], 20);
    const lut3d::Lut curved = lut3d::lutFromCurves(tool->m_hueLut, tool->m_satLut);
    EXPECT_EQ(tool->m_tables.currentTable(), curved);
    // The chart shows what the curves made, and a look at it changes nothing.
    showTab(0);
    expectChartShows(curved);
    showTab(1);
    expectCurvesShow(curved);
    selectTable(0);
    expectSaved(save(), {{1, curved}});
}

TEST_F(Lut3dTableEdits, AChartEditSurvivesALookAtTheCurves)
{
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}});
    dragNode(0, 4, nodeAt(0, 4) + QPointF(5, 10));
    const lut3d::Lut dragged = tool->m_grid.adjusted;
    const QPointF at = nodeAt(0, 4);
    // The curves show the dragged table; back on the chart its nodes stand as they were left.
    showTab(1);
    expectCurvesShow(dragged);
    showTab(0);
    EXPECT_EQ(nodeAt(0, 4), at);
    EXPECT_EQ(tool->m_grid.adjusted, dragged);
    // Saved from "HSV Adjust" too, the table is the chart's.
    showTab(1);
    selectTable(1);
    selectTable(0);
    expectSaved(save(), {{0, dragged}});
}

TEST_F(Lut3dTableEdits, ResetLutEditsTheSelectedTableOnly)
{
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}});
    selectTable(1);
    tool->ui.btnResetLUT->click();
    selectTable(0);
    expectSaved(save(), {{1, lut3d::identityLut()}});
}

// The load and the save keep both items of one name apart, with their own
// gains; an edit goes to the item that was selected. A gain beyond the spin
// box's range (0 .. 5) is kept as the file has it.
TEST_F(Lut3dTableEdits, TwoItemsOfOneNameKeepTheirOwnTablesAndGains)
{
    openWith({{"D65", 5.5f, 0.8765f, 0, &kMade}, {"D65", 1.5f, 0.7f, 9}});
    ASSERT_EQ(tool->ui.combotable->count(), 2);
    EXPECT_DOUBLE_EQ(tool->ui.dspinRGain->value(), 5.0);
    expectSaved(save());
    selectTable(1);
    EXPECT_DOUBLE_EQ(tool->ui.dspinRGain->value(), 1.5);
    expectChartShows(lutOf(9));
    selectTable(0);
    EXPECT_DOUBLE_EQ(tool->ui.dspinRGain->value(), 5.0);
    EXPECT_DOUBLE_EQ(tool->ui.dspinBGain->value(), 0.8765);
    expectSaved(save());

    selectTable(1);
    dragNode(0, 4, nodeAt(0, 4) + QPointF(-4, 8));
    const lut3d::Lut dragged = tool->m_grid.adjusted;
    expectSaved(save(), {{1, dragged}});
    // A gain typed into its spin box is the one edit of the gains.
    tool->ui.dspinRGain->setValue(1.75);
    const QList<StoredTable> typed = save();
    ASSERT_EQ(typed.size(), 2);
    EXPECT_EQ(typed[1].awbGain[0], 1.75f);
    EXPECT_EQ(typed[0].awbGain[0], 5.5f);
}

// In device mode with Auto Write: a click that moves no node and a picture on
// "HSV Adjust" write nothing; a drag writes the selected table.
TEST_F(Lut3dTableEdits, OnlyAnEditReachesTheBoard)
{
    FakeBoard board;
    ASSERT_TRUE(board.start());
    openWith({{"made", 1.2f, 0.8f, 0, &kMade}, {"plain", 1.5f, 0.7f, 9}}, true, QString::number(board.port()));
    ASSERT_TRUE(board.setModelJson(uigentest::boardModelOf(tool->m_iqDocument.get())));
    tool->ui.btnConnectToDevice->click();
    ASSERT_TRUE(tool->inDeviceMode());
    QSignalSpy sent(tool.get(), &VX3DLutTool::signalSendToToolServer);
    selectTable(1);
    clickNode(0, 4);
    showTab(1);
    QImage picture(2, 2, QImage::Format_RGB32);
    picture.fill(qRgb(200, 60, 20));
    ASSERT_TRUE(picture.save(work.path("p.png")));
    prompts.queueFileName(work.path("p.png"));
    tool->ui.actionLoad_Image->trigger();
    ASSERT_TRUE(tool->m_hsvPreview.hasPicture());
    selectTable(0);
    EXPECT_EQ(sent.count(), 0);

    showTab(0);
    selectTable(1);
    dragNode(0, 4, nodeAt(0, 4) + QPointF(6, 6));
    EXPECT_EQ(sent.count(), 1);
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    lut3d::Lut onBoard;
    tool->m_iqDocument->ReadUIntArrayFromJsonIQ(kList + "/1/Table/look_up_table_g", onBoard.g.data(), 729);
    EXPECT_EQ(onBoard.g, tool->m_grid.adjusted.g);
    tool->m_iqDocument->ReadUIntArrayFromJsonIQ(kList + "/0/Table/look_up_table_g", onBoard.g.data(), 729);
    EXPECT_EQ(onBoard.g, kMade.g) << "the other item as loaded";
}

} // namespace
