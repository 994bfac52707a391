// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing; the one- and two-index ones place the item page, so
// cells get their pages and entries.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"

// tableslots.cpp defines the same UIGenerator members with the same signatures, so a program can
// link one of these two files but not both. A change to a parameter list has to be made in both
// files and in the class declaration.
void UIGenerator::AppendDataTableWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag)
{
    // The trace comes before the target check, so a call that is dropped in the next step still
    // leaves its arguments in the trace.
    generatortrace::trace("AppendDataTableWidget", pDataCell, stackWidgetIdx, widgetTag);
    // A true result ends the slot before the warning, so a call for a closed target is not also
    // reported as unbuilt. The check comes before any use of pDataCell other than the trace.
    if (dropsClosedTarget(pDataCell, "AppendDataTableWidget"))
        return;
    // The slot name is a plain string given separately to the trace, the check and this warning.
    // Renaming a slot means changing all three, otherwise the reports name different slots for one
    // call.
    warnNotBuilt("AppendDataTableWidget", "table editor", widgetTag);
}

void UIGenerator::AppendCCMatrixTableWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag)
{
    // stackWidgetIdx goes no further than this trace, because a slot without an index text places
    // no item page.
    generatortrace::trace("AppendCCMatrixTableWidget", pDataCell, stackWidgetIdx, widgetTag);
    if (dropsClosedTarget(pDataCell, "AppendCCMatrixTableWidget"))
        return;
    warnNotBuilt("AppendCCMatrixTableWidget", "table editor", widgetTag);
}

// The text, count and list arguments are recorded and then dropped. dataList is not measured
// against rowCount times columnCount, so a list of 5 strings for a 2 by 3 table passes through
// here without complaint.
void UIGenerator::AppendDataTableEditString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            QString btnStr, uint extendMode, int rowCount, int columnCount,
                                            QStringList dataList)
{
    generatortrace::trace("AppendDataTableEditString", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditString"))
        return;
    warnNotBuilt("AppendDataTableEditString", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableEditU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         QString btnStr, uint extendMode, int rowCount, int columnCount,
                                         QVector<uint> dataList, uint minValue, uint maxValue, int digit)
{
    generatortrace::trace("AppendDataTableEditU32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr, extendMode,
                          rowCount, columnCount, dataList, minValue, maxValue, digit);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditU32"))
        return;
    // The warning is given widgetTag but none of the values; the data and the bounds have to be
    // looked up in the trace of the same call.
    warnNotBuilt("AppendDataTableEditU32", "table editor", widgetTag);
}

// Has the same parameter order as the U32 slot but with int in the list and in both bounds, so
// negative entries and a negative minValue are handed to the trace with their sign.
void UIGenerator::AppendDataTableEditS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         QString btnStr, uint extendMode, int rowCount, int columnCount,
                                         QVector<int> dataList, int minValue, int maxValue, int digit)
{
    generatortrace::trace("AppendDataTableEditS32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr, extendMode,
                          rowCount, columnCount, dataList, minValue, maxValue, digit);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditS32"))
        return;
    warnNotBuilt("AppendDataTableEditS32", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableEditDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            QString btnStr, uint extendMode, int rowCount, int columnCount,
                                            QVector<double> dataList, double minValue, double maxValue, int digit)
{
    // minValue, maxValue and digit are passed on as received: no value in dataList is clamped or
    // rounded here.
    generatortrace::trace("AppendDataTableEditDouble", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditDouble"))
        return;
    warnNotBuilt("AppendDataTableEditDouble", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableOneComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                QString indexStr)
{
    generatortrace::trace("AppendDataTableOneComboWidget", pDataCell, stackWidgetIdx, widgetTag, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataTableOneComboWidget"))
        return;
    // Has to stay behind the closed-target check, since it works on pDataCell. Without it the cell
    // would lack the page for stackWidgetIdx and the entry for indexStr, even though no table goes
    // into that page.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataTableOneComboWidget", "table editor", widgetTag);
}

void UIGenerator::AppendCCMatrixTableOneComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString indexStr)
{
    generatortrace::trace("AppendCCMatrixTableOneComboWidget", pDataCell, stackWidgetIdx, widgetTag, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendCCMatrixTableOneComboWidget"))
        return;
    // The page is placed although no matrix follows, so a matrix cell gets its pages by the same
    // call as a data table cell.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendCCMatrixTableOneComboWidget", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableEditOneComboString(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                    int columnCount, QStringList dataList, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboString", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditOneComboString"))
        return;
    // The page depends on the cell, the index and the index text; the label, button text and data
    // list have no influence on it.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataTableEditOneComboString", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableEditOneComboU32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                 int columnCount, QVector<uint> dataList, uint minValue, uint maxValue,
                                                 int digit, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboU32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit, indexStr);
    // A call dropped here skips the page as well, so the index gets no entry from this slot.
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditOneComboU32"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataTableEditOneComboU32", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableEditOneComboS32(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                 int columnCount, QVector<int> dataList, int minValue, int maxValue,
                                                 int digit, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboS32", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditOneComboS32"))
        return;
    // One call serves one index: calls with indexes 0 and 1 on the same cell ask for two pages,
    // each with its own indexStr.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataTableEditOneComboS32", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableEditOneComboDouble(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, QString btnStr, uint extendMode, int rowCount,
                                                    int columnCount, QVector<double> dataList, double minValue,
                                                    double maxValue, int digit, QString indexStr)
{
    generatortrace::trace("AppendDataTableEditOneComboDouble", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          extendMode, rowCount, columnCount, dataList, minValue, maxValue, digit, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataTableEditOneComboDouble"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataTableEditOneComboDouble", "table editor", widgetTag);
}

void UIGenerator::AppendDataTableTwoComboWidget(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                QString indexStr)
{
    generatortrace::trace("AppendDataTableTwoComboWidget", pDataCell, stackWidgetIdx, widgetTag, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataTableTwoComboWidget"))
        return;
    // An empty text is passed instead of indexStr, which is recorded in the trace alone. The
    // one-index slots pass theirs on, so folding this slot into them must keep that difference.
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, QString());
    warnNotBuilt("AppendDataTableTwoComboWidget", "table editor", widgetTag);
}
