#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace apptest {

struct SensorRow {
    QString name;
    int width = 0;
    int height = 0;
    QString lineMode;
};

// A UI/IQ pair with the modules the IQ file generator touches: "/sensor_calib"
// (resolution, CISHdrSet/line_mode of the enum "LineMode"), "lsc_v2" with its
// resolution, illuminant and table lists, and the ISO lists of a platform text.
struct GeneratorPairSpec {
    QString platform = QStringLiteral("VX7308");
    QStringList lineModeTexts = {QStringLiteral("MODE_NORMAL"), QStringLiteral("MODE_DCG_HDR2"),
                                 QStringLiteral("MODE_STAGGER_HDR2")};
    QString lineMode = QStringLiteral("MODE_NORMAL");
    // Items of each list in the IQ file.
    int resolutions = 3;
    int illuminants = 3;
    int tablesUsed = 2;
    int tables = 3;
    // Items of the ISO lists by path; any other path of the platform gets isoItems.
    QMap<QString, int> isoCounts;
    int isoItems = 5;
    // Extra ISO list paths (beyond the platform's).
    QStringList extraIsoPaths;
};

void writeGeneratorPair(const QString &uiPath, const QString &iqPath, const GeneratorPairSpec &spec);
// "CIS_List" with one "/sensor_calib" block per row, in row order.
void writeSensorList(const QString &path, const QList<SensorRow> &rows);

} // namespace apptest
