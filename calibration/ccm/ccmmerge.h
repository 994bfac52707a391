#pragma once
// The CCM merge: the IQ file's matrices the user keeps and the calibrated lights the user adds
// become the IQ file's matrixAll and aCcmCof lists and the matrixUsed names per illumination.
// A plain function over records and maps; the window gathers its inputs from the IQ document and
// writes the outputs. Any thread.

#include "calib/calibrecords.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <opencv2/core.hpp>

struct CcmMergeInput
{
    QVector<CcmMatrixEntry> iqMatrices;     // matrixAll as read when the save began
    QStringList resultLights;               // the calibrated lights offered, ascending
    QVector<bool> xmlChoose;                // one per IQ matrix
    QVector<bool> calibChoose;              // one per result light
    QMap<QString, cv::Mat> matrices;        // per light: 3 x 3 float
    QMap<QString, cv::Mat> wbGains;         // per light: 1 x 3 float R, G, B
    int saturation = 100;
    QVector<CcmIlluminantEntry> iqIlluminants; // aCcmCof as read, in array order
};

struct CcmMergeOutput
{
    QVector<CcmMatrixEntry> matrices;
    QVector<CcmIlluminantEntry> illuminants;
    QMap<QString, QStringList> matrixUsed; // illumination -> matrix names, in matrix-list order
    QStringList errors;                    // "->ERROR(CCM): ..." lines of lights left out
    QString overfull;                      // the illuminant that would name more than 5 matrices
};

enum class CcmMergeStatus
{
    Merged,
    Refused,          // a choice vector of another length: nothing merged (errors holds the line)
    TooManyMatrices   // an illuminant would name more than 5 matrices (overfull): nothing to write
};

// "<illumination>_<saturation>", the saturation as the shortest decimal of up to 6 digits.
QString ccm_matrix_used_text(const QString &illumination, float saturation);
// The matrix of a calibrated light: "<light>_<saturation>", false when a name does not fit.
bool ccm_make_matrix_entry(CcmMatrixEntry &entry, const QString &light, const cv::Mat &matrix, int saturation);
// Name, matrixUsed (at most 5) and awbGain (R/G, B/G of wbGain, else 1, 1) of an illuminant.
bool ccm_fill_illuminant(CcmIlluminantEntry &entry, const QString &light, const QStringList &used,
                         const cv::Mat &wbGain);

CcmMergeStatus ccm_merge(const CcmMergeInput &in, CcmMergeOutput &out);
