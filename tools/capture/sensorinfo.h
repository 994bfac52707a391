#pragma once
// One sensor's calibration values as the capture tool reads them from the "/sensor_calib" group
// of a document (the constructor, the sensor-list reload and the capture jobs share them).

#include <QString>

class IQGroupFilter;
struct cJSON;

struct SensorInfo
{
    static constexpr int kGainRangeRows = 15;
    static constexpr int kGainRangeColumns = 7;

    quint16 width = 0;
    quint16 height = 0;
    QString gainMode;
    // Rows of 7: lower gain, upper gain, factor, offset, exponent and two unused columns.
    float gainRange[kGainRangeRows][kGainRangeColumns] = {};
    int gainRangeRows = 0; // values read / 7, rounded down
    float againMax = 0;
    float againMin = 0;
    float extraAgainMax = 0;
    float extraAgainMin = 0;
    float dgainMax = 0;
    float dgainMin = 0;
    float ispDgainMax = 0;
    float ispDgainMin = 0;
    float timeCoeff[4] = {};
    float hdrDcgRatio = 0;
    float linearDcgRatio = 0;
    float linearHcg2LcgGainTh = 0;
    float linearLcg2HcgGainTh = 0;
    float hdrHcg2LcgGainTh = 0;
    float hdrLcg2HcgGainTh = 0;
};

// A fresh record filled from the document's "/sensor_calib" group; a field whose path the group
// lacks stays 0 (the typed readers log that path).
SensorInfo readSensorInfo(IQGroupFilter &document);

// The same record from a "/sensor_calib" object as JSON (a sensor list's entry, a board's model);
// a missing field stays 0.
SensorInfo sensorInfoFromJson(const cJSON *sensorCalib);
