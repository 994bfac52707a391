// The analyzer's plain cores: path templates, the ini tables, the dispatch table, the AE frame
// table and conversion, the AWB gains and the overlay draw list.
#include "overlaycore.h"
#include "statscore.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

namespace {

// The file object closes when the function returns, so the text is complete on disk before a
// reader opens the returned path. The file lives only as long as dir, which must therefore outlast
// the reads.
QString writeIni(const QTemporaryDir &dir, const char *name, const QByteArray &text)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

TEST(AnalyzerPathTemplates, LastStarThenLastHashAndTheNoMarkerRule)
{
    struct Row {
        const char *pathTemplate;
        int index;
        const char *mode;
        const char *expected;
    };
    // The index goes in before the mode, and a text without the marker is doubled around the
    // value. "/plain" with 3 becomes "/plain3/plain", and "m" then turns that into
    // "/plain3/plainm/plain3/plain". The "#/n" row pins the order, since filling the hash first
    // would give "big/n2big/n".
    const Row rows[] = {
        {"/a/frame*/rawae_#/r", 1, "lite", "/a/frame1/rawae_lite/r"},
        {"/a*/b*/c#/d#", 12, "x", "/a*/b12/c#/dx"},
        {"/plain", 3, "m", "/plain3/plainm/plain3/plain"},
        {"/a/*", 0, "", "/a/0/a/0"}, // no "#": the text stands on both sides
        {"#/n", 2, "big", "#/n2big/n"}, // "#/n2#/n": its last hash replaced
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.pathTemplate);
        EXPECT_EQ(fillModeTemplate(QString::fromLatin1(row.pathTemplate), row.index, QString::fromLatin1(row.mode)),
                  QString::fromLatin1(row.expected));
    }
    EXPECT_EQ(fillIndexTemplate(QStringLiteral("/blocks/*/WpNo"), 224), QStringLiteral("/blocks/224/WpNo"));
    EXPECT_EQ(fillIndexTemplate(QStringLiteral("/x"), 7), QStringLiteral("/x7/x"));
}

TEST(AnalyzerWorkingMode, TheThreeTextsAndAnyOther)
{
    // The second argument is the fallback. The known texts are passed a fallback that differs from
    // their result, so a text that is not recognised shows up as a failure; HDR4 and the empty
    // text must return the fallback itself.
    EXPECT_EQ(workingModeFromText(QStringLiteral("VX_AIQ_WORKING_MODE_NORMAL"), 2), 0);
    EXPECT_EQ(workingModeFromText(QStringLiteral("VX_AIQ_WORKING_MODE_ISP_HDR2"), 0), 1);
    EXPECT_EQ(workingModeFromText(QStringLiteral("VX_AIQ_WORKING_MODE_ISP_HDR3"), 0), 2);
    EXPECT_EQ(workingModeFromText(QStringLiteral("VX_AIQ_WORKING_MODE_ISP_HDR4"), 1), 1);
    EXPECT_EQ(workingModeFromText(QString(), 2), 2);
}

TEST(AnalyzerFrameTable, EntryAndWorkingModeGiveTheShownFrame)
{
    // Each row is entry, working mode, expected frame. Entries 0 and 1 stay on frame 0 and entry 2
    // on frame 1, while entry 3 follows the working mode: 1 gives 1, 2 gives 2, and 0 or 7 gives
    // 0. Entries outside 0 to 3 give 0.
    const int rows[][3] = {{0, 0, 0}, {0, 2, 0}, {1, 1, 0}, {2, 0, 1}, {2, 2, 1}, {3, 1, 1},
                           {3, 2, 2}, {3, 0, 0}, {3, 7, 0}, {-1, 2, 0}, {4, 2, 0}};
    for (const auto &row : rows)
        EXPECT_EQ(aeShownFrame(row[0], row[1]), row[2]) << row[0] << " " << row[1];
    // Each row is entry, expected grid side. Entry 2 has the 5 x 5 grid, and an entry outside 0 to
    // 3 gives side 0, which means no grid.
    const int sides[][2] = {{0, 15}, {1, 15}, {2, 5}, {3, 15}, {-1, 0}, {4, 0}};
    for (const auto &side : sides)
        EXPECT_EQ(aeGridSideForEntry(side[0]), side[1]) << side[0];
    // Sides are held to 0 to 15, so side times side is at most 225 blocks.
    EXPECT_EQ(clampGridSide(16), 15);
    EXPECT_EQ(clampGridSide(-3), 0);
}

