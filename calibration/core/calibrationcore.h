#pragma once
// CalibrationCore: the calibration window without its widgets. It holds the members every page
// reads (platform, RAW options, folders, ISO ladder, module roots, the loaded IQ document, the
// per-light LSC and CCM maps, chart references, pipeline rows, OTP record and the pages' initial
// values) and the frame's shared operations: loading the UI description, Load IQ File and the
// four IQ loaders, the page and menu IQ saves, Save Html File, capture-name parsing, the ISO
// ladder and the noise work-record set-ups.
//
// The window (CalibrationTool) derives from QMainWindow and this class and overrides the hooks.
// Everything here runs in the GUI thread except send_debug_info, which any thread may call.
// Ownership: the core owns iqDocument and uiParser; the AWB records and awbSimulation only point
// at objects the window owns.

#include "framerecords.h"
#include "workrecords.h"

#include "iqgroupfilter.h"

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

#include <memory>
#include <optional>

class AwbSimulation;
class JsonParser;
class QWidget;

// One capture name as parse_raw_file_names reads it; levels and modes the name lacks stay -1.
struct RawCaptureInfo
{
    int width = 0;
    int height = 0;
    int bitDepth = 0;
    int bayerOrder = 0;
    int lightLevel = -1; // 0 "lowL", 1 "highL"
    int frameMode = -1;  // 0 "single", 1 "multiple"
    QString fileName;
};

// The '_' fields (counted from 0) of a capture name ("vxisp_" names) that give its light level and
// its kind; simulator names carry both words in field 0.
constexpr int kCaptureLevelField = 9;
constexpr int kCaptureKindField = 10;

// For a name parse_raw_file_names left without a light level or a kind: the field it read, what
// that field holds and the form such a name must have.
QString capture_group_fault(const RawCaptureInfo &info);

constexpr int kIsoLadderSteps = 13;
constexpr int kGammaCurves = 3; // "NORMAL", "HDR", "NIGHT"
constexpr int kChartPatches = 24;

// The tab object names of the pages Load IQ File may disable, in tab order.
extern const char *const kModulePageNames[6];

class CalibrationCore
{
public:
    explicit CalibrationCore(int platformIndex);
    virtual ~CalibrationCore();
    CalibrationCore(const CalibrationCore &) = delete;
    CalibrationCore &operator=(const CalibrationCore &) = delete;

    // ---- Hooks the window overrides.
    // The log sink of every page and shared operation; any thread. The default drops the line.
    virtual void send_debug_info(const QString &text);
    // Which ladder step files an off-ladder highest ISO: 0 the lower, 1 the upper, -1 rejected.
    virtual int choose_iso_step(int maxIso, int lowerIso, int upperIso);
    // After Load IQ File's module check: the six pages are enabled, then the named ones (tab object
    // names in tab order) disabled.
    virtual void set_module_pages(const QStringList &disabledPages);
    // Load IQ File's "/ynr_v3/CalibPara/sigma_use_point": its value, or none when the document lacks it.
    virtual void set_sigma_use_point(std::optional<bool> useSigmaPoints);
    // Parent of the boxes and file dialogs (the window); null without one.
    virtual QWidget *prompt_parent() const;
    // True while a job reads the loaded document (Load IQ File then refuses); the default none.
    virtual bool document_in_use() const;

    // ---- UI description: the log line of an empty path, else the UI tree and enum definitions.
    void load_ui_description(const QString &uiFilePath);

    // ---- IQ file load and save.
    // Load IQ File; true when a file was loaded.
    bool load_iq_file_from_menu();
    // The page save and Save IQ File; true only when the file was written.
    bool save_iq_file();
    bool save_iq_file_from_menu();
    // Save Html File: paramreport on the simulator's config.dat, without blocking; its result line
    // follows when it ends (the event loop must run).
    void save_html_file_from_menu();
    bool is_iq_loaded() const;
    // "/ynr_v3/CalibPara/sigma_use_point" as a switch: on when it holds a non-zero value, whatever
    // numeric type the UI description declares; none when the document lacks it.
    std::optional<bool> sigma_use_point_from_iq() const;
    // Sets that switch; a value that already reads as `on` is left as it is (a count stays a
    // count). False when the document lacks it.
    bool store_sigma_use_point(bool on);
    bool load_blc_from_iq();
    bool load_lsc_from_iq();
    bool load_gamma_from_iq();
    bool load_ccm_from_iq();

    // ---- Capture names, ISO ladder, work records.
    void parse_raw_file_names(const QStringList &names, QMultiMap<int, RawCaptureInfo> &captures) const;
    // Index of the ISO on isoLadder, or -1 with a warning line.
    int iso_ladder_index(int iso);
    // Index of the ISO in a 13-entry list, or -1 with an error line.
    int find_iso_index(int iso, const int list[kIsoLadderSteps]);
    // Checks ascending capture ISOs: only the largest may lie off the ladder, and then takes a slot
    // of the working list (changed in place).
    bool check_iso_list(const QList<int> &isos, int list[kIsoLadderSteps]);
    // The simulator's name of a capture, with the AWB gains of its light source.
    QString simulator_raw_name(const QString &captureName) const;
    // Set-ups from the RAW options and the noise settings; false with an error line when the size
    // is below 1 or memory is short. The releases are the free_*_calib_buffers functions.
    bool alloc_gic_calib_buffers(GicCalibFrames &record);
    bool alloc_bayernr_calib_buffers(BayernrCalibFrames &record);
    bool alloc_bayertnr_calib_buffers(BayertnrCalibFrames &record);
    bool alloc_bayertnr_v30_calib_buffers(BayertnrV30CalibFrames &record);

