/*
 * Fills a SensorInfo from the sensor_calib values in two ways: through a document's typed readers
 * with full paths, or straight from a cJSON object with paths relative to it. Both walk the same
 * table of float fields, so a row added there reaches both. The size, gain mode, gain rows and
 * time coefficients are coded in each reader separately, so a change to one of those belongs in
 * both.
 */
#include "sensorinfo.h"

#include "iqgroupfilter.h"

#include <cjson/cJSON.h>

namespace {

const QString kRoot = QStringLiteral("/sensor_calib/");

// The single values of the record under "/sensor_calib", shared by both readers.
const struct FloatField
{
    // Relative to the group and without a leading slash: readSensorInfo puts kRoot before it,
    // jsonAt a single slash.
    const char *path;
    float SensorInfo::*member;
} kFloatFields[] = {
    {"CISGainSet/CISAgainRange/Max", &SensorInfo::againMax},
    {"CISGainSet/CISAgainRange/Min", &SensorInfo::againMin},
    {"CISGainSet/CISExtraAgainRange/Max", &SensorInfo::extraAgainMax},
    {"CISGainSet/CISExtraAgainRange/Min", &SensorInfo::extraAgainMin},
    {"CISGainSet/CISDgainRange/Max", &SensorInfo::dgainMax},
    {"CISGainSet/CISDgainRange/Min", &SensorInfo::dgainMin},
    {"CISGainSet/CISIspDgainRange/Max", &SensorInfo::ispDgainMax},
    {"CISGainSet/CISIspDgainRange/Min", &SensorInfo::ispDgainMin},
    {"CISDcgSet/Hdr/dcg_ratio", &SensorInfo::hdrDcgRatio},
    {"CISDcgSet/Linear/dcg_ratio", &SensorInfo::linearDcgRatio},
    {"CISDcgSet/Linear/hcg2lcg_gain_th", &SensorInfo::linearHcg2LcgGainTh},
    {"CISDcgSet/Linear/lcg2hcg_gain_th", &SensorInfo::linearLcg2HcgGainTh},
    {"CISDcgSet/Hdr/hcg2lcg_gain_th", &SensorInfo::hdrHcg2LcgGainTh},
    {"CISDcgSet/Hdr/lcg2hcg_gain_th", &SensorInfo::hdrLcg2HcgGainTh},
};

const cJSON *jsonAt(const cJSON *sensorCalib, const char *path)
{
    // GetJsonNode takes a non-const node, hence the cast; the result goes back as const and is
    // only read here.
    return IQGroupFilter::GetJsonNode(QLatin1Char('/') + QLatin1String(path), const_cast<cJSON *>(sensorCalib));
}

// Up to `capacity` numbers of the array at path; the count read.
int jsonNumbers(const cJSON *sensorCalib, const char *path, float *values, int capacity)
{
    const cJSON *array = jsonAt(sensorCalib, path);
    int count = 0;
    // An element that is no number is skipped without leaving a gap: [1, "x", 3] gives 1 and 3,
    // count 2. A missing node or one that is no array gives 0.
    for (const cJSON *item = cJSON_IsArray(array) ? array->child : nullptr; item && count < capacity; item = item->next)
        if (cJSON_IsNumber(item))
            values[count++] = float(item->valuedouble);
    return count;
}

} // namespace

SensorInfo readSensorInfo(IQGroupFilter &document)
{
    SensorInfo info;
    document.ReadUIntValueFromJsonIQ(kRoot + QStringLiteral("resolution/width"), &info.width);
    document.ReadUIntValueFromJsonIQ(kRoot + QStringLiteral("resolution/height"), &info.height);
    document.ReadStringValueFromJsonIQ(kRoot + QStringLiteral("Gain2Reg/GainMode"), info.gainMode);
    const int values = document.ReadFloatArrayFromJsonIQ(kRoot + QStringLiteral("Gain2Reg/GainRange"), &info.gainRange[0][0],
                                                         SensorInfo::kGainRangeRows * SensorInfo::kGainRangeColumns);
    // A partly filled last row is not counted: 23 values give 23 / 7 = 3 rows. A count of zero or
    // below gives no rows.
    info.gainRangeRows = values > 0 ? values / SensorInfo::kGainRangeColumns : 0;
    for (const FloatField &field : kFloatFields)
        document.ReadFloatValueFromJsonIQ(kRoot + QLatin1String(field.path), &(info.*field.member));
    document.ReadFloatArrayFromJsonIQ(kRoot + QStringLiteral("Time2Reg/fCoeff"), info.timeCoeff, 4);
    return info;
}

SensorInfo sensorInfoFromJson(const cJSON *sensorCalib)
{
    SensorInfo info;
    // A null pointer fails this test too, so it yields the all-zero record.
    if (!cJSON_IsObject(sensorCalib))
        return info;
    const cJSON *width = jsonAt(sensorCalib, "resolution/width");
    const cJSON *height = jsonAt(sensorCalib, "resolution/height");
    info.width = cJSON_IsNumber(width) ? quint16(width->valueint) : 0;
    info.height = cJSON_IsNumber(height) ? quint16(height->valueint) : 0;
    const cJSON *mode = jsonAt(sensorCalib, "Gain2Reg/GainMode");
    info.gainMode = cJSON_IsString(mode) ? QString::fromUtf8(mode->valuestring) : QString();
    // The capacity of 15 * 7 = 105 values keeps the row count at 15 or below.
    info.gainRangeRows = jsonNumbers(sensorCalib, "Gain2Reg/GainRange", &info.gainRange[0][0],
                                     SensorInfo::kGainRangeRows * SensorInfo::kGainRangeColumns)
        / SensorInfo::kGainRangeColumns;
    for (const FloatField &field : kFloatFields) {
        const cJSON *value = jsonAt(sensorCalib, field.path);
        if (cJSON_IsNumber(value))
            info.*field.member = float(value->valuedouble);
    }
    jsonNumbers(sensorCalib, "Time2Reg/fCoeff", info.timeCoeff, 4);
    return info;
}
