// Read Page, Write Page, Read Module, Write Module, Read All and Write All against the fake
// board, the white-point values they carry, and the read/write-all worker.
#include "apptree_util.h"
#include "iq_test_paths.h"

#include "fakeboard.h"
#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "moduletreewindow.h"
#include "parampacket.h"
#include "progressprocessthread.h"
#include "ui_progresswidget.h"

#include <QElapsedTimer>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTreeWidget>

#include <cjson/cJSON.h>

#include <memory>

using namespace apptest;

namespace {

struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

QByteArray printed(const cJSON *node)
{
    char *text = node ? cJSON_PrintUnformatted(node) : nullptr;
    const QByteArray out(text ? text : "<none>");
    cJSON_free(text);
    return out;
}

class ReadWriteTest : public AppTest
{
protected:
    IqStudio &linked(int platformIndex = 1, bool connect = true)
    {
        EXPECT_TRUE(board.start());
        EXPECT_TRUE(board.setModelJson(treeBoardModel()));
        writeConfig({});
        IqStudio &w = window();
        w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
        w.m_LinkTimes.connectWaitMs = 2000;
        w.m_LinkTimes.quietMs = 30;
        w.m_TreeTimes = {300, 150, 5, 40};
        w.m_PlatformIndex = platformIndex;
        EXPECT_TRUE(w.InitParam(treeUi(), treeIq()));
        if (connect) {
            w.ui.actionNetworkConnect->trigger();
            EXPECT_EQ(w.m_Socket->state(), QAbstractSocket::ConnectedState);
            EXPECT_TRUE(board.waitForConnection(5000));
        }
        return w;
    }
    QTreeWidget *tree() const { return mainWindow->m_ModuleTreeWindow->ui.treeWidget; }
    void select(const QString &module, const QString &page = QString())
    {
        QTreeWidgetItem *item = treeItem(tree(), module, page);
        ASSERT_NE(item, nullptr);
        tree()->setCurrentItem(item);
    }
    QByteArray docAt(const QString &path) const
    {
        return printed(IQGroupFilter::GetJsonNode(path, mainWindow->m_IQDocument->rootGroup->jsonRoot));
    }
    QByteArray shadowAt(const QString &path) const
    {
        return printed(IQGroupFilter::GetJsonNode(path, mainWindow->m_ShadowSceneNode));
    }
    void setDoc(const QString &path, double value)
    {
        cJSON *node = IQGroupFilter::GetJsonNode(path, mainWindow->m_IQDocument->rootGroup->jsonRoot);
        ASSERT_NE(node, nullptr) << qPrintable(path);
        cJSON_SetNumberValue(node, value);
    }
    static QByteArray readPayload(const QString &path)
    {
        return QStringLiteral(R"([{"op":"get","path":"%1"}])").arg(path).toUtf8();
    }
    QByteArray replacePatchOf(const QString &path) const
    {
        IQObject *object = mainWindow->m_IQDocument->FindObject(path);
        EXPECT_NE(object, nullptr);
        JsonPtr patch(object ? object->createReplacePatch() : nullptr);
        return printed(patch.get());
    }
    // Nothing reaches the board within a short wait.
    void expectNothingSent(int before)
    {
        pumpFor(250);
        EXPECT_EQ(board.packets().size(), before);
    }
    ProgressProcessThread *worker() const
    {
        return qobject_cast<ProgressProcessThread *>(mainWindow->m_ProgressThread);
    }
    bool waitForWorker(int ms = 20000)
    {
        return pumpUntil([&] { return worker() && worker()->isFinished(); }, ms);
    }

    // What the progress window was told, in order (its slots log each step).
    QStringList progressTexts() const
    {
        QStringList out;
        for (const QString &line : log.messages())
            if (line.startsWith(QLatin1String("Progress: ")))
                out << line.mid(10);
        return out;
    }
    QList<int> progressValues() const
    {
        QList<int> out;
        for (const QString &line : log.messages())
            if (line.startsWith(QLatin1String("Progress value: ")))
                out << line.mid(16).toInt();
        return out;
    }

    // The last text of a Read All once it has reached the window's slot.
    QString readAllEnd()
    {
        pumpUntil([&] { return progressTexts().value(progressTexts().size() - 1).startsWith("Read Complete"); });
        return progressTexts().value(progressTexts().size() - 1);
    }
    // The Output lines of reads the board left unanswered, and of their late answers.
    QStringList unansweredLines() const
    {
        QStringList out;
        for (const QString &line : outputLines())
            if (line.startsWith(QLatin1String("No answer from the board")) || line.startsWith(QLatin1String("Late answer")))
                out << line;
        return out;
    }
    // The next answers pass as they are (one each), then the given faults.
    void scriptAfterAnswers(int answered, const QList<FakeBoardFault> &faults)
    {
        for (int i = 0; i < answered; ++i)
            board.scriptFault(FakeBoardFault{FakeBoardFault::Delay, 1, 0, {}});
        for (const FakeBoardFault &fault : faults)
            board.scriptFault(fault);
    }

