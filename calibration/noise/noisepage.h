#pragma once
// One noise page as the slots both pages share see it (calibrationtool_noise.cpp): the GIC & Bayer
// NR page and the YNR page each hand over their own file table, ISO list, capture sets, ROI map,
// ISO table, sensor mode and log tag. It refers to the window's members and lives for one slot
// call (GUI thread).

#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <algorithm>
#include <functional>
#include <iterator>
#include <vector>

class CalibrationTool;
class QTableWidget;
namespace QtCharts {
class QChartView;
}

struct NoisePage
{
    QString tag;  // "GIC & Bayer NR" or "YNR & MFNR"
    bool ynrPage; // the YNR page's capture-set rules (capturesets.h)
    QTableWidget *table;
    QVector<int> &isoList;
    QMap<int, QStringList> &rawFiles;
    QMap<QString, QRectF> &rois;
    int *isoTable; // the page's ISO of every ladder slot
    int &sensorMode;
    void (CalibrationTool::*tableRowSignal)(QString iso, QString rawTag); // adds one table row (its slot)
    void (CalibrationTool::*removeAllSlot)();                             // the rows' delete buttons
    void (CalibrationTool::*roiSlot)(QMap<QString, QRectF> infoResult);   // the ROI window's map

    QString line(const char *level, const QString &text) const;
};

// The fields both calibration runs (BnrRunInput, YnrRunInput) take alike: the platform, the RAW
// options (width, height, bits, Bayer order) and the page's ISO list, sets, ISO table and ROIs.
template <typename RunInput>
void fill_noise_run_input(RunInput &in, int platform, const int rawOptions[4], const NoisePage &page)
{
    in.platform = platform;
    in.width = rawOptions[0];
    in.height = rawOptions[1];
    in.bits = rawOptions[2];
    in.bayer = rawOptions[3];
    in.isos = page.isoList.toList();
    in.sets = page.rawFiles;
    std::copy(page.isoTable, page.isoTable + std::size(in.isoTable), in.isoTable);
    in.rois = page.rois;
}

// "-><level>(<tag>)<text>", the form of the noise pages' log lines.
QString noise_page_line(const QString &tag, const char *level, const QString &text);

// The sigma curves of the ISOs in `extended` (the first `captured` of them loaded, the rest ISP
// gain steps) into the chart, at most maxSeries, each named by its name pattern and ISO; an ISO
// without a slot in isoTable gets no curve.
void draw_noise_curves(QtCharts::QChartView *view, const QList<int> &extended, int captured, const int *isoTable,
                       const std::function<std::vector<int>(int slot)> &samples,
                       const std::function<double(int slot, double x)> &value, const char *capturedName,
                       const char *extendedName, int maxSeries);
