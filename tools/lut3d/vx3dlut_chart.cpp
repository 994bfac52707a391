// The "LAB Adjust" node chart: building it from the grid, mirroring the grid
// in the node series and lines, the selection and edit slots, the division,
// the display options, and the window's mouse over the two preview pictures.
#include "vx3dluttool.h"

#include "labcolour.h"
#include "nodeedit.h"

#include "prompts.h"

#include <QDebug>
#include <QMouseEvent>
#include <QSignalBlocker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

using namespace QtCharts;

namespace VX3DLutToolSpace {

namespace {

QPen linePen(int width) { return QPen(QBrush(Qt::gray), width); }

// An unselected node gets a transparent pen of the same width, so selecting it changes only the
// pen's colour.
QPen outlinePen(bool selected) { return QPen(QBrush(selected ? Qt::black : Qt::transparent), 3); }

} // namespace

// Creates one series per node, one line per spoke and one closed ring per position from the grid's
// coordinates. The old chart must be cleared first, because the stored series pointers are
// overwritten here. With no division it adds nothing.
void VX3DLutTool::buildNodeChart()
{
    QChart *chart = ui.widgetLut3D->chart();
    const int spokes = m_grid.spokes;
    const int positions = m_grid.positions;
    if (spokes < 1 || positions < 1)
        return;
    for (int s = 0; s < spokes; ++s) {
        auto *spoke = new QLineSeries;
        for (int p = 0; p < positions; ++p) {
            const int i = lut3d::nodeIndex(s, p);
            const QPointF at(m_grid.posX[size_t(i)], m_grid.posY[size_t(i)]);
            spoke->append(at);
            auto *node = new QScatterSeries;
            node->append(at);
            node->setMarkerSize(m_markerSize);
            // Stored before showNode(), which finds the series through this array and returns at
            // once on a null entry.
            m_nodeSeries[size_t(i)] = node;
            showNode(s, p);
            chart->addSeries(node);
            ui.widgetLut3D->addNode(node, s, p);
            // The centre is shown once, by spoke 0.
            if (s > 0 && p == 0)
                node->setVisible(false);
        }
        spoke->setPen(linePen(m_lineWidth));
        chart->addSeries(spoke);
        // Qt Charts attaches an axis only to a series that already belongs to the chart, so
        // addSeries() comes first.
        spoke->attachAxis(m_axisA);
        spoke->attachAxis(m_axisB);
        m_radiusLines[size_t(s)] = spoke;
    }
    for (int p = 0; p < positions; ++p) {
        auto *ring = new QLineSeries;
        // Runs one step past the last spoke to close the ring: with 8 spokes it appends 9 points,
        // the last from 8 % 8 = 0.
        for (int s = 0; s <= spokes; ++s) {
            const int i = lut3d::nodeIndex(s % spokes, p);
            ring->append(m_grid.posX[size_t(i)], m_grid.posY[size_t(i)]);
        }
        ring->setPen(linePen(m_lineWidth));
        chart->addSeries(ring);
        ring->attachAxis(m_axisA);
        ring->attachAxis(m_axisB);
        m_gridLines[size_t(p)] = ring;
    }
}

void VX3DLutTool::clearNodeChart()
{
    ui.widgetLut3D->clearNodes();
    // The node pointers are only forgotten here, after the widget has cleared its nodes, while the
    // lines below are deleted directly. The nulls matter, as showNode() and the marker size loop
    // test for them.
    m_nodeSeries.fill(nullptr);
    for (auto *lines : {&m_radiusLines, &m_gridLines}) {
        // Taken by reference so that the stored pointer itself becomes null. Deleting a null entry
        // of an unused slot does nothing.
        for (QLineSeries *&line : *lines) {
            delete line;
            line = nullptr;
        }
    }
}

// Brings one node series in line with the grid: place, colour, shape (square when fixed) and
// outline (black when it moves with the selection). Each property is set only when it differs, so
// showNodes() can run after every step without updating unchanged nodes. Visibility is left alone,
// which keeps the hidden centre copies hidden.
void VX3DLutTool::showNode(int spoke, int position)
{
    const int i = lut3d::nodeIndex(spoke, position);
    QScatterSeries *node = m_nodeSeries[size_t(i)];
    if (!node)
        return;
    const QPointF at(m_grid.posX[size_t(i)], m_grid.posY[size_t(i)]);
    if (node->at(0) != at)
        node->replace(0, at);
    const QColor colour = QColor::fromRgb(QRgb(lut3d::nodeColour(at.x(), at.y())));
    if (node->brush().color() != colour || node->brush().style() != Qt::SolidPattern)
        node->setBrush(QBrush(colour));
    const auto shape =
        m_grid.fixed[size_t(i)] ? QScatterSeries::MarkerShapeRectangle : QScatterSeries::MarkerShapeCircle;
    if (node->markerShape() != shape)
        node->setMarkerShape(shape);
    const QPen outline = outlinePen(lut3d::movesWithSelection(m_grid, i));
    if (node->pen() != outline)
        node->setPen(outline);
}

void VX3DLutTool::showNodes()
{
    for (int s = 0; s < m_grid.spokes; ++s)
        for (int p = 0; p < m_grid.positions; ++p)
            showNode(s, p);
}

// Reads the points from the node series and not from the grid, so showNodes() must have run after
// a move. The chart must be built for the current division, since the series are used without a
// null test.
void VX3DLutTool::rebuildGridLines(int firstSpoke, bool onlyThatSpoke)
{
    // The lines take the nodes' current points (their series are kept).
    const QPen pen = linePen(m_lineWidth);
    const int spokes = m_grid.spokes;
    const int positions = m_grid.positions;
    if (spokes < 1)
        return;
    const auto nodeAt = [this](int s, int p) { return m_nodeSeries[size_t(lut3d::nodeIndex(s, p))]->at(0); };
    // With onlyThatSpoke the loop runs once, for firstSpoke; otherwise firstSpoke is ignored. The
    // rings below are redone either way, since each of them passes through every spoke.
    for (int s = onlyThatSpoke ? firstSpoke : 0; s < spokes && (!onlyThatSpoke || s == firstSpoke); ++s) {
        QVector<QPointF> points;
        for (int p = 0; p < positions; ++p)
            points << nodeAt(s, p);
        m_radiusLines[size_t(s)]->replace(points);
        m_radiusLines[size_t(s)]->setPen(pen);
    }
    for (int p = 0; p < positions; ++p) {
        QVector<QPointF> points;
        for (int s = 0; s <= spokes; ++s)
            points << nodeAt(s % spokes, p);
        m_gridLines[size_t(p)]->replace(points);
        m_gridLines[size_t(p)]->setPen(pen);
    }
}

// ---- Selection -------------------------------------------------------------------

void VX3DLutTool::resetOffsets()
{
    m_hueOffset = 0;
    m_satOffset = 0;
    // The blockers keep setValue(0) from emitting valueChanged, so the reset is not taken for a
    // slider move.
    const QSignalBlocker blockHue(ui.sliderAdjustHue);
    const QSignalBlocker blockSat(ui.sliderAdjustSat);
    ui.sliderAdjustHue->setValue(0);
    ui.sliderAdjustSat->setValue(0);
}

void VX3DLutTool::slotLut3DChartScatterSelect(int radiusIdx, int gridIdx, QPointF, bool ctrlPressed)
{
    // Slider offsets count from the moment of selection, so a fresh selection starts at 0, while
    // adding with Ctrl keeps the running offsets.
    if (!ctrlPressed)
        resetOffsets();
    lut3d::selectNode(m_grid, radiusIdx, gridIdx, ctrlPressed);
    showNodes();
}

void VX3DLutTool::slotLut3DChartScatterSelectReset()
{
    // The offsets go back to 0 only when clearSelections() returns true.
    if (lut3d::clearSelections(m_grid))
        resetOffsets();
    showNodes();
}

void VX3DLutTool::slotLut3DChartScatterSelectForPreviewMapping(int radiusIdx, int gridIdx, QPointF, bool)
{
    resetOffsets();
    if (lut3d::previewSelectNode(m_grid, radiusIdx, gridIdx))
        showNodes();
}

void VX3DLutTool::slotLut3DChartScatterSelectForPreviewMappingReset()
{
    m_trackPointSeries->setVisible(false);
    lut3d::clearPreviewSelection(m_grid);
    showNodes();
}

void VX3DLutTool::slotLut3DChartScatterActive(int radiusIdx, int gridIdx, QPointF, bool)
{
    if (lut3d::toggleFixed(m_grid, radiusIdx, gridIdx))
        showNode(radiusIdx, gridIdx);
}

void VX3DLutTool::slotLut3DChartScatterActiveReset() {}

// ---- Edits -----------------------------------------------------------------------

void VX3DLutTool::afterSelectionMove(const lut3d::NodePlaces &before)
{
    // Has to come before rebuildGridLines(), which takes its points from the node series updated
    // here.
    showNodes();
    // The chart's LUT follows the nodes; a step that moved none (an empty
    // selection, a drag that stays) leaves it and the table as they were.
    if (!before.movedIn(m_grid))
        return;
    rebuildGridLines(0, false);
    refreshLutPreview();
    m_tableEdit = TableEdit::Lab;
}

void VX3DLutTool::slotLut3DChartMouseMoveScatter(int radiusIdx, int gridIdx, QPointF point)
{
    if (radiusIdx < 0 || gridIdx < 0 || radiusIdx >= m_grid.spokes || gridIdx >= m_grid.positions)
        return;
    // Records the node places before the edit; afterSelectionMove() compares them with the grid to
    // see whether anything moved.
    const lut3d::NodePlaces before(m_grid);
    lut3d::dragSelection(m_grid, radiusIdx, gridIdx, point.x(), point.y());
    afterSelectionMove(before);
}

void VX3DLutTool::slotLut3DChartHueMoveScatter(int offsetHue)
{
    // The slider gives an absolute offset but the nodes turn by steps: going from 10 to 15 turns
    // by 5, and back to 12 by -3. m_hueOffset must therefore be updated on every call, even when
    // no node moves.
    const int delta = offsetHue - m_hueOffset;
    m_hueOffset = offsetHue;
    const lut3d::NodePlaces before(m_grid);
    lut3d::rotateSelection(m_grid, delta);
    afterSelectionMove(before);
    ui.widgetLut3D->setFocus(Qt::OtherFocusReason);
}

void VX3DLutTool::slotLut3DChartSatMoveScatter(int offsetSat)
{
    // Same difference scheme as for the hue, with an offset of its own.
    const int delta = offsetSat - m_satOffset;
    m_satOffset = offsetSat;
    const lut3d::NodePlaces before(m_grid);
    lut3d::pushSelection(m_grid, delta);
    afterSelectionMove(before);
    ui.widgetLut3D->setFocus(Qt::OtherFocusReason);
}

void VX3DLutTool::slotLut3DGridDivisionChanged(QString newDivision)
{
    // Signals of the chart widget are held back until the nodes, the lines and the LUT fit the new
    // division.
    const QSignalBlocker blockChart(ui.widgetLut3D);
    clearNodeChart();
    // toInt() gives 0 for text that is not a number. A count of 8 takes 9 positions and any other
    // count 13; when setDivision() returns false, the division is cleared.
    const int spokes = newDivision.toInt();
    if (!m_grid.setDivision(spokes, spokes == 8 ? 9 : 13))
        m_grid.clearDivision();
    buildNodeChart();
    refreshLutPreview();
}

void VX3DLutTool::marker_size_on_clicked()
{
    bool ok = false;
    const int size = prompts::intInput(this, QStringLiteral("Options"), QStringLiteral("Set marker size:"),
                                       m_markerSize, 1, 20, 1, &ok);
    if (!ok)
        return;
    // Kept in the member as well, so that the next buildNodeChart() uses the same size.
    m_markerSize = size;
    for (QScatterSeries *node : m_nodeSeries)
        if (node)
            node->setMarkerSize(size);
}

void VX3DLutTool::line_width_on_clicked()
{
    bool ok = false;
    const int width = prompts::intInput(this, QStringLiteral("Options"), QStringLiteral("Set line width:"),
                                        m_lineWidth, 1, 10, 1, &ok);
    if (!ok)
        return;
    m_lineWidth = width;
    // No null test is needed as long as the chart matches the grid, because buildNodeChart()
    // creates a line for each spoke and position of the division.
    for (int s = 0; s < m_grid.spokes; ++s)
        m_radiusLines[size_t(s)]->setPen(linePen(width));
    for (int p = 0; p < m_grid.positions; ++p)
        m_gridLines[size_t(p)]->setPen(linePen(width));
}

void VX3DLutTool::slotUpdateTrackPoint(int, int, int dataType)
{
    if (dataType != 2 && dataType != 3)
        qDebug() << "Track only support pos/lab/hsl";
}

void VX3DLutTool::slotUpdateTrackPointPreview(int, int, int dataType)
{
    if (m_lutPreview.hasPicture() && dataType != 1)
        qDebug() << "Track only support rgb";
}

// ---- The window's mouse over the previews -------------------------------------------

bool VX3DLutTool::previewPixel(QPoint windowPos, QLabel *label, QWidget *labelParent, const QImage &picture,
                               QPoint *pixel) const
{
    // label->pos() is relative to the label's parent, so it goes through global coordinates into
    // those of the central widget. The menu bar height added below accounts for windowPos being
    // measured from the window's top.
    const QPoint origin = ui.centralWidget->mapFromGlobal(labelParent->mapToGlobal(label->pos()));
    const int dx = windowPos.x() - origin.x();
    const int dy = windowPos.y() - (origin.y() + ui.menuBar->height());
    const int width = label->width();
    const int height = label->height();
    // Also covers a label of zero width or height: no dx or dy passes then, so the divisions below
    // never see a zero.
    if (dx < 0 || dy < 0 || dx >= width || dy >= height || picture.isNull())
        return false;
    // Scales the label position to the picture and rounds. The rounding can reach one past the
    // end: a picture 100 wide on a label 400 wide gives int(99.75 + 0.5) = 100 for dx = 399, hence
    // the limit to 99 below.
    const int column = int(float(picture.width()) * (float(dx) / float(width)) + 0.5f);
    const int row = int(float(picture.height()) * (float(dy) / float(height)) + 0.5f);
    *pixel = QPoint(std::min(column, picture.width() - 1), std::min(row, picture.height() - 1));
    return true;
}

// Marks the colour under the mouse on the chart and selects the node nearest to it: a passing
// preview selection on hover, a real one on a press. Outside the label both only clear the preview
// selection. The node found stays in m_trackRadiusIdx and m_trackGridIdx, where a following drag
// picks it up.
void VX3DLutTool::pickLutPreview(QPoint windowPos, bool hover)
{
    QPoint pixel;
    if (!previewPixel(windowPos, ui.labelPreview, ui.groupBox_2, m_lutPreview.image(), &pixel)) {
        slotLut3DChartScatterSelectForPreviewMappingReset();
        return;
    }
    const QRgb rgb = m_lutPreview.image().pixel(pixel);
    float L, a, b;
    // Only a and b place the point on the chart; L is not used further.
    lut3d::rgbToLab(float(qRed(rgb)) / 255.0f, float(qGreen(rgb)) / 255.0f, float(qBlue(rgb)) / 255.0f, &L, &a, &b);
    m_trackPointSeries->replace(0, QPointF(a, b));
    m_trackPointSeries->setVisible(true);
    if (!ui.widgetLut3D->nearestNode(QPointF(a, b), &m_trackRadiusIdx, &m_trackGridIdx))
        return;
    slotUpdateTrackPoint(m_trackRadiusIdx, m_trackGridIdx, 2);
    QXYSeries *node = ui.widgetLut3D->node(m_trackRadiusIdx, m_trackGridIdx);
    const QPointF at = node ? node->at(0) : QPointF();
    if (hover)
        slotLut3DChartScatterSelectForPreviewMapping(m_trackRadiusIdx, m_trackGridIdx, at, false);
    else
        slotLut3DChartScatterSelect(m_trackRadiusIdx, m_trackGridIdx, at, ui.widgetLut3D->ctrlPressed());
}

void VX3DLutTool::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    if (onHsvTab()) {
        QPoint pixel;
        if (m_hsvPreview.hasPicture() &&
            previewPixel(event->pos(), ui.labelPreviewhsv, ui.groupBox_3, m_hsvPreview.image(), &pixel))
            pickHsvPreview(pixel);
        return;
    }
    if (!m_lutPreview.hasPicture())
        return;
    // From here on mouseMoveEvent() drags the tracked node instead of hovering, until the left
    // button is released.
    m_mouseDragging = true;
    m_lastMousePos = event->localPos();
    pickLutPreview(event->pos(), false);
}

