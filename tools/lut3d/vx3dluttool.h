#pragma once
// The 3D-LUT tool window: the "LAB Adjust" node chart and the "HSV Adjust"
// curves, the LUT tables of its own IQ document, LUT-Info files, the preview
// pictures, and device mode, in which LUT changes go to the board on the main
// window's socket.
//
// The window wires the form to the tool's models and operations: the node
// grid (NodeGrid, with the chart edits of nodeedit.h), the curve tables (with
// curveedit.h), the table set (LutTableSet), the two previews
// (PreviewPicture). Its charts mirror those models.
//
// Ownership: made by the main window's launcher with no parent and deleted on
// close. It owns its document, parser, models and pictures; the series belong
// to their charts. The socket belongs to the main window: the tool writes
// whole packets on it, connects it when asked, aborts a connect it started
// that ran out, and never reads, closes or deletes it. GUI thread only.

#include "hsvlut.h"
#include "launchrecords.h"
#include "lutpreview.h"
#include "luttables.h"
#include "nodegrid.h"

#include "ui_vx3dluttool.h"

#include <QMainWindow>
#include <QPointer>
#include <QPointF>
#include <QString>
#include <QTcpSocket>

#include <array>
#include <memory>

class IQGroupFilter;
class JsonParser;

namespace QtCharts {
class QLineSeries;
class QScatterSeries;
class QValueAxis;
} // namespace QtCharts

namespace VX3DLutToolSpace {

// Waits on the shared socket; tests shorten them.
struct Lut3DToolTimes
{
    int connectWaitMs = 1500;
    int writeWaitMs = 30000;
};

class VX3DLutTool : public QMainWindow
{
    Q_OBJECT
public:
    static constexpr int kNodePlaces = lut3d::kNodePlaces;
    static constexpr int kStride = lut3d::kNodeStride;

    VX3DLutTool(Lut3DToolInfo info, QTcpSocket *socket, bool autoWrite, QWidget *parent = nullptr);
    ~VX3DLutTool() override;

    // Device mode is the text of btnConnectToDevice.
    bool inDeviceMode() const;

    // The document, its parser and the tables read from it.
    std::unique_ptr<IQGroupFilter> m_iqDocument;
    std::unique_ptr<JsonParser> m_jsonParser;
    // The tables and reference choices per position, m_refWbGains and
    // m_currentTable (the selected position's table is named by currentName()).
    lut3d::LutTableSet m_tables;
    // The editor of the last edit of the selected table, whose LUT the table
    // takes when it is left or saved; None while it is as stored.
    enum class TableEdit { None, Lab, Hsv };
    TableEdit m_tableEdit = TableEdit::None;
    QPointer<QTcpSocket> m_socket;
    bool m_autoWrite = false;
    QString m_boardIp;
    int m_boardPort = 0;
    QtCharts::QValueAxis *m_axisA = nullptr;
    QtCharts::QValueAxis *m_axisB = nullptr;
    std::array<QtCharts::QLineSeries *, kStride> m_radiusLines{};
    std::array<QtCharts::QLineSeries *, kStride> m_gridLines{};
    std::array<QtCharts::QScatterSeries *, kNodePlaces> m_nodeSeries{};
    QtCharts::QScatterSeries *m_trackPointSeries = nullptr;
    // The node grid: m_nodeFixed, m_nodeSelected, m_nodePreviewSelected,
    // m_radiusNum, m_gridNum, m_nodeX, m_nodeY, m_nodeLutIndices, the working
    // chroma coordinates, m_adjRgb* and the LAB LUT m_adjLut*.
    lut3d::NodeGrid m_grid;
    int m_hueOffset = 0;
    int m_satOffset = 0;
    QString m_lastImageDir = QStringLiteral(".");
    QString m_lastIqDir = QStringLiteral(".");
    QString m_lastLutInfoDir = QStringLiteral(".");
    QString m_lastPreviewDir = QStringLiteral(".");
    // m_lutImage with m_lutSrcPixels and m_lutDstPixels.
    lut3d::PreviewPicture m_lutPreview{lut3d::PreviewPicture::Kind::Lab};
    bool m_mouseDragging = false;
    QPointF m_lastMousePos;
    int m_trackRadiusIdx = 0;
    int m_trackGridIdx = 0;
    int m_markerSize = 12;
    int m_lineWidth = 1;
    QtCharts::QLineSeries *m_hueCurveSeries = nullptr;
    std::array<QtCharts::QScatterSeries *, lut3d::kHueNodes> m_huePointSeries{};
    std::array<QtCharts::QLineSeries *, lut3d::kSatRows> m_satCurveSeries{};
    std::array<QtCharts::QScatterSeries *, lut3d::kSatRows * lut3d::kHueNodes> m_satPointSeries{};
    lut3d::HueCurve m_hueLut = lut3d::identityHueCurve();
    lut3d::SatTable m_satLut = lut3d::identitySatTable();
    int m_hueSelIndex = -1;
    int m_satSelCol = -1;
    int m_satSelRow = -1;
    // m_hsvImage with m_hsvSrcPixels and m_hsvDstPixels.
    lut3d::PreviewPicture m_hsvPreview{lut3d::PreviewPicture::Kind::Hsv};
    Lut3DToolTimes m_times;
    Ui::VX3DLutToolClass ui;

