#include "sensorinfo.h"

#include "iqgroupfilter.h"

namespace {

const QString kRoot = QStringLiteral("/sensor_calib/");

void readFloat(IQGroupFilter &document, const char *path, float *value)
{
    document.ReadFloatValueFromJsonIQ(kRoot + QLatin1String(path), value);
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
    info.gainRangeRows = values > 0 ? values / SensorInfo::kGainRangeColumns : 0;
    readFloat(document, "CISGainSet/CISAgainRange/Max", &info.againMax);
    readFloat(document, "CISGainSet/CISAgainRange/Min", &info.againMin);
    readFloat(document, "CISGainSet/CISExtraAgainRange/Max", &info.extraAgainMax);
    readFloat(document, "CISGainSet/CISExtraAgainRange/Min", &info.extraAgainMin);
    readFloat(document, "CISGainSet/CISDgainRange/Max", &info.dgainMax);
    readFloat(document, "CISGainSet/CISDgainRange/Min", &info.dgainMin);
    readFloat(document, "CISGainSet/CISIspDgainRange/Max", &info.ispDgainMax);
    readFloat(document, "CISGainSet/CISIspDgainRange/Min", &info.ispDgainMin);
    document.ReadFloatArrayFromJsonIQ(kRoot + QStringLiteral("Time2Reg/fCoeff"), info.timeCoeff, 4);
    readFloat(document, "CISDcgSet/Hdr/dcg_ratio", &info.hdrDcgRatio);
    readFloat(document, "CISDcgSet/Linear/dcg_ratio", &info.linearDcgRatio);
    readFloat(document, "CISDcgSet/Linear/hcg2lcg_gain_th", &info.linearHcg2LcgGainTh);
    readFloat(document, "CISDcgSet/Linear/lcg2hcg_gain_th", &info.linearLcg2HcgGainTh);
    readFloat(document, "CISDcgSet/Hdr/hcg2lcg_gain_th", &info.hdrHcg2LcgGainTh);
    readFloat(document, "CISDcgSet/Hdr/lcg2hcg_gain_th", &info.hdrLcg2HcgGainTh);
    return info;
}
