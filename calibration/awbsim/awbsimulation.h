#pragma once
// AwbSimulation: the AWB simulation window. The AWB page creates it (no parent, delete-on-close),
// hands it copies of its records, LSC tables, CCM matrices, gamma curve, OTP ratios and RAW
// options, and shows it. The window loads a RAW or a board RGB dump, runs the raw AWB statistics
// model of its generation (first version for 0 and 1, V32 for 2 to 4), shows the per-light
// statistics, the white-point map and a pressed pixel's values, and previews the white balance
// with a CCM and the gamma curve. What it computes lives in awbsim_core.h; the window wires it to
// its widgets. Everything runs synchronously in the GUI thread; every box and dialog goes through
// the prompts. The members are public so tests can reach the state the window shows.

#include "calibration/awbsim/awbsim_core.h"
#include "calibration/core/framerecords.h"

#include "calib/awbrecords.h"
#include "calib/calibrecords.h"

#include <QMap>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <opencv2/core.hpp>

#include <cstdint>
#include <memory>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QMouseEvent;
class Ui_AwbSimulation;

class AwbSimulation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kMaxRows = 32;
    static constexpr int kMaxGammaPoints = 49;

    explicit AwbSimulation(int generation, QWidget *parent = nullptr);
    ~AwbSimulation() override;

    // Each setter copies its arguments. An AWB record rebuilds the light rows when it is the
    // record of the window's generation.
    void setRawOptions(int width, int height, int bits, int bayer);
    void setAwbParamV21(const AwbCalibDataV21 &calib, const int blackLevels[4]);
    void setAwbParamV32(const AwbCalibDataV32 &calib, const BlcCalibData &blc);
    void setLscParams(QMap<QString, LscGainTables> tables, const int sectorX[16], const int sectorY[16]);
    void setCcmAndGamma(QMap<QString, cv::Mat> matrices, const float *gamma, int count);
    void setOtpAwbGain(bool enabled, float gainR, float gainGr, float gainB);

    void sendDebugInfo(const QString &line);
    static void blcForIso(const BlcCalibData &blc, const AwbCalibDataV32 &awb, float iso, int out[4]);
    // Fills the statistics grid from the last run of the generation's model.
    void updateStatsTable();
    // Reads a board dump into dumpImage and runs the V32 model on it; false (logged) when the
    // file is refused or the statistics window does not fit.
    bool loadBoardDump(const QString &path, int kind, AwbDumpRule rule);
    // The common end of a load or run: group enabled, table refreshed, map repainted, tracking on.
    void refreshResults();
    // The right-click menu of the Show Simulation picture: one action "Save".
    QMenu *makePreviewMenu();

    // Light names of the record of the window's generation (capped to the models' light count).
    QStringList lightNames() const;
    bool isV21() const { return generation == 0 || generation == 1; }
    bool isV32() const { return generation >= 2 && generation <= 4; }

    QString workDir;
    Ui_AwbSimulation *ui = nullptr;
    int imageKind = kAwbSimKindNone;
    cv::Mat rawImage;
    cv::Mat dumpImage;
    cv::Mat resultImage; // 8-bit B, G, R
    int rawWidth = 1920;
    int rawHeight = 1080;
    int rawBits = 10;
    int rawBayer = 0;
    int generation = 0;
    AwbCalibDataV21 awbCalibV21;
    AwbCalibDataV32 awbCalibV32;
    int blcValues[4] = {};
    BlcCalibData blcCalibV32;
    QMap<QString, LscGainTables> lscTables;
    int lscSectorX[16] = {};
    int lscSectorY[16] = {};
    float gammaCurve[kMaxGammaPoints] = {};
    int gammaCount = 0;
    QMap<QString, cv::Mat> ccmMatrices;
    RawAwbStatModel modelV21;
    RawAwbStatModelV32 modelV32;
    int rowCount = 0;
    QString lightName;
    QCheckBox *selectAllCheck = nullptr;
    QCheckBox *lightChecks[kMaxRows] = {};
    QLineEdit *wpNumberEdits[kMaxRows] = {};
    QLineEdit *rGainEdits[kMaxRows] = {};
    QLineEdit *bGainEdits[kMaxRows] = {};
    QLineEdit *normalProbEdits[kMaxRows] = {};
    QLineEdit *bigProbEdits[kMaxRows] = {};
    QLabel *trackLightLabels[kMaxRows] = {};
    QLineEdit *uInterpEdits[kMaxRows] = {};
    QLineEdit *thInterpEdits[kMaxRows] = {};
    QLineEdit *distanceEdits[kMaxRows] = {};
    QLabel *statsLabel = nullptr;
    QLineEdit *statsWpNumberEdit = nullptr;
    QLineEdit *statsRGainEdit = nullptr;
    QLineEdit *statsBGainEdit = nullptr;
    QLineEdit *statsNormalProbEdit = nullptr;
    QLineEdit *statsBigProbEdit = nullptr;
    bool trackingReady = false;
    bool otpEnabled = false;
    float otpGainR = 1.0f;
    float otpGainGr = 1.0f;
    float otpGainB = 1.0f;
    QButtonGroup *wpModeGroup = nullptr;

signals:
    void signalSendDebugInfo(QString debugInfo);
    void signalAwbMappingPos(uint8_t u, uint8_t v, int x, int y);
    void signalAwbMappingPosV32(float u, float v, int x, int y);
    void signalUpdateTrackInfo(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, uint8_t yuv_y, uint8_t u,
                               uint8_t v, int x, int y, float rgain, float bgain, yuvDetectResult_t **yuvDetectRes);
    void signalUpdateTrackInfoV32(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, float yuv_y, float u, float v,
                                  int x, int y, float rgain, float bgain, yuvDetectResult_t **yuvDetectRes);
    void signalUpdateWpResultMapping();
    void signalGetAWBOnlineImage();

public slots:
    void slotUpdateTrackInfo(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, uint8_t yuv_y, uint8_t u, uint8_t v,
                             int x, int y, float rgain, float bgain, yuvDetectResult_t **yuvDetectRes);
    void slotUpdateTrackInfoV32(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, float yuv_y, float u, float v,
                                int x, int y, float rgain, float bgain, yuvDetectResult_t **yuvDetectRes);
    void slotUpdateWpResultMapping();
    void btnShowSimulation_on_clicked();
    void load_image_on_clicked();
    void run_simulator_on_clicked();
    void stats_light_select_all_on_clicked();
    void get_online_image_on_clicked();
    void slotOpenAWBOnlineImage(QString filepath);
    void WhitePointCtrl_on_clicked(int id);
    void checkExclude_on_clicked();
    void slotAwbSimulationReleaseMouseRightButton(QPoint point);
    void slotAwbSimulationSaveCurrentPreview();

    // The edited-cell handlers of the statistics table.
    void stats_wp_number_on_edited();
    void stats_normal_prob_on_edited(int k);
    void stats_big_prob_on_edited(int k);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void showTrackPoint(int posX, int posY, uint8_t r, uint8_t g, uint8_t b, const QStringList &yuv, int x, int y,
                        float rgain, float bgain);
    void initStatsHeaders();
    void buildRows(const QStringList &names);
    void placeStatisticsRow(int row);
    AwbStatsCells tableCells() const;
    void logLine(const std::string &line);
    // After a model run: false (tracking off, nothing refreshed) when the window was refused.
    bool runAccepted(const AwbSimRun &run);
    bool prepareRaw(const QString &path);
};