    // The worker's packets are written by the GUI thread: pump while waiting.
    bool waitForBoardPackets(int count)
    {
        return pumpUntil([&] { return board.packets().size() >= count; });
    }

    // Write All of the loaded sample: every path but LSC's reaches the board and the run
    // ends with "Write Complete.".
    void expectWriteAllSendsEveryPath(IqStudio &w)
    {
        QStringList expected;
        for (const QString &path : w.m_IQDocument->currentScene.paramPaths) {
            if (path.contains(QLatin1String("lsc")))
                continue;
            // Length members have no object of their own: the arrays carry them.
            if (!w.m_IQDocument->FindObject(path)) {
                EXPECT_TRUE(path.endsWith(QLatin1String("_len"))) << qPrintable(path);
                continue;
            }
            expected << path;
        }
        ASSERT_GT(expected.size(), 10);
        w.ui.writeAllParamButton->click();
        ASSERT_TRUE(waitForWorker(60000));
        ASSERT_TRUE(pumpUntil(
            [&] { return progressTexts().value(progressTexts().size() - 1) == QStringLiteral("Write Complete."); }));
        EXPECT_EQ(progressTexts().join('\n').toStdString(),
                  (expected + QStringList{"Write Complete."}).join('\n').toStdString());
        ASSERT_TRUE(board.waitForPackets(expected.size(), 10000));
        EXPECT_EQ(board.packets().size(), expected.size());
        EXPECT_TRUE(board.patchFailures().isEmpty());
        // Nothing was left unsent.
        for (const QString &line : outputLines())
            EXPECT_FALSE(line.startsWith(QStringLiteral("Write"))) << qPrintable(line);
    }

    FakeBoard board;
    CellTrace cells;
};

} // namespace

TEST_F(ReadWriteTest, ReadPageSendsTheRequestEmptiesThePageAndRebuildsItFromTheAnswer)
{
    IqStudio &w = linked();
    select("AE", "Exp");
    emit tree()->itemClicked(tree()->currentItem(), 0);
    ASSERT_TRUE(pumpUntil([&] { return cells.tags().contains("/ae/exp") && !w.m_UIGenerator->isGenerating(); }));
    ASSERT_GT(w.m_FlowLayout->count(), 0);
    cells.clear();

    w.ui.readPageParamButton->click();
    EXPECT_EQ(w.m_FlowLayout->count(), 0);
    EXPECT_EQ(w.m_PendingReadKind, 1);
    EXPECT_EQ(w.m_UIGenerator->refreshCellTitle, QStringLiteral("PParam"));
    EXPECT_EQ(w.m_ReplyGenerator.data(), w.m_UIGenerator);
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    const FakeBoardPacket packet = board.packets().first();
    EXPECT_EQ(packet.commandID, kParamPacketRead);
    EXPECT_EQ(packet.payload, readPayload("/ae/exp"));
    EXPECT_TRUE(log.contains(QStringLiteral("############# itemFullPath: /ae/exp")));
    EXPECT_TRUE(log.contains(QStringLiteral("slotReadPageParam called: /ae/exp")));

    // The answer goes into document and shadow; the page comes back after the delay.
    ASSERT_TRUE(pumpUntil([&] { return docAt("/ae/exp/time") == "60"; }));
    EXPECT_EQ(shadowAt("/ae/exp/time"), "60");
    EXPECT_EQ(w.m_PendingReadKind, 0);
    ASSERT_TRUE(pumpUntil([&] { return cells.tags().contains("/ae/exp"); }));
}

TEST_F(ReadWriteTest, ReadModuleNamesTheModuleOfAPageOrOfAModuleItem)
{
    IqStudio &w = linked();
    struct Row {
        QString module, page;
    };
    const Row rows[] = {{"AE", ""}, {"AE", "Tune"}};
    int sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.module + "/" + row.page));
        select(row.module, row.page);
        w.ui.readModuleParamButton->click();
        EXPECT_EQ(w.m_PendingReadKind, 2);
        ASSERT_TRUE(board.waitForPackets(++sent, 5000));
        EXPECT_EQ(board.packets().last().payload, readPayload("/ae"));
        ASSERT_TRUE(pumpUntil([&] { return docAt("/ae/tune/k") == "8"; }));
        setDoc("/ae/tune/k", 4);
    }
}

