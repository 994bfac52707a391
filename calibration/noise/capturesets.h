#pragma once
// The noise pages' capture sets: from a folder of flat-field captures, one set of four files per
// ISO in the slot order 0 single lowL, 1 multiple lowL, 2 single highL, 3 multiple highL. Both
// pages use it; the YNR page's differences are options.
//
//   list_noise_captures   the listing and checks of the load's first stage (after the folder
//                         dialog and the sensor mode): ".vxlog" files (GIC & Bayer NR page on
//                         platform 2), ".raw" or else ".vxraw" captures, the checks against the
//                         RAW options, the ISO list and the log mode.
//   build_capture_sets    the second stage: each ISO's four files, with capture-named files copied
//                         under their simulator names and missing multi-frame captures averaged
//                         (linearly, or in the log domain on platform 2), written into the folder
//                         through the atomic writer. The captures themselves are never changed.
//
// Both are plain QtCore functions over copies: the GIC & Bayer NR page runs the second on its
// load job, the YNR page in the GUI thread. Lines go to the sink as the page logs them; a box
// comes back as text for the page to show.

#include "calibrationcore.h"

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>

// One listed file.
struct NoiseCapture
{
    RawCaptureInfo info;
    bool isLog = false;   // a log-domain multi-frame capture (".vxlog")
    bool isNamed = false; // already in the simulator naming (no "vxisp_" in its name)
};

struct CaptureSetOptions
{
    QString tag;          // "GIC & Bayer NR" or "YNR & MFNR"
    int platform = 0;
    bool ynrPage = false; // the YNR page's rules: no ".vxlog", averaging on every platform, no progress
    int width = 0;        // the RAW options
    int height = 0;
    int bits = 0;
    int bayer = 0;
};

using LogSink = std::function<void(const QString &)>;
using CaptureNameParser = std::function<void(const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures)>;

struct CaptureListing
{
    QMultiMap<int, NoiseCapture> captures; // by ISO, the latest entered first when read back
    QList<int> isos;                       // ascending, each once
    bool logMode = false;                  // platform 2 (GIC & Bayer NR page): log-domain sets
    bool vxrawFolder = false;              // no ".raw" in the folder: the captures are ".vxraw"
    bool ok = false;
    QString box; // the box that ended the listing, if any (its line, if any, went to the sink)
};

// The listing of one folder (captures named without a light level or a kind are skipped with a
// warning line).
CaptureListing list_noise_captures(const QString &folder, const CaptureSetOptions &options,
                                   const CaptureNameParser &parse, const LogSink &log);

// The names whose simulator names the second stage asks for: every capture-named file and the
// multi-frame name of every capture-named single ("..." before its last "single", then "multiple").
QStringList simulator_name_queries(const QMultiMap<int, NoiseCapture> &captures);
// "..." before the last "single" of the name, then "multiple".
QString multiple_capture_name(const QString &singleName);

struct CaptureSetJob
{
    CaptureSetOptions options;
    QString folder;
    QList<int> isos;
    QMultiMap<int, NoiseCapture> captures;
    bool logMode = false;
    bool vxrawFolder = false;
    QMap<QString, QString> simulatorNames; // answers to simulator_name_queries
    // Platform 2 in log mode: per ISO the black levels R, Gr, Gb, B (12-bit) the log-domain
    // averaging subtracts.
    QMap<int, std::array<int, 4>> blackLevels;
};

struct CaptureSetOutcome
{
    bool ok = false;
    bool cancelled = false;
    QMap<int, QStringList> sets;
    QString box; // the "!= 4" box of the set that failed
};

CaptureSetOutcome build_capture_sets(const CaptureSetJob &job, const LogSink &log,
                                     const std::atomic<bool> *cancel = nullptr);

// The averaged frame of captures whose samples were summed over `read` frames:
// trunc((sum + read x 0.5) / read) per sample.
uint16_t averaged_sample(uint32_t sum, int read);
