// What both curve editor windows share: the "Edit Curve" row of a cell, the checks before a window
// opens, the series of a curve and its control points, the hover pick and the deferred replace.
#include "curveeditors.h"

#include "cells/cells.h"
#include "datachart.h"
#include "iqgroupfilter.h"
#include "mainwindowservices.h"
#include "prompts.h"
#include "uigenerator.h"

#include <QApplication>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QSplineSeries>

using namespace QtCharts;

namespace curveeditors {

QWidget *mainWidgetOf(UIGenerator *generator)
{
    return generator && generator->mainWindow ? generator->mainWindow->mainWidget() : nullptr;
}

IQGroupFilter *documentOf(UIGenerator *generator)
{
    return generator && generator->mainWindow ? generator->mainWindow->iqDocument() : nullptr;
}

bool iqFileLoadedFor(UIGenerator *generator, const QString &path)
{
    // The path test comes first, so a "/uapi/" path never reaches the generator. Any other path
    // needs a generator with a main window, because neither pointer is tested here.
    if (path.startsWith(QLatin1String("/uapi/")) || !generator->mainWindow->iqFilePath().isEmpty())
        return true;
    prompts::warning(mainWidgetOf(generator), QStringLiteral("Warning"), QStringLiteral("Please load IQ file first."));
    return false;
}

QPushButton *appendEditCurveRow(QWidget *pDataCell, const QString &objectName, const QString &labelStr,
                                const QString &btnStr)
{
    // Both stay null unless the cell is a DataCell or a DataWin. They are settled before any
    // widget is created, so a refused cell is left with no stray row.
    QVBoxLayout *content = nullptr;
    QGroupBox *box = nullptr;
    if (auto *cell = qobject_cast<DataCell *>(pDataCell)) {
        content = cell->verticalLayout_2;
        box = cell->groupBox;
    } else if (auto *win = qobject_cast<DataWin *>(pDataCell)) {
        content = win->verticalLayout_2;
        box = win->groupBox;
    }
    if (!content || !box)
        return nullptr;
    auto *row = new QWidget(pDataCell);
    row->setObjectName(objectName);
    // The height of 37 counts: the layout sizes the row only when it is next activated, so
    // row->height() below still reads 37 and the group box grows by that much.
    row->setGeometry(QRect(50, 60, 421, 37));
    QFont rowFont;
    rowFont.setFamily(QStringLiteral("黑体"));
    rowFont.setPointSize(12);
    row->setFont(rowFont);
    auto *layout = new QHBoxLayout(row);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setContentsMargins(0, 0, 0, 0);

    auto *label = new QLineEdit(row);
    label->setObjectName(labelStr);
    label->setEnabled(true);
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Equal minimum and maximum pin the field at 200 pixels, so despite the equal stretch factors
    // below the button takes the rest of the row.
    label->setMinimumSize(200, 0);
    label->setMaximumSize(200, 16777215);
    QFont labelFont;
    labelFont.setFamily(QStringLiteral("Arial"));
    labelFont.setPointSize(10);
    labelFont.setBold(true);
    labelFont.setWeight(75);
    label->setFont(labelFont);
    label->setMouseTracking(true);
    label->setFocusPolicy(Qt::NoFocus);
    const QString text = QApplication::translate("Form", labelStr.toUtf8().constData());
    label->setText(text);
    label->setToolTip(text);
    label->setCursorPosition(text.size());

    auto *button = new QPushButton(row);
    button->setObjectName(QStringLiteral("pushButton"));
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    QFont buttonFont;
    buttonFont.setFamily(QStringLiteral("Arial"));
    buttonFont.setPointSize(10);
    button->setFont(buttonFont);
    button->setText(QApplication::translate("Form", btnStr.toUtf8().constData()));

    layout->addWidget(label, 1);
    layout->addWidget(button, 1);
    content->addWidget(row);
    box->resize(box->width(), box->height() + row->height());
    return button;
}

QEvent::Type curveFlushEvent()
{
    static const auto type = QEvent::Type(QEvent::registerEventType());
    return type;
}

void postCurveFlush(QObject *editor)
{
    // The event queue owns the posted event and drops it if the editor is destroyed first, so the
    // event has to be allocated on the heap.
    QCoreApplication::postEvent(editor, new QEvent(curveFlushEvent()), Qt::HighEventPriority);
}

void DeferredCurve::schedule(QObject *editor)
{
    // Marked before the early return, so each call leaves the curve pending. Of three moves in one
    // pass, the first posts the event and the other two only set this flag again.
    pending = true;
    if (scheduled)
        return;
    scheduled = true;
    postCurveFlush(editor);
}

bool DeferredCurve::takeFlush(QEvent *event)
{
    if (event->type() != curveFlushEvent())
        return false;
    // Only the posted state ends here; pending stays for the caller to read. A schedule() made
    // during the replace that follows then posts a new event instead of being lost.
    scheduled = false;
    return true;
}

bool replacePoints(QXYSeries *series, const QVector<QPointF> &points)
{
    const QVector<QPointF> held = series->pointsVector();
    bool same = held.size() == points.size();
    // Coordinates are compared as doubles because QPointF's own == tolerates tiny differences and
    // would hide a very small move. A size mismatch ends the loop before its first read.
    for (int i = 0; same && i < points.size(); ++i)
        same = held[i].x() == points[i].x() && held[i].y() == points[i].y();
    if (same)
        return false;
    series->replace(points);
    return true;
}

bool replacePoint(QXYSeries *series, int index, const QPointF &point)
{
    // index has to name an existing point; the -1 that hoveredControlPoint returns for no hit must
    // not get here.
    const QPointF held = series->at(index);
    if (held.x() == point.x() && held.y() == point.y())
        return false;
    series->replace(index, point);
    return true;
}

void disconnectChildren(QWidget *editor)
{
    const QList<QObject *> children = editor->findChildren<QObject *>();
    for (QObject *child : children)
        QObject::disconnect(child, nullptr, editor, nullptr);
}


QString &rememberedGammaFolder()
{
    static QString folder = QStringLiteral("./");
    return folder;
}

QSplineSeries *addCurveSeries(DataChart *chart, const QString &name, const QVector<QPointF> &points,
                              const QColor &lineColor, int lineWidth)
{
    auto *curve = new QSplineSeries();
    curve->setName(name);
    curve->setPointsVisible(false);
    curve->replace(points);
    QPen pen(lineColor);
    pen.setWidth(lineWidth);
    curve->setPen(pen);
    chart->addSeries(curve);
    // An axis can be attached only to a series that is already in a chart, so addSeries comes
    // first.
    curve->attachAxis(chart->axisX);
    curve->attachAxis(chart->axisY);
    return curve;
}

QScatterSeries *addControlSeries(DataChart *chart, const QVector<QPointF> &points, const QColor &lineColor,
                                 int lineWidth)
{
    auto *control = new QScatterSeries();
    control->replace(points);
    control->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    control->setBorderColor(lineColor);
    control->setBrush(QBrush(lineColor, Qt::SolidPattern));
    control->setMarkerSize(lineWidth + 10);
    chart->addSeries(control);
    control->attachAxis(chart->axisX);
    control->attachAxis(chart->axisY);
    return control;
}

int hoveredControlPoint(QWidget *chartView, const QXYSeries *controls, const QPointF &point, bool state)
{
    if (!state) {
        chartView->setCursor(Qt::ArrowCursor);
        return -1;
    }
    // The cursor changes before the search, so it shows even when no point matches and -1 comes
    // back.
    chartView->setCursor(Qt::SizeVerCursor);
    const QVector<QPointF> points = controls->pointsVector();
    int hovered = -1;
    for (int i = 0; i < points.size(); ++i)
        if (points[i] == point)
            hovered = i;
    return hovered;
}

QVector<QPointF> samplePoints(const std::vector<double> &x, const std::vector<double> &y)
{
    // The length comes from x, so y must hold at least as many values; extra ones are ignored.
    QVector<QPointF> points(int(x.size()));
    for (int i = 0; i < points.size(); ++i)
        points[i] = QPointF(x[size_t(i)], y[size_t(i)]);
    return points;
}

} // namespace curveeditors

CurveEditorWindow::CurveEditorWindow(UIGenerator *generator, const QString &path, const QString &alias)
    : QWidget(nullptr), elementPath(path), alias(alias), generator(generator)
{
    setAttribute(Qt::WA_DeleteOnClose);
    // A generator that goes takes its editors along.
    connect(generator, &QObject::destroyed, this, [this] { delete this; });
}

CurveEditorWindow::~CurveEditorWindow()
{
    // The child widgets are deleted later, in the QWidget destructor, when the members of the
    // derived editor are already gone. A signal from a child at that stage would otherwise run a
    // handler on destroyed state.
    curveeditors::disconnectChildren(this);
}

void CurveEditorWindow::flushCurveSeries()
{
    // Nothing here clears the pending mark. That is left to the replaceCurveSeries override
    // through replaced(); without that call, each later flush would replace the series again.
    if (deferredCurve.isPending())
        replaceCurveSeries();
}

// Moves come faster than a many-point series can be replaced: one replace per event-loop pass
// shows the newest samples.
bool CurveEditorWindow::event(QEvent *event)
{
    if (!deferredCurve.takeFlush(event))
        return QWidget::event(event);
    flushCurveSeries();
    return true;
}
