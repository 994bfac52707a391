#pragma once
// The GIC & Bayer NR page's calibration job without its page: per platform the Bayer NR or TNR
// calibrator (and on platforms 0 and 1 the GIC temporal noise) over every loaded ISO's four
// frames, with the black levels and ROIs of each ISO, and the results the page keeps.
//
//   platform 0  Bayer NR v2 and GIC noise      platform 3  Bayer TNR v23 (tag "Bayer TNR")
//   platform 1  Bayer TNR v2 and GIC noise     platform 4  Bayer TNR v30 with the LogTrans option
//   platform 2  Bayer TNR v23 with the load's log mode
//
// run_bnr_calibration runs on the page's job over its own copy of everything it reads and
// returns one result record; its lines go to the sink. A set whose frames cannot all be read
// reaches the numerics with frame count 0 and makes the run incomplete. The calibrators write
// their result files into `folder`.

#include "noiseblacklevels.h"
#include "workrecords.h"

#include "calib/calibrecords.h"

#include <QList>
#include <QMap>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

constexpr int kBnrSlots = 13;
constexpr int kBnrLumaPoints = 16;

// What the page keeps of a calibration.
struct BnrCalibrationResults
{
    int lumaPoints[kBnrLumaPoints] = {};
    double sigma[3][kBnrSlots][kBnrLumaPoints] = {}; // sigma, lo_sigma, hi_sigma by slot
    double curves[kBnrSlots][7] = {};                // degree-6 sigma curve by slot, constant first
    std::vector<int> curveSamples[kBnrSlots];        // luma values the curve is drawn at
    double gicNoise[kBnrSlots][2] = {};              // platforms 0 and 1: noiseCurve_0, noiseCurve_1
    BayertnrV30IsoEntry v30[kBnrSlots] = {};         // platform 4: the block of each calibrated slot
    bool v30Filled[kBnrSlots] = {};
};

struct BnrRunInput
{
    int platform = 0;
    int width = 0, height = 0, bits = 0, bayer = 0;
    QList<int> isos;                 // ascending
    QMap<int, QStringList> sets;     // four paths per ISO in slot order
    int isoTable[kBnrSlots] = {};    // the page's ISO of every slot
    int minIso = 0, maxIso = 0, maxIsoIndex = 0;
    bool ispGainEnabled = false;
    int ispGain = 1;                 // 1 when disabled
    bool logTransform = false;       // the "LogTrans" option (platform 4)
    bool logMode = false;            // the load's log mode (platform 2)
    bool blcDeduction = true;        // "BLC Deduction" (platforms 2 to 4)
    BlcCalibDataV21 blcV21 = {};     // platform 0
    BlcCalibData blc = {};           // platform 1: its BLC0/BLC1 record; 2 to 4: the V32 record
    QMap<QString, QRectF> rois;      // by capture file name
    std::string folder = ".";        // where the calibrators write their files
};

struct BnrRunOutcome
{
    BnrCalibrationResults results;
    QList<int> incomplete; // ISOs whose set was not fully read (ascending)
    bool cancelled = false;
    std::string fileError; // the first result file that could not be written
};

// The page tag of a platform's lines: "Bayer TNR" on platform 3, else "GIC & Bayer NR".
QString bnr_run_tag(int platform);

BnrRunOutcome run_bnr_calibration(const BnrRunInput &input, const std::function<void(const QString &)> &log,
                                  const std::atomic<bool> *cancel = nullptr);

// A ROI as the numerics' inclusive ranges: (trunc(left), trunc(left + width)) and the same for
// the rows, held to the image.
void roi_ranges(const QRectF &roi, int width, int height, int columns[2], int rows[2]);

// "->ERROR(<tag>): Calibration incomplete: ISO a, b, c."
QString incomplete_line(const QString &tag, const QList<int> &isos);

// The frame settings both runs start from (their inputs share these fields); the ISP gain is 1
// when it is off.
template <typename RunInput> NoiseFrameSettings noise_frame_settings_of(const RunInput &in)
{
    NoiseFrameSettings settings;
    settings.width = in.width;
    settings.height = in.height;
    settings.rawBits = in.bits;
    settings.bayerOrder = in.bayer;
    settings.maxIso = in.maxIso;
    settings.minIso = in.minIso;
    settings.maxIsoIndex = in.maxIsoIndex;
    settings.ispGain = in.ispGainEnabled ? in.ispGain : 1;
    return settings;
}
