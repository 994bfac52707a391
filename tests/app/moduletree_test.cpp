// The module tree: item paths, clicks, the white-point page, the search index, the
// completer and the search with its highlight.
#include "apptree_util.h"
#include "iq_test_paths.h"

#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "moduletreewindow.h"
#include "searchindex.h"
#include "toolfactories.h"

#include <QCompleter>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QTreeWidgetItemIterator>

#include <cjson/cJSON.h>

#include <string>
#include <vector>

using namespace apptest;

namespace {

// The map is complete before the tree is deleted, so the comparison that follows must not need a
// cJSON node. A parse failure is reported with the JSON text itself, because callers see just the
// resulting map.
QMap<QString, QString> indexOf(const QByteArray &json)
{
    cJSON *root = cJSON_Parse(json.constData());
    EXPECT_NE(root, nullptr) << json.constData();
    const QMap<QString, QString> index = buildSearchIndex(root);
    cJSON_Delete(root);
    return index;
}

// Both placeholders are filled by one arg() call, so a percent sign inside members is not taken
// for a placeholder. With "scene_isp21" and "x":0 the innermost object reads
// "scene_isp21":{"x":0}.
QString scene(const char *isp, const QByteArray &members)
{
    return QStringLiteral(R"({"main_scene":[{"name":"n","sub_scene":[{"name":"s","%1":{%2}}]}]})")
        .arg(QLatin1String(isp), QString::fromLatin1(members));
}

} // namespace