TEST(AnalyzerAeConversion, RedAndBlueTimesFourAndLumaTruncated)
{
    // The first index is the plane, the second the block. Input plane 3 stays zero, so the values
    // expected in show[3] can only come from the conversion.
    uint16_t stats[kAePlanes][kStatsBlocks] = {};
    stats[0][0] = 1000;
    stats[1][0] = 1000;
    stats[2][0] = 1000;
    stats[0][24] = 3;
    stats[0][25] = 99; // past a 5 x 5 grid: not converted
    uint16_t show[kAePlanes][kStatsBlocks] = {};
    // The count is in blocks, not the grid side: 25 covers indexes 0 to 24 of a 5 x 5 grid.
    convertAeBlocks(stats, 25, show);
    EXPECT_EQ(show[0][0], 4000);
    EXPECT_EQ(show[1][0], 1000);
    EXPECT_EQ(show[2][0], 4000);
    // Luma is taken from the scaled red and blue, not the raw ones: 1196 + 587 + 456 = 2239. The
    // raw values of 1000 would give about 1000.
    EXPECT_EQ(show[3][0], 2239); // 0.299*4000 + 0.587*1000 + 0.114*4000
    EXPECT_EQ(show[0][24], 12);
    // Rounding to nearest would give 4 here, so this is the check that tells truncation apart.
    EXPECT_EQ(show[3][24], 3); // 0.299 * 12 = 3.588
    EXPECT_EQ(show[0][25], 0);
}

TEST(AnalyzerAwbGains, GreenOverRedAndBlueWithOneForZero)
{
    // Column 0 is the number, columns 1 to 3 are red, green and blue. Block 0 has no red and block
    // 1 no blue, so each takes the zero rule on one side and 500 / 250 = 2 on the other.
    int64_t result[kStatsBlocks][4] = {};
    result[0][0] = 37;
    result[0][1] = 0;
    result[0][2] = 500;
    result[0][3] = 250;
    result[1][1] = 250;
    result[1][2] = 500;
    result[1][3] = 0;
    AwbBlockGain gains[kStatsBlocks];
    computeAwbGains(result, gains);
    EXPECT_EQ(gains[0].wpNo, 37);
    EXPECT_FLOAT_EQ(gains[0].rGain, 1.0f);
    EXPECT_FLOAT_EQ(gains[0].bGain, 2.0f);
    EXPECT_FLOAT_EQ(gains[1].rGain, 2.0f);
    EXPECT_FLOAT_EQ(gains[1].bGain, 1.0f);
    // Block 224 was left all zero, so the last block of a 15 x 15 grid must be filled in too, with
    // a gain of 1 rather than a division by zero.
    EXPECT_FLOAT_EQ(gains[224].rGain, 1.0f);
}

TEST(AnalyzerIniTables, AePathsOfTheWorkingModesGroupAndTheCountRule)
{
    QTemporaryDir dir;
    // The modeN keys under [Workmode] name the group that holds the paths of working mode N.
    // Inside that group, chnNum is the number of channels, and modeN and histmodeN give the text
    // that replaces "#" for channel N.
    const QString path = writeIni(dir, "aestats.ini",
                                  "[Workmode]\npath=/w\nmode=/w/mode\nmode0=Lin\nmode1=Hdr\n"
                                  "[MainPath]\npath=/stats\n"
                                  "[Lin]\nchnNum=1\nmode0=big\nhistmode0=hb\nchannelr_xy=/f*/#/r\nchannelg_xy=/f*/#/g\n"
                                  "channelb_xy=/f*/#/b\nhist=/f*/h#\n"
                                  "[Hdr]\nchnNum=2\nmode0=lite\nmode1=big\nhistmode0=hl\nhistmode1=hb\n"
                                  "channelr_xy=/f*/#/r\nchannelg_xy=/f*/#/g\nchannelb_xy=/f*/#/b\nhist=/f*/h#\n");
    const AeWorkmodeConfig workmode = readAeWorkmodeConfig(path);
    EXPECT_EQ(workmode.path, QStringLiteral("/w"));
    EXPECT_EQ(workmode.mode, QStringLiteral("/w/mode"));
    const AePathLists hdr = readAePathLists(path, 1);
    EXPECT_EQ(hdr.statsPath, QStringLiteral("/stats"));
    EXPECT_EQ(hdr.channelPaths, (QStringList{"/f0/lite/r", "/f0/lite/g", "/f0/lite/b", "/f1/big/r", "/f1/big/g",
                                             "/f1/big/b"}));
    EXPECT_EQ(hdr.histPaths, (QStringList{"/f0/hhl", "/f1/hhb"}));
    EXPECT_EQ(readAePathLists(path, 0).channelPaths.size(), 3);
    // Working mode 2 names no group: no paths.
    EXPECT_TRUE(readAePathLists(path, 2).channelPaths.isEmpty());
    // A missing file reads as empty paths.
    EXPECT_TRUE(readAeWorkmodeConfig(dir.filePath(QStringLiteral("none.ini"))).path.isEmpty());
}

