#pragma once
// AwbWpcWidget: the editor of the AWB white-point conditions. Per light source (at most 32) a UV
// region, an XY big and normal range and the 3D-YUV detection values; up to 7 exclusion ranges
// and, on the V32 platforms (indices 2 to 4), 4 earlier ranges. It shows them in two editable
// charts (Chart, ChartView), the 3D-YUV values in two tables and the calibration's light
// selections in an options tab, and it holds the two AWB records exchanged with the IQ file.
//
// Its numbers are the core's (calibration/awb: WpcState, the loaders, the run, the store); this
// class keeps one WpcState and one WpcRecords and turns them into series, regions, labels, check
// boxes, swatches and table cells. Corners become QPointF only at the chart edge; a drag changes
// only the chart, and the store reads the corners back from the charts.
//
// Hosts: the calibration window's AWB page and the main window's "wpcAdjust" page. GUI thread
// only. A calibration run never touches the editor: it works on the copies prepareCalibration
// hands out and its result comes back through applyCalibrationResult in the GUI thread.
//
// Ownership: the editor owns the form, the regions (unique pointers) and, through the views,
// the charts with their series and the patch labels; initWpcCharts replaces all of them.

#include "calibration/awb/wpcrun.h"
#include "calibration/awb/wpcstore.h"

#include <QMap>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <memory>

class Chart;
class ChartView;
class QCheckBox;
class QComboBox;
class QLabel;
class QTableWidget;
class QVBoxLayout;
class WpcRegion;
namespace QtCharts {
class QAreaSeries;
class QScatterSeries;
}

namespace Ui {
class AwbWpcWidget;
}

// What a calibration run needs, copied in the GUI thread before the worker starts.
struct WpcCalibrationJob {
    awb_calib::WpcRunInput input;
    awb_calib::WpcState state;
    awb_calib::WpcRecords records;
};

// The editable values of the editor as the charts, the range controls and the tables hold them;
// two equal snapshots mean nothing was edited in between.
struct WpcEditSnapshot {
    QVector<double> numbers;
    QStringList cells;
    bool operator==(const WpcEditSnapshot &o) const { return numbers == o.numbers && cells == o.cells; }
    bool operator!=(const WpcEditSnapshot &o) const { return !(*this == o); }
};

class AwbWpcWidget : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxLights = awb_calib::kMaxLights;
    static constexpr int kPatches = awb_calib::kPatches;
    static constexpr int kExcludeRanges = awb_calib::kExcludeRanges;
    static constexpr int kEarlierRanges = awb_calib::kEarlierRanges;

    AwbWpcWidget(int platformIndex, QWidget *parent = nullptr);
    ~AwbWpcWidget() override;

    // ---- Host calls.
    bool isOtpChecked() const;
    // Programmatic: no clicked() is emitted.
    void setOtpChecked(bool on);
    void setOtpEnabled(bool on);
    void setTrackPointVisible(bool visible);
    void setTrackPoint(uint8_t u, uint8_t v, int x, int y);
    void setTrackPointV32(float u, float v, int x, int y);
    void removeOptionsTab();
    void setTuningGroupHidden(bool hidden);
    void sendDebugInfo(const QString &line);

    // ---- Charts and drawing.
    void initWpcCharts();
    void clearLightLegendWidgets();
    void drawColorPatchesUV(int count, const QStringList &names);
    void drawColorPatchesXY(int count, const QStringList &names);
    void drawRegionsUV(int count, const QStringList &names);
    void drawRegionsXY(int count, const QStringList &names);
    void drawExcludeRanges();
    void createTrackPointUV();
    void createTrackPointXY();
    void drawEarlierRanges();

    // ---- Calibration data.
    // Refills the eight light selections from lightNames with their defaults.
    void setDefaultLightSelections();
    static void setComboItems(QComboBox *combo, const QStringList &items, const QString &text);
    // Before a run: the tab, the charts re-created, the record's 3D-YUV curves shown, exclusion
    // ranges taken; returns copies of everything the run reads.
    WpcCalibrationJob prepareCalibration();
    // After a run, in the GUI thread: the run's state and records replace the editor's (partial
    // results of a failed run included) and the second tab is shown.
    void applyCalibrationResult(const awb_calib::WpcRunResult &result);
    // Fills the editor from the record of the platform's layout; false when the colour
    // information does not match the light list.
    bool initWpcFromIq();
    // The conditions as the user edited them into the record of the platform's layout.
    void storeAwbCalibV21();
    void storeAwbCalibV32();

    // The editable values now; compared against one taken after a load to see edits.
    WpcEditSnapshot editSnapshot() const;

    // ---- Members (the hosts read and write these).
    Ui::AwbWpcWidget *ui;
    awb_calib::WpcState state;
    awb_calib::WpcRecords records;
    AwbCalibDataV21 &calibV21 = records.calibV21; // platforms 0 and 1
    AwbCalibDataV32 &calibV32 = records.calibV32; // platforms 2 to 4
    int platformIndex;
    int rawWidth = -1;
    int rawHeight = -1;
    QMap<QString, ColorInfo> colorInfos;
    QStringList lightNames;
    int lightCount = 0;
    int uvRegionPenWidth = 3;
    int xyRegionPenWidth = 3;
    int uvPatchMarkerSize = 6;
    int xyPatchMarkerSize = 6;
    int trackPointMarkerSize = 12;

    QVBoxLayout *uvChartLayout = nullptr;
    ChartView *uvChartView = nullptr;
    Chart *uvChart = nullptr;
    QLabel *uvPatchLabels[kMaxLights][kPatches] = {};
    QtCharts::QScatterSeries *uvPatchSeries[kMaxLights] = {};
    QtCharts::QScatterSeries *uvTrackPoint = nullptr;
    std::unique_ptr<WpcRegion> uvRegions[kMaxLights];
    QVBoxLayout *xyChartLayout = nullptr;
    ChartView *xyChartView = nullptr;
    Chart *xyChart = nullptr;
    QLabel *xyPatchLabels[kMaxLights][kPatches] = {};
    QtCharts::QScatterSeries *xyPatchSeries[kMaxLights] = {};
    QtCharts::QScatterSeries *xyTrackPoint = nullptr;
    std::unique_ptr<WpcRegion> xyRegions[96]; // big range of light i at 2i, normal at 2i + 1
    std::unique_ptr<WpcRegion> earlierRegions[2 * kEarlierRanges];   // outer 2i, inner 2i + 1
    std::unique_ptr<WpcRegion> excludeRegions[kExcludeRanges];
    QCheckBox *lightCheckBoxes[kMaxLights] = {};
    QLabel *lightSwatches[kMaxLights] = {};
    bool lightDisplayed[kMaxLights];

    // The light and earlier-range colours.
    static const char *const wpcColorTable[37];

