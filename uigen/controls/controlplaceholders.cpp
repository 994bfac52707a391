// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing; the one- and two-index ones place the item page, so
// cells get their pages and entries.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"

// Apart from the trace only the target and widgetTag are used: the call places no page, and a
// closed target ends it before the warning.
void UIGenerator::AppendDataPushButtonForCell(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, QString btnStr, IQGroup *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForCell", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForCell"))
        return;
    warnNotBuilt("AppendDataPushButtonForCell", "sub-window button", widgetTag);
}

// Takes the same steps for a group array, again without a page: memberRow sends it -1 as the page
// number.
void UIGenerator::AppendDataPushButtonForOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                  QString labelStr, QString btnStr, IQGroupArray *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForOneCombo"))
        return;
    warnNotBuilt("AppendDataPushButtonForOneCombo", "sub-window button", widgetTag);
}

void UIGenerator::AppendDataPushButtonOneComboIQGroup(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                      QString labelStr, QString btnStr, IQGroup *iqGroupData,
                                                      QString indexStr)
{
    generatortrace::trace("AppendDataPushButtonOneComboIQGroup", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonOneComboIQGroup"))
        return;
    // itemPageLayout adds a page when the number is at or beyond the page count. If an item
    // holding nothing but this button got no page, the next item's row would open that one
    // instead: with item 0 skipped, item 1 would end up on page 0 and every selection be off by
    // one. The returned layout is not needed.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataPushButtonOneComboIQGroup", "sub-window button", widgetTag);
}

void UIGenerator::AppendDataPushButtonOneComboIQGroupArray(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                           QString labelStr, QString btnStr, IQGroupArray *iqGroupData,
                                                           QString indexStr)
{
    generatortrace::trace("AppendDataPushButtonOneComboIQGroupArray", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          btnStr, iqGroupData, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonOneComboIQGroupArray"))
        return;
    // The page is placed here for the same reason. An empty indexStr, which oneIndexRow sends,
    // makes the entry of a new page the page count.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataPushButtonOneComboIQGroupArray", "sub-window button", widgetTag);
}
