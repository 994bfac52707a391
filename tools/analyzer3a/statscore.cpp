/*
 * Holds the calculations and the configuration reading behind the statistics views. Path templates
 * from the ini files are expanded into flat lists whose order tells which frame, channel or block
 * a path belongs to, and a reply is matched to its kind by comparing its path with the configured
 * ones. Other functions map work modes to a frame and a grid side, and turn raw block values into
 * display planes and gains. Nothing is kept between calls; results go into return values or the
 * caller's arrays.
 */
#include "statscore.h"

#include <QSettings>

#include <algorithm>

namespace {

// With "a*b" and "1" the result is "a1b"; with no marker, "ab" becomes "ab1ab".
QString replaceLast(const QString &text, QChar marker, const QString &inserted)
{
    const int at = text.lastIndexOf(marker);
    // No marker: left(-1) and mid(0) are both the whole text.
    const QString before = at < 0 ? text : text.left(at);
    const QString after = at < 0 ? text : text.mid(at + 1);
    return before + inserted + after;
}

} // namespace

QString fillIndexTemplate(const QString &pathTemplate, int index)
{
    return replaceLast(pathTemplate, QLatin1Char('*'), QString::number(index));
}

QString fillModeTemplate(const QString &pathTemplate, int index, const QString &mode)
{
    return replaceLast(fillIndexTemplate(pathTemplate, index), QLatin1Char('#'), mode);
}

int workingModeFromText(const QString &text, int current)
{
    if (text == QLatin1String("VX_AIQ_WORKING_MODE_NORMAL"))
        return 0;
    if (text == QLatin1String("VX_AIQ_WORKING_MODE_ISP_HDR2"))
        return 1;
    if (text == QLatin1String("VX_AIQ_WORKING_MODE_ISP_HDR3"))
        return 2;
    return current;
}

int aeShownFrame(int workmodeEntry, int workingMode)
{
    // Entry 3 follows the board's mode: frame 1 when there are two frames, frame 2 when there are
    // three. Entries 0 and 1 take frame 0 through the default.
    switch (workmodeEntry) {
    case 2:
        return 1;
    case 3:
        return workingMode == 1 ? 1 : workingMode == 2 ? 2 : 0;
    default:
        return 0;
    }
}

// An unknown entry gives 0, for which buildOverlayDrawList draws nothing.
int aeGridSideForEntry(int workmodeEntry)
{
    switch (workmodeEntry) {
    case 0:
    case 1:
    case 3:
        return 15;
    case 2:
        return 5;
    default:
        return 0;
    }
}

int clampGridSide(int num)
{
    return std::clamp(num, 0, kStatsGridMax);
}

void convertAeBlocks(const uint16_t stats[kAePlanes][kStatsBlocks], int blocks, uint16_t show[kAePlanes][kStatsBlocks])
{
    // Holds the count to the array size; a negative count converts nothing.
    blocks = std::clamp(blocks, 0, kStatsBlocks);
    for (int i = 0; i < blocks; ++i) {
        // The product is cut to 16 bits, so it is exact up to an input of 16383; 16384 would wrap
        // to 0.
        const uint16_t r = uint16_t(stats[0][i] * 4);
        const uint16_t g = stats[1][i];
        const uint16_t b = uint16_t(stats[2][i] * 4);
        show[0][i] = r;
        show[1][i] = g;
        show[2][i] = b;
        // Uses the scaled r and b, not the raw ones. For r = 400, g = 1000, b = 200 the sum is
        // 119.6 + 587 + 22.8 = 729.4, stored as 729.
        show[3][i] = uint16_t(0.299 * r + 0.587 * g + 0.114 * b);
    }
}

void computeAwbGains(const int64_t result[kStatsBlocks][4], AwbBlockGain gains[kStatsBlocks])
{
    for (int b = 0; b < kStatsBlocks; ++b) {
        const float r = float(result[b][1]);
        const float g = float(result[b][2]);
        const float blue = float(result[b][3]);
        gains[b].wpNo = result[b][0];
        // A block without red, or below without blue, gets the neutral gain 1 instead of a
        // division by zero. G = 300 and R = 200 give 1.5.
        gains[b].rGain = r > 0.f ? g / r : 1.0f;
        gains[b].bGain = blue > 0.f ? g / blue : 1.0f;
    }
}

