#pragma once
// The 3D-LUT tool window in a temporary working folder with a scripted user,
// a socket of its own in the main window's place, and mouse helpers that send
// events where a chart maps a value.
#include "iq_test_paths.h"
#include "vx3dluttool.h"

#include "calibdoc.h"
#include "iqtest_util.h"
#include "lutdoc.h"
#include "prompts.h"

#include <QFile>

#include <QApplication>
#include <QMouseEvent>
#include <QStringList>
#include <QTcpSocket>
#include <QtCharts/QChart>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>

#include <gtest/gtest.h>

#include <memory>

namespace lut3dtest {

using VX3DLutToolSpace::VX3DLutTool;

inline QString sampleUi() { return QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_ui.json"); }
inline QString sampleIq() { return QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/isp21_iq.json"); }

inline void sendMouse(QWidget *target, QEvent::Type type, const QPointF &pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QMouseEvent event(type, pos, target->mapToGlobal(pos.toPoint()), button, buttons, modifiers);
    QApplication::sendEvent(target, &event);
}

// Where a chart shows a value, in its view's viewport.
inline QPointF chartPos(QtCharts::QChartView *view, const QPointF &value)
{
    return view->chart()->mapToPosition(value);
}

struct Counts
{
    int nodes = 0, hidden = 0, rectangles = 0, spokes = 0, rings = 0;
};

class Lut3dWindow : public ::testing::Test
{
protected:
    struct Options
    {
        QString ui = sampleUi();
        bool show = true;
        QString boardIp = QStringLiteral("127.0.0.1");
        QString boardPort = QStringLiteral("6000");
        bool autoWrite = false;
    };

    VX3DLutTool &open(const Options &options)
    {
        Lut3DToolInfo info;
        info.uiFilePath = options.ui;
        info.boardIp = options.boardIp;
        info.boardPort = options.boardPort;
        tool.reset(new VX3DLutTool(info, &socket, options.autoWrite));
        tool->m_times.connectWaitMs = 3000;
        tool->m_times.writeWaitMs = 3000;
        if (options.show) {
            tool->show();
            QApplication::processEvents();
        }
        return *tool;
    }
    VX3DLutTool &open() { return open(Options()); }

    // "Load IQ File" on the sample, scene `scene`.
    void loadSample(int scene = 0)
    {
        prompts.queueFileName(sampleIq());
        prompts.queueDialogRow(scene);
        tool->ui.actionLoad_IQ_File->trigger();
    }

    // A small UI/IQ pair with LUT tables in the working folder; *ui and *iq get its paths.
    void makeDocument(const std::vector<Item> &items, QString *ui, QString *iq, const Layout &layout = {})
    {
        // The builder has a folder and a user of its own while it lives.
        iqtest::CalibDocument built(lutRows(items, layout));
        *ui = work.path(QStringLiteral("lut_ui.json"));
        *iq = work.path(QStringLiteral("lut_iq.json"));
        QFile::remove(*ui);
        QFile::remove(*iq);
        ASSERT_TRUE(QFile::copy(built.uiPath, *ui));
        ASSERT_TRUE(QFile::copy(built.iqPath, *iq));
    }
    // "Load IQ File" on iq, its first scene.
    void loadIq(const QString &iq)
    {
        prompts.queueFileName(iq);
        prompts.queueDialogRow(0);
        tool->ui.actionLoad_IQ_File->trigger();
    }

    // Boxes as "title / text", oldest first.
    QStringList boxes() const
    {
        QStringList out;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            if (s.kind == "warning" || s.kind == "information" || s.kind == "critical")
                out << s.title + " / " + s.text;
        return out;
    }
    QStringList kinds() const
    {
        QStringList out;
        for (const ScriptedPrompts::Shown &s : prompts.shown())
            out << s.kind + "|" + s.title;
        return out;
    }

    Counts counts() const
    {
        Counts c;
        for (QtCharts::QAbstractSeries *series : tool->ui.widgetLut3D->chart()->series()) {
            if (series == tool->m_trackPointSeries)
                continue;
            if (auto *node = qobject_cast<QtCharts::QScatterSeries *>(series)) {
                ++c.nodes;
                c.hidden += node->isVisible() ? 0 : 1;
                c.rectangles += node->markerShape() == QtCharts::QScatterSeries::MarkerShapeRectangle ? 1 : 0;
            }
        }
        for (auto *line : tool->m_radiusLines)
            c.spokes += line ? 1 : 0;
        for (auto *line : tool->m_gridLines)
            c.rings += line ? 1 : 0;
        return c;
    }

    QtCharts::QScatterSeries *node(int s, int p) const { return tool->m_nodeSeries[size_t(lut3d::nodeIndex(s, p))]; }
    QPointF nodeAt(int s, int p) const { return node(s, p)->at(0); }

    // Mouse on the node chart, at chart values.
    void chartMouse(QEvent::Type type, const QPointF &value, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        Lut3DChartView *view = tool->ui.widgetLut3D;
        sendMouse(view->viewport(), type, chartPos(view, value), button, buttons);
    }
    // Hover, press and release on a node (right: the right button).
    void clickNode(int s, int p, Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF at = nodeAt(s, p);
        chartMouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        chartMouse(QEvent::MouseButtonPress, at, button, button);
        chartMouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    void dragNode(int s, int p, const QPointF &to)
    {
        const QPointF at = nodeAt(s, p);
        chartMouse(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
        chartMouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
        chartMouse(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        chartMouse(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }
    // Hover a curve point, move with the left button held to y, release there. The hover lands
    // a pixel inside the plot area: the view maps whole pixels and a marker on the edge is clipped.
    void dragCurvePoint(HSVChartView *view, QtCharts::QScatterSeries *point, double y, bool release = true)
    {
        const QPointF at = point->at(0);
        QPointF hover = chartPos(view, at);
        const QPointF centre = view->chart()->plotArea().center();
        hover += QPointF(hover.x() < centre.x() ? 1 : -1, hover.y() < centre.y() ? 1 : -1);
        sendMouse(view->viewport(), QEvent::MouseMove, hover, Qt::NoButton, Qt::NoButton);
        const QPointF to = chartPos(view, QPointF(at.x(), y));
        sendMouse(view->viewport(), QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        if (release)
            sendMouse(view->viewport(), QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    }

    iqtest::WorkDir work;
    ScriptedPrompts prompts;
    QTcpSocket socket;
    std::unique_ptr<VX3DLutTool> tool;
};

} // namespace lut3dtest

inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }
