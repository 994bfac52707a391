// The rebuild of one cell or one-index window after a board answer or an item
// added or removed: a new cell in the old one's place, walked from the tree.
#include "uigenerator.h"

#include "cells/cellrequests.h"
#include "cells/cells.h"
#include "controls/windowrows.h"
#include "generatortrace.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "iqobject.h"
#include "mainwindowservices.h"
#include "walkrules.h"

#include <QDebug>
#include <QTimer>

#include <cmath>

CellRefreshTimings UIGenerator::refreshTimings;

namespace {

const char kWindowType[] = "WindowCellOneCombo";

// One member of an item of a one-index window, by the window's own row table.
void windowRow(UIGenerator *g, IQGroupFilter *document, DataWinOneCombo *win, int i, IQObject *m)
{
    WindowRow row;
    WindowViews views;
    if (!windowrows::itemWindowRow(g, document, i, m, &row, &views))
        return;
    for (auto &view : views)
        win->adoptView(view.release());
    windowrows::emitRow(g, win, row);
}

} // namespace

void UIGenerator::startCellRefresh(bool isParamCell)
{
    CellRefreshRequest request;
    request.tag = refreshCellTag;
    request.cellType = refreshCellType;
    request.title = refreshCellTitle;
    request.isParamCell = isParamCell;
    if (request.cellType != QLatin1String(kWindowType)) {
        // The page may have changed since the request: rebuild where the cell stands now.
        const int found = cellrequests::pagePosition(this, request.tag);
        if (found < 0) {
            qDebug() << "RefreshCell: no cell on the page for" << request.tag;
            return;
        }
        refreshCellIndex = found;
    }
    request.cellIndex = refreshCellIndex;
    if (!tryLockGeneration())
        return;
    startTask([this, request] { RefreshCell(request); });
}

void UIGenerator::RefreshCell(const CellRefreshRequest &request)
{
    generatortrace::trace("RefreshCell", request.tag, request.cellType, request.cellIndex, request.isParamCell);
    qDebug() << "RefreshCell" << request.tag;
    const quint64 epoch = lockEpoch.load();
    walkrules::CellTypeScope scope(request.cellType);
    IQGroupFilter *document = mainWindow ? mainWindow->iqDocument() : nullptr;
    const QString &tag = request.tag;
    const QString &type = request.cellType;
    if (!document) {
        // nothing to rebuild from
    } else if (type == QLatin1String("Cell")) {
        IQObject *node = document->FindObject(tag);
        if (node) {
            const QString title = request.isParamCell ? QStringLiteral("Param") : node->jsonAttr.alias();
            DataCell *cell = emit SignalCreateDataCell(this, tag, title, request.cellIndex, 0);
            auto *group = qobject_cast<IQGroup *>(node);
            if (!cell || walkCancelled()) {
                // the cell could not be made or the generator is stopping
            } else if (node->jsonAttr.uiModule() == QLatin1String("array_table_ui") && group) {
                emit SignalAppendDataForUIArrayTable(cell, -1, node->fullPath, node->jsonAttr.alias(), group,
                                                     node->jsonAttr.isDynamic());
            } else {
                for (IQObject *member : node->children) {
                    if (walkCancelled())
                        break;
                    if (member->jsonAttr.hide)
                        continue;
                    if (request.isParamCell && (member->isGroupKind() || member->isGroupArrayKind()))
                        continue;
                    WalkGroup(cell, member, 0);
                }
            }
        }
    } else if (type == QLatin1String("CellOneCombo") || type == QLatin1String("CellTwoCombo")) {
        IQGroupArray *node = document->GetGroupArray(tag);
        if (node) {
            const QString alias = node->jsonAttr.alias();
            QWidget *cell = type == QLatin1String("CellOneCombo")
                                ? static_cast<QWidget *>(emit SignalCreateDataCellOneCombo(this, tag, alias,
                                                                                           request.cellIndex, 0))
                                : static_cast<QWidget *>(emit SignalCreateDataCellTwoCombo(this, tag, alias,
                                                                                           request.cellIndex, 0));
            if (cell && !walkCancelled() && !node->jsonAttr.hide)
                WalkGroup(cell, node, 0);
        }
    } else if (type == QLatin1String(kWindowType)) {
        IQGroupArray *node = document->GetGroupArray(tag);
        DataWinOneCombo *win = node ? emit SignalCreateDataWinOneCombo(this, tag, node->jsonAttr.alias()) : nullptr;
        if (win) {
            for (int i = 0; i < node->items.size() && !walkCancelled(); ++i)
                for (IQObject *m : node->items.at(i))
                    windowRow(this, document, win, i, m);
        }
    }
    // Armed once the GUI thread has run every request above.
    if (!walkCancelled())
        QMetaObject::invokeMethod(
            this, [this, epoch] { armRefreshTimers(epoch); }, Qt::QueuedConnection);
}

void UIGenerator::armRefreshTimers(quint64 epoch)
{
    QTimer::singleShot(refreshTimings.firstNudgeMs, this, &UIGenerator::nudgePage);
    QTimer::singleShot(refreshTimings.secondNudgeMs, this, &UIGenerator::nudgePage);
    QTimer::singleShot(refreshTimings.releaseMs, this, [this, epoch] {
        if (lockEpoch.load() == epoch)
            releaseGeneration();
    });
}

// Grows the page frame by a pixel and shrinks it back on the next call, so the
// page lays the new cell out again.
void UIGenerator::nudgePage()
{
    QWidget *frame = mainWindow ? mainWindow->pageFrameWidget() : nullptr;
    if (!frame)
        return;
    const int step = pageNudged ? -1 : 1;
    pageNudged = !pageNudged;
    frame->resize(frame->width() + step, frame->height() + step);
}
