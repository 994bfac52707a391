#pragma once
// The curve editor windows. Each open window is one editor object: it owns its
// form, chart view, series, curve samples, selection and control-point modes, and
// is deleted when it closes (or when the generator that opened it goes). The
// generator keeps only what outlives windows: the DRC coefficients and the last
// gamma coefficient and offset. GUI thread only.

#include "curveforms.h"
#include "curvemath.h"

#include <QEvent>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QVector>
#include <QWidget>

#include <vector>

namespace QtCharts {
class QScatterSeries;
class QSplineSeries;
class QXYSeries;
} // namespace QtCharts

class DataChart;
class DataChartView;
class IQElement;
class IQGroupFilter;
class QColor;
class QGroupBox;
class QPushButton;
class QVBoxLayout;
class UIGenerator;

namespace curveeditors {

// The main window's widget and document of a generator; null without them.
QWidget *mainWidgetOf(UIGenerator *generator);
IQGroupFilter *documentOf(UIGenerator *generator);
// An editor opens on a "/uapi/" path, or once an IQ file is loaded; otherwise false after the
// "Please load IQ file first." warning.
bool iqFileLoadedFor(UIGenerator *generator, const QString &path);

// The "Edit Curve" row of a cell: label field and button, appended to the cell's
// content layout (the group box grows by the row). Null when pDataCell has none.
QPushButton *appendEditCurveRow(QWidget *pDataCell, const QString &objectName, const QString &labelStr,
                                const QString &btnStr);

// Opens a DRC editor for the element at path (checks and boxes as the button
// does); null when refused.
QWidget *openDrcEditor(UIGenerator *generator, const QString &path, const QString &alias);
// Opens a gamma editor for the element at path; null when refused.
QWidget *openGammaEditor(UIGenerator *generator, const QString &path, const QString &alias, const QString &btnStr);

// Drops the connections of the editor's widgets to the editor: a window being
// destroyed still emits focus-out edits.
void disconnectChildren(QWidget *editor);

// The folder gamma file dialogs start in; one value for the program.
QString &rememberedGammaFolder();

// The deferred curve replace of an editor: posted ahead of the chart's own queued
// scene updates, so that the pass paints the moved control point and the new
// curve together, once. A timer would run after them and cost a second paint.
QEvent::Type curveFlushEvent();
void postCurveFlush(QObject *editor);

// An editor's deferred curve replace: moves mark it pending and the first posts the
// flush event; the editor's event handler hands that event to takeFlush.
class DeferredCurve
{
public:
    void schedule(QObject *editor);
    // A replace made now brings the series up to date.
    void replaced() { pending = false; }
    bool isPending() const { return pending; }
    // True when event is the flush event (the pass's replace then runs if pending).
    bool takeFlush(QEvent *event);

private:
    bool pending = false;
    bool scheduled = false;
};

// Replace the points of a series unless it holds exactly these already (false
// then). Qt Charts rebuilds and strokes a curve's whole path on every replace,
// and the chart repaints it, even for a single control point.
bool replacePoints(QtCharts::QXYSeries *series, const QVector<QPointF> &points);
bool replacePoint(QtCharts::QXYSeries *series, int index, const QPointF &point);

// The points (x[i], y[i]) of a curve's samples.
QVector<QPointF> samplePoints(const std::vector<double> &x, const std::vector<double> &y);

// A curve's spline series (no point markers) and its control points' scatter series (markers 10
// wider than the line), both added to the chart on its axes in lineColor at lineWidth.
QtCharts::QSplineSeries *addCurveSeries(DataChart *chart, const QString &name, const QVector<QPointF> &points,
                                        const QColor &lineColor, int lineWidth);
QtCharts::QScatterSeries *addControlSeries(DataChart *chart, const QVector<QPointF> &points, const QColor &lineColor,
                                           int lineWidth);

// A hover over the control points: the size cursor on the chart view while hovering (the arrow
// after), and the index of the control point at `point` (the last such), -1 for none or on leave.
int hoveredControlPoint(QWidget *chartView, const QtCharts::QXYSeries *controls, const QPointF &point, bool state);

// The editor window of a chart view: the first Editor among the view and its parents, or null.
template <typename Editor> Editor *editorOfChartView(QWidget *view)
{
    for (QWidget *w = view; w; w = w->parentWidget())
        if (auto *editor = qobject_cast<Editor *>(w))
            return editor;
    return nullptr;
}

} // namespace curveeditors

// What both editor windows hold and do alike: the chart and its view, the element's path and
// alias, the generator that opened the window (the window goes with it), the deferred curve
// replace, and the connections dropped when the window goes.
class CurveEditorWindow : public QWidget
{
    Q_OBJECT
public:
    ~CurveEditorWindow() override;

    // Replaces the curve series now when an update is pending.
    void flushCurveSeries();
    bool event(QEvent *event) override;