TEST(AnalyzerIniTables, AwbPathsAndFourBlockPathsPerBlockBeyond225)
{
    QTemporaryDir dir;
    // blockNum is deliberately above the 225 blocks of a 15 x 15 grid, to show that the path list
    // follows the ini and is not cut to the grid.
    const QString path = writeIni(dir, "awb.ini",
                                  "[config]\nmainpath=/m\nawb_stat_path=/s\nawb_strategy_path=/st\nawb_algo_path=/al\n"
                                  "awb_mode_path=/mo\n[BlockResult]\nblockNum=300\nWpNo=/b/*/WpNo\nRvalue=/b/*/R\n"
                                  "Gvalue=/b/*/G\nBvalue=/b/*/B\n");
    const AwbPathConfig config = readAwbPathConfig(path);
    EXPECT_EQ(config.mainPath, QStringLiteral("/m"));
    EXPECT_EQ(config.statPath, QStringLiteral("/s"));
    EXPECT_EQ(config.strategyPath, QStringLiteral("/st"));
    EXPECT_EQ(config.algoPath, QStringLiteral("/al"));
    EXPECT_EQ(config.modePath, QStringLiteral("/mo"));
    // 300 blocks with 4 paths each make 1200. The list runs block by block, so index 1199 is 299 *
    // 4 + 3, the blue path of block 299. The size is asserted first because at() needs a valid
    // index.
    ASSERT_EQ(config.blockPaths.size(), 1200);
    EXPECT_EQ(config.blockPaths.at(0), QStringLiteral("/b/0/WpNo"));
    EXPECT_EQ(config.blockPaths.at(1199), QStringLiteral("/b/299/B"));
}

TEST(AnalyzerDispatch, ConfiguredPathsInOrderAndUnknown)
{
    // The fields are filled by position, so this order must match the declaration of ReplyPaths.
    const ReplyPaths paths{"/w", "/ae", "/mode", "/stat", "/strategy", "/algo"};
    EXPECT_EQ(replyKindOf(QStringLiteral("/w"), paths), ReplyKind::WorkMode);
    EXPECT_EQ(replyKindOf(QStringLiteral("/ae"), paths), ReplyKind::AeStats);
    EXPECT_EQ(replyKindOf(QStringLiteral("/mode"), paths), ReplyKind::AwbMode);
    EXPECT_EQ(replyKindOf(QStringLiteral("/stat"), paths), ReplyKind::AwbStat);
    EXPECT_EQ(replyKindOf(QStringLiteral("/strategy"), paths), ReplyKind::AwbStrategy);
    EXPECT_EQ(replyKindOf(QStringLiteral("/algo"), paths), ReplyKind::AwbAlgo);
    EXPECT_EQ(replyKindOf(QStringLiteral("/other"), paths), ReplyKind::Unknown);
    // The first match wins when two configured paths are equal.
    const ReplyPaths same{"/x", "/x", "", "", "", ""};
    EXPECT_EQ(replyKindOf(QStringLiteral("/x"), same), ReplyKind::WorkMode);
}

