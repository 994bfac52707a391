/*
 * Turns button presses of the cells into changes of the document or into requests signalled by the
 * generator. addItem and removeItem only change the array; the caller then brings the shadow copy
 * in line with syncBaseline. startRead and startWrite first record where the cell stands through
 * searchPage, in the calling thread, and only then hand the signal to the thread pool, so the page
 * layout is not searched from a worker.
 */
#include "cellrequests.h"

#include "flowlayout.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "uigenerator.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

#include <cjson/cJSON.h>

namespace cellrequests {

bool isRootShadowPath(const QString &path)
{
    // Plain prefix match, so whole subtrees count: "/uapi/0/x" matches, "/uapi/1/x" does not.
    static const char *const prefixes[] = {"/uapi/0", "/sys_static_cfg", "/sensor_calib", "/module_calib"};
    for (const char *prefix : prefixes)
        if (path.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

void syncBaseline(MainWindowServices *services, const QString &tag)
{
    IQGroupFilter *document = services ? services->iqDocument() : nullptr;
    if (!document)
        return;
    cJSON *patch = isRootShadowPath(tag)
                       ? document->ApplyNodePatch(tag, document->jsonUI, services->rootShadowCopy())
                       : document->GeneratePatch(tag, services->sceneShadowCopy());
    // The patch itself is not used here, only freed; cJSON_Delete accepts null.
    cJSON_Delete(patch);
}

bool canRemoveItem(const IQGroupArray *array)
{
    return array && array->items.size() > 1;
}

namespace {

// The array an item change applies to, or null when none may change now.
IQGroupArray *changeableArray(UIGenerator *generator, const QString &tag)
{
    if (!generator || !generator->mainWindow || generator->isGenerating())
        return nullptr;
    IQGroupFilter *document = generator->mainWindow->iqDocument();
    return document ? document->GetGroupArray(tag) : nullptr;
}

} // namespace

bool addItem(UIGenerator *generator, const QString &tag, int count)
{
    // The last item is the source: a count of 3 copies index 2, and a count of 0 stops here rather
    // than asking for index -1.
    IQGroupArray *array = count > 0 ? changeableArray(generator, tag) : nullptr;
    if (!array)
        return false;
    qDebug() << "cloneIdx:" << count - 1;
    array->duplicateItem(count - 1);
    return true;
}

bool removeItem(UIGenerator *generator, const QString &tag, int index)
{
    IQGroupArray *array = index >= 0 ? changeableArray(generator, tag) : nullptr;
    if (!array)
        return false;
    if (!canRemoveItem(array)) {
        qDebug() << "The last item stays:" << tag;
        return false;
    }
    qDebug() << "entityIdx:" << index;
    array->removeItem(index);
    return true;
}

int pagePosition(const UIGenerator *generator, const QString &widgetTag)
{
    FlowLayout *layout = generator ? generator->pageLayout : nullptr;
    if (!layout)
        return -1;
    int found = -1;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        QWidget *widget = item ? item->widget() : nullptr;
        // There is no break on a match, so the last one wins: with tags A, B, A a search for A
        // gives 2. Layout items without a widget are passed over but still count as positions.
        if (widget && widget->property("cellTagName").toString() == widgetTag)
            found = i;
    }
    return found;
}

void searchPage(UIGenerator *generator, const QString &widgetTag, const QString &title)
{
    const int found = pagePosition(generator, widgetTag);
    if (found < 0)
        return;
    generator->refreshCellIndex = found;
    generator->refreshCellTitle = title;
}

void startRead(UIGenerator *generator, const QString &widgetTag, const QString &title, const QString &cellType,
               bool outputLine)
{
    if (!generator)
        return;
    searchPage(generator, widgetTag, title);
    MainWindowServices *services = generator->mainWindow;
    // Set before the task is queued, so the reply target is in place when the signal goes out.
    if (services)
        services->setReplyGenerator(generator);
    // The strings are captured as copies, so the task does not need the cell whose button was
    // pressed.
    QtConcurrent::run([generator, services, widgetTag, cellType, outputLine] {
        emit generator->signalReadCellData(widgetTag, cellType);
        if (outputLine && services)
            services->OutputDebugInfo(QStringLiteral("Read | ") + widgetTag);
    });
}

void startWrite(UIGenerator *generator, const QString &widgetTag, const QString &title, bool oneCombo,
                bool outputLine)
{
    if (!generator)
        return;
    searchPage(generator, widgetTag, title);
    MainWindowServices *services = generator->mainWindow;
    // Unlike startRead, this sets no reply generator before the task starts.
    QtConcurrent::run([generator, services, widgetTag, oneCombo, outputLine] {
        if (oneCombo)
            emit generator->signalWriteCellDataOneCombo(widgetTag);
        else
            emit generator->signalWriteCellData(widgetTag);
        if (outputLine && services)
            services->OutputDebugInfo(QStringLiteral("Write | ") + widgetTag);
    });
}

} // namespace cellrequests
