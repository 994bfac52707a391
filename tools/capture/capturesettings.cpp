/*
 * Gives the capture settings a by-name interface. A single table pairs each settable field's name
 * with a pointer to its member; setCaptureSetting looks the name up there and lets FieldSetter
 * convert the text according to the member's type. The black level helpers work the other way,
 * turning levels kept as text into numbers for the jobs.
 */
#include "capturesettings.h"

// Name and member pointer come from one token, so they cannot drift apart. The member's type picks
// the alternative of the variant, and with it the conversion used later.
#define CAPTURE_FIELD(name) CaptureSettingField{#name, &CaptureSettings::name}

const QVector<CaptureSettingField> &captureSettingFields()
{
    // Built once, on the first call, and shared from then on. A field left out of this list cannot
    // be set by name; boardPort, captureMode, the sensor info, the regions and the label size are
    // such fields.
    static const QVector<CaptureSettingField> fields = {
        CAPTURE_FIELD(TXT_IP),
        CAPTURE_FIELD(checkYUVMerge),
        CAPTURE_FIELD(SENSOR_NAME_LIST),
        CAPTURE_FIELD(LIGHT_NAME_LIST),
        CAPTURE_FIELD(MODULE_NAME_LIST),
        CAPTURE_FIELD(RES_W_TXT),
        CAPTURE_FIELD(RES_H_TXT),
        CAPTURE_FIELD(BITS_VAL),
        CAPTURE_FIELD(GAIN_RANGE_BEGIN),
        CAPTURE_FIELD(GAIN_RANGE_END),
        CAPTURE_FIELD(EXP_RANGE_BEGIN),
        CAPTURE_FIELD(EXP_RANGE_END),
        CAPTURE_FIELD(VCM_VAL),
        CAPTURE_FIELD(NORMAL_MODE),
        CAPTURE_FIELD(LCG_MODE),
        CAPTURE_FIELD(HCG_MODE),
        CAPTURE_FIELD(MANUAL_STEP),
        CAPTURE_FIELD(MANUAL_2N),
        CAPTURE_FIELD(GAIN_BEGIN),
        CAPTURE_FIELD(GAIN_STEP),
        CAPTURE_FIELD(GAIN_END),
        CAPTURE_FIELD(EXP_BEGIN),
        CAPTURE_FIELD(EXP_STEP),
        CAPTURE_FIELD(EXP_END),
        CAPTURE_FIELD(FRAME_NUM_MANUAL),
        CAPTURE_FIELD(BLACK_LEVEL_R),
        CAPTURE_FIELD(BLACK_LEVEL_GR),
        CAPTURE_FIELD(BLACK_LEVEL_GB),
        CAPTURE_FIELD(BLACK_LEVEL_B),
        CAPTURE_FIELD(SEARCH_EXP_BY_MAX_LUMA),
        CAPTURE_FIELD(TARGET_MAX_LUMA),
        CAPTURE_FIELD(TARGET_MAX_LUMA_TOL),
        CAPTURE_FIELD(SEARCH_EXP_BY_MEAN_LUMA),
        CAPTURE_FIELD(TARGET_MEAN_LUMA),
        CAPTURE_FIELD(TARGET_MEAN_LUMA_TOL),
        CAPTURE_FIELD(ANTI_FLICKER_50HZ),
        CAPTURE_FIELD(ANTI_FLICKER_60HZ),
        CAPTURE_FIELD(FRAME_NUM_AUTO),
        CAPTURE_FIELD(BLACK_TARGET_MEAN_LUMA),
        CAPTURE_FIELD(WHITE_TARGET_MEAN_LUMA),
        CAPTURE_FIELD(FRAME_NUM_YNR),
        CAPTURE_FIELD(MULTI_FRAME_ON_OFF),
        CAPTURE_FIELD(LOW_LIGHT),
        CAPTURE_FIELD(HIGH_LIGHT),
        CAPTURE_FIELD(BAYER_ORDER),
        CAPTURE_FIELD(SENSOR_NAME_YUV),
        CAPTURE_FIELD(YUV_FORMAT),
        CAPTURE_FIELD(YUV_RES_W_VAL),
        CAPTURE_FIELD(YUV_RES_H_VAL),
        CAPTURE_FIELD(YUV_FRAME_NUM_VAL),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_GAIN),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_EXP_TIME),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_LIGHT_NAME),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_ON_OFF),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_LCG),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_HCG),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_LOW_LIGHT),
        CAPTURE_FIELD(ONLINE_MULTI_FRAME_HIGH_LIGHT),
        CAPTURE_FIELD(ONLINE_USE_ISP_GAIN_ON_OFF),
        CAPTURE_FIELD(ONLINE_ISP_GAIN),
        CAPTURE_FIELD(ONLINE_BAYER_ORDER),
        CAPTURE_FIELD(ONLINE_BLACK_LEVEL_R),
        CAPTURE_FIELD(ONLINE_BLACK_LEVEL_GR),
        CAPTURE_FIELD(ONLINE_BLACK_LEVEL_GB),
        CAPTURE_FIELD(ONLINE_BLACK_LEVEL_B),
        CAPTURE_FIELD(savePath),
        CAPTURE_FIELD(vxRawV2),
    };
    return fields;
}