    // Operations the slots share.
    void refreshLutPreview();
    void rebuildGridLines(int firstSpoke, bool onlyThatSpoke);
    void refreshHsvCurves();
    void refreshHsvPreview();
    void pickHsvPreview(QPoint pixel);
    void pickLutPreview(QPoint windowPos, bool hover);
    // A window position on a preview label; false off the picture.
    bool previewPixel(QPoint windowPos, QLabel *label, QWidget *labelParent, const QImage &picture,
                      QPoint *pixel) const;

signals:
    int signalSendToToolServer(int commandID, const char *data, uint dataSize);
    void signalInitHueLutWidget(HSVChartView *pChart);
    void signalInitSatLutWidget(HSVChartView *pChart);
    void signalApplyHSVtoImage();

public slots:
    int slotSendToToolServer(int commandID, const char *data, uint dataSize);
    void slotbtnConnectToDevice_on_clicked();
    void slotcheckAutoWrite_on_clicked();
    void slottabWidget_on_changed(int index);

    // LUT tables of the IQ file.
    void load_iq_file_on_clicked();
    void save_iq_file_on_clicked();
    void slotcombotable_on_changed(int index);
    void slotcomboRefswbgain_on_changed(int index);
    void slotbtnaddtable_on_clicked();
    void slotbtnremovetable_on_clicked();
    void slotdspinRGain_on_changed();
    void slotdspinBGain_on_changed();
    void slotMouseReleasePoint();
    // LUT-Info files.
    void import_lut_info_on_clicked();
    void export_lut_info_on_clicked();
    // Curves to LUT.
    void slotApplyHSVtoImage();
    void slotbtnWriteHsvLut_on_clicked();
    // Pictures and previews.
    void load_image_on_clicked();
    void reset_lut_on_clicked();
    void apply_lut_from_current_on_clicked();
    void apply_lut_from_iq_file_on_clicked();
    void rotate_left_on_clicked();
    void rotate_right_on_clicked();
    void flip_vertical_on_clicked();
    void flip_horizontal_on_clicked();
    void save_preview_image_on_clicked();
    void after_before_pressed();
    void after_before_released();
    // Curves.
    void InitHueLutWidget(HSVChartView *pChart);
    void InitSatLutWidget(HSVChartView *pChart);
    void slotHueLutVerCursorMove(QPoint point);
    void slotHueLutVerCursorReleased(QPoint point);
    void slotSatLutVerCursorMove(QPoint point);
    void slotSatLutVerCursorReleased(QPoint point);
    void slotbtnResetHue_on_clicked();
    void slotbtnResetSat_on_clicked();
    void slotbtnhsvCompare_on_pressed();
    void slotbtnhsvCompare_on_released();
    // Node chart.
    void slotLut3DChartMouseMoveScatter(int radiusIdx, int gridIdx, QPointF point);
    void slotLut3DChartHueMoveScatter(int offsetHue);
    void slotLut3DChartSatMoveScatter(int offsetSat);
    void slotLut3DGridDivisionChanged(QString newDivision);
    void slotLut3DChartScatterSelect(int radiusIdx, int gridIdx, QPointF point, bool ctrlPressed);
    void slotLut3DChartScatterSelectReset();
    void slotLut3DChartScatterSelectForPreviewMapping(int radiusIdx, int gridIdx, QPointF target, bool ctrlPressed);
    void slotLut3DChartScatterSelectForPreviewMappingReset();
    void slotLut3DChartScatterActive(int radiusIdx, int gridIdx, QPointF point, bool ctrlPressed);
    void slotLut3DChartScatterActiveReset();
    void slotUpdateTrackPoint(int trackRadiusIndex, int trackGridIndex, int dataType);
    void slotUpdateTrackPointPreview(int x, int y, int dataType);
    void marker_size_on_clicked();
    void line_width_on_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void connectEarlyRows();
    void connectCurveRows();
    void configureCurveChart(HSVChartView *view, const char *background, int yMin, int yMax, int yStep,
                             bool gridLines, const QString &yTitle);

    // Device mode.
    void enterDeviceMode();
    void leaveDeviceMode();
    void slotSocketDisconnected();
    // At a write made in device mode: true while the socket is connected;
    // otherwise the offline state, as "Disconnect to Device" gives.
    bool deviceLinkHolds();
    // Device mode with Auto Write, the socket still connected.
    bool writesAutomatically();

    // Tables mirrored in the controls (signals blocked).
    void mirrorTables();
    void mirrorReference();
    // The selected table as edited: the chart's LUT after a chart edit,
    // otherwise the current table (as stored, or as the curves made it).
    const lut3d::Lut &editedLut() const;
    // The selected table takes its edit, if it has one.
    void keepTableEdit();
    // Both editors show the selected table as stored.
    void showSelectedTable();
    // The chart's nodes placed from `lut`, which becomes the chart's LUT.
    void placeChartFrom(const lut3d::Lut &lut);
    bool onHsvTab() const;

    // The node chart.
    void buildNodeChart();
    void clearNodeChart();
    void showNode(int spoke, int position);
    void showNodes();
    void resetOffsets();
    // After an edit of the selection: an edit when a node stands elsewhere than `before`.
    void afterSelectionMove(const lut3d::NodePlaces &before);
    void showLabPreview();
    // The LAB preview through the chart's LUT as it stands.
    void applyLabLut();
    void showHsvPreview();
    void turnPreview(lut3d::Turn turn);

    // The curves.
    void hoverCurvePoint(HSVChartView *view, QtCharts::QScatterSeries *series, const QPointF &point, bool state,
                         int row, int column);
    void showHuePoint(int node);
    void showSatPoint(int row, int column);
    void showHueCurve();
    void showSatCurves();
    void hueDragStep(QPoint point);
    double satDragStep(QPoint point, bool release);
    void showCurveLabels(QLabel *xLabel, QLabel *yLabel, const char *yText, QPoint point, double value);
};

} // namespace VX3DLutToolSpace
