// Stand-ins until these slots are built: each traces its call, warns and builds,
// writes and sends nothing.
#include "uigenerator.h"

#include "datachart.h"
#include "generatortrace.h"

// curveslots.cpp defines the same four UIGenerator members, so a program can link only one of the
// two files; both together would define each slot twice. The chart and the line settings go no
// further than the trace here.
void UIGenerator::DataChartAddGammaSpline(DataChartView *pChart, int controlPointNumber, QString curveName,
                                          QColor lineColor, int lineWidth, bool controlable)
{
    generatortrace::trace("DataChartAddGammaSpline", pChart, controlPointNumber, curveName, lineColor, lineWidth,
                          controlable);
    // A chart call carries no widget tag, so the curve name tells which call the warning is about.
    warnNotBuilt("DataChartAddGammaSpline", "curve editor", curveName);
}

void UIGenerator::AppendDataPushButtonForUIGamma(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, IQGroup *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForUIGamma", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    // The trace comes first, so a call for a closed cell is still recorded; the return then skips
    // the not-built warning for it.
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForUIGamma"))
        return;
    warnNotBuilt("AppendDataPushButtonForUIGamma", "curve editor", widgetTag);
}

// The sample and index arrays are not read in this body; their pointers go to the trace as they
// came.
void UIGenerator::DataChartAddDrcCompressCurve(DataChartView *pChart, double *pointX, double *pointY, int pointNumber,
                                               int *controlPointX, int controlPointNumber, QString curveName,
                                               QColor lineColor, int lineWidth, bool controlable)
{
    generatortrace::trace("DataChartAddDrcCompressCurve", pChart, pointX, pointY, pointNumber, controlPointX,
                          controlPointNumber, curveName, lineColor, lineWidth, controlable);
    warnNotBuilt("DataChartAddDrcCompressCurve", "curve editor", curveName);
}

void UIGenerator::AppendDataPushButtonForDrcCompressCurveUI(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                            QString labelStr, QString btnStr, IQElement *pElement)
{
    generatortrace::trace("AppendDataPushButtonForDrcCompressCurveUI", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          btnStr, pElement);
    // Same order as in the gamma row: traced first, then dropped without the not-built warning.
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForDrcCompressCurveUI"))
        return;
    warnNotBuilt("AppendDataPushButtonForDrcCompressCurveUI", "curve editor", widgetTag);
}
