// Read Page, Write Page, Read Module, Write Module, Read All and Write All.
#include "iqstudio.h"

#include "iqgroupfilter.h"
#include "moduletreewindow.h"
#include "parampacket.h"
#include "progressprocessthread.h"
#include "prompts.h"
#include "uigenerator.h"

#include <QDebug>
#include <QFileInfo>
#include <QSettings>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidgetItemIterator>

#include <cjson/cJSON.h>
#include <cjson_utils.h>

namespace {

// Lets a unique_ptr own a whole cJSON tree. cJSON_Delete frees the node with its children, so
// writeTreeParam can return at any point without releasing the patch by hand.
struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

const QString kWpcAdjust = QStringLiteral("wpcAdjust");

// The module item of an item: its parent, or the item itself.
QTreeWidgetItem *moduleItemOf(QTreeWidgetItem *item)
{
    return item->parent() ? item->parent() : item;
}

// Compares addresses without dereferencing the one asked about, so it may be given the address of
// an item already deleted. A new item can reuse an old address, which is why readTreeParam also
// compares the fill count.
bool treeHoldsItem(QTreeWidget *tree, quintptr address)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (reinterpret_cast<quintptr>(*it) == address)
            return true;
    return false;
}

} // namespace

// Kind 1 reads the selected page and needs an item with a parent; any other kind reads the whole
// module of the selected item. The request goes out, the page's cells are removed, and a timed
// click on the same item builds them again.
void IqStudio::readTreeParam(int kind)
{
    m_UIGenerator->refreshCellTitle = QStringLiteral("PParam");
    m_ReplyGenerator = m_UIGenerator;
    m_PendingReadKind = kind;

    QTreeWidget *tree = m_ModuleTreeWindow->ui.treeWidget;
    QTreeWidgetItem *current = tree->currentItem();
    if (!current || (kind == 1 && !current->parent()))
        return;
    QTreeWidgetItem *target = kind == 1 ? current : moduleItemOf(current);
    const QString path = treeItemPath(target);
    if (path.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Can not find alias fullpath ") + treeItemKey(target);
        return;
    }
    qDebug().noquote() << "############# itemFullPath:" << path;
    qDebug().noquote() << "slotReadPageParam called:" << path;

    const QByteArray text = readRequestText(path);
    qDebug().noquote() << text;
    // The path is registered before the packet goes out, so that an answer arriving at once
    // already finds its entry.
    const int job = m_PendingReads.startJob();
    m_PendingReads.expect(job, path);
    if (m_UIGenerator->signalSendToToolServer(kParamPacketRead, text.constData(), uint(text.size())) != 0) {
        m_PendingReads.dropJob(job); // not sent: the write has said why
    } else {
        // finishJob ends the job and hands back the paths still open, each of which gets one
        // Output line. If all were answered, nothing is printed.
        QTimer::singleShot(m_TreeTimes.answerWaitMs, this, [this, job] {
            for (const QString &unanswered : m_PendingReads.finishJob(job))
                OutputDebugInfo(unansweredReadLine(unanswered));
        });
    }

    deletePageCells();
    // The item is no QObject: keep its address and click it only if a fill of the tree
    // since then has not replaced it.
    const quintptr address = reinterpret_cast<quintptr>(current);
    // Captured by value: a refill before the timer fires makes the two counts differ, even if a
    // new item lands on the same address.
    const quint64 fill = m_TreeFillCount;
    QTimer::singleShot(m_TreeTimes.rebuildMs, this, [this, address, fill] {
        QTreeWidget *tree = m_ModuleTreeWindow->ui.treeWidget;
        if (fill != m_TreeFillCount || !treeHoldsItem(tree, address))
            return;
        emit tree->itemClicked(reinterpret_cast<QTreeWidgetItem *>(address), 0);
    });
}

// Builds a replace patch from the document's object for the page or module, applies it to the
// shadow scene node, and sends it only if that worked.
void IqStudio::writeTreeParam(bool module)
{
    QTreeWidgetItem *current = m_ModuleTreeWindow->ui.treeWidget->currentItem();
    if (!current || (!module && !current->parent()))
        return;
    // Runs before the patch is built, so whatever it stores in the document is part of the patch.
    if (current->text(0) == kWpcAdjust)
        SaveWpcToIQ();
    QTreeWidgetItem *target = module ? moduleItemOf(current) : current;
    const QString path = treeItemPath(target);
    if (path.isEmpty()) {
        qDebug().noquote() << QStringLiteral("Can not find alias fullpath ") + treeItemKey(target);
        return;
    }
    qDebug().noquote() << "############# itemFullPath:" << path;
    IQObject *object = m_IQDocument ? m_IQDocument->FindObject(path) : nullptr;
    if (!object)
        return;
    JsonPtr patch(object->createReplacePatch());
    if (!patch)
        return;
    const int code = cJSONUtils_ApplyPatches(m_ShadowSceneNode, patch.get());
    if (code != 0) {
        qDebug().noquote() << path;
        qDebug() << "Apply patch failed, code=" << code;
        return;
    }
    const QByteArray text = iqjson::print(patch.get());
    qDebug().noquote() << text;
    emit m_UIGenerator->signalSendToToolServer(kParamPacketWrite, text.constData(), uint(text.size()));
}