// An "@name" member describes the sibling called name: its alias becomes the key and that
// sibling's path the value. The rows differ in which path parts are dropped, which subtrees are
// skipped and which entry survives a clash.
TEST(SearchIndexTest, AliasesMapToCleanMemberPaths)
{
    using Map = QMap<QString, QString>;
    struct Row {
        const char *what;
        QByteArray json;
        Map expected;
    };
    QList<Row> rows;
    // These five scene names vanish from the path together with main_scene and sub_scene, so m
    // inside scene_isp20 is found at "/m" and its child g at "/m/g".
    for (const char *isp : {"scene_isp20", "scene_isp21", "scene_isp30", "scene_isp32", "scene_isp39"})
        rows.append({isp, scene(isp, R"("@m":"type='struct', alias='M'","m":{"@g":"alias='G'","g":0})").toLatin1(),
                     Map{{"M", "/m"}, {"G", "/m/g"}}});
    // Member order matters in several rows. For "Dup" the walk meets /a/p first and /b/q second,
    // and the map keeps "/b/q". Without alias text the key is empty, so "/q" replaces "/p" under
    // it, even though "@q" is a number. In the "Gain" row the alias ends at its own closing quote;
    // a match up to the last quote would take in the range too.
    rows += QList<Row>{
        {"another scene name keeps its prefix", scene("scene_isp99", R"("@m":"alias='M'","m":0)").toLatin1(),
         Map{{"M", "/main_scene/sub_scene/scene_isp99/m"}}},
        {"array items collapse", R"({"lst":[{"@x":"alias='X'","x":0},{"@y":"alias='Y'","y":0}]})",
         Map{{"X", "/lst/x"}, {"Y", "/lst/y"}}},
        {"excluded parts", R"({"uapi":{"@a":"alias='U'","a":0},"sensor_calib":{"@b":"alias='S'","b":0},)"
                           R"("sys_static_cfg":{"@c":"alias='C'","c":0},"@uapi":"alias='Top'"})",
         Map{{"Top", "/uapi"}}},
        {"@x after x under module_calib is not indexed, before it is",
         R"({"module_calib":{"x":0,"@x":"alias='After'","@y":"alias='Before'","y":0}})",
         Map{{"Before", "/module_calib/y"}}},
        {"@x after x in a scene is indexed", scene("scene_isp21", R"("x":0,"@x":"alias='X'")").toLatin1(),
         Map{{"X", "/x"}}},
        {"the shortest alias", R"({"@g":"type='f32', alias='Gain' range='[0 1]'","g":0})", Map{{"Gain", "/g"}}},
        {"the later alias wins", R"({"a":{"@p":"alias='Dup'","p":0},"b":{"@q":"alias='Dup'","q":0}})",
         Map{{"Dup", "/b/q"}}},
        {"no alias: the empty key, last one kept",
         R"({"@p":"type='u8'","p":0,"@q":7,"q":0,"@r":"alias='R'","r":0})", Map{{"", "/q"}, {"R", "/r"}}},
        {"plain arrays add nothing", R"({"v":[1,2,3],"@w":"alias='W'","@v":"alias='V'","v2":[[1],[2]]})",
         Map{{"W", "/w"}, {"V", "/v"}}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(indexOf(row.json), row.expected);
    }
}

// Nodes linked by hand, so the test pays for no parse: cJSON nodes are plain structs.
struct NodeChain {
    // siblings() stores addresses of these elements in the links, so the vector must keep the size
    // the constructor gave it; growing it could move the nodes and leave the links dangling. It
    // also owns the nodes, so cJSON_Delete must not be called on them.
    std::vector<cJSON> nodes;
    explicit NodeChain(size_t count) : nodes(count) {} // zeroed
    cJSON *at(size_t i) { return &nodes[i]; }
    // Links nodes [from, to) as the children of parent, in order.
    void siblings(cJSON *parent, size_t from, size_t to)
    {
        // Needs from < to: an empty range would still give the parent a child.
        parent->child = at(from);
        for (size_t i = from; i < to; ++i) {
            // cJSON keeps the last sibling in the first one's prev, while the last one's next is
            // null. For [1, 4) node 1 has prev 3 and next 2, and node 3 has prev 2 and next null.
            at(i)->prev = i == from ? at(to - 1) : at(i - 1);
            at(i)->next = i + 1 < to ? at(i + 1) : nullptr;
        }
    }
};

// cJSON declares its strings as plain char pointers. The literals passed here must be neither
// written to nor freed.
char *text(const char *s) { return const_cast<char *>(s); }

// A walk that called itself for each sibling or level would need about 200,000 nested calls here
// and would be likely to overflow the stack.
TEST(SearchIndexTest, LongSiblingChainsAndDeepNestingWalkWithoutRecursion)
{
    constexpr size_t kCount = 200000;
    // {"@first": alias First, v: 0 x 200 000, "@last": alias Last, "big": [0 x 200 000]}
    NodeChain chain(2 * kCount + 4);
    // Node 0 is the root, 1 is "@first", 2 to 200001 are the "v" numbers, 200002 is "@last",
    // 200003 is "big" and 200004 to 400003 are its elements, which makes 2 * kCount + 4 nodes.
    cJSON *root = chain.at(0);
    root->type = cJSON_Object;
    chain.siblings(root, 1, kCount + 4);
    cJSON *first = chain.at(1);
    first->type = cJSON_String;
    first->string = text("@first");
    first->valuestring = text("alias='First'");
    for (size_t i = 2; i < kCount + 2; ++i) {
        chain.at(i)->type = cJSON_Number;
        chain.at(i)->string = text("v");
    }
    cJSON *last = chain.at(kCount + 2);
    last->type = cJSON_String;
    last->string = text("@last");
    last->valuestring = text("alias='Last'");
    cJSON *big = chain.at(kCount + 3);
    big->type = cJSON_Array;
    big->string = text("big");
    chain.siblings(big, kCount + 4, 2 * kCount + 4);
    for (size_t i = kCount + 4; i < 2 * kCount + 4; ++i)
        chain.at(i)->type = cJSON_Number;
    const QMap<QString, QString> index = buildSearchIndex(root);
    EXPECT_EQ(index, (QMap<QString, QString>{{"First", "/first"}, {"Last", "/last"}}));
    // A second walk gives the same map: nothing of the first walk is left over.
    EXPECT_EQ(buildSearchIndex(root), index);

    // 200 000 nested objects, an attribute at the bottom.
    NodeChain deep(kCount + 1);
    // Each object gets the next node as its only child, so siblings() makes that child's prev
    // point to itself. The root has no key and adds nothing to the path.
    for (size_t i = 0; i < kCount; ++i) {
        deep.at(i)->type = cJSON_Object;
        deep.at(i)->string = i ? text("d") : nullptr;
        deep.siblings(deep.at(i), i + 1, i + 2);
    }
    cJSON *bottom = deep.at(kCount);
    bottom->type = cJSON_String;
    bottom->string = text("@x");
    bottom->valuestring = text("alias='Bottom'");
    const QMap<QString, QString> deepIndex = buildSearchIndex(deep.at(0));
    ASSERT_EQ(deepIndex.size(), 1);
    // Objects 1 to 199999 add "/d" each and the attribute adds "/x": 2 * 199999 + 2 = 400000
    // characters.
    EXPECT_EQ(deepIndex.value("Bottom").size(), int(2 * (kCount - 1) + 2));
}

namespace {

// Tests load a window first, because the helpers below reach the tree, the layouts and the buttons
// through mainWindow. They then click items and compare what the scroll area, the log and the
// recorded cell tags show.
class ModuleTreeTest : public AppTest
{
protected:
    // The times and the platform index are set before InitParam, so the load already runs with
    // them. EXPECT_TRUE is used because gtest's ASSERT macros need a function that returns void.
    IqStudio &loaded(int platformIndex = 1)
    {
        writeConfig({});
        IqStudio &w = window();
        w.m_TreeTimes = {60, 150, 5, 20};
        w.m_PlatformIndex = platformIndex;
        EXPECT_TRUE(w.InitParam(treeUi(), treeIq()));
        return w;
    }
    QTreeWidget *tree() const { return mainWindow->m_ModuleTreeWindow->ui.treeWidget; }
    // An empty page asks for the module's own item.
    QTreeWidgetItem *item(const QString &module, const QString &page = QString()) const
    {
        QTreeWidgetItem *found = treeItem(tree(), module, page);
        EXPECT_NE(found, nullptr) << qPrintable(module + "/" + page);
        return found;
    }
    // Emitting the signal skips the mouse handling, so the tree itself selects nothing. Tests
    // check some effects right after this call, without running the event loop.
    void click(QTreeWidgetItem *it) { emit tree()->itemClicked(it, 0); }
    // The tag alone is not enough: a page's first cell can be recorded while the rest is still
    // being built. A tag left from an earlier page also counts, so a test that builds several
    // pages clears cells before each one.
    bool waitForPage(const QString &tag)
    {
        return pumpUntil([&] { return cells.tags().contains(tag) && !mainWindow->m_UIGenerator->isGenerating(); });
    }
    // Null when the grid is empty or its first entry is not a widget. It looks at the first entry
    // only, so tests that must rule out a second widget check count() as well.
    QWidget *shownInScrollArea() const
    {
        QLayoutItem *first = mainWindow->ui.scrollAreaGridLayout->itemAt(0);
        return first ? first->widget() : nullptr;
    }
    // True needs all three buttons; false says just that at least one is disabled.
    bool layoutButtonsEnabled() const
    {
        const Ui::IqStudioClass &ui = mainWindow->ui;
        return ui.btnlayoutone->isEnabled() && ui.btnlayouttwo->isEnabled() && ui.btnlayoutthree->isEnabled();
    }
    // A cell on the page holding editors of these object names.
    void plantCell(const QStringList &names)
    {
        auto *cell = new QWidget;
        for (const QString &name : names)
            (new QLineEdit(cell))->setObjectName(name);
        mainWindow->m_FlowLayout->addWidget(cell);
    }
    // An editor counts as lit when it has a black base and white text. Names come in layout order,
    // one entry per editor, so two cells with a lit "y" give "y" twice.
    QStringList highlighted() const
    {
        QStringList out;
        for (int i = 0; i < mainWindow->m_FlowLayout->count(); ++i)
            for (QLineEdit *edit : mainWindow->m_FlowLayout->itemAt(i)->widget()->findChildren<QLineEdit *>())
                if (edit->palette().color(QPalette::Base) == Qt::black
                    && edit->palette().color(QPalette::Text) == Qt::white)
                    out << edit->objectName();
        return out;
    }
    // A page is written as "module/page" and a module as its bare text. The list is sorted because
    // the order of selectedItems() should not decide a comparison.
    QStringList selected() const
    {
        QStringList out;
        for (QTreeWidgetItem *it : tree()->selectedItems())
            out << (it->parent() ? it->parent()->text(0) + "/" : QString()) + it->text(0);
        out.sort();
        return out;
    }

    // Tags add up over a test until clear() is called.
    CellTrace cells;
};

} // namespace

TEST_F(ModuleTreeTest, EveryItemKeepsThePathItsKeyMappedToWhenTheTreeWasFilled)
{
    IqStudio &w = loaded();
    struct Row {
        QString module, page, path;
    };
    // The path can differ from the item's text: LSC leads to "/lsc_v2" and wpcAdjust to
    // "autoPara".
    const Row rows[] = {
        {"AE", "", "/ae"},
        {"AE", "Exp", "/ae/exp"},
        {"AE", "Tune", "/ae/tune"},
        {"LSC", "Tbl", "/lsc_v2/tbl"},
        {"wb_v21", "wpcAdjust", "/wb_v21/autoPara"},
        {"wb_v32", "wpcAdjust", "/wb_v32/autoPara"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.module + "/" + row.page));
        EXPECT_EQ(IqStudio::treeItemPath(item(row.module, row.page)), row.path);
    }
    EXPECT_TRUE(item("AE")->isExpanded());

    // A configuration window refills the alias map with its own "/AE" and "/AE/Exp".
    IQObject *config = w.m_IQDocument->FindObject(QStringLiteral("/sys_static_cfg"));
    ASSERT_NE(config, nullptr);
    QTreeWidget other;
    w.m_IQDocument->UpdateGroupTree(static_cast<IQGroup *>(config), &other);
    // Proves that the shared map now sends the same key elsewhere. Without this the click below
    // would pass even if it looked the path up again.
    ASSERT_EQ(w.m_IQDocument->aliasMap.value("/AE/Exp"), QStringLiteral("/aecfg/exp"));

    click(item("AE", "Exp"));
    ASSERT_TRUE(waitForPage("/ae/exp"));
    EXPECT_FALSE(cells.tags().contains("/aecfg/exp"));
}

