#pragma once
// The 3A analyzer's statistics without widgets or sockets: path templates, the two
// configuration files, the reply dispatch table, the AE display planes and the AWB gains.
// Plain values; every function may run in any thread.

#include <QString>
#include <QStringList>

#include <cstdint>

// Limits of the statistics arrays: HDR frames, blocks of a 15 x 15 grid, histogram bins.
constexpr int kAeFrames = 3;
constexpr int kAePlanes = 4; // R, G, B, luma
constexpr int kStatsBlocks = 225;
constexpr int kStatsGridMax = 15;
constexpr int kHistBins = 256;
// Counts read from the configuration files are held to these (paths past the arrays' limits
// are built but never stored).
constexpr int kMaxConfiguredFrames = 16;
constexpr int kMaxConfiguredBlocks = 4096;

// One AWB block as the overlay shows it.
struct AwbBlockGain
{
    int64_t wpNo = 0;  // white-point count
    float rGain = 0.f; // G / R
    float bGain = 0.f; // G / B
};

// The index replaces the last "*" of the template; without a "*" the whole template stands
// both before and after it.
QString fillIndexTemplate(const QString &pathTemplate, int index);
// As fillIndexTemplate, then the mode text replaces the last "#" of the result (with the same
// rule when there is none).
QString fillModeTemplate(const QString &pathTemplate, int index, const QString &mode);

// The working mode a work-mode element text names (0 normal, 1 two-frame HDR, 2 three-frame
// HDR); any other text keeps `current`.
int workingModeFromText(const QString &text, int current);

// The HDR frame the AE view shows for the dialog's work-mode entry and the board's mode.
int aeShownFrame(int workmodeEntry, int workingMode);
// The grid side for the dialog's work-mode entry: 15, 5 for "Hdr Mid", 0 for others.
int aeGridSideForEntry(int workmodeEntry);
// A grid side held to 0..15 (the overlay's arrays hold 15 blocks a side).
int clampGridSide(int num);

// Display planes of one frame from its received R, G, B planes (the fourth is not read): R and B times 4 (12-bit
// scale), G as it is, luma 0.299 R + 0.587 G + 0.114 B truncated; `blocks` of them.
void convertAeBlocks(const uint16_t stats[kAePlanes][kStatsBlocks], int blocks, uint16_t show[kAePlanes][kStatsBlocks]);

// Gains of every block from its white-point count, R, G and B.
void computeAwbGains(const int64_t result[kStatsBlocks][4], AwbBlockGain gains[kStatsBlocks]);

// "./config/aestats.ini" as the constructor reads it.
struct AeWorkmodeConfig
{
    QString path; // Workmode/path
    QString mode; // Workmode/mode
};
AeWorkmodeConfig readAeWorkmodeConfig(const QString &iniPath);

// The AE paths of one working mode.
struct AePathLists
{
    QString statsPath;       // MainPath/path
    QStringList channelPaths; // three per frame: R, G, B
    QStringList histPaths;    // one per frame
};
AePathLists readAePathLists(const QString &iniPath, int workingMode);

// "./config/awb_analyzer_config.ini" as the constructor reads it.
struct AwbPathConfig
{
    QString mainPath;
    QString statPath;
    QString strategyPath;
    QString algoPath;
    QString modePath;
    QStringList blockPaths; // four per block: WpNo, R, G, B
};
AwbPathConfig readAwbPathConfig(const QString &iniPath);

// What a reply path is, in the order the configured paths are compared.
enum class ReplyKind { WorkMode, AeStats, AwbMode, AwbStat, AwbStrategy, AwbAlgo, Unknown };
struct ReplyPaths
{
    QString workmodePath;
    QString aeStatsPath;
    QString awbModePath;
    QString awbStatPath;
    QString awbStrategyPath;
    QString awbAlgoPath;
};
ReplyKind replyKindOf(const QString &path, const ReplyPaths &paths);
