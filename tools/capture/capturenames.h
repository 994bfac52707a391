#pragma once
// The names of capture files and folders: the prefixes the set-parameter steps build, the
// suffixes the receivers add, the trial folder of the exposure searches, and the rule that a
// name already on disk is never replaced (its time moves on until the name is free).

#include <QString>
#include <QTime>

#include <functional>

// The auto and YNR searches' try frames.
extern const char kTryFolder[]; // "./try_exp/"
extern const char kTryPrefix[]; // "./try_exp/try_"

// Backslashes turned into slashes, then every "//" into "/".
QString cleanCapturePath(const QString &path);

// "hhmmsszzz".
QString captureTimeText(const QTime &time);

// "lcg", "hcg", "normal" for conversion-gain modes 0, 1, 2 (anything else "normal"); "lowL",
// "highL", "normL" for light modes 0, 1, 2.
QString conversionGainName(int dcgMode);
QString lightModeName(int lightMode);

// folder + "/vxisp_" + sensor + "_" + light + "_" + width + "_" + height + "_" + bits + "bpp_" +
// gain ("%.2f") + "x_" + time ("%.4f") + "s_" + conversion gain + "_" + light mode + "_"; bits
// 8 are named 10 (the receiver widens them).
QString vxispCapturePrefix(const QString &folder, const QString &sensor, const QString &light, int width, int height,
                           int bits, double gain, double time, const QString &conversionGain, const QString &lightMode);
// folder + "/" + sensor + "_frame_" + width + "_" + height + "_".
QString frameCapturePrefix(const QString &folder, const QString &sensor, int width, int height);

// A prefix that holds "try_exp" after its first character names try frames: plain ".raw" files.
bool isTrialPrefix(const QString &prefix);

// The first name nameAt(time text) that does not exist on disk, from `start` on, 1 ms a step.
QString freeCaptureName(const QTime &start, const std::function<QString(const QString &timeText)> &nameAt);

// Removes every file of the folder (hidden ones too; sub-folders and their contents stay);
// false when the folder does not exist.
bool clearFolderFiles(const QString &folder);
