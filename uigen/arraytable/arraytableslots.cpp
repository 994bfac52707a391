// Builder slots of the in-place array table.
#include "uigenerator.h"

#include "arraytable.h"
#include "generatortrace.h"

// The three slots differ in the Variant and index text they hand to arraytable::build, which does
// the rest. The same members are defined in arraytableplaceholders.cpp, so only one of the two
// files can be linked.
void UIGenerator::AppendDataForUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                            IQGroup *iqGroupData, bool extendable)
{
    // Tracing comes before build, so a call that build turns down at one of its checks is still
    // traced.
    generatortrace::trace("AppendDataForUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr, iqGroupData,
                          extendable);
    arraytable::build(this, "AppendDataForUIArrayTable", arraytable::Variant::Plain, pDataCell, stackWidgetIdx,
                      widgetTag, labelStr, iqGroupData, QString());
}

void UIGenerator::AppendDataForOneComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, IQGroup *iqGroupData, bool extendable,
                                                    QString indexStr)
{
    generatortrace::trace("AppendDataForOneComboUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          iqGroupData, extendable, indexStr);
    // The only one of the three calls with an index text to pass on; the plain and two-index slots
    // give an empty QString. The closed-target check is left to build, so none is made here.
    arraytable::build(this, "AppendDataForOneComboUIArrayTable", arraytable::Variant::OneCombo, pDataCell,
                      stackWidgetIdx, widgetTag, labelStr, iqGroupData, indexStr);
}

void UIGenerator::AppendDataForTwoComboUIArrayTable(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                    QString labelStr, IQGroup *iqGroupData, bool extendable)
{
    generatortrace::trace("AppendDataForTwoComboUIArrayTable", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          iqGroupData, extendable);
    // The slot name is a literal that has to be kept in step with the trace above and with the
    // member's own name by hand.
    arraytable::build(this, "AppendDataForTwoComboUIArrayTable", arraytable::Variant::TwoCombo, pDataCell,
                      stackWidgetIdx, widgetTag, labelStr, iqGroupData, QString());
}
