// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"
#include "iqobject.h"

namespace
{
QString cellTag(const QWidget *cell)
{
    return cell ? cell->property("cellTagName").toString() : QString();
}
} // namespace

DataCell *UIGenerator::CreateDataCell(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                      int targetCellIndex, int noRWBtnFlag)
{
    generatortrace::trace("CreateDataCell", cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    warnNotBuilt("CreateDataCell", "cell", widgetTag);
    return nullptr;
}

DataCellOneCombo *UIGenerator::CreateDataCellOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                                      int targetCellIndex, int noRWBtnFlag)
{
    generatortrace::trace("CreateDataCellOneCombo", cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    warnNotBuilt("CreateDataCellOneCombo", "cell", widgetTag);
    return nullptr;
}

DataCellTwoCombo *UIGenerator::CreateDataCellTwoCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName,
                                                      int targetCellIndex, int noRWBtnFlag)
{
    generatortrace::trace("CreateDataCellTwoCombo", cellParent, widgetTag, dataCellName, targetCellIndex, noRWBtnFlag);
    warnNotBuilt("CreateDataCellTwoCombo", "cell", widgetTag);
    return nullptr;
}

DataWin *UIGenerator::CreateDataWin(QWidget *cellParent, QString widgetTag, QString dataCellName)
{
    generatortrace::trace("CreateDataWin", cellParent, widgetTag, dataCellName);
    warnNotBuilt("CreateDataWin", "sub-window", widgetTag);
    return nullptr;
}

DataWinOneCombo *UIGenerator::CreateDataWinOneCombo(UIGenerator *cellParent, QString widgetTag, QString dataCellName)
{
    generatortrace::trace("CreateDataWinOneCombo", cellParent, widgetTag, dataCellName);
    warnNotBuilt("CreateDataWinOneCombo", "sub-window", widgetTag);
    return nullptr;
}

void UIGenerator::ShowHideDataCell(QWidget *pDataCell, bool showFlag)
{
    generatortrace::trace("ShowHideDataCell", pDataCell, showFlag);
    warnNotBuilt("ShowHideDataCell", "cell", cellTag(pDataCell));
}

void UIGenerator::OneComboCellRecoverComboSelection(QWidget *pDataCell, int idx1)
{
    generatortrace::trace("OneComboCellRecoverComboSelection", pDataCell, idx1);
    warnNotBuilt("OneComboCellRecoverComboSelection", "cell", cellTag(pDataCell));
}

void UIGenerator::TwoComboCellSetLabelText(QWidget *pDataCell, QString targetText, int labelIdx)
{
    generatortrace::trace("TwoComboCellSetLabelText", pDataCell, targetText, labelIdx);
    warnNotBuilt("TwoComboCellSetLabelText", "cell", cellTag(pDataCell));
}

void UIGenerator::TwoComboCellClearComboText(QWidget *pDataCell)
{
    generatortrace::trace("TwoComboCellClearComboText", pDataCell);
    warnNotBuilt("TwoComboCellClearComboText", "cell", cellTag(pDataCell));
}

void UIGenerator::TwoComboCellAppendComboText(QWidget *pDataCell, QString targetText, int comboIdx)
{
    generatortrace::trace("TwoComboCellAppendComboText", pDataCell, targetText, comboIdx);
    warnNotBuilt("TwoComboCellAppendComboText", "cell", cellTag(pDataCell));
}

void UIGenerator::TwoComboCellRecoverComboSelection(QWidget *pDataCell, int idx1, int idx2)
{
    generatortrace::trace("TwoComboCellRecoverComboSelection", pDataCell, idx1, idx2);
    warnNotBuilt("TwoComboCellRecoverComboSelection", "cell", cellTag(pDataCell));
}

void UIGenerator::WalkGroup(QWidget *parentCell, IQObject *node, int noRWBtnFlag)
{
    generatortrace::trace("WalkGroup", parentCell, node, noRWBtnFlag);
    warnNotBuilt("WalkGroup", "group walker", node ? node->fullPath : QString());
}