signals:
    void signalSendDebugInfo(QString);
    void signalUpdateColorPatchDisplay();
    void signalUpdateLebelPosUV();
    void signalUpdateLebelPosXY();

public slots:
    void slotInitPointLabelUV();
    void slotInitPointLabelXY();
    void slotInitAwbValue(int lightnum, QStringList lightinfo);
    void slotUpdateAwbYuvDisThd();
    void slotUpdateColorPatchDisplay();
    void awb_display_light_on_clicked();
    void awb_show_exclude_range_on_clicked();
    void awb_adjust_exclude_range_on_clicked();
    void awb_show_earlier_range_on_clicked();
    void awb_fast_calulate_earlier_range_on_clicked();
    void awb_delete_exclude_range_on_clicked();
    void awb_new_exclude_range_uv_on_clicked();
    void awb_new_exclude_range_xy_on_clicked();
    void awb_exclude_range_list_on_changed(int tmp);
    void awb_exclude_range_WeightInclude_setValue(double value);
    void awb_exclude_range_mode_on_changed(int index);
    void awb_hide_wpc_menu_on_clicked();

private:
    bool usesV32() const { return platformIndex >= 2 && platformIndex <= 4; }
    awb_calib::WpcLogs logs();
    void placePatchLabels(Chart *chart, ChartView *view, const std::vector<awb_calib::WpcPoint> *points,
                          QLabel *const (*labels)[kPatches]);
    void drawColorPatches(Chart *chart, ChartView *view, const std::vector<awb_calib::WpcPoint> *points,
                          QtCharts::QScatterSeries **series, QLabel *(*labels)[kPatches], int markerSize,
                          int count, const QStringList &names);
    QtCharts::QAreaSeries *addRangeArea(Chart *chart, const awb_calib::WpcCorners &corners, const QColor &color,
                                        int width, Qt::PenStyle style);
    void newExcludeRange(int domain);
    void setWeightRangeForMode(int mode);
    // The editor's rows of the two 3D-YUV tables: name, then six values each.
    void showYuvRow(int row, const QString &name, const AwbRtYuvRegion &values);
    void ensureYuvRows(int rows);
    // The charts' corners (as dragged) into the state, for the lights shown.
    void readCornersBack();
    awb_calib::WpcStoreInput storeInput() const;
};

// Names cross the core edge as UTF-8 bytes, as the records hold them.
std::string wpcText(const QString &text);
QString wpcText(const std::string &text);
// Shows or hides a tracked-point marker (the series stays, with its legend marker).
void showTrackPoint(QtCharts::QScatterSeries *marker, bool visible);
// Corners cross it as QPointF at the chart edge.
awb_calib::WpcCorners wpcCorners(const QVector<QPointF> &points);
QVector<QPointF> wpcPoints(const awb_calib::WpcCorners &corners);