#undef CAPTURE_FIELD

namespace {

// Visitor with one overload for each alternative of CaptureSettingMember; a type added to the
// variant needs an overload here or std::visit does not compile. It holds references only and
// lives for the one call. Each overload writes the member only after the text has been accepted.
struct FieldSetter
{
    CaptureSettings &settings;
    const QString &value;
    QString *error;

    bool operator()(QString CaptureSettings::*member) const
    {
        settings.*member = value;
        return true;
    }
    bool operator()(int CaptureSettings::*member) const
    {
        bool ok = false;
        // Reads decimal whole numbers only: "12" is taken, while "12.5" and an empty text are
        // refused and the field keeps its value.
        const int number = value.toInt(&ok);
        if (ok)
            settings.*member = number;
        else if (error)
            *error = QStringLiteral("not a whole number: %1").arg(value);
        return ok;
    }
    bool operator()(double CaptureSettings::*member) const
    {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            settings.*member = number;
        else if (error)
            *error = QStringLiteral("not a number: %1").arg(value);
        return ok;
    }
    bool operator()(bool CaptureSettings::*member) const
    {
        // The match is exact: "true", "01" or an empty text is refused.
        if (value != QLatin1String("0") && value != QLatin1String("1")) {
            if (error)
                *error = QStringLiteral("a check box takes 0 or 1: %1").arg(value);
            return false;
        }
        settings.*member = value == QLatin1String("1");
        return true;
    }
};

// The black levels are QString fields, so setCaptureSetting accepts whatever text they are given;
// it becomes a number only here, and a bad text counts as 0 without a message.
int levelOf(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    return ok ? value : 0;
}

} // namespace

bool setCaptureSetting(CaptureSettings &settings, const QString &name, const QString &value, QString *error)
{
    for (const CaptureSettingField &field : captureSettingFields()) {
        // The comparison is case-sensitive, and the first match ends the search with the result of
        // its conversion, so a known name with a bad value never reaches the unknown-name message.
        if (name == QLatin1String(field.name))
            return std::visit(FieldSetter{settings, value, error}, field.member);
    }
    if (error)
        *error = QStringLiteral("no capture setting %1").arg(name);
    return false;
}

void blackLevels(const CaptureSettings &s, int levels[4])
{
    levels[0] = levelOf(s.BLACK_LEVEL_R);
    levels[1] = levelOf(s.BLACK_LEVEL_GR);
    levels[2] = levelOf(s.BLACK_LEVEL_GB);
    levels[3] = levelOf(s.BLACK_LEVEL_B);
}

void onlineBlackLevels(const CaptureSettings &s, int levels[4])
{
    levels[0] = levelOf(s.ONLINE_BLACK_LEVEL_R);
    levels[1] = levelOf(s.ONLINE_BLACK_LEVEL_GR);
    levels[2] = levelOf(s.ONLINE_BLACK_LEVEL_GB);
    levels[3] = levelOf(s.ONLINE_BLACK_LEVEL_B);
}