// The walk lays its page out when it ends: the window is not resized to show it.
TEST_F(ModuleTreeTest, APageClickBuildsThePageLaidOutWithoutResizingTheWindow)
{
    IqStudio &w = loaded();
    w.show();
    // Taken before the first click, so growth caused by any of the three pages shows up in the
    // comparison.
    const QSize start = w.ui.centralWidget->size();
    for (const auto &page : {std::make_pair("AE", "Exp"), std::make_pair("LSC", "Tbl"), std::make_pair("AE", "Tune")}) {
        SCOPED_TRACE(page.second);
        cells.clear();
        QTreeWidgetItem *pageItem = item(page.first, page.second);
        click(pageItem);
        ASSERT_TRUE(waitForPage(IqStudio::treeItemPath(pageItem)));
        EXPECT_EQ(shownInScrollArea(), w.m_ParamArea);
        EXPECT_TRUE(layoutButtonsEnabled());
        // With an empty layout the loop below would check nothing and still pass.
        ASSERT_GT(w.m_FlowLayout->count(), 0);
        for (int i = 0; i < w.m_FlowLayout->count(); ++i) {
            QWidget *frame = w.m_FlowLayout->itemAt(i)->widget();
            EXPECT_TRUE(frame->isVisible());
            // The widget sits where its layout item says, so the layout has been applied and not
            // just calculated.
            EXPECT_EQ(frame->geometry(), w.m_FlowLayout->itemAt(i)->geometry());
        }
        // Runs the event loop for a while, so that a resize queued for later happens before the
        // size is compared.
        pumpFor(200);
        EXPECT_EQ(w.ui.centralWidget->size(), start);
    }
}