TEST_F(ReadWriteTest, WritesSendTheReplacePatchAndLeaveShadowAndBoardEqualToTheDocument)
{
    IqStudio &w = linked();
    setDoc("/ae/exp/time", 77);
    setDoc("/ae/exp/d1/d2/d3/d4/deep", 5);
    setDoc("/ae/tune/k", 12);
    setDoc("/ae/lscMode", 3);

    select("AE", "Exp");
    const QByteArray pagePatch = replacePatchOf("/ae/exp");
    w.ui.writePageParamButton->click();
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(board.packets().last().commandID, kParamPacketWrite);
    EXPECT_EQ(board.packets().last().payload, pagePatch);
    EXPECT_EQ(shadowAt("/ae/exp"), docAt("/ae/exp"));
    EXPECT_NE(shadowAt("/ae/tune"), docAt("/ae/tune"));
    ASSERT_TRUE(pumpUntil([&] { return board.modelAt("/ae/exp") == docAt("/ae/exp"); }));
    EXPECT_EQ(board.modelAt("/ae/tune"), QByteArray(R"({"k":8})"));

    // With a page selected, Write Module covers the whole module.
    const QByteArray modulePatch = replacePatchOf("/ae");
    w.ui.writeModuleParamButton->click();
    ASSERT_TRUE(board.waitForPackets(2, 5000));
    EXPECT_EQ(board.packets().last().payload, modulePatch);
    EXPECT_EQ(shadowAt("/ae"), docAt("/ae"));
    ASSERT_TRUE(pumpUntil([&] { return board.modelAt("/ae/tune") == docAt("/ae/tune"); }));
    EXPECT_EQ(board.modelAt("/ae/lscMode"), docAt("/ae/lscMode"));
    EXPECT_TRUE(board.patchFailures().isEmpty());
}

TEST_F(ReadWriteTest, NothingIsSentWithoutAnItemForAnUnknownPathOrAFailingPatch)
{
    IqStudio &w = linked();
    tree()->setCurrentItem(nullptr);
    w.ui.writePageParamButton->click();
    w.ui.writeModuleParamButton->click();
    w.ui.readModuleParamButton->click();
    w.ui.readPageParamButton->click();
    EXPECT_EQ(w.m_PendingReadKind, 1); // the read state is set all the same
    expectNothingSent(0);

    // A page operation on a module item.
    select("AE");
    w.ui.writePageParamButton->click();
    w.ui.readPageParamButton->click();
    expectNothingSent(0);

    // An item whose key had no path when the tree was filled.
    auto *stray = new QTreeWidgetItem(treeItem(tree(), "AE"), QStringList{QStringLiteral("Stray")});
    tree()->setCurrentItem(stray);
    w.ui.writePageParamButton->click();
    w.ui.readPageParamButton->click();
    EXPECT_TRUE(log.contains(QStringLiteral("Can not find alias fullpath /AE/Stray")));
    expectNothingSent(0);

    // The shadow copy lacks the page: the patch does not apply.
    cJSON *ae = cJSON_GetObjectItemCaseSensitive(w.m_ShadowSceneNode, "ae");
    cJSON_DeleteItemFromObjectCaseSensitive(ae, "tune");
    select("AE", "Tune");
    w.ui.writePageParamButton->click();
    EXPECT_TRUE(log.contains(QStringLiteral("Apply patch failed, code=")));
    expectNothingSent(0);
    EXPECT_TRUE(prompts.shown().isEmpty());
}

TEST_F(ReadWriteTest, DisconnectedBoard)
{
    IqStudio &w = linked(1, false);
    // Write All: the check box decides Auto Write.
    ASSERT_TRUE(w.ui.autoWriteCheckbox->isChecked());
    prompts.queueCheckBoxState(false);
    w.ui.writeAllParamButton->click();
    EXPECT_EQ(boxes(), QStringList{"warning-check|Warning|Network not connected."});
    EXPECT_EQ(prompts.shown().first().filter, QStringLiteral("Auto Write"));
    EXPECT_FALSE(prompts.shown().first().checked);
    EXPECT_FALSE(w.ui.autoWriteCheckbox->isChecked());
    EXPECT_EQ(w.m_ProgressThread, nullptr);

    // Read All: the notice and nothing else.
    prompts.clear();
    w.ui.readAllParamButton->click();
    EXPECT_EQ(boxes(), QStringList{"notice|Warning|Network not connected."});
    EXPECT_EQ(w.m_ProgressThread, nullptr);

    // Page write: the shadow is patched, then the write's box.
    prompts.clear();
    setDoc("/ae/exp/time", 99);
    select("AE", "Exp");
    w.ui.writePageParamButton->click();
    EXPECT_EQ(shadowAt("/ae/exp/time"), "99");
    EXPECT_EQ(boxes(), QStringList{"warning-check|Warning|Network not connected."});

    // Page read: the same box; a request never sent awaits no answer.
    prompts.clear();
    w.m_TreeTimes.answerWaitMs = 50;
    w.ui.readPageParamButton->click();
    EXPECT_EQ(boxes(), QStringList{"warning-check|Warning|Network not connected."});
    pumpFor(250);
    EXPECT_EQ(unansweredLines(), QStringList());
}

