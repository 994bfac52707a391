#pragma once
// ColorInfo and the matrices as Qt metatypes, for the queued signals of the chart finders and the
// calibration pages. register_ccm_metatypes() is called before the first such connection.

#include "colorinfo.h"

#include <QMap>
#include <QMetaType>
#include <QString>
#include <opencv2/core.hpp>

using ColorInfoMap = QMap<QString, ColorInfo>;
using MatMap = QMap<QString, cv::Mat>;
using IntMatMap = QMap<int, cv::Mat>;

Q_DECLARE_METATYPE(ColorInfo)
Q_DECLARE_METATYPE(cv::Mat)

void register_ccm_metatypes();