TEST_F(ModuleTreeTest, AModuleItemRestoresTheParamAreaWithoutAPage)
{
    IqStudio &w = loaded();
    WhitePointRecorder wpc(w);
    click(item("wb_v21", "wpcAdjust"));
    // The white-point page must have disabled the buttons first; otherwise finding them enabled
    // later would not show a restore.
    ASSERT_FALSE(layoutButtonsEnabled());
    // Drops earlier lines, so "/ae" can come only from the click on the module.
    log.clear();
    const QSize start = w.ui.centralWidget->size();

    click(item("AE"));
    EXPECT_EQ(shownInScrollArea(), w.m_ParamArea);
    // One entry means that the white-point page was taken out of the grid and not left beside the
    // parameter area.
    EXPECT_EQ(w.ui.scrollAreaGridLayout->count(), 1);
    EXPECT_TRUE(layoutButtonsEnabled());
    EXPECT_TRUE(log.contains(QStringLiteral("/ae")));
    // Gives a page build time to start, so the empty tag list means that none was begun.
    pumpFor(200);
    EXPECT_TRUE(cells.tags().isEmpty());
    EXPECT_EQ(w.ui.centralWidget->size(), start);
}

TEST_F(ModuleTreeTest, AnItemWithoutAStoredPathLogsTheKeyAndShowsNothing)
{
    IqStudio &w = loaded();
    // The item is made by hand and gets no stored path. The message therefore shows a key put
    // together from the item texts, "/AE/Stray".
    auto *stray = new QTreeWidgetItem(item("AE"), QStringList{QStringLiteral("Stray")});
    click(stray);
    EXPECT_TRUE(log.contains(QStringLiteral("Can not find alias fullpath /AE/Stray")));
    EXPECT_EQ(shownInScrollArea(), w.m_ParamArea);
    pumpFor(150);
    EXPECT_TRUE(cells.tags().isEmpty());
}