TEST_F(ReadWriteTest, WritingTheWhitePointPageStoresItsTableByPlatformFirst)
{
    struct Row {
        int platform;
        QString module;
        QString store;
    };
    const Row rows[] = {{3, "wb_v32", "store 1"}, {4, "wb_v32", "store 0"}, {0, "wb_v21", "store 0"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.platform);
        closeWindow();
        board.stop();
        board.clearRecords();
        IqStudio &w = linked(row.platform);
        WhitePointRecorder wpc(w);
        select(row.module, "wpcAdjust");
        emit tree()->itemClicked(tree()->currentItem(), 0);
        ASSERT_EQ(wpc.made.size(), 1);
        wpc.made[0]->edit = 1;
        wpc.log.clear();
        w.ui.writePageParamButton->click();
        EXPECT_EQ(wpc.log, QStringList{row.store});
        ASSERT_TRUE(board.waitForPackets(1, 5000));
        const QString autoPara = "/" + row.module + "/autoPara";
        EXPECT_EQ(board.packets().last().payload, replacePatchOf(autoPara));
        ASSERT_TRUE(pumpUntil([&] { return board.modelAt(autoPara + "/lscBypassEnable") == docAt(autoPara + "/lscBypassEnable"); }));
    }
}

TEST_F(ReadWriteTest, ARefillWithinTheDelayDropsTheRebuild)
{
    IqStudio &w = linked();
    // The item stays, the tree is filled anew.
    select("AE", "Exp");
    w.ui.readPageParamButton->click();
    w.refillModuleTree();
    // The items are deleted.
    select("AE", "Tune");
    w.ui.readPageParamButton->click();
    tree()->clear();
    pumpFor(800);
    EXPECT_TRUE(cells.tags().isEmpty());

    // A configuration window refilled "/AE": the tree's own paths still hold.
    w.refillModuleTree();
    IQObject *config = w.m_IQDocument->FindObject(QStringLiteral("/sys_static_cfg"));
    ASSERT_NE(config, nullptr);
    QTreeWidget other;
    w.m_IQDocument->UpdateGroupTree(static_cast<IQGroup *>(config), &other);
    board.clearRecords();
    select("AE", "Exp");
    w.ui.readPageParamButton->click();
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(board.packets().last().payload, readPayload("/ae/exp"));
    ASSERT_TRUE(pumpUntil([&] { return cells.tags().contains("/ae/exp"); }));
}

// ---------------------------------------------------------------- Read All and Write All

TEST_F(ReadWriteTest, ReadAllAsksForEveryPathOncePerPauseAndClosesItsWindow)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 30;
    select("AE", "Exp");
    emit tree()->itemClicked(tree()->currentItem(), 0);
    w.m_UIGenerator->pendingReadTag = QStringLiteral("/ae/exp/time");
    const QStringList paths = w.m_IQDocument->currentScene.paramPaths;
    ASSERT_EQ(paths.size(), 7);

    w.ui.readAllParamButton->click();
    ProgressProcessThread *job = worker();
    ASSERT_NE(job, nullptr);
    QPointer<QWidget> window = job->progressWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Read All"));
    EXPECT_EQ(window->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(window->size(), QSize(726, 175));
    EXPECT_EQ(job->form()->pushButton->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(w.m_UIGenerator->refreshCellType.isEmpty());
    EXPECT_TRUE(w.m_UIGenerator->pendingReadTag.isEmpty());
    EXPECT_EQ(w.ui.scrollAreaGridLayout->count(), 0);

    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    const QList<FakeBoardPacket> packets = board.packets();
    ASSERT_EQ(packets.size(), paths.size() + 1);
    EXPECT_EQ(packets[0].payload, readPayload("/sensor_calib"));
    QList<int> expectedProgress;
    QStringList expectedTexts;
    for (int j = 0; j <= paths.size(); ++j) {
        const QString path = j == 0 ? QStringLiteral("/sensor_calib") : paths[j - 1];
        EXPECT_EQ(packets[j].commandID, kParamPacketRead);
        EXPECT_EQ(packets[j].payload, readPayload(path));
        expectedProgress << int(float(j) / float(paths.size() + 1) * 100);
        expectedTexts << path;
    }
    expectedProgress << 100;
    expectedTexts << QStringLiteral("Read Complete.");
    EXPECT_EQ(progressValues(), expectedProgress);
    EXPECT_EQ(progressTexts(), expectedTexts);

    // The answers land in the document.
    for (const QString &path : {"/ae/exp", "/ae/tune", "/lsc_v2/tbl", "/LSC_x/cfg", "/ae/lscMode"})
        EXPECT_TRUE(pumpUntil([&] { return docAt(path) == board.modelAt(path); })) << qPrintable(path);
}

TEST_F(ReadWriteTest, WriteAllSendsEveryPathWithoutLscAndSkipsMissingObjects)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 30;
    setDoc("/ae/exp/time", 41);
    setDoc("/LSC_x/cfg/v", 42);
    setDoc("/lsc_v2/tbl/r/0", 43);
    setDoc("/ae/lscMode", 44);
    const QByteArray lscBefore = board.modelAt("/lsc_v2/tbl");
    const QByteArray lscModeBefore = board.modelAt("/ae/lscMode");
    // A path that names no object is skipped.
    w.m_IQDocument->currentScene.paramPaths.insert(1, QStringLiteral("/ae/ghost"));

    w.ui.writeAllParamButton->click();
    ProgressProcessThread *job = worker();
    ASSERT_NE(job, nullptr);
    QPointer<QWidget> window = job->progressWindow();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Write All"));
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));

    const QStringList sent{"/ae/exp", "/ae/tune", "/LSC_x/cfg", "/wb_v21/autoPara", "/wb_v32/autoPara"};
    ASSERT_TRUE(board.waitForPackets(sent.size(), 5000));
    pumpFor(100);
    EXPECT_EQ(board.packets().size(), sent.size());
    for (const QString &path : sent) {
        EXPECT_EQ(board.modelAt(path), docAt(path)) << qPrintable(path);
        EXPECT_EQ(shadowAt(path), docAt(path)) << qPrintable(path);
    }
    EXPECT_EQ(board.modelAt("/lsc_v2/tbl"), lscBefore);
    EXPECT_EQ(board.modelAt("/ae/lscMode"), lscModeBefore);
    EXPECT_EQ(progressTexts(), sent + QStringList{"Write Complete."});
}

