#pragma once
// The YNR page's luma noise calibration without its page: per loaded ISO the fit of the four YUV
// files' luma planes (frames 0/1 the lowL pair, 2/3 the highL pair), the report texts, the ISP
// gain extension and, on platform 2, the GIC noise of the RAW sets. It runs in the GUI thread over
// copies of the page state; its lines go to the sink. The report files are written whole at the
// end ("ynr_v2_calib.txt" always, "ynrCurve.txt" when asked); a failed write is logged and the
// results stand. An ISO without a usable fit gets a warning with the reason and no curve, and
// counts as incomplete.

#include "noiseblacklevels.h"

#include "calib/calibrecords.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <string>

constexpr int kYnrSlots = 13;

struct YnrRunInput
{
    int platform = 0;
    int width = 0, height = 0, bits = 0, bayer = 0;
    QList<int> isos;             // ascending
    QMap<int, QStringList> sets; // four RAW paths per ISO in slot order
    int isoTable[kYnrSlots] = {};
    int minIso = 0, maxIso = 0, maxIsoIndex = 0;
    bool ispGainEnabled = false;
    int ispGain = 1;
    int extendSteps = 0;
    bool curvePrint = false; // write "ynrCurve.txt"
    QMap<QString, QRectF> rois;
    BlcCalibData blc = {}; // platform 2: BLC0 + BLC1 of the GIC noise
    QString folder = QStringLiteral(".");
};

struct YnrRunOutcome
{
    double sigmaCurves[kYnrSlots][5] = {}; // of the slots the run wrote
    double ciRatios[kYnrSlots][2] = {};
    bool fitted[kYnrSlots] = {};
    bool written[kYnrSlots] = {};          // the slots this run wrote (fitted or not)
    double gicNoise[kYnrSlots][2] = {};    // platform 2
    QList<int> incomplete;                 // ISOs without results (ascending)
    std::string report;                    // "ynr_v2_calib.txt"
    std::string curveLog;                  // "ynrCurve.txt"
};

// "<raw>_conv422_422SP_8b.yuv_v2070.yuv"
QString ynr_yuv_path(const QString &rawPath);

YnrRunOutcome run_ynr_calibration(const YnrRunInput &input, const std::function<void(const QString &)> &log);