TEST_F(ModuleTreeTest, TheWhitePointPageIsBuiltOnceReadOnEveryClickAndStoredWhenLeft)
{
    IqStudio &w = loaded(1);
    WhitePointRecorder wpc(w);
    click(item("wb_v21", "wpcAdjust"));
    ASSERT_EQ(wpc.made.size(), 1);
    EXPECT_EQ(wpc.indexes, QList<int>{1});
    // The record is read before the page is set up, and init comes last. The second click repeats
    // this whole sequence on the same page object.
    EXPECT_EQ(wpc.log, (QStringList{"read 0", "charts", "tabs", "hidden 1", "init"}));
    EXPECT_EQ(shownInScrollArea(), wpc.made[0]);
    EXPECT_EQ(w.ui.scrollAreaGridLayout->count(), 1);
    EXPECT_FALSE(layoutButtonsEnabled());
    EXPECT_EQ(outputLines().last(), QStringLiteral("->INFO(AWB): init uv/xy wpc ok."));

    wpc.log.clear();
    click(item("wb_v21", "wpcAdjust"));
    EXPECT_EQ(wpc.made.size(), 1);
    EXPECT_EQ(wpc.log, (QStringList{"read 0", "charts", "tabs", "hidden 1", "init"}));

    // Leaving stores the page's values into the document.
    wpc.log.clear();
    // Changes the value held by the page. Storing must carry this 0 into lscBypassEnable, which is
    // read back below as false.
    wpc.made[0]->edit = 0;
    click(item("AE", "Exp"));
    EXPECT_EQ(wpc.log, QStringList{"store 0"});
    // Starts as true, so a read that leaves the variable untouched fails the check.
    bool bypass = true;
    ASSERT_TRUE(w.m_IQDocument->ReadBoolValueFromJsonIQ(QStringLiteral("/wb_v21/autoPara/lscBypassEnable"), &bypass));
    EXPECT_FALSE(bypass);
    EXPECT_EQ(shownInScrollArea(), w.m_ParamArea);
    EXPECT_TRUE(layoutButtonsEnabled());

    // Not shown: nothing to store.
    wpc.log.clear();
    // Called directly and then through a page click; with the white-point page out of view neither
    // may store.
    w.SaveWpcToIQ();
    click(item("AE", "Tune"));
    EXPECT_TRUE(wpc.log.isEmpty());
}