// Paths whose patch does not apply are named in Output with the reason; the window still
// ends as every Write All does, and the count stays in Output.
TEST_F(ReadWriteTest, PathsNotSentAreNamedInOutputAndWriteAllEndsComplete)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 20;
    // The board copy of the scene lacks a group and a member.
    cJSON_DeleteItemFromObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(w.m_ShadowSceneNode, "ae"), "tune");
    cJSON_DeleteItemFromObjectCaseSensitive(
        cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(w.m_ShadowSceneNode, "wb_v32"), "autoPara"),
        "lscBypassEnable");
    w.ui.writeAllParamButton->click();
    ProgressProcessThread *job = worker();
    ASSERT_NE(job, nullptr);
    QPointer<QWidget> window = job->progressWindow();
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    EXPECT_EQ(progressTexts().join('\n').toStdString(),
              QStringList({"/ae/exp", "/LSC_x/cfg", "/wb_v21/autoPara", "Write Complete."}).join('\n').toStdString());
    EXPECT_EQ(progressValues().last(), 100);
    ASSERT_TRUE(board.waitForPackets(3, 5000));
    EXPECT_EQ(board.packets().size(), 3);
    const QStringList expected = {
        "Write All: not sent: /ae/tune (the board copy of the scene lacks the group it writes into, code 9)",
        "Write All: not sent: /wb_v32/autoPara (the board copy of the scene lacks a member it replaces, code 13)",
        "Write finished: 2 of 5 paths not sent."};
    QStringList written;
    for (const QString &line : outputLines())
        if (line.startsWith(QLatin1String("Write")))
            written << line;
    EXPECT_EQ(written.join('\n').toStdString(), expected.join('\n').toStdString());
}

// A path whose patch fails is neither shown nor paced: the run goes on with the next
// path at once, so only the sent path costs a pause.
TEST_F(ReadWriteTest, WriteAllPausesOnlyAfterAPathThatWasSent)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 1500;
    cJSON *shadow = w.m_ShadowSceneNode;
    cJSON_DeleteItemFromObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(shadow, "ae"), "exp");
    cJSON_DeleteItemFromObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(shadow, "ae"), "tune");
    cJSON_DeleteItemFromObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(shadow, "LSC_x"), "cfg");
    cJSON_DeleteItemFromObjectCaseSensitive(cJSON_GetObjectItemCaseSensitive(shadow, "wb_v21"), "autoPara");
    QElapsedTimer clock;
    clock.start();
    w.ui.writeAllParamButton->click();
    ProgressProcessThread *job = worker();
    ASSERT_NE(job, nullptr);
    QPointer<QWidget> window = job->progressWindow();
    ASSERT_TRUE(waitForWorker());
    const qint64 elapsed = clock.elapsed();
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    EXPECT_EQ(progressTexts().join('\n').toStdString(), std::string("/wb_v32/autoPara\nWrite Complete."));
    EXPECT_TRUE(outputLines().contains(QStringLiteral("Write finished: 4 of 5 paths not sent.")));
    ASSERT_TRUE(board.waitForPackets(1, 5000));
    EXPECT_EQ(board.packets().size(), 1);
    // One pause of the five paths' old five: a generous bound, far below two.
    EXPECT_LT(elapsed, 2 * w.m_TreeTimes.pacingMs) << elapsed << " ms";
}

// Every parameter path of the sample's scene reaches the board, LSC aside.
TEST_F(ReadWriteTest, WriteAllOnTheSampleSendsEveryPath)
{
    ASSERT_TRUE(board.start());
    writeConfig({});
    IqStudio &w = window();
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    ASSERT_TRUE(w.InitParam(sample + "isp21_ui.json", sample + "isp21_iq.json"));
    // The board holds the scene as loaded.
    ASSERT_TRUE(board.setModelJson(printed(w.m_IQDocument->rootGroup->jsonRoot)));
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
    w.m_LinkTimes.connectWaitMs = 2000;
    w.m_TreeTimes.pacingMs = 5;
    w.ui.actionNetworkConnect->trigger();
    ASSERT_TRUE(board.waitForConnection(5000));
    expectWriteAllSendsEveryPath(w);
}