    DataChart *chart = nullptr;
    DataChartView *chartView = nullptr;
    QString elementPath;
    QString alias;

protected:
    CurveEditorWindow(UIGenerator *generator, const QString &path, const QString &alias);
    // Brings the curve series up to date with the samples.
    virtual void replaceCurveSeries() = 0;

    QPointer<UIGenerator> generator;
    curveeditors::DeferredCurve deferredCurve;
};

class DrcCurveEditor : public CurveEditorWindow
{
    Q_OBJECT
public:
    DrcCurveEditor(UIGenerator *generator, const QString &path, const QString &alias);

    // The editor whose window holds this chart view, or null.
    static DrcCurveEditor *ofChartView(QWidget *view);

    // The chart slot's work on this window.
    void addCurve(const double *pointX, const double *pointY, int pointNumber, const int *controlPointX,
                  int controlPointNumber, const QString &curveName, const QColor &lineColor, int lineWidth,
                  bool controlable);

    void hoverSelection(const QPointF &point, bool state);
    // With deferCurve the curve series is replaced once per event-loop pass
    // (moves); otherwise at once (releases).
    void dragStep(const QPointF &point, bool deferCurve = false);
    void coefficientStep(int coefficient, bool deferCurve = false);
    void writeBack();

    DrcCompressCurveForm form;
    QtCharts::QSplineSeries *m_drcCurveSeries = nullptr;
    QtCharts::QScatterSeries *m_drcPointSeries = nullptr;
    int m_drcSelectedPointIndex = -1;
    std::vector<double> m_drcCurveX;
    std::vector<double> m_drcCurveY;
    // True once the curves are drawn and the controls connected.
    bool drawn = false;

private:
    friend QWidget *curveeditors::openDrcEditor(UIGenerator *, const QString &, const QString &);
    void open(IQElement *element);
    void connectControls();
    void refreshDrcSeries(bool deferCurve);
    void replaceCurveSeries() override;
    void curveStatus();
    void showPosition(const QPointF &point);
};

class GammaCurveEditor : public CurveEditorWindow
{
    Q_OBJECT
public:
    GammaCurveEditor(UIGenerator *generator, const QString &path, const QString &alias, int pointCount);

    static GammaCurveEditor *ofChartView(QWidget *view);

    // The chart slot's work on this window: draws m_gammaCurveY.
    void addSpline(int controlPointNumber, const QString &curveName, const QColor &lineColor, int lineWidth,
                   bool controlable);

    void hoverSelection(const QPointF &point, bool state);
    void showPosition(const QPointF &point);
    // False when nothing moved (no point selected, or the last one).
    // With deferCurve the curve series is replaced once per event-loop pass.
    bool dragStep(const QPointF &point, bool deferCurve = false);
    void setStep();
    void coefficientFromSliders(bool deferCurve = false);
    void offsetFromSliders(bool deferCurve = false);
    void coefficientFromText();
    void offsetFromText();
    void curveStep(double g, double o, bool deferCurve = false);
    void elementWriteStep();

    void modeSwitch(int index);
    void axisRangeX();
    void axisRangeY();
    void importFile();
    void exportFile();
    void addCustomMode();
    void editCustomMode();
    void deleteCustomMode();

    // Element values of the current curve.
    QVector<uint> elementValues() const;
    // The control points at these inputs, on the current curve.
    void setControlPoints(const QList<int> &inputs);

    GammaForm form;
    QtCharts::QSplineSeries *m_gammaCurveSeries = nullptr;
    QtCharts::QScatterSeries *m_gammaPointSeries = nullptr;
    std::vector<double> m_gammaCurveX;
    std::vector<double> m_gammaCurveY;
    int m_controlPointsNum = 20;
    QMap<int, QList<int>> m_controlPointModes;
    QPointF m_selectedPoint;
    int m_selectedPointIndex = -1;
    int pointCount = 0;
    std::vector<int> positions;

private:
    friend QWidget *curveeditors::openGammaEditor(UIGenerator *, const QString &, const QString &, const QString &);
    void open(IQElement *element, const QString &btnStr);
    void connectControls();
    void replaceCurveSeries() override;
    void moveControlPointsOntoCurve();

    void openCustomPointDialog(bool edit);
    void storeValues(const QVector<uint> &values, bool autoWrite);
};

// The custom point dialog of a gamma editor: candidates at the element's positions.
class CustomPointDialog : public QWidget
{
    Q_OBJECT
public:
    // editedPosition < 0: the add dialog.
    CustomPointDialog(GammaCurveEditor *editor, const QList<int> &preselection, int editedPosition);

    void hoverCandidate(int j, const QPointF &point, bool state);
    void toggle();
    void accept();

    AddCustomPointForm form;
    DataChart *chart = nullptr;
    DataChartView *chartView = nullptr;
    QList<QtCharts::QScatterSeries *> candidates;
    QVector<bool> selected;
    int hovered = -1;
    int editedPosition = -1;
    // Edit dialogs find their entry by its item data.
    int editedItemData = -1;

private:
    void paintCandidate(int j);

    QPointer<GammaCurveEditor> editor;
};
