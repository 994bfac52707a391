// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing.
#include "uigenerator.h"

#include "generatortrace.h"

void UIGenerator::AppendDataForUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            IQGroup *iqGroupData, bool extendable)
{
    generatortrace::trace("AppendDataForUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr, iqGroupData,
                          extendable);
    warnNotBuilt("AppendDataForUIArrayTable", "array table", widgetTag);
}

void UIGenerator::AppendDataForOneComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, IQGroup *iqGroupData, bool extendable,
                                                    QString indexStr)
{
    generatortrace::trace("AppendDataForOneComboUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          iqGroupData, extendable, indexStr);
    warnNotBuilt("AppendDataForOneComboUIArrayTable", "array table", widgetTag);
}

void UIGenerator::AppendDataForTwoComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, IQGroup *iqGroupData, bool extendable)
{
    generatortrace::trace("AppendDataForTwoComboUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          iqGroupData, extendable);
    warnNotBuilt("AppendDataForTwoComboUIArrayTable", "array table", widgetTag);
}