namespace {

// The kinds, member names and list lengths of a value, without its numbers and texts.
QByteArray shapeOf(const cJSON *node)
{
    if (!node)
        return "none";
    if (cJSON_IsArray(node) || cJSON_IsObject(node)) {
        QByteArray out = cJSON_IsArray(node) ? "[" : "{";
        for (const cJSON *m = node->child; m; m = m->next)
            out += (m->string ? QByteArray(m->string) + ":" : QByteArray()) + shapeOf(m) + ",";
        return out + (cJSON_IsArray(node) ? "]" : "}");
    }
    return cJSON_IsNumber(node) ? "n" : cJSON_IsString(node) ? "s" : "other";
}

QByteArray shapeOfText(const QByteArray &json)
{
    JsonPtr node(cJSON_Parse(json.constData()));
    return shapeOf(node.get());
}

} // namespace

// The shipped board model answers every path of the sample with a value of the sample's shape:
// Read All leaves every list as it was, and Write All then sends every path.
TEST_F(ReadWriteTest, TheShippedBoardModelAnswersEveryPathOfTheSample)
{
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    QFile model(sample + "isp21_board_model.json");
    ASSERT_TRUE(model.open(QIODevice::ReadOnly));
    ASSERT_TRUE(board.start());
    ASSERT_TRUE(board.setModelJson(model.readAll()));
    writeConfig({});
    IqStudio &w = window();
    ASSERT_TRUE(w.InitParam(sample + "isp21_ui.json", sample + "isp21_iq.json"));
    w.m_Settings->setValue(QStringLiteral("NetworkConfig/PORT"), QString::number(board.port()));
    w.m_LinkTimes.connectWaitMs = 2000;
    w.m_LinkTimes.quietMs = 30;
    w.m_TreeTimes.pacingMs = 5;
    w.ui.actionNetworkConnect->trigger();
    ASSERT_TRUE(board.waitForConnection(5000));
    const QStringList paths = w.m_IQDocument->currentScene.paramPaths;
    ASSERT_GT(paths.size(), 10);
    EXPECT_FALSE(board.modelAt("/sensor_calib").isEmpty());
    QMap<QString, QByteArray> loaded;
    for (const QString &path : paths) {
        const QByteArray answer = board.modelAt(path);
        ASSERT_FALSE(answer.isEmpty()) << qPrintable(path);
        EXPECT_EQ(shapeOfText(answer).toStdString(), shapeOfText(docAt(path)).toStdString()) << qPrintable(path);
        loaded.insert(path, docAt(path));
    }
    // The last path read differs until its answer has landed, and with it every earlier one.
    setDoc("/aldch/param/correct_level", 7);
    ASSERT_EQ(paths.last(), "/aldch/param");

    w.ui.readAllParamButton->click();
    ASSERT_TRUE(waitForWorker(60000));
    ASSERT_TRUE(pumpUntil([&] { return docAt(paths.last()) == board.modelAt(paths.last()); }, 20000));
    EXPECT_EQ(readAllEnd(), "Read Complete.");
    EXPECT_EQ(unansweredLines(), QStringList());
    // The board holds the sample's values: every value and list is as loaded.
    for (const QString &path : paths)
        EXPECT_EQ(docAt(path).toStdString(), loaded.value(path).toStdString()) << qPrintable(path);

    board.clearRecords();
    log.clear();
    expectWriteAllSendsEveryPath(w);
}

TEST_F(ReadWriteTest, CancelOrABoardDropEndsTheRunAndASecondJobIsIgnored)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 150;

    // Cancel during Read All.
    w.ui.readAllParamButton->click();
    ProgressProcessThread *job = worker();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitForBoardPackets(1));
    // A second job while one runs: nothing.
    w.ui.writeAllParamButton->click();
    w.ui.readAllParamButton->click();
    EXPECT_EQ(worker(), job);
    job->form()->pushButton->click();
    ASSERT_TRUE(waitForWorker());
    EXPECT_EQ(job->progressWindow(), nullptr);
    pumpFor(100);
    // The window's connections went with Cancel: nothing more reaches it.
    EXPECT_FALSE(progressTexts().contains("Process Terminated."));
    EXPECT_FALSE(progressTexts().contains("Read Complete."));
    EXPECT_LT(board.packets().size(), 9);

    // The board drops during Write All: the label says so and the window closes.
    board.clearRecords();
    log.clear();
    w.ui.writeAllParamButton->click();
    ProgressProcessThread *second = worker();
    ASSERT_NE(second, job);
    QPointer<QWidget> window = second->progressWindow();
    ASSERT_TRUE(waitForBoardPackets(1));
    board.stop();
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return window.isNull(); }));
    ASSERT_FALSE(progressTexts().isEmpty());
    EXPECT_EQ(progressTexts().last(), QStringLiteral("Process Terminated."));
    EXPECT_FALSE(progressTexts().contains("Write Complete."));
}

