/*
 * Keeps a grid of node series and turns mouse input over them into signals. A move without a drag
 * runs hitTestNode, which sets the current node and the cursor shape; press and release then read
 * that cursor to tell whether they concern a node. A drag stays with the node it began on until
 * the left button is released. The hit test depends on updateHitTolerance having run for the
 * current axis ranges.
 */
#include "lut3dchartview.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QtCharts/QValueAxis>

#include <cmath>

using namespace QtCharts;

// Without tracking, move events arrive only while a button is down, and hovering could not find a
// node.
Lut3DChartView::Lut3DChartView(QWidget *parent) : QChartView(parent) { setMouseTracking(true); }

void Lut3DChartView::addNode(QXYSeries *series, int radiusIdx, int gridIdx)
{
    // Indices outside 0 to 32 are dropped without a message, and the series stays unregistered.
    if (radiusIdx < 0 || radiusIdx >= kStride || gridIdx < 0 || gridIdx >= kStride)
        return;
    m_nodes[radiusIdx][gridIdx] = series;
    // The counts are the highest index plus one, not the number of nodes: a lone node at (4, 2)
    // gives 5 and 3. Empty slots in between are null, so the searches skip them.
    if (m_radiusCount < radiusIdx + 1)
        m_radiusCount = radiusIdx + 1;
    if (m_gridCount < gridIdx + 1)
        m_gridCount = gridIdx + 1;
    const QList<QAbstractAxis *> x = chart()->axes(Qt::Horizontal);
    const QList<QAbstractAxis *> y = chart()->axes(Qt::Vertical);
    if (!x.isEmpty())
        series->attachAxis(x.first());
    if (!y.isEmpty())
        series->attachAxis(y.first());
}

void Lut3DChartView::clearNodes()
{
    for (auto &row : m_nodes) {
        for (QXYSeries *&series : row) {
            // Deleting a null pointer does nothing, so empty slots need no test. Pointers obtained
            // earlier from node() are invalid after this.
            delete series;
            series = nullptr;
        }
    }
    m_radiusCount = 0;
    m_gridCount = 0;
}

// An axis from -100 to 100 gives a tolerance of 2. Call it again after a range change; without a
// value axis the old tolerance stays. The initial 0 matches nothing, because the hit test compares
// strictly.
void Lut3DChartView::updateHitTolerance()
{
    const QList<QAbstractAxis *> x = chart()->axes(Qt::Horizontal);
    const QList<QAbstractAxis *> y = chart()->axes(Qt::Vertical);
    if (auto *axis = x.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(x.first()))
        m_tolX = float((axis->max() - axis->min()) / 100);
    if (auto *axis = y.isEmpty() ? nullptr : qobject_cast<QValueAxis *>(y.first()))
        m_tolY = float((axis->max() - axis->min()) / 100);
}

bool Lut3DChartView::hitTestNode(const QPointF &value, int *radiusIdx, int *gridIdx, QPointF *nodePos) const
{
    // The outputs are left untouched on this path, unlike a search that finds nothing.
    if (!hasNodes())
        return false;
    for (int s = 0; s < m_radiusCount; ++s) {
        for (int p = 0; p < m_gridCount; ++p) {
            const QXYSeries *series = m_nodes[s][p];
            if (!series || series->count() < 1)
                continue;
            // A node's position is the first point of its series; further points are not looked
            // at.
            const QPointF n = series->at(0);
            // The test is a box with its own tolerance for each axis, so where boxes overlap the
            // lower indices win, even if another node is closer.
            if (m_tolX > std::fabs(value.x() - n.x()) && m_tolY > std::fabs(value.y() - n.y())) {
                *radiusIdx = s;
                *gridIdx = p;
                *nodePos = n;
                return true;
            }
        }
    }
    *radiusIdx = -1;
    *gridIdx = -1;
    return false;
}

