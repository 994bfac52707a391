#pragma once
// The LSC merge: the IQ file's tables the user keeps and the calibrated lights the user adds
// become the final table list, illuminant list, tableUsed lists and resolution names of the IQ
// file's LSC section. A plain function over records and maps; the window gathers its inputs from
// the IQ document and writes its outputs. Any thread.

#include "framerecords.h"
#include "calib/calibrecords.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

struct LscMergeInput
{
    QVector<LscTableEntry> iqTables;  // the IQ file's tableAll entries, in array order
    QStringList resultKeys;           // the calibrated lights, ascending
    QVector<bool> xmlChoose;          // one per IQ table
    QVector<bool> calibChoose;        // one per result key
    QMap<QString, LscGainTables> tables; // per light
    QMap<QString, cv::Mat> wbGains;      // per light: 1 x 2 float, G/R and G/B
    // The IQ file's illuminants in array order (those with a name), as read.
    QVector<LscIlluminantEntry> iqIlluminants;
    int width = 0;
    int height = 0;
    int vignetting = 100;
    int sectorX[16] = {};
    int sectorY[16] = {};
};

struct LscMergeOutput
{
    QVector<LscTableEntry> tables;
    QVector<LscIlluminantEntry> illuminants;
    QMap<QString, QStringList> tableUsed; // illumination -> its pair texts, ascending by vignetting
    QStringList resolutions;              // ascending
    LscTableEntry current = {};           // the RAW size's resolution record
    bool consistent = true;               // every resolution holds one table per pair text
    QStringList errors;                   // "->ERROR(LSC): ..." lines of entries left out
    QString overfull;                     // the illuminant with more than 5 tableUsed texts
};

enum class LscMergeStatus
{
    Merged,
    Refused,      // a choice vector of another length: nothing merged (errors holds the line)
    TooManyTables // an illuminant would name more than 5 tables (overfull): nothing to write
};

// "<width>x<height>".
QString lsc_resolution_name(int width, int height);
// "<illumination>_<vignetting>", the vignetting as the shortest decimal text (100, 82.5).
QString lsc_pair_text(const QString &illumination, float vignetting);

// The entry of a calibrated light: name "<resolution>_<light>_<vignetting>", its resolution,
// illumination, vignetting and the four tables. False when a text does not fit its field or the
// tables are not 17 x 17 16-bit.
bool lsc_make_table_entry(LscTableEntry &entry, const QString &light, const LscGainTables &tables, int width,
                          int height, int vignetting);

// Name, white-balance gains (1, 1 for GRAY or without gains) and tableUsed of an illuminant. False,
// entry untouched, when the list holds more than 5 texts or a text does not fit.
bool lsc_fill_illuminant(LscIlluminantEntry &entry, const QString &name, bool gray, const cv::Mat &wbGains,
                         const QStringList &tableUsed);

LscMergeStatus lsc_merge(const LscMergeInput &in, LscMergeOutput &out);
