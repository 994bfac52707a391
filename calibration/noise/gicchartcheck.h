#pragma once
// The GIC chart check of the GIC & Bayer NR page without its dialog: every capture the chart dialog
// placed a mesh on is measured block by block, and its files (the capture as read, GIblockPos.bin
// and gilog.txt) are written as one unit into <result folder>/<name up to its last ".">. The check
// passes when every block of every capture reaches 0.7; a block left unmeasured (not a number)
// fails it.

#include "calibration/noise/core/gicchart.h"

#include <QMap>
#include <QString>

#include <opencv2/core.hpp>

#include <functional>

constexpr float kGicPassThreshold = 0.7f;

// True when every block of every listed capture reaches the threshold. Captures without an image
// are skipped. A capture whose files cannot be written logs
// "->ERROR(GIC & Bayer NR): cannot write <folder>: <reason>"; its measurement stands.
bool check_gic_chart(const QMap<QString, cv::Mat> &images, const QMap<QString, GicBlockList> &lists,
                     const QString &resultFolder, const std::function<void(const QString &)> &log);

// The subfolder of a capture: its name up to its last "." (the whole name without one).
QString gic_result_subfolder(const QString &name);
