#pragma once
// The texts the assistant shows, from values already read from the document. Plain
// functions; a missing value is an empty optional.

#include <QMap>
#include <QPair>
#include <QString>
#include <QVector>

#include <optional>

extern const QString kReadFailure; // "read failure!"

using OptDouble = std::optional<double>;

// x with d decimals; negative values as 0 when notBelowZero.
QString formatNumber(double x, int decimals, bool notBelowZero = false);
// -1 "Normal", 0 "LCG", 1 "HCG", anything else empty.
QString dcgModeText(int mode);

// The working mode a board text names (0 normal, 1 two-frame HDR, 2 three-frame HDR,
// -1 other) and the text shown for it ("Unknown" for any other text).
struct WorkModeReading {
    int mode = -1;
    QString shown;
};
WorkModeReading readWorkMode(const QString &text);

// One exposure's values. meanLumaEntries: the entries of the mean-luminance element
// when it holds rows x columns = 3 values (HDR only).
struct AeValues {
    OptDouble meanLuma;
    OptDouble cisTime;
    OptDouble aGain;
    OptDouble dGain;
    OptDouble ispDGain;
    OptDouble dcgMode;
};

// Field object name -> text.
using FieldTexts = QMap<QString, QString>;

FieldTexts linearTexts(const AeValues &values, OptDouble fps);

// frames: index 0..n-1 for n = 2 or 3; listed from the highest frame down.
// tripleMeanLuma: set when the highest frame's mean-luminance element holds three
// values (its entries, possibly fewer when the document node is short).
FieldTexts hdrTexts(const QVector<AeValues> &frames, OptDouble fps, const std::optional<QVector<double>> &tripleMeanLuma);
// " L / S" or " L / M / S".
QString hdrCaption(int frames);

// Illuminant name -> the two gain ratios; ascending name order.
using IlluminantMap = QMap<QString, QPair<float, float>>;

struct IlluminantChoice {
    QString name;
    QString logText;
};

// The nearest illuminant to (rg, bg) by squared distance; prefix "LSC" or "CCM".
IlluminantChoice chooseIlluminant(const QString &prefix, const IlluminantMap &map, bool graySeen, double rg, double bg);

// The colour-correction table of a platform; empty for an unknown platform.
QString ccmTablePath(const QString &platformName);