TEST_F(ReadWriteTest, WhitePointValuesOfALeftOrDetachedPageNeverOverwriteTheDocument)
{
    IqStudio &w = linked(1);
    w.m_TreeTimes.pacingMs = 20;
    WhitePointRecorder wpc(w);
    select("wb_v21", "wpcAdjust");
    emit tree()->itemClicked(tree()->currentItem(), 0);
    wpc.made[0]->edit = 1;
    // Leaving stores the page once; then an edit on the wb page.
    select("AE", "Exp");
    emit tree()->itemClicked(tree()->currentItem(), 0);
    ASSERT_EQ(wpc.log.count("store 0"), 1);
    setDoc("/wb_v21/autoPara/lscBypassEnable", 0);

    w.ui.writeAllParamButton->click();
    ASSERT_TRUE(waitForWorker());
    ASSERT_TRUE(pumpUntil([&] { return board.modelAt("/wb_v21/autoPara/lscBypassEnable") == "0"; }));
    EXPECT_EQ(wpc.log.count("store 0"), 1);

    // Shown again, then Read All detaches it: the next Write All stores nothing.
    select("wb_v21", "wpcAdjust");
    emit tree()->itemClicked(tree()->currentItem(), 0);
    w.ui.readAllParamButton->click();
    ASSERT_TRUE(waitForWorker());
    w.ui.writeAllParamButton->click();
    ASSERT_TRUE(waitForWorker());
    EXPECT_EQ(wpc.log.count("store 0"), 1);

    // Shown when Write All starts: stored first.
    select("wb_v21", "wpcAdjust");
    emit tree()->itemClicked(tree()->currentItem(), 0);
    w.ui.writeAllParamButton->click();
    EXPECT_EQ(wpc.log.count("store 0"), 2);
    ASSERT_TRUE(waitForWorker());
}

TEST_F(ReadWriteTest, ClosingTheMainWindowStopsARunningWorker)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 200;
    w.ui.writeAllParamButton->click();
    ASSERT_NE(worker(), nullptr);
    ASSERT_TRUE(waitForBoardPackets(1));
    closeWindow(); // waits for the worker; ASan sees any use after free
    SUCCEED();
}

// ---------------------------------------------------------------- Reads the board leaves unanswered

// After its last request Read All waits a short while for the answers still due, then names in
// Output each path that got none, in the order asked, and gives their count as the window's last
// text; the window stays open with it. A run the board answers in full ends as before, as soon
// as the last answer is in.
TEST_F(ReadWriteTest, ReadAllNamesEveryPathTheBoardLeftUnanswered)
{
    const FakeBoardFault silence{FakeBoardFault::Silence, 1, 0, {}};
    const FakeBoardFault elsewhere{FakeBoardFault::AnswerPath, 1, 0, "/ae/elsewhere"};
    struct Row {
        const char *name;
        int answered;                 // the first answers pass
        QList<FakeBoardFault> faults; // then these, one answer each
        QList<int> missing;           // indexes of the requests left unanswered (0: /sensor_calib)
        int waitMs;
        QString end;
    };
    const Row rows[] = {
        {"every answer", 0, {}, {}, 5000, "Read Complete."},
        // The demo board's "--fault silence --fault-after 1".
        {"silent once after the first", 1, {silence}, {1}, 300, "Read Complete: 1 of 8 reads got no answer."},
        {"silent after the first", 1, QList<FakeBoardFault>() << silence << silence << silence << silence << silence
                                                                << silence << silence,
         {1, 2, 3, 4, 5, 6, 7}, 300, "Read Complete: 7 of 8 reads got no answer."},
        {"silent to the first", 0, {silence}, {0}, 300, "Read Complete: 1 of 8 reads got no answer."},
        {"an answer naming another path", 2, {elsewhere}, {2}, 300, "Read Complete: 1 of 8 reads got no answer."},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        closeWindow();
        board.stop();
        board.clearRecords();
        log.clear();
        IqStudio &w = linked();
        w.m_TreeTimes.pacingMs = 20;
        w.m_TreeTimes.answerWaitMs = row.waitMs;
        const QStringList asked = QStringList{"/sensor_calib"} + w.m_IQDocument->currentScene.paramPaths;
        ASSERT_EQ(asked.size(), 8);
        scriptAfterAnswers(row.answered, row.faults);
        QStringList expected;
        for (int index : row.missing)
            expected << "No answer from the board for " + asked.at(index);

        QElapsedTimer clock;
        clock.start();
        w.ui.readAllParamButton->click();
        ProgressProcessThread *job = worker();
        ASSERT_NE(job, nullptr);
        QPointer<QWidget> window = job->progressWindow();
        ASSERT_TRUE(waitForWorker());
        const qint64 elapsed = clock.elapsed();
        EXPECT_EQ(readAllEnd(), row.end);
        EXPECT_EQ(progressValues().value(progressValues().size() - 1), 100);
        ASSERT_TRUE(pumpUntil([&] { return unansweredLines().size() >= expected.size(); }));
        EXPECT_EQ(unansweredLines().join('\n').toStdString(), expected.join('\n').toStdString());
        EXPECT_EQ(board.packets().size(), asked.size());
        if (expected.isEmpty()) {
            EXPECT_LT(elapsed, row.waitMs / 2) << elapsed << " ms"; // no wait beyond the last answer
            EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }));
        } else {
            EXPECT_GE(elapsed, row.waitMs + (asked.size() * w.m_TreeTimes.pacingMs)) << elapsed << " ms";
            pumpFor(50);
            ASSERT_FALSE(window.isNull());
            EXPECT_EQ(job->form()->label->text(), row.end);
            job->form()->pushButton->click();
            EXPECT_TRUE(pumpUntil([&] { return window.isNull(); }));
        }
    }
}