TEST_F(ModuleTreeTest, TheWhitePointFlagsFollowThePlatformIndex)
{
    struct Row {
        int platform;
        QString module;
        QStringList log;
    };
    // Only platform 3 reads and stores with flag 1; the other rows use 0. The flag does not follow
    // the module, since wb_v32 appears with both values.
    const Row rows[] = {
        {0, "wb_v21", {"read 0", "store 0"}},
        {2, "wb_v32", {"read 0", "store 0"}},
        {3, "wb_v32", {"read 1", "store 1"}},
        {4, "wb_v32", {"read 0", "store 0"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.platform);
        // Each row needs a fresh window. The previous row's recorder and window reference have
        // already gone out of scope here.
        closeWindow();
        IqStudio &w = loaded(row.platform);
        WhitePointRecorder wpc(w);
        click(item(row.module, "wpcAdjust"));
        click(item("AE"));
        // Leaves just the entries that carry the flag. Entries are matched whole, so a "hidden 0"
        // would stay in the list and fail the comparison.
        wpc.log.removeAll("charts");
        wpc.log.removeAll("tabs");
        wpc.log.removeAll("hidden 1");
        wpc.log.removeAll("init");
        EXPECT_EQ(wpc.log, row.log);
        EXPECT_EQ(wpc.indexes, QList<int>{row.platform});
    }
}

TEST_F(ModuleTreeTest, ANewPlatformBuildsANewWhitePointPage)
{
    IqStudio &w = loaded(1);
    WhitePointRecorder wpc(w);
    click(item("wb_v21", "wpcAdjust"));
    ASSERT_EQ(wpc.made.size(), 1);
    // The pointer turns null when the page is deleted, which shows that InitParam destroys the old
    // page before the next click asks for a new one.
    QPointer<QWidget> first = wpc.made[0];
    w.m_PlatformIndex = 4;
    ASSERT_TRUE(w.InitParam(treeUi(), treeIq()));
    EXPECT_TRUE(first.isNull());
    click(item("wb_v32", "wpcAdjust"));
    ASSERT_EQ(wpc.made.size(), 2);
    EXPECT_EQ(wpc.indexes, (QList<int>{1, 4}));
}

// installToolFactories installs the white-point editor's factory; without one a click on
// "wpcAdjust" is a programming error that stops the program.
TEST_F(ModuleTreeTest, WithoutAPageFactoryAWhitePointClickStopsTheProgram)
{
    IqStudio &w = loaded(1);
    w.m_WpcFactory = nullptr;
    // The click runs in a child process, so this process and its window survive. The message is a
    // regular expression, hence the escaped full stop.
    EXPECT_DEATH(click(item("wb_v21", "wpcAdjust")), "No factory is installed for the white-point page\\.");
}

TEST_F(ModuleTreeTest, TheCompleterListsTheIndexAndAChoiceShowsItsPage)
{
    IqStudio &w = loaded();
    EXPECT_EQ(w.m_SearchIndex.value("Exp"), QStringLiteral("/ae/exp"));
    EXPECT_EQ(w.m_SearchIndex.value("Gain"), QStringLiteral("/ae/exp/gain"));
    EXPECT_FALSE(w.m_SearchIndex.contains("On")); // under sys_static_cfg

    QLineEdit *edit = w.m_ModuleTreeWindow->ui.searchEdit;
    QCompleter *completer = edit->completer();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer, w.m_SearchCompleter);
    EXPECT_EQ(completer->parent(), &w);
    EXPECT_EQ(completer->caseSensitivity(), Qt::CaseInsensitive);
    EXPECT_EQ(completer->maxVisibleItems(), 25);
    EXPECT_EQ(completer->filterMode(), Qt::MatchContains);
    auto *model = qobject_cast<QStandardItemModel *>(completer->model());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->parent(), completer);
    // Stops here on a mismatch, because the loop below dereferences one model item for each index
    // entry.
    ASSERT_EQ(model->rowCount(), w.m_SearchIndex.size());
    int row = 0;
    // QMap iterates in key order, so row n must hold the nth key. The label reads like "Gain  :
    // /ae/exp/gain", while UserRole holds the bare path.
    for (auto it = w.m_SearchIndex.constBegin(); it != w.m_SearchIndex.constEnd(); ++it, ++row) {
        EXPECT_EQ(model->item(row)->text(), it.key() + "  :  " + it.value());
        EXPECT_EQ(model->item(row)->data(Qt::UserRole).toString(), it.value());
    }

    // The prefix is searched anywhere in the label and ignores case, so "gain  :" finds "Gain  :
    // /ae/exp/gain". The separator keeps out labels that have "gain" only in their path.
    completer->setCompletionPrefix(QStringLiteral("gain  :"));
    ASSERT_EQ(completer->completionCount(), 1);
    // Imitates a user's choice: the label is put into the edit first, then activated is emitted
    // with an index of the completion model. The edit must end up with the path instead of the
    // label.
    edit->setText(completer->currentCompletion());
    emit completer->activated(completer->completionModel()->index(0, 0));
    ASSERT_TRUE(waitForPage("/ae/exp"));
    EXPECT_EQ(edit->text(), QStringLiteral("/ae/exp/gain"));

    // A second load replaces the completer.
    QPointer<QCompleter> old = completer;
    ASSERT_TRUE(w.InitParam(treeUi(), treeIq()));
    EXPECT_TRUE(old.isNull());
    EXPECT_NE(edit->completer(), nullptr);
}

