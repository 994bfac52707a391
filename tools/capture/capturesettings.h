#pragma once
// CaptureSettings: the capture tool's form and members as one plain record, taken in the GUI
// thread when a capture job starts. Members named in capitals are the form's controls under
// their object names, with the form's defaults; the others are the tool's members. A job works
// on its own copy; a step that shows a value in the form sets the copy's field too.

#include "sensorinfo.h"

#include <QString>
#include <QVector>

#include <variant>

// A rectangle drawn on the preview label, in the label's pixels with inclusive corners.
struct CaptureRoi
{
    int x1 = 0;
    int y1 = 0;
    int x2 = 0;
    int y2 = 0;
    bool set = false;
};

struct CaptureSettings
{
    // Config group.
    QString TXT_IP;
    quint16 boardPort = 0; // the launch record's port (boardPortFromText)
    bool checkYUVMerge = false; // read by the YUV file step

    // Raw Capture tab: sensor grid.
    QString SENSOR_NAME_LIST;
    QString LIGHT_NAME_LIST = QStringLiteral("D75");
    QString MODULE_NAME_LIST = QStringLiteral("TEST");
    QString RES_W_TXT;
    QString RES_H_TXT;
    int BITS_VAL = 10;
    double GAIN_RANGE_BEGIN = 1.0;
    double GAIN_RANGE_END = 1.0;
    double EXP_RANGE_BEGIN = 0.01;
    double EXP_RANGE_END = 0.01;
    int VCM_VAL = 64;
    bool NORMAL_MODE = true;
    bool LCG_MODE = false;
    bool HCG_MODE = false;

    // Manual exposure.
    bool MANUAL_STEP = false;
    bool MANUAL_2N = false;
    double GAIN_BEGIN = 1.0;
    double GAIN_STEP = 1.0;
    double GAIN_END = 1.0;
    double EXP_BEGIN = 0.01;
    double EXP_STEP = 0.01;
    double EXP_END = 0.01;
    int FRAME_NUM_MANUAL = 1;

    // Auto exposure.
    QString BLACK_LEVEL_R = QStringLiteral("0");
    QString BLACK_LEVEL_GR = QStringLiteral("0");
    QString BLACK_LEVEL_GB = QStringLiteral("0");
    QString BLACK_LEVEL_B = QStringLiteral("0");
    bool SEARCH_EXP_BY_MAX_LUMA = true;
    int TARGET_MAX_LUMA = 200;
    int TARGET_MAX_LUMA_TOL = 10;
    bool SEARCH_EXP_BY_MEAN_LUMA = false;
    int TARGET_MEAN_LUMA = 80;
    int TARGET_MEAN_LUMA_TOL = 5;
    bool ANTI_FLICKER_50HZ = true;
    bool ANTI_FLICKER_60HZ = false;
    int FRAME_NUM_AUTO = 1;

    // YNR capture.
    double BLACK_TARGET_MEAN_LUMA = 0.0;
    double WHITE_TARGET_MEAN_LUMA = 0.0;
    int FRAME_NUM_YNR = 1;

    // Capture row and preview.
    bool MULTI_FRAME_ON_OFF = false;
    bool LOW_LIGHT = false;
    bool HIGH_LIGHT = false;
    int BAYER_ORDER = 0; // the item index: "BGGR", "GBRG", "GRBG", "RGGB" = Bayer order codes 0..3

    // Online Capture tab.
    QString SENSOR_NAME_YUV;
    QString YUV_FORMAT;
    QString YUV_RES_W_VAL;
    QString YUV_RES_H_VAL;
    int YUV_FRAME_NUM_VAL = 1;
    double ONLINE_MULTI_FRAME_GAIN = 1.0;
    double ONLINE_MULTI_FRAME_EXP_TIME = 0.01;
    QString ONLINE_MULTI_FRAME_LIGHT_NAME = QStringLiteral("Unknown");
    bool ONLINE_MULTI_FRAME_ON_OFF = false;
    bool ONLINE_MULTI_FRAME_LCG = false;
    bool ONLINE_MULTI_FRAME_HCG = false;
    bool ONLINE_MULTI_FRAME_LOW_LIGHT = true;
    bool ONLINE_MULTI_FRAME_HIGH_LIGHT = false;
    bool ONLINE_USE_ISP_GAIN_ON_OFF = false;
    double ONLINE_ISP_GAIN = 1.0;
    int ONLINE_BAYER_ORDER = 0; // item index, as BAYER_ORDER
    QString ONLINE_BLACK_LEVEL_R = QStringLiteral("0");
    QString ONLINE_BLACK_LEVEL_GR = QStringLiteral("0");
    QString ONLINE_BLACK_LEVEL_GB = QStringLiteral("0");
    QString ONLINE_BLACK_LEVEL_B = QStringLiteral("0");

    // Members of the tool.
    int captureMode = 0; // 0 manual, 1 auto, 2 YNR
    SensorInfo sensorInfo;
    CaptureRoi roi1;
    CaptureRoi roi2;
    int labelWidth = 0; // the preview label's size, which maps the ROIs to a frame
    int labelHeight = 0;
    QString savePath = QStringLiteral("./raw_capture/");
    int vxRawV2 = 0;
};

// One field of the record by name, for filling it from the form or from a command line.
using CaptureSettingMember = std::variant<QString CaptureSettings::*, int CaptureSettings::*,
                                          double CaptureSettings::*, bool CaptureSettings::*>;
struct CaptureSettingField
{
    const char *name;
    CaptureSettingMember member;
};

// Every form field and the members savePath and vxRawV2, in the form's order.
const QVector<CaptureSettingField> &captureSettingFields();

// Sets a field from text: texts as they stand, numbers in C notation, check boxes "0" or "1"
// (BAYER_ORDER and ONLINE_BAYER_ORDER take the item index). False, with the reason, for an
// unknown name or a value of the wrong form; the record is then unchanged.
bool setCaptureSetting(CaptureSettings &settings, const QString &name, const QString &value, QString *error);

// The four black levels of the auto-exposure tab (R, Gr, Gb, B; 0 for a text that is no whole
// number) and of the online tab.
void blackLevels(const CaptureSettings &settings, int levels[4]);
void onlineBlackLevels(const CaptureSettings &settings, int levels[4]);