AeWorkmodeConfig readAeWorkmodeConfig(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    AeWorkmodeConfig config;
    config.path = ini.value(QStringLiteral("Workmode/path")).toString();
    config.mode = ini.value(QStringLiteral("Workmode/mode")).toString();
    return config;
}

AePathLists readAePathLists(const QString &iniPath, int workingMode)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    AePathLists lists;
    lists.statsPath = ini.value(QStringLiteral("MainPath/path")).toString();
    // The lookup has two steps: the entry for the working mode holds the name of another group,
    // and the remaining keys are read from that group.
    const QString group = ini.value(QStringLiteral("Workmode/mode%1").arg(workingMode)).toString();
    auto value = [&ini, &group](const QString &key) { return ini.value(group + QLatin1Char('/') + key); };
    // A missing or unreadable count reads as 0 and leaves both lists empty; only the upper end
    // needs a limit, since the loop skips negative counts.
    const int frames = std::min(value(QStringLiteral("chnNum")).toInt(), kMaxConfiguredFrames);
    static const char *const kChannelKeys[] = {"channelr_xy", "channelg_xy", "channelb_xy"};
    for (int i = 0; i < frames; ++i) {
        const QString mode = value(QStringLiteral("mode%1").arg(i)).toString();
        const QString histMode = value(QStringLiteral("histmode%1").arg(i)).toString();
        // Three paths are appended per frame, so channel k of frame i is at 3 * i + k; G of frame
        // 1 is at 4.
        for (const char *key : kChannelKeys)
            lists.channelPaths << fillModeTemplate(value(QLatin1String(key)).toString(), i, mode);
        lists.histPaths << fillModeTemplate(value(QStringLiteral("hist")).toString(), i, histMode);
    }
    return lists;
}

AwbPathConfig readAwbPathConfig(const QString &iniPath)
{
    const QSettings ini(iniPath, QSettings::IniFormat);
    AwbPathConfig config;
    config.mainPath = ini.value(QStringLiteral("config/mainpath")).toString();
    config.statPath = ini.value(QStringLiteral("config/awb_stat_path")).toString();
    config.strategyPath = ini.value(QStringLiteral("config/awb_strategy_path")).toString();
    config.algoPath = ini.value(QStringLiteral("config/awb_algo_path")).toString();
    config.modePath = ini.value(QStringLiteral("config/awb_mode_path")).toString();
    const int blocks = std::min(ini.value(QStringLiteral("BlockResult/blockNum")).toInt(), kMaxConfiguredBlocks);
    // The order of these keys fixes the order within each block: value k of block i is at 4 * i +
    // k, so Rvalue of block 2 is at 9. It also matches the columns computeAwbGains reads.
    static const char *const kBlockKeys[] = {"BlockResult/WpNo", "BlockResult/Rvalue", "BlockResult/Gvalue",
                                             "BlockResult/Bvalue"};
    QString templates[4];
    for (int k = 0; k < 4; ++k)
        templates[k] = ini.value(QLatin1String(kBlockKeys[k])).toString();
    for (int i = 0; i < blocks; ++i)
        for (const QString &t : templates)
            config.blockPaths << fillIndexTemplate(t, i);
    return config;
}

ReplyKind replyKindOf(const QString &path, const ReplyPaths &paths)
{
    const std::pair<const QString *, ReplyKind> table[] = {
        {&paths.workmodePath, ReplyKind::WorkMode},       {&paths.aeStatsPath, ReplyKind::AeStats},
        {&paths.awbModePath, ReplyKind::AwbMode},         {&paths.awbStatPath, ReplyKind::AwbStat},
        {&paths.awbStrategyPath, ReplyKind::AwbStrategy}, {&paths.awbAlgoPath, ReplyKind::AwbAlgo},
    };
    // The first match wins, so if two configured paths are equal, replies go to the earlier row.
    // The comparison is exact and case-sensitive.
    for (const auto &row : table)
        if (path == *row.first)
            return row.second;
    return ReplyKind::Unknown;
}
