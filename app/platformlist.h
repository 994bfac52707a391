#pragma once

#include <QList>
#include <QString>

class QSettings;

// The platform list of "./config/config.ini" as the platform window holds it: each
// platform with its versions and their two files, in file order, addressed by index
// (names may repeat: two sensors on one chip).
struct PlatformVersion {
    QString name;
    QString uiFilePath;
    QString iqFilePath;
};

struct PlatformEntry {
    QString name;
    QList<PlatformVersion> versions;
};

// The window holds eight platforms; ten versions each keep the selection codes
// (platform * 10 + version) unique. Entries beyond are skipped with a debug line.
constexpr int kMaxPlatforms = 8;
constexpr int kMaxVersions = 10;

QList<PlatformEntry> readPlatformList(QSettings &settings);

// Platform and version indexes preselected for a stored selection code: the code's
// digits clamped into the list. -1 where there is nothing to select.
struct PlatformPick {
    int platform = -1;
    int version = -1;
};
PlatformPick preselectPlatform(int code, const QList<PlatformEntry> &list);

// The version a stored code names exactly (no clamping), or null.
const PlatformVersion *versionForCode(int code, const QList<PlatformEntry> &list, int *platform = nullptr);

// 0..4 for the five chip platform texts, -1 for any other text.
int platformIndexOf(const QString &platformText);
