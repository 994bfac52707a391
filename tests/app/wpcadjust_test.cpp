// The main window's "wpcAdjust" page with the real white-point editor (AwbWhitePointPage, made
// by the factory installToolFactories sets): built once per document, read on every click,
// stored on leaving only when the user edited something, and never while not shown.
#include "apptree_util.h"

#include "awbwhitepointpage.h"
#include "calibdoc.h"
#include "iqgroupfilter.h"
#include "moduletreewindow.h"
#include "toolfactories.h"
#include "ui_awbwpcwidget.h"
#include "wpcchart.h"

#include <QTableWidget>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QLineSeries>

#include <cjson/cJSON.h>

using namespace apptest;

namespace {

QString printed(const cJSON *node)
{
    char *text = cJSON_PrintUnformatted(node);
    const QString out = QString::fromLatin1(text ? text : "<null>");
    cJSON_free(text);
    return out;
}

class WpcAdjustTest : public AppTest
{
protected:
    IqStudio &loaded(int platformIndex, const QString &ui, const QString &iq)
    {
        writeConfig({});
        IqStudio &w = window();
        installToolFactories(w);
        w.m_TreeTimes = {60, 150, 5, 20};
        w.m_PlatformIndex = platformIndex;
        EXPECT_TRUE(w.InitParam(ui, iq));
        return w;
    }
    QTreeWidget *tree() const { return mainWindow->m_ModuleTreeWindow->ui.treeWidget; }
    // The module's item (by its path: the calibration documents give no aliases) or its page.
    QTreeWidgetItem *item(const QString &module, const QString &page = QString()) const
    {
        for (int i = 0; i < tree()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *top = tree()->topLevelItem(i);
            if (IqStudio::treeItemPath(top) != QLatin1Char('/') + module && top->text(0) != module)
                continue;
            if (page.isEmpty())
                return top;
            for (int k = 0; k < top->childCount(); ++k)
                if (top->child(k)->text(0) == page)
                    return top->child(k);
        }
        ADD_FAILURE() << qPrintable(module + "/" + page);
        return nullptr;
    }
    void click(QTreeWidgetItem *it) { emit tree()->itemClicked(it, 0); }
    QWidget *shown() const
    {
        QLayoutItem *first = mainWindow->ui.scrollAreaGridLayout->itemAt(0);
        return first ? first->widget() : nullptr;
    }
    AwbWhitePointPage *page() const { return qobject_cast<AwbWhitePointPage *>(mainWindow->m_WpcWidget.data()); }
    QString module(const char *name) const
    {
        return printed(IQGroupFilter::GetJsonNode(QLatin1Char('/') + QLatin1String(name),
                                                  mainWindow->m_IQDocument->rootGroup->jsonRoot));
    }
    // Leaves the page through another tree item (its module's own page).
    void leave(const char *moduleName)
    {
        click(item(QLatin1String(moduleName)));
        pumpUntil([&] { return !mainWindow->m_UIGenerator || !mainWindow->m_UIGenerator->isGenerating(); });
    }
};

} // namespace

TEST_F(WpcAdjustTest, TheRealPageIsMadeOnceReadOnEveryClickAndLeftUnstoredWithoutEdits)
{
    IqStudio &w = loaded(1, treeUi(), treeIq());
    const QString before = module("wb_v21");
    click(item("wb_v21", "wpcAdjust"));
    AwbWhitePointPage *first = page();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(shown(), first);
    EXPECT_EQ(first->editor()->platformIndex, 1);
    EXPECT_EQ(outputLines().last(), QStringLiteral("->INFO(AWB): init uv/xy wpc ok."));
    // The page has no options and no tuning group; the editor's charts exist.
    Ui::AwbWpcWidget &form = *first->editor()->ui;
    EXPECT_EQ(form.tabWidgetAwbCalibration->indexOf(form.tabOptions), -1);
    EXPECT_TRUE(form.groupBoxAwbTuning->isHidden());
    EXPECT_NE(first->editor()->uvChart, nullptr);
    EXPECT_EQ(form.comboAWBExcludeWPCList->count(), 7);

    // Visited again and again (every visit re-creates the charts): the same page.
    for (int k = 0; k < 3; ++k)
        click(item("wb_v21", "wpcAdjust"));
    EXPECT_EQ(page(), first);
    EXPECT_FALSE(first->edited());
    leave("AE");
    EXPECT_EQ(module("wb_v21"), before);
    EXPECT_NE(shown(), first);
}

