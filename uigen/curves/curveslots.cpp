// The curve editors' builder and chart slots of the generator.
#include "uigenerator.h"

#include "curveeditors.h"
#include "datachart.h"
#include "generatortrace.h"
#include "iqelement.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"

#include <QPointer>
#include <QPushButton>

// Leads from the generator back to an editor window: the chart view alone decides which editor
// gets the spline.
void UIGenerator::DataChartAddGammaSpline(DataChartView *pChart, int controlPointNumber, QString curveName,
                                          QColor lineColor, int lineWidth, bool controlable)
{
    generatortrace::trace("DataChartAddGammaSpline", pChart, controlPointNumber, curveName, lineColor, lineWidth,
                          controlable);
    // A view for which no gamma editor is found gives null, and the call ends after its trace.
    if (GammaCurveEditor *editor = GammaCurveEditor::ofChartView(pChart))
        editor->addSpline(controlPointNumber, curveName, lineColor, lineWidth, controlable);
}

// Adds the row only for a tag that the main window's document knows and does not hide. The node is
// looked up by widgetTag; iqGroupData serves the trace alone.
void UIGenerator::AppendDataPushButtonForUIGamma(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                 QString labelStr, QString btnStr, IQGroup *iqGroupData)
{
    generatortrace::trace("AppendDataPushButtonForUIGamma", pDataCell, stackWidgetIdx, widgetTag, labelStr, btnStr,
                          iqGroupData);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForUIGamma"))
        return;
    IQGroupFilter *document = mainWindow ? mainWindow->iqDocument() : nullptr;
    IQObject *node = document ? document->GetObject(widgetTag) : nullptr;
    if (!node || node->jsonAttr.hide)
        return;
    QPushButton *button =
        curveeditors::appendEditCurveRow(pDataCell, QStringLiteral("layoutWidget_4"), labelStr, btnStr);
    if (!button)
        return;
    // The click comes later, so the handler copies the strings and holds the generator by
    // QPointer, which turns null when the object is destroyed. With this as the context object,
    // the connection ends at that point too.
    QPointer<UIGenerator> generator(this);
    connect(button, &QPushButton::clicked, this, [generator, widgetTag, labelStr, btnStr] {
        if (generator)
            curveeditors::openGammaEditor(generator, widgetTag, labelStr, btnStr);
    });
}

// DrcCurveEditor::open passes pointers into its own sample buffers, which later edits overwrite,
// so addCurve copies the samples into points during the call.
void UIGenerator::DataChartAddDrcCompressCurve(DataChartView *pChart, double *pointX, double *pointY, int pointNumber,
                                               int *controlPointX, int controlPointNumber, QString curveName,
                                               QColor lineColor, int lineWidth, bool controlable)
{
    generatortrace::trace("DataChartAddDrcCompressCurve", pChart, pointX, pointY, pointNumber, controlPointX,
                          controlPointNumber, curveName, lineColor, lineWidth, controlable);
    if (DrcCurveEditor *editor = DrcCurveEditor::ofChartView(pChart))
        editor->addCurve(pointX, pointY, pointNumber, controlPointX, controlPointNumber, curveName, lineColor,
                         lineWidth, controlable);
}

// Takes the hide flag straight from pElement, unlike the gamma row, which finds its node through
// the document.
void UIGenerator::AppendDataPushButtonForDrcCompressCurveUI(QWidget *pDataCell, int stackWidgetIdx, QString widgetTag,
                                                            QString labelStr, QString btnStr, IQElement *pElement)
{
    generatortrace::trace("AppendDataPushButtonForDrcCompressCurveUI", pDataCell, stackWidgetIdx, widgetTag, labelStr,
                          btnStr, pElement);
    if (dropsClosedTarget(pDataCell, "AppendDataPushButtonForDrcCompressCurveUI"))
        return;
    if (!pElement || pElement->jsonAttr.hide)
        return;
    QPushButton *button =
        curveeditors::appendEditCurveRow(pDataCell, QStringLiteral("layoutWidget_5"), labelStr, btnStr);
    if (!button)
        return;
    QPointer<UIGenerator> generator(this);
    // pElement is left out of the capture: openDrcEditor finds the element again by its path at
    // the click, so the button keeps no pointer to an element that may be gone by then.
    connect(button, &QPushButton::clicked, this, [generator, widgetTag, labelStr] {
        if (generator)
            curveeditors::openDrcEditor(generator, widgetTag, labelStr);
    });
}