bool Lut3DChartView::nearestNode(const QPointF &value, int *radiusIdx, int *gridIdx) const
{
    if (!hasNodes())
        return false;
    // Nodes at a distance of 9999 or more are not found. Pass -1 in both outputs to tell that case
    // apart, since old indices of 0 or more would make the result true.
    float best = 9999.0f;
    for (int s = 0; s < m_radiusCount; ++s) {
        for (int p = 0; p < m_gridCount; ++p) {
            const QXYSeries *series = m_nodes[s][p];
            if (!series || series->count() < 1)
                continue;
            const QPointF n = series->at(0);
            const double dx = value.x() - n.x();
            const double dy = value.y() - n.y();
            const float distance = float(std::sqrt(dx * dx + dy * dy));
            // With equal distances the node met first stays.
            if (distance < best) {
                best = distance;
                *radiusIdx = s;
                *gridIdx = p;
            }
        }
    }
    return *radiusIdx >= 0 && *gridIdx >= 0;
}

QPointF Lut3DChartView::valueAt(const QMouseEvent *event) const { return chart()->mapToValue(event->localPos()); }

QPointF Lut3DChartView::currentNodePosition() const
{
    // Also guards the array access below; an invalid index or an empty series gives the point (0,
    // 0).
    if (m_currentRadiusIdx < 0 || m_currentGridIdx < 0 || m_currentRadiusIdx >= kStride ||
        m_currentGridIdx >= kStride)
        return QPointF();
    const QXYSeries *series = m_nodes[m_currentRadiusIdx][m_currentGridIdx];
    return series && series->count() > 0 ? series->at(0) : QPointF();
}

void Lut3DChartView::mouseMoveEvent(QMouseEvent *event)
{
    if (!hasNodes())
        return;
    emit signalResetPreviewMappingSelection();
    const QPointF value = valueAt(event);
    // No hit test during a drag, so the node keeps following even when the mouse outruns it or
    // crosses another one.
    if (m_dragging) {
        setCursor(Qt::SizeAllCursor);
        if (m_radiusCount > 0 && m_currentRadiusIdx >= 0 && m_currentGridIdx >= 0)
            emit signalMouseMoveScatter(m_currentRadiusIdx, m_currentGridIdx, value);
    } else {
        int r = -1, g = -1;
        QPointF position;
        if (!hitTestNode(value, &r, &g, &position)) {
            // The current indices keep the last node hit; the arrow cursor is what marks the mouse
            // as being off a node.
            setCursor(Qt::ArrowCursor);
            QChartView::mouseMoveEvent(event);
            return;
        }
        m_currentRadiusIdx = r;
        m_currentGridIdx = g;
        setCursor(Qt::SizeAllCursor);
    }
    // Reached during a drag and on a hit, but not when the mouse is over empty space.
    emit signalMouseMovePoint(m_currentRadiusIdx, m_currentGridIdx, 2);
    QChartView::mouseMoveEvent(event);
}

void Lut3DChartView::mousePressEvent(QMouseEvent *event)
{
    if (!hasNodes())
        return;
    // The cursor set by the last move decides, not a new hit test at the press position.
    const bool onNode = cursor().shape() == Qt::SizeAllCursor;
    if (event->button() == Qt::LeftButton) {
        if (onNode) {
            // With Control held the press is reported but starts no drag.
            if (!m_ctrlPressed)
                m_dragging = true;
            emit signalMouseLeftPressScatter(m_currentRadiusIdx, m_currentGridIdx, currentNodePosition(),
                                             m_ctrlPressed);
        } else {
            emit signalMouseLeftPressEmpty();
        }
    } else if (event->button() == Qt::RightButton && onNode) {
        emit signalMouseRightPressScatter(m_currentRadiusIdx, m_currentGridIdx, currentNodePosition(),
                                          m_ctrlPressed);
    }
    QChartView::mousePressEvent(event);
}

void Lut3DChartView::mouseReleaseEvent(QMouseEvent *event)
{
    if (!hasNodes())
        return;
    // The cursor is still the drag cursor here, so the drag ends even if the mouse is no longer
    // near the node.
    if (event->button() == Qt::LeftButton && cursor().shape() != Qt::ArrowCursor) {
        m_dragging = false;
        emit signalMouseReleasePoint();
    }
    QChartView::mouseReleaseEvent(event);
}

// Only the flag is updated; the base class does not get the key, so its own key handling does not
// run.
void Lut3DChartView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Control)
        m_ctrlPressed = true;
}

void Lut3DChartView::keyReleaseEvent(QKeyEvent *event)
{
    // A release that goes to another widget does not reach this handler; setCtrlPressed can clear
    // the flag then.
    if (event->key() == Qt::Key_Control)
        m_ctrlPressed = false;
}