void IqStudio::slotReadPageParam() { readTreeParam(1); }
void IqStudio::slotReadModuleParam() { readTreeParam(2); }
void IqStudio::slotWritePageParam() { writeTreeParam(false); }
void IqStudio::slotWriteModuleParam() { writeTreeParam(true); }

// Besides answering, this frees a finished worker and clears m_ProgressThread, so a caller that
// gets false may put a new worker there. Without a worker the delete acts on null, which does
// nothing.
bool IqStudio::progressWorkerRunning()
{
    auto *worker = qobject_cast<ProgressProcessThread *>(m_ProgressThread);
    if (worker && worker->isRunning())
        return true;
    // A finished worker goes when the next job starts.
    delete m_ProgressThread;
    m_ProgressThread = nullptr;
    return false;
}

// Call it only after progressWorkerRunning() returned false, since m_ProgressThread is
// overwritten. The fields are set and the signals connected before start(), because run() uses
// them from its own thread at once.
void IqStudio::startBoardWorker(int mode)
{
    auto *worker = new ProgressProcessThread(m_IQDocument, m_ShadowSceneNode, mode);
    worker->pacingMs = m_TreeTimes.pacingMs;
    worker->pendingReads = &m_PendingReads;
    worker->answerWaitMs = m_TreeTimes.answerWaitMs;
    m_ProgressThread = worker;
    connect(worker, &ProgressProcessThread::signalTcpWriteDataNew, this, &IqStudio::slotTcpWriteDataNew);
    connect(worker, &ProgressProcessThread::signalOutput, this, &IqStudio::OutputDebugInfo);
    worker->start(QThread::InheritPriority);
}

void IqStudio::slotReadAllParam()
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState) {
        prompts::notice(this, QStringLiteral("Warning"), QStringLiteral("Network not connected."));
        return;
    }
    if (progressWorkerRunning() || !m_IQDocument)
        return;
    m_UIGenerator->refreshCellTitle = QStringLiteral("PParam");
    m_UIGenerator->refreshCellType.clear();
    m_UIGenerator->pendingReadTag.clear();
    m_UIGenerator->pendingReadType.clear();
    m_UIGenerator->pendingReadTitle.clear();
    m_ReplyGenerator = m_UIGenerator;
    m_PendingReadKind = 2;
    // The page stays empty until the next tree click.
    emptyPageArea();
    startBoardWorker(ProgressProcessThread::ReadAll);
}

void IqStudio::slotWriteAllParam()
{
    if (m_Socket->state() != QAbstractSocket::ConnectedState) {
        ui.autoWriteCheckbox->setChecked(prompts::warningWithCheckBox(this, QStringLiteral("Warning"),
                                                                      QStringLiteral("Network not connected."),
                                                                      QStringLiteral("Auto Write"), false));
        return;
    }
    if (progressWorkerRunning() || !m_IQDocument)
        return;
    SaveWpcToIQ();
    startBoardWorker(ProgressProcessThread::WriteAll);
}

// Blocks the GUI thread until run() has returned. A Write All step still queued for this thread
// cannot run meanwhile; runWriteAll gives such a step up once a stop is requested, which keeps the
// two from waiting on each other.
void IqStudio::stopProgressWorker()
{
    auto *worker = qobject_cast<ProgressProcessThread *>(m_ProgressThread);
    if (!worker)
        return;
    worker->requestStop();
    worker->wait();
}

void IqStudio::BatchUpdateJsonIQ()
{
    const QStringList chosen = prompts::openFileNames(this, QStringLiteral("Select IQ Files"),
                                                      QFileInfo(m_IQFilePath).absolutePath(),
                                                      QStringLiteral("Json File(*.json)"));
    if (chosen.isEmpty() || progressWorkerRunning())
        return;
    // The batch works on a document of its own, so it gets neither the open document nor the
    // shadow node, and no signal is connected for sending.
    auto *worker = new ProgressProcessThread(nullptr, nullptr, ProgressProcessThread::BatchUpdate);
    worker->files = chosen;
    worker->uiFilePath = m_UIFilePath;
    worker->iqFilePath = m_IQFilePath;
    // Writes out pending settings first: the worker opens its own QSettings on the same file name.
    m_Settings->sync();
    worker->settings = m_Settings;
    m_ProgressThread = worker;
    connect(worker, &ProgressProcessThread::signalOutput, this, &IqStudio::OutputDebugInfo);
    worker->start(QThread::InheritPriority);
}