// Cancel while Read All waits for its last answers: the run ends at once and names nothing,
// then or later.
TEST_F(ReadWriteTest, ACancelDuringTheWaitForAnswersEndsTheRunAndNamesNothing)
{
    IqStudio &w = linked();
    w.m_TreeTimes.pacingMs = 5;
    w.m_TreeTimes.answerWaitMs = 20000;
    scriptAfterAnswers(1, {FakeBoardFault{FakeBoardFault::Silence, 1, 0, {}}});
    w.ui.readAllParamButton->click();
    ProgressProcessThread *job = worker();
    ASSERT_NE(job, nullptr);
    ASSERT_TRUE(waitForBoardPackets(8));
    QElapsedTimer clock;
    clock.start();
    job->form()->pushButton->click();
    ASSERT_TRUE(waitForWorker());
    EXPECT_LT(clock.elapsed(), 5000);
    pumpFor(100);
    EXPECT_EQ(unansweredLines(), QStringList());
    EXPECT_FALSE(progressTexts().contains("Read Complete."));
}

// Read Page and Read Module wait the same while for their one answer: Output names the path
// asked when none came, and nothing when it did.
TEST_F(ReadWriteTest, ReadPageAndReadModuleNameTheirPathWhenTheBoardLeavesItUnanswered)
{
    IqStudio &w = linked();
    w.m_TreeTimes.answerWaitMs = 300;
    struct Row {
        QPushButton *button;
        QString module, page;
        bool silent;
        QString line; // empty: none
    };
    const Row rows[] = {
        {w.ui.readPageParamButton, "AE", "Exp", false, {}},
        {w.ui.readPageParamButton, "AE", "Exp", true, "No answer from the board for /ae/exp"},
        {w.ui.readModuleParamButton, "AE", "Tune", true, "No answer from the board for /ae"},
        {w.ui.readModuleParamButton, "AE", "", false, {}},
        {w.ui.readModuleParamButton, "AE", "", true, "No answer from the board for /ae"},
    };
    int sent = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(qPrintable(row.button->objectName() + " " + row.module + "/" + row.page));
        const QStringList before = unansweredLines();
        if (row.silent)
            board.scriptFault(FakeBoardFault{FakeBoardFault::Silence, 1, 0, {}});
        select(row.module, row.page);
        row.button->click();
        ASSERT_TRUE(board.waitForPackets(++sent, 5000));
        if (row.line.isEmpty()) {
            pumpFor(w.m_TreeTimes.answerWaitMs + 200);
            EXPECT_EQ(unansweredLines(), before);
        } else {
            ASSERT_TRUE(pumpUntil([&] { return unansweredLines().size() > before.size(); }));
            EXPECT_EQ(unansweredLines(), before + QStringList{row.line});
        }
    }
}

// An answer that comes after its read was named unanswered is taken into the document as any
// answer is; Output says that it came late.
TEST_F(ReadWriteTest, ALateAnswerIsTakenAndOutputSaysItCameLate)
{
    IqStudio &w = linked();
    w.m_TreeTimes.answerWaitMs = 150;
    setDoc("/ae/exp/time", 5);
    board.scriptFault(FakeBoardFault{FakeBoardFault::Delay, 1, 600, {}});
    select("AE", "Exp");
    w.ui.readPageParamButton->click();
    ASSERT_TRUE(pumpUntil([&] { return unansweredLines().size() == 1; }));
    EXPECT_EQ(unansweredLines(), QStringList{"No answer from the board for /ae/exp"});
    EXPECT_EQ(docAt("/ae/exp/time"), "5");
    ASSERT_TRUE(pumpUntil([&] { return docAt("/ae/exp/time") == "60"; }));
    EXPECT_EQ(unansweredLines(),
              (QStringList{"No answer from the board for /ae/exp", "Late answer from the board for /ae/exp"}));
}