TEST(AnalyzerOverlay, GridOfFifteenHasSixteenLinesEachWayOnTheBorders)
{
    uint16_t ae[kStatsBlocks] = {};
    AwbBlockGain awb[kStatsBlocks] = {};
    // The arguments are grid side, mode, AWB block state and the two value arrays. Mode -1 draws
    // the grid without any text.
    const OverlayDrawList list = buildOverlayDrawList(15, -1, 2, ae, awb);
    ASSERT_EQ(list.gridPositions.size(), 16);
    EXPECT_FLOAT_EQ(list.gridPositions.first(), -1.0f);
    EXPECT_FLOAT_EQ(list.gridPositions.last(), 1.0f);
    // 15 cells need 16 borders, and each position gives one line across and one down: 2 * 16 = 32.
    EXPECT_EQ(list.lines.size(), 32);
    EXPECT_TRUE(list.texts.isEmpty());
    EXPECT_TRUE(buildOverlayDrawList(0, 0, 2, ae, awb).lines.isEmpty());
}

TEST(AnalyzerOverlay, AeValueAtTheLowerLeftOfItsCell)
{
    uint16_t ae[kStatsBlocks] = {};
    ae[0] = 4095;
    // Blocks are stored row by row, so row 4, column 2 of a 5 x 5 grid is index 22.
    ae[4 * 5 + 2] = 7;
    AwbBlockGain awb[kStatsBlocks] = {};
    const OverlayDrawList list = buildOverlayDrawList(5, 0, 2, ae, awb);
    ASSERT_EQ(list.texts.size(), 25);
    EXPECT_EQ(list.texts[0].text, QStringLiteral("4095"));
    EXPECT_FLOAT_EQ(list.texts[0].x, -1.0f);
    // The overlay spans -1 to 1 with row 0 at the top, so a cell is 2 / 5 = 0.4 high. The lower
    // edge of row 0 is at 0.6, and the text sits 0.01 above it.
    EXPECT_NEAR(list.texts[0].y, 1.0f - 0.4f + 0.01f, 1e-6);
    const OverlayText &last = list.texts[4 * 5 + 2];
    EXPECT_EQ(last.row, 4);
    EXPECT_EQ(last.column, 2);
    EXPECT_EQ(last.text, QStringLiteral("7"));
    EXPECT_NEAR(last.y, -1.0f + 0.01f, 1e-6);
}

TEST(AnalyzerOverlay, AwbLinesPerBlockState)
{
    uint16_t ae[kStatsBlocks] = {};
    AwbBlockGain awb[kStatsBlocks] = {};
    awb[0] = {37, 0.5f, 0.625f};
    struct Row {
        int state;
        QStringList texts;
    };
    // State 0 shows the number, 1 the gains, 2 both, and other values no text. Gains are printed
    // with four decimals.
    const Row rows[] = {{0, {"No37"}},
                        {1, {"Rg0.5000", "Bg0.6250"}},
                        {2, {"No37", "Rg0.5000", "Bg0.6250"}},
                        {3, {}},
                        {9, {}}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.state);
        const OverlayDrawList list = buildOverlayDrawList(1, 1, row.state, ae, awb);
        QStringList texts;
        for (const OverlayText &t : list.texts)
            texts << t.text;
        EXPECT_EQ(texts, row.texts);
        EXPECT_EQ(list.lines.size(), 4); // the bare grid stays
    }
    // Lines step down a quarter cell each: state 2 at t - 2s, t - 3s, t - 4s.
    const OverlayDrawList full = buildOverlayDrawList(1, 1, 2, ae, awb);
    // The single cell is 2 high, so a step s is 0.5 and t is 1.01. The first line is at 1.01 - 2 *
    // 0.5 = 0.01, the third at 1.01 - 4 * 0.5 = -0.99.
    EXPECT_NEAR(full.texts[0].y, 1.01f - 1.0f, 1e-6);
    EXPECT_NEAR(full.texts[2].y, 1.01f - 2.0f, 1e-6);
}

TEST(AnalyzerOverlay, NumSixteenIsClampedToFifteen)
{
    uint16_t ae[kStatsBlocks] = {};
    AwbBlockGain awb[kStatsBlocks] = {};
    const OverlayDrawList list = buildOverlayDrawList(16, 0, 2, ae, awb);
    // The list reports the side it really used, and its texts match that side: 15 * 15 = 225, not
    // 256.
    EXPECT_EQ(list.num, 15);
    EXPECT_EQ(list.texts.size(), 225);
}

} // namespace