TEST_F(WpcAdjustTest, ANewPlatformMakesAV32Page)
{
    IqStudio &w = loaded(1, treeUi(), treeIq());
    click(item("wb_v21", "wpcAdjust"));
    QPointer<QWidget> first = page();
    ASSERT_FALSE(first.isNull());
    w.m_PlatformIndex = 4;
    ASSERT_TRUE(w.InitParam(treeUi(), treeIq()));
    EXPECT_TRUE(first.isNull());
    click(item("wb_v32", "wpcAdjust"));
    ASSERT_NE(page(), nullptr);
    EXPECT_EQ(page()->editor()->platformIndex, 4);
    EXPECT_EQ(page()->editor()->ui->comboAWBExcludeWPCMode->count(), 2);
}

// Full records: a visit changes nothing; an edit (a dragged corner, a table cell, a new range with
// its weight) is stored when the page is left, once; a page no longer shown stores nothing.
TEST_F(WpcAdjustTest, FullRecordsAreStoredOnlyAfterAnEdit)
{
    struct Row {
        int platform;
        const char *module;
        iqtest::CalibRows rows;
    };
    const Row rows[] = {
        {1, "wb_v21", iqtest::awbV21Rows(4)},
        {2, "wb_v32", iqtest::awbV32Rows(4, 225)},
        {3, "wb_v32", iqtest::awbV32Rows(4, 25)},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.platform);
        closeWindow();
        iqtest::CalibDocument files(row.rows);
        ASSERT_TRUE(files.loaded);
        IqStudio &w = loaded(row.platform, files.uiPath, files.iqPath);
        const QString before = module(row.module);
        click(item(row.module, "wpcAdjust"));
        ASSERT_NE(page(), nullptr);
        AwbWpcWidget &editor = *page()->editor();
        ASSERT_EQ(editor.state.shownLightCount, 4);
        leave(row.module);
        EXPECT_EQ(module(row.module), before) << "a visit leaves the document as it was";

        // Edit: light 1's UV corner dragged, a 3D-YUV cell typed, range 5 replaced by a new XY
        // range with a weight.
        click(item(row.module, "wpcAdjust"));
        editor.uvRegions[1]->area()->upperSeries()->replace(0, QPointF(10, 200));
        editor.ui->tableAWBYUV_Dis->item(0, 1)->setText(QStringLiteral("61"));
        editor.ui->comboAWBExcludeWPCList->setCurrentIndex(5);
        editor.ui->btnAWBDeleteEcludeWPC->click();
        editor.ui->btnAWBNewExcludeXY->click();
        if (row.platform >= 2)
            editor.ui->dSpinWeightInclude->setValue(0.5);
        EXPECT_TRUE(page()->edited());
        leave(row.module);
        const QString a = QStringLiteral("/") + row.module + QStringLiteral("/autoPara");
        IQGroupFilter &doc = *w.m_IQDocument;
        const QString light = a + "/lightSources/1";
        float u[5] = {};
        ASSERT_TRUE(doc.ReadFloatArrayFromJsonIQ(light + "/uvRegion/u", u, 4));
        EXPECT_EQ(u[0], 10.0f);
        float thcurve[6] = {};
        ASSERT_TRUE(doc.ReadFloatArrayFromJsonIQ(a + "/lightSources/0/rtYuvRegion/thcurve_u", thcurve, 6));
        EXPECT_EQ(thcurve[0], 61.0f);
        int region[4] = {};
        ASSERT_TRUE(doc.ReadIntArrayFromJsonIQ(a + "/extraWpRange/5/region", region, 4));
        EXPECT_EQ(region[0], -307); // -0.3 in S0310
        if (row.platform >= 2) {
            float weights[3] = {};
            ASSERT_TRUE(doc.ReadFloatArrayFromJsonIQ(a + "/extraWpRange/5/weightInculde/weight", weights, 1));
            EXPECT_EQ(weights[0], 0.5f);
        }
        EXPECT_FALSE(page()->edited());

        // Not shown: an edit made meanwhile is not stored by a later write.
        const QString stored = module(row.module);
        editor.ui->tableAWBYUV_Dis->item(0, 2)->setText(QStringLiteral("99"));
        w.SaveWpcToIQ();
        EXPECT_EQ(module(row.module), stored);
    }
}
