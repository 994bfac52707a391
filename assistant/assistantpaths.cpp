/*
 * Fills the path table from the ini file, joining each main path with the member texts that belong
 * under it. AE paths are read per version, with the version number as key suffix, and the HDR ones
 * are further spread over three frames by hdrFramePath; AWB and System paths exist once. The
 * result is a plain value, against which the panel later matches the paths of incoming answers.
 */
#include "assistantpaths.h"

#include <QSettings>

#include <algorithm>
#include <array>

QString hdrFramePath(const QString &prefix, const QString &value, int frame)
{
    const int star = value.lastIndexOf(QLatin1Char('*'));
    const QString before = star < 0 ? value : value.left(star);
    const QString after = star < 0 ? value : value.mid(star + 1);
    return prefix + before + QString::number(frame) + after;
}

AssistantPathTable loadAssistantPaths(const QString &iniPath)
{
    AssistantPathTable t;
    QSettings ini(iniPath, QSettings::IniFormat);
    ini.setIniCodec("UTF-8");
    // A missing key reads as an empty string, so a member path joined from it is just its main
    // path. QSettings splits a value with an unquoted comma into a list, which toString() also
    // turns into an empty string.
    auto text = [&ini](const QString &key) { return ini.value(key).toString(); };

    t.aeMainPath = text(QStringLiteral("AE/aemainpath"));
    // Bounds the loop below to the size of the table's arrays: 5 becomes 2, while -1 or a text
    // that is no number becomes 0.
    t.versionNum = std::clamp(ini.value(QStringLiteral("AE/versionnum"), 0).toInt(), 0, AssistantPathTable::kMaxVersions);

    // Index k ties this list to the pointers in aeMembers; both must keep the same order, or paths
    // land in the wrong member.
    static const char *const kAeKeys[] = {"MeanLuma", "CISTime", "AGain", "DGain", "ISPDGain", "ISO", "DcgMode"};
    auto aeMembers = [](AePathSet &set) {
        return std::array<QString *, 7>{&set.meanLuma, &set.cisTime, &set.aGain, &set.dGain,
                                        &set.ispDGain, &set.iso,     &set.dcgMode};
    };
    for (int i = 0; i < t.versionNum; ++i) {
        const QString v = QString::number(i);
        const auto linear = aeMembers(t.linearPaths[i]);
        for (int k = 0; k < 7; ++k)
            *linear[k] = t.aeMainPath + text(QStringLiteral("AE/Linear") + QLatin1String(kAeKeys[k]) + v);
        t.envlvPaths[i].mainPath = text(QStringLiteral("AE/envlvmainpath") + v);
        t.envlvPaths[i].envlv = text(QStringLiteral("AE/Envlv") + v);
        for (int k = 0; k < 7; ++k) {
            const QString value = text(QStringLiteral("AE/HDR") + QLatin1String(kAeKeys[k]) + v);
            // Version 1 keeps its three mean luminances in one element.
            const bool unsplit = k == 0 && i == 1;
            // In the unsplit case all frames get the same path, so showAe reaches the shared
            // element through whichever frame is the highest.
            for (int j = 0; j < AssistantPathTable::kHdrFrames; ++j)
                *aeMembers(t.hdrPaths[i][j])[k] = unsplit ? t.aeMainPath + value : hdrFramePath(t.aeMainPath, value, j);
        }
        t.fpsPath[i] = t.aeMainPath + text(QStringLiteral("AE/FPS") + v);
    }

    AwbPathSet &awb = t.awbPaths;
    awb.modeMainPath = text(QStringLiteral("AWB/modemainpath"));
    awb.mode = awb.modeMainPath + text(QStringLiteral("AWB/Mode"));
    awb.wbGainMainPath = text(QStringLiteral("AWB/wbgainmainpath"));
    awb.rGain = awb.wbGainMainPath + text(QStringLiteral("AWB/RGain"));
    awb.grGain = awb.wbGainMainPath + text(QStringLiteral("AWB/GrGain"));
    awb.gbGain = awb.wbGainMainPath + text(QStringLiteral("AWB/GbGain"));
    awb.bGain = awb.wbGainMainPath + text(QStringLiteral("AWB/BGain"));

    SystemPathSet &sys = t.systemPaths;
    sys.sceneMainPath = text(QStringLiteral("System/scenemainpath"));
    sys.mainScene = sys.sceneMainPath + text(QStringLiteral("System/mainscenepath"));
    sys.subScene = sys.sceneMainPath + text(QStringLiteral("System/subscenepath"));
    sys.workModeMainPath = text(QStringLiteral("System/workmodemainpath"));
    sys.workMode = sys.workModeMainPath + text(QStringLiteral("System/workmodepath"));
    return t;
}