TEST_F(ModuleTreeTest, SearchTextsShowSelectAndHighlight)
{
    IqStudio &w = loaded();
    w.m_TreeTimes.highlightMs = 500; // far beyond the few milliseconds a page of the fixture takes
    QLineEdit *edit = w.m_ModuleTreeWindow->ui.searchEdit;
    struct Row {
        const char *text;
        QStringList planted;   // editor names on the page when the highlight runs
        const char *page;      // the page built, or null
        QStringList selection; // selected tree items
        QStringList lit;       // highlighted editors
    };
    // The first three texts lead to no page. With "x" and "y" both planted the last segment wins;
    // with only "x" present that one is lit. In the last row "d4" stays unlit, so the segment
    // before the last is not a general fallback. The autoPara rows select the item of that name
    // under both modules, though only the wb_v21 page is built.
    const Row rows[] = {
        {"gain", {"gain"}, nullptr, {}, {}},
        {"/ae", {"ae"}, nullptr, {}, {}},
        {"/nope/none/x", {"x"}, nullptr, {}, {}},
        {"/wb_v21/autoPara/x/y", {"x", "y"}, "/wb_v21/autoPara", {"wb_v21/autoPara", "wb_v32/autoPara"}, {"y"}},
        {"/wb_v21/autoPara/x/y", {"x"}, "/wb_v21/autoPara", {"wb_v21/autoPara", "wb_v32/autoPara"}, {"x"}},
        {"/ae/exp/d1/d2/d3/d4/deep", {"d4", "deep", "d1"}, "/ae/exp", {}, {"deep"}},
        {"/ae/exp/d1/d2/d3/d4/none", {"d4"}, "/ae/exp", {}, {}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        cells.clear();
        tree()->clearSelection();
        // Removes the cells planted for the previous row, which could otherwise be lit again.
        w.deletePageCells();
        const QSize size = w.ui.centralWidget->size();
        edit->setText(QString::fromLatin1(row.text));
        w.m_ModuleTreeWindow->ui.searchBtn->click();
        if (row.page)
            ASSERT_TRUE(waitForPage(QString::fromLatin1(row.page)));
        // Swaps the built cells for planted ones with known editor names. This has to happen
        // before the highlight delay ends.
        w.deletePageCells();
        // The same names are planted twice, to show that the highlight reaches every matching cell
        // and not just the first.
        plantCell(row.planted);
        plantCell(row.planted);
        // What the highlight shows is waited for; a row that shows nothing waits the
        // highlight's delay out.
        const QStringList lit = row.lit + row.lit; // both cells
        if (row.selection.isEmpty() && lit.isEmpty())
            pumpFor(w.m_TreeTimes.highlightMs + 100);
        else
            pumpUntil([&] { return selected() == row.selection && highlighted() == lit; });
        // The wait above may time out without a message; these comparisons report it.
        EXPECT_EQ(selected(), row.selection);
        EXPECT_EQ(highlighted(), lit);
        if (!row.page) {
            EXPECT_TRUE(cells.tags().isEmpty());
            EXPECT_EQ(w.ui.centralWidget->size(), size);
        }
    }
}

TEST_F(ModuleTreeTest, OnTheSampleAClickShowsThePageAndTheWhitePointEditorRoundTrips)
{
    writeConfig({});
    IqStudio &w = window();
    installToolFactories(w);
    w.m_TreeTimes = {60, 150, 5, 20};
    w.m_PlatformIndex = 0;
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    ASSERT_TRUE(w.InitParam(sample + "isp21_ui.json", sample + "isp21_iq.json"));

    // The first page that is a plain struct.
    QTreeWidgetItem *page = nullptr;
    // Ends at the first match. Top-level items are passed over because they have no parent.
    for (QTreeWidgetItemIterator it(tree()); *it && !page; ++it) {
        IQObject *group = w.m_IQDocument->FindObject(IqStudio::treeItemPath(*it));
        if ((*it)->parent() && group && group->isGroupKind())
            page = *it;
    }
    ASSERT_NE(page, nullptr);
    const QString path = IqStudio::treeItemPath(page);
    click(page);
    // Every cell of the page lies under its path.
    ASSERT_TRUE(pumpUntil([&] { return !cells.tags().isEmpty() && !w.m_UIGenerator->isGenerating(); }));
    for (const QString &tag : cells.tags())
        EXPECT_TRUE(tag.startsWith(path)) << qPrintable(tag);

    QTreeWidgetItem *wpc = nullptr;
    // The loop runs to the end, so the last item with this text is kept.
    for (QTreeWidgetItemIterator it(tree()); *it; ++it)
        if ((*it)->text(0) == QLatin1String("wpcAdjust"))
            wpc = *it;
    ASSERT_NE(wpc, nullptr);
    cJSON *wb = IQGroupFilter::GetJsonNode(QStringLiteral("/wb_v21"), w.m_IQDocument->rootGroup->jsonRoot);
    ASSERT_NE(wb, nullptr);
    // A deep copy, taken before the click because storing writes into the live tree. The copy
    // belongs to this test, while wb stays with the document.
    cJSON *before = cJSON_Duplicate(wb, 1);
    click(wpc);
    EXPECT_NE(qobject_cast<WhitePointPage *>(shownInScrollArea()), nullptr);
    EXPECT_EQ(outputLines().last(), QStringLiteral("->INFO(AWB): init uv/xy wpc ok."));
    // Leaving stores the unedited record: the document's values stay as they were.
    click(page);
    EXPECT_EQ(shownInScrollArea(), w.m_ParamArea);
    // The node is looked up again, so the check does not depend on wb still being the current
    // node. The final 1 makes key comparison case-sensitive.
    EXPECT_TRUE(cJSON_Compare(before, IQGroupFilter::GetJsonNode(QStringLiteral("/wb_v21"),
                                                                 w.m_IQDocument->rootGroup->jsonRoot), 1));
    cJSON_Delete(before);
}
