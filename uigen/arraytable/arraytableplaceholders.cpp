// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing; the one- and two-index ones place the item page, so
// cells get their pages and entries.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"

// arraytableslots.cpp defines the same three members, so a program can link only one of the two
// files. Unlike the two slots below, this one makes no item page, and stackWidgetIdx serves the
// trace alone.
void UIGenerator::AppendDataForUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            IQGroup *iqGroupData, bool extendable)
{
    generatortrace::trace("AppendDataForUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr, iqGroupData,
                          extendable);
    // A true result ends the slot here, so a call for a dropped target is traced but does not
    // reach the not-built warning.
    if (dropsClosedTarget(pDataCell, "AppendDataForUIArrayTable"))
        return;
    warnNotBuilt("AppendDataForUIArrayTable", "array table", widgetTag);
}

void UIGenerator::AppendDataForOneComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, IQGroup *iqGroupData, bool extendable,
                                                    QString indexStr)
{
    generatortrace::trace("AppendDataForOneComboUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          iqGroupData, extendable, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataForOneComboUIArrayTable"))
        return;
    // Called for its effect on the cell; the result is ignored. It has to follow the closed-target
    // check because it works on the cell itself.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataForOneComboUIArrayTable", "array table", widgetTag);
}

void UIGenerator::AppendDataForTwoComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, IQGroup *iqGroupData, bool extendable)
{
    generatortrace::trace("AppendDataForTwoComboUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          iqGroupData, extendable);
    if (dropsClosedTarget(pDataCell, "AppendDataForTwoComboUIArrayTable"))
        return;
    // This slot has no indexStr parameter, so an empty QString fills the argument for which the
    // one-index slot passes its own.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, QString());
    warnNotBuilt("AppendDataForTwoComboUIArrayTable", "array table", widgetTag);
}
