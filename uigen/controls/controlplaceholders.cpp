// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing; the one- and two-index ones place the item page, so
// cells get their pages and entries.
#include "uigenerator.h"

#include "cells/cells.h"
#include "generatortrace.h"

void UIGenerator::AppendDataBoolButton(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                       bool isEnabled)
{
    generatortrace::trace("AppendDataBoolButton", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled);
    if (dropsClosedTarget(pDataCell, "AppendDataBoolButton"))
        return;
    warnNotBuilt("AppendDataBoolButton", "value control", widgetTag);
}

void UIGenerator::AppendDataComboBox(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QStringList comboBoxStrList, int currentIdx)
{
    generatortrace::trace("AppendDataComboBox", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx);
    if (dropsClosedTarget(pDataCell, "AppendDataComboBox"))
        return;
    warnNotBuilt("AppendDataComboBox", "value control", widgetTag);
}

void UIGenerator::AppendDataSpinAndSlide(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                         double spinValue, double slideValue, double minValue, double maxValue,
                                         int digit, QString dataType)
{
    generatortrace::trace("AppendDataSpinAndSlide", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType);
    if (dropsClosedTarget(pDataCell, "AppendDataSpinAndSlide"))
        return;
    warnNotBuilt("AppendDataSpinAndSlide", "value control", widgetTag);
}

void UIGenerator::AppendDataLineEdit(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag, QString labelStr,
                                     QString lineEditValue)
{
    generatortrace::trace("AppendDataLineEdit", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue);
    if (dropsClosedTarget(pDataCell, "AppendDataLineEdit"))
        return;
    warnNotBuilt("AppendDataLineEdit", "value control", widgetTag);
}

void UIGenerator::AppendDataBoolButtonOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, bool isEnabled, QString indexStr)
{
    generatortrace::trace("AppendDataBoolButtonOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled,
                          indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataBoolButtonOneCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataBoolButtonOneCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataComboBoxOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QStringList comboBoxStrList, int currentIdx,
                                             QString indexStr)
{
    generatortrace::trace("AppendDataComboBoxOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataComboBoxOneCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataComboBoxOneCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataSpinAndSlideOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, double spinValue, double slideValue, double minValue,
                                                 double maxValue, int digit, QString dataType, QString indexStr)
{
    generatortrace::trace("AppendDataSpinAndSlideOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType, indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataSpinAndSlideOneCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataSpinAndSlideOneCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataLineEditOneCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString lineEditValue, QString indexStr)
{
    generatortrace::trace("AppendDataLineEditOneCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue,
                          indexStr);
    if (dropsClosedTarget(pDataCell, "AppendDataLineEditOneCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataLineEditOneCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataBoolButtonTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                               QString labelStr, bool isEnabled)
{
    generatortrace::trace("AppendDataBoolButtonTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, isEnabled);
    if (dropsClosedTarget(pDataCell, "AppendDataBoolButtonTwoCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, QString());
    warnNotBuilt("AppendDataBoolButtonTwoCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataComboBoxTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QStringList comboBoxStrList, int currentIdx)
{
    generatortrace::trace("AppendDataComboBoxTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, comboBoxStrList,
                          currentIdx);
    if (dropsClosedTarget(pDataCell, "AppendDataComboBoxTwoCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, QString());
    warnNotBuilt("AppendDataComboBoxTwoCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataSpinAndSlideTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, double spinValue, double slideValue, double minValue,
                                                 double maxValue, int digit, QString dataType)
{
    generatortrace::trace("AppendDataSpinAndSlideTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, spinValue,
                          slideValue, minValue, maxValue, digit, dataType);
    if (dropsClosedTarget(pDataCell, "AppendDataSpinAndSlideTwoCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, QString());
    warnNotBuilt("AppendDataSpinAndSlideTwoCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataLineEditTwoCombo(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                             QString labelStr, QString lineEditValue)
{
    generatortrace::trace("AppendDataLineEditTwoCombo", pDataCell, stackWidgetIdx, widgetTag, labelStr, lineEditValue);
    if (dropsClosedTarget(pDataCell, "AppendDataLineEditTwoCombo"))
        return;
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, QString());
    warnNotBuilt("AppendDataLineEditTwoCombo", "value control", widgetTag);
}

void UIGenerator::AppendDataPushButtonForCell(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                              QString labelStr, QString btnStr, IQGroup *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForCell", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForCell"))
        return;
    warnNotBuilt("AppendDataPushButtonForCell", "sub-window button", widgetTag);
}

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
    cellpages::itemPageLayout(pDataCell, stackWidgetIdx, indexStr);
    warnNotBuilt("AppendDataPushButtonOneComboIQGroupArray", "sub-window button", widgetTag);
}