    // ---- Frame members.
    int platformIndex = 0; // 0 to 4
    QMap<QString, LscGainTables> lscTables;
    QMap<QString, cv::Mat> ccmMatrices; // 3 x 3 float per light
    IQGroupFilter *iqDocument = nullptr;
    JsonParser *uiParser = nullptr;
    int rawOptionsEdit[4] = {1920, 1080, 10, 0}; // width, height, bits, Bayer order
    int rawOptions[4] = {0, 0, 0, 0};
    QString workDir;
    QString resultDir;
    QString simulatorDir;
    QString fecResultDir;
    QString lastRawDir;
    QString lastIqDir;
    QString fecMeshDir;
    QString simulatorRawDir;
    int isoLadder[kIsoLadderSteps] = {};
    QMultiMap<int, QString> moduleRoots;
    PipelineRow pipelineRows[kPipelineRows] = {};
    QStringList simulatorRawFiles;
    QString iqFilePath;
    bool iqLoaded = false;

    // ---- BLC.
    QMap<int, QStringList> blcRawFiles;
    int blackLevel[4] = {-1, -1, -1, -1}; // R, Gr, Gb, B at 16-bit scale (12-bit level x 16)
    int blcIsoLadder[kIsoLadderSteps] = {};
    QVector<int> blcIsoList;
    bool blcCalibrated = false;
    int blcMeans[4][kIsoLadderSteps] = {};
    BlcCalibDataV21 blcDataV21 = {}; // platform 0
    BlcCalibData blcDataBlc1 = {};   // platform 1
    BlcCalibData blcDataV32 = {};    // platforms 2 to 4

    // ---- LSC. The RAW lists run in step: one entry per loaded capture (a light name may be "").
    QStringList lscRawFiles;
    QStringList lscRawTags;
    QStringList lscLightNames;
    QVector<cv::Mat> lscRawImages;      // height x width 16-bit, samples at the top of 16 bits
    QMap<QString, cv::Mat> lscWbGains;  // per light: 1 x 2 float (G/R, G/B) of the corrected capture
    QVector<cv::Mat> lscResultPreviews; // 8-bit B, G, R, one per capture of the last calibration
    QStringList lscResultLights;        // the light name of each result preview
    QVector<LscTableEntry> lscIqTables; // the IQ file's tables at the last LSC save press
    QStringList lscResultKeys;          // the calibrated lights at that press, ascending
    QMap<QString, QStringList> lscTableUsed; // illumination -> its sorted pair texts
    int lscVignetting = 100;
    LscGainTables otpLscTables;
    int lscSectorX[16] = {};
    int lscSectorY[16] = {};
    int lscFilter = 1; // 1 median, 0 Gaussian
    int lscMaxGain = 8191;
    OtpParam otpParam = {};

    // ---- AWB. The window points these at its AWB widget's records.
    AwbCalibDataV21 *awbCalibV21 = nullptr;
    AwbCalibDataV32 *awbCalibV32 = nullptr;
    AwbSimulation *awbSimulation = nullptr;

    // ---- CCM.
    int ccmSaturation = 100;
    int ccmWbMode = 0;
    bool ccmAutoGain = true;
    float ccmDGain = 1.0f;
    float ccmWbGains[3] = {1.0f, 1.0f, 1.0f};
    int gammaPointCount = kGammaMaxPoints;
    float gammaCurves[kGammaCurves][kGammaMaxPoints] = {};
    float selectedGamma[kGammaMaxPoints] = {};
    cv::Mat ccmPatchWeights;  // 4 x 6 float
    cv::Mat chartReference;   // 24 x 3 float, R G B per patch
    cv::Mat customReference;
    QMap<QString, cv::Mat> chartReferenceByLight;

    // ---- Done flags of the AWB, GIC & Bayer NR and YNR pages.
    bool awbWpcFromIq = false;
    bool bnrCalibrated = false;
    bool ynrCalibrated = false;

    // ---- Noise pages.
    int noiseMaxIso = 0;
    int noiseMinIso = 0;
    int noiseMaxIsoIndex = 0;
    bool bnrLogTransform = false;
    QVector<int> bnrIsoList;
    QVector<int> gicIsoList;
    QMap<int, QStringList> bnrRawFiles;
    QMap<QString, QRectF> bnrRois;
    bool bnrIspGainEnabled = false;
    int bnrIspGain = 1;
    QVector<int> ynrIsoList;
    QMap<int, QStringList> ynrRawFiles;
    QMap<QString, QRectF> ynrRois;
    bool ynrBayernrSwitch = true;
    bool ynrManualAwbGain = false;
    float ynrManualRGain = 1.0f;
    float ynrManualBGain = 1.0f;

    // ---- FEC & LDCH.
    int fecSquareSize = 30;
    int fecVerticalNumber = 8;
    int fecHorizontalNumber = 11;
    int fecCorrectLevel = 255;
    int fecCorrectX = 1;
    int fecCorrectY = 1;
    int fecBoardCount = 1;

private:
    NoiseFrameSettings noiseFrameSettings() const;
    bool reportSetUp(bool ok);
    bool saveIqFileTo(bool fromMenu);
    // Outlives the core in Save Html's handlers, so a paramreport ending later logs nothing.
    std::shared_ptr<bool> lifeToken = std::make_shared<bool>(true);
};