void VX3DLutTool::mouseMoveEvent(QMouseEvent *event)
{
    if (onHsvTab() || !m_lutPreview.hasPicture())
        return;
    if (!m_mouseDragging) {
        pickLutPreview(event->pos(), true);
        return;
    }
    const int r = m_trackRadiusIdx;
    const int g = m_trackGridIdx;
    // The tracked indices may be unset or belong to an earlier, larger division, so they are
    // checked before they index the grid.
    if (r < 0 || g < 0 || r >= m_grid.spokes || g >= m_grid.positions)
        return;
    const QPointF position = event->localPos();
    const size_t i = size_t(lut3d::nodeIndex(r, g));
    // One mouse pixel moves the node by 0.25 chart units, and y is negated because it grows
    // downwards in the window. Moving 8 pixels right and 4 up adds 2 to posX and 1 to posY.
    const QPointF target(m_grid.posX[i] + (position.x() - m_lastMousePos.x()) * 0.25,
                         m_grid.posY[i] - (position.y() - m_lastMousePos.y()) * 0.25);
    slotLut3DChartMouseMoveScatter(r, g, target);
    slotUpdateTrackPoint(r, g, 2);
    // Each step counts from the previous event, so the last position must advance even when the
    // node did not move.
    m_lastMousePos = position;
}

void VX3DLutTool::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        m_mouseDragging = false;
}

} // namespace VX3DLutToolSpace
