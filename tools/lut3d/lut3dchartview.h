#pragma once
// The node chart of "LAB Adjust": a registry of the node series of the polar
// grid, the hit test and the nearest node, the Control key, and mouse presses,
// drags and releases turned into signals for the tool's chart slots. Mouse
// positions are mapped to chart values without rounding. A chart without
// nodes ignores the mouse entirely. GUI thread only; the node series belong
// to the chart (clearNodes deletes them).

#include <QPointF>
#include <QtCharts/QChartView>
#include <QtCharts/QXYSeries>

class Lut3DChartView : public QtCharts::QChartView
{
    Q_OBJECT
public:
    static constexpr int kStride = 33;

    explicit Lut3DChartView(QWidget *parent = nullptr);

    // Registers series as node (radiusIdx, gridIdx) and attaches the chart's
    // current axes to it (the series is in the chart already).
    void addNode(QtCharts::QXYSeries *series, int radiusIdx, int gridIdx);
    // Deletes every registered series; no nodes afterwards.
    void clearNodes();
    // One hundredth of each axis range.
    void updateHitTolerance();
    // The first node, spoke by spoke, within the tolerance (strictly) of value;
    // -1, -1 and false when none.
    bool hitTestNode(const QPointF &value, int *radiusIdx, int *gridIdx, QPointF *nodePos) const;
    // The node nearest to value (from 9999, strictly nearer wins); the outputs
    // keep what the caller passed when no node is nearer. True when both are >= 0.
    bool nearestNode(const QPointF &value, int *radiusIdx, int *gridIdx) const;

    QtCharts::QXYSeries *node(int radiusIdx, int gridIdx) const { return m_nodes[radiusIdx][gridIdx]; }
    int radiusCount() const { return m_radiusCount; }
    int gridCount() const { return m_gridCount; }
    int currentRadiusIdx() const { return m_currentRadiusIdx; }
    int currentGridIdx() const { return m_currentGridIdx; }
    float toleranceX() const { return m_tolX; }
    float toleranceY() const { return m_tolY; }
    bool dragging() const { return m_dragging; }
    // The Control-held flag (set by this view's key events and by the tool's).
    bool ctrlPressed() const { return m_ctrlPressed; }
    void setCtrlPressed(bool pressed) { m_ctrlPressed = pressed; }

signals:
    void signalMouseMovePoint(int trackRadiusIndex, int trackGridIndex, int dataType);
    void signalMouseLeftPressScatter(int radiusIdx, int gridIdx, QPointF point, bool ctrlPressed);
    void signalMouseLeftPressEmpty();
    void signalMouseRightPressScatter(int radiusIdx, int gridIdx, QPointF point, bool ctrlPressed);
    void signalMouseRightPressEmpty(); // not emitted
    void signalMouseMoveScatter(int radiusIdx, int gridIdx, QPointF point);
    void signalMouseReleasePoint();
    void signalResetPreviewMappingSelection();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    bool hasNodes() const { return m_radiusCount > 0 && m_gridCount > 0; }
    QPointF valueAt(const QMouseEvent *event) const;
    QPointF currentNodePosition() const;

    int m_currentRadiusIdx = 0;
    int m_currentGridIdx = 0;
    float m_tolX = 0;
    float m_tolY = 0;
    bool m_ctrlPressed = false;
    bool m_dragging = false;
    QtCharts::QXYSeries *m_nodes[kStride][kStride] = {};
    int m_radiusCount = 0;
    int m_gridCount = 0;
};
