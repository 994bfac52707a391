// The board link of the generator: parameter packets out, board answers into the
// document and its baselines, and the READ and WRITE requests of cells and windows.
#include "uigenerator.h"

#include "cells/cellrequests.h"
#include "generatortrace.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "jsonparser.h"
#include "mainwindowservices.h"
#include "parampacket.h"
#include "prompts.h"

#include <QDebug>

#include <cjson/cJSON.h>
#include <cjson_utils.h>

#include <memory>

namespace {

// Lets unique_ptr free a whole cJSON tree, so each early return below releases its patch, request
// or parsed answer.
struct JsonDeleter {
    void operator()(cJSON *node) const { cJSON_Delete(node); }
};
using JsonPtr = std::unique_ptr<cJSON, JsonDeleter>;

// Chooses the baseline tree a path belongs to. The caller patches the returned tree in place and
// does not free it, so it must not be wrapped in a JsonPtr.
cJSON *baselineFor(MainWindowServices *services, const QString &path)
{
    return cellrequests::isRootShadowPath(path) ? services->rootShadowCopy() : services->sceneShadowCopy();
}

} // namespace

// Returns 0 on success and 1 when there is no main window or tcpWriteData reports a nonzero
// result. The length comes from dataSize, so zero bytes in data do not cut the packet short.
int UIGenerator::slotSendToToolServer(int commandID, const char *data, uint dataSize)
{
    generatortrace::trace("slotSendToToolServer", commandID, data, dataSize);
    if (!mainWindow)
        return 1;
    const QByteArray packet = encodeParamPacket(commandID, QByteArray(data, int(dataSize)));
    return mainWindow->tcpWriteData(packet.constData(), qulonglong(packet.size())) != 0 ? 1 : 0;
}

void UIGenerator::AutoWriteParam(QString fullPath)
{
    generatortrace::trace("AutoWriteParam", fullPath);
    IQGroupFilter *document = mainWindow ? mainWindow->iqDocument() : nullptr;
    if (!document)
        return;
    // Paths that begin with /uapi/0 may be written before an IQ file is loaded; any other path
    // stops here with a notice.
    if (!document->iqLoaded && !fullPath.startsWith(QLatin1String("/uapi/0"))) {
        prompts::notice(mainWindow->mainWidget(), QStringLiteral("Warning"), QStringLiteral("Please load IQ file first."));
        return;
    }
    const bool root = cellrequests::isRootShadowPath(fullPath);
    // The patch is made before the auto-write box is looked at, so these document calls run even
    // when nothing will be sent. Moving that check up would skip them.
    JsonPtr patch(root ? document->ApplyNodePatch(fullPath, document->jsonUI, mainWindow->rootShadowCopy())
                       : document->GeneratePatch(fullPath, mainWindow->sceneShadowCopy()));
    const QByteArray text = iqjson::print(patch.get());
    // No patch, or one without operations, means there is nothing to send.
    if (text.isEmpty() || text == "[]")
        return;
    if (!mainWindow->autoWriteChecked())
        return;
    qDebug() << (root ? "send uapi json." : "send common json.");
    qDebug() << text.constData();
    // The signal carries a bare pointer into text, which dies when this method returns. A directly
    // connected slot finishes before that; a queued one would read freed memory.
    emit signalSendToToolServer(kParamPacketWrite, text.constData(), uint(text.size()));
}

// Asks the board for one cell with an array of a single object, such as
// [{"op":"get","path":"/a/b"}]. The caller must have set refreshCellTitle beforehand, because it
// is saved here with the tag and type for slotReceiveFromToolServer. The return value is 0
// whatever becomes of the sending.
int UIGenerator::slotReadCellData(QString widgetTag, QString cellType)
{
    generatortrace::trace("slotReadCellData", widgetTag, cellType);
    qDebug() << "slotReadCellData called:" << widgetTag;
    JsonPtr request(cJSON_CreateObject());
    cJSON_AddStringToObject(request.get(), "op", "get");
    cJSON_AddStringToObject(request.get(), "path", iqjson::bytesOf(widgetTag).constData());
    const QByteArray text = QByteArray("[") + iqjson::print(request.get()) + "]";
    qDebug() << text.constData();
    refreshCellTag = widgetTag;
    refreshCellType = cellType;
    // The answer rebuilds this cell, whatever was pressed in between.
    pendingReadTag = widgetTag;
    pendingReadType = cellType;
    pendingReadTitle = refreshCellTitle;
    emit signalSendToToolServer(kParamPacketRead, text.constData(), uint(text.size()));
    return 0;
}

namespace {

// Builds a patch from the document node, applies it to the baseline and sends it, in that order. A
// missing window, document, node, patch or baseline ends in code -1 and a return of 1, with
// nothing sent.
int writeCell(UIGenerator *generator, const QString &widgetTag, bool oneCombo)
{
    MainWindowServices *services = generator->mainWindow;
    IQGroupFilter *document = services ? services->iqDocument() : nullptr;
    IQObject *node = document ? document->FindObject(widgetTag) : nullptr;
    JsonPtr patch;
    if (node) {
        auto *group = qobject_cast<IQGroup *>(node);
        // A "Param" title on a group node replaces its children. Otherwise the whole node is sent,
        // as an add patch for the one-index slot and as a replace patch for the plain one.
        if (generator->refreshCellTitle == QLatin1String("Param") && group)
            patch.reset(group->createChildReplacePatch());
        else
            patch.reset(oneCombo ? node->createAddPatch() : node->createReplacePatch());
    }
    cJSON *baseline = services ? baselineFor(services, widgetTag) : nullptr;
    // The baseline takes the change before the board is told, and a patch that fails to apply is
    // not sent.
    const int code = patch && baseline ? cJSONUtils_ApplyPatches(baseline, patch.get()) : -1;
    if (code != 0) {
        qDebug() << widgetTag;
        qDebug() << "Apply patch failed, code=" << code;
        return 1;
    }
    const QByteArray text = iqjson::print(patch.get());
    qDebug() << text.constData();
    generator->refreshCellTag = widgetTag;
    emit generator->signalSendToToolServer(kParamPacketWrite, text.constData(), uint(text.size()));
    return 0;
}

} // namespace

int UIGenerator::slotWriteCellData(QString widgetTag)
{
    generatortrace::trace("slotWriteCellData", widgetTag);
    return writeCell(this, widgetTag, false);
}

int UIGenerator::slotWriteCellDataOneCombo(QString widgetTag)
{
    generatortrace::trace("slotWriteCellDataOneCombo", widgetTag);
    return writeCell(this, widgetTag, true);
}

// onlyUpdateUI selects the path: 1 takes the given tag and type and only refreshes, 0 loads the
// answer and refreshes the cell that was read, 2 loads the answer and returns without a refresh.
// Other values go straight to the refresh with the current refresh fields.
int UIGenerator::slotReceiveFromToolServer(QString dataRec, int onlyUpdateUI, QString widgetTag, QString cellType)
{
    generatortrace::trace("slotReceiveFromToolServer", dataRec, onlyUpdateUI, widgetTag, cellType);
    if (mainWindow)
        mainWindow->setReplyMode(0);
    if (onlyUpdateUI == 1) {
        refreshCellTag = widgetTag;
        refreshCellType = cellType;
    } else if (onlyUpdateUI == 0 || onlyUpdateUI == 2) {
        IQGroupFilter *document = mainWindow ? mainWindow->iqDocument() : nullptr;
        JsonParser *parser = mainWindow ? mainWindow->iqParser() : nullptr;
        if (!document || !parser) {
            qDebug() << "getJsonParam failed.";
            return 1;
        }
        // Page, module and whole-tree answers always carry whole groups.
        const bool paramCell = onlyUpdateUI == 0 && pendingReadTitle == QLatin1String("Param");
        if (paramCell) {
            if (!parser->getJsonParamForNoGroupParam(dataRec)) {
                qDebug() << "getJsonParamForNoGroupParam failed.";
                return 1;
            }
        } else if (!parser->getJsonParam(dataRec)) {
            qDebug() << "getJsonParam failed.";
            return 1;
        }
        // The answer is parsed again just to find the path of its first entry. The cJSON lookups
        // accept null, so an answer without that entry skips the baseline sync. first and path
        // point into parsed and must not outlive it.
        JsonPtr parsed(iqjson::parse(dataRec).take());
        const cJSON *first = cJSON_GetArrayItem(parsed.get(), 0);
        const cJSON *path = cJSON_GetObjectItemCaseSensitive(first, "path");
        if (cJSON_IsString(path))
            cellrequests::syncBaseline(mainWindow, iqjson::textOf(path->valuestring));
        qDebug() << "getJsonParam success.";
        if (onlyUpdateUI == 2)
            return 0;
        // A write may have changed refreshCellTag since the read was sent. If cell A is read and B
        // written before the answer comes, this turns the refresh back to A.
        refreshCellTag = pendingReadTag;
        refreshCellType = pendingReadType;
        refreshCellTitle = pendingReadTitle;
    }
    startCellRefresh(refreshCellTitle == QLatin1String("Param"));
    return 0;
}
