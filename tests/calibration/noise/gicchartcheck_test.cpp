// The GIC chart check without its dialog: pass rule, unmeasured blocks, the three files per capture.
#include "gicchartcheck.h"

#include "noisefixtures.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

using namespace noisefix;

namespace {

// A BGGR capture of 64 x 48 whose greens are gb on the blue rows and gr on the red rows.
cv::Mat greens(uint16_t gr, uint16_t gb)
{
    // 500 stays on the blue and red sites only. BGGR has B G on even rows and G R on odd ones, so
    // the greens sit at (even, odd) and (odd, even).
    cv::Mat m(kHeight, kWidth, CV_16UC1, cv::Scalar(500));
    for (int r = 0; r < kHeight; ++r)
        for (int c = 0; c < kWidth; ++c) {
            if (r % 2 == 0 && c % 2 == 1)
                m.at<uint16_t>(r, c) = gb;
            if (r % 2 == 1 && c % 2 == 0)
                m.at<uint16_t>(r, c) = gr;
        }
    return m;
}

// 48 blocks of 3 x 3 plane positions on a grid of 4.
GicBlockList grid()
{
    GicBlockList list;
    list.width = kWidth;
    list.height = kHeight;
    list.bayer = 0;
    // Eight blocks to a row, six rows. Block 47 starts at x = 7 * 4 = 28 and y = 5 * 4 = 20 and
    // ends at 30 and 22, inside the 32 x 24 plane of a 64 x 48 capture.
    for (int i = 0; i < kGicBlocks; ++i)
        list.blocks[i] = {uint16_t((i % 8) * 4), uint16_t((i / 8) * 4), 3, 3};
    return list;
}

} // namespace

TEST(GicChartCheck, PassRuleAndUnmeasuredBlocks)
{
    struct Case
    {
        const char *label;
        cv::Mat image;
        std::function<void(GicBlockList &)> edit;
        bool pass;
        const char *firstLine; // gilog.txt's first line
    };
    // The figures fit 50 * (gb - gr) / (gb + gr): 50 * 3 / 203 = 0.739 and 50 * 2 / 202 = 0.495,
    // while greens of 0 divide 0 by 0. In the third case block 5 would span columns 31 to 33 of a
    // plane that ends at 31, so blocks 0 to 4 keep their figures and the rest stay nan, which
    // fails the chart.
    const std::vector<Case> cases = {
        {"every block at 0.739", greens(100, 103), [](GicBlockList &) {}, true, "0.739,0.739,0.739,0.739,0.739,0.739,0.739,0.739,"},
        {"0.495 fails", greens(100, 102), [](GicBlockList &) {}, false, "0.495,0.495,0.495,0.495,0.495,0.495,0.495,0.495,"},
        {"a block past the plane leaves the rest unmeasured", greens(100, 103),
         [](GicBlockList &l) { l.blocks[5].x = 31; }, false, "0.739,0.739,0.739,0.739,0.739,nan,nan,nan,"},
        {"greens of 0 give not-a-number", greens(0, 0), [](GicBlockList &) {}, false, "nan,nan,nan,nan,nan,nan,nan,nan,"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        GicBlockList list = grid();
        c.edit(list);
        QStringList log;
        // Images and block lists are matched by capture name, so both maps use the same key.
        const bool pass = check_gic_chart({{"a.b.raw", c.image}}, {{"a.b.raw", list}}, dir.path(),
                                          [&](const QString &l) { log << l; });
        EXPECT_EQ(pass, c.pass);
        // The callback stays silent for a failed chart too; the verdict is only in the return
        // value.
        EXPECT_TRUE(log.isEmpty());
        // The name is cut at its last dot only, so a.b.raw goes to a.b.
        const QString folder = dir.path() + "/a.b";
        const QString text = QString::fromUtf8(readBytes(folder + "/gilog.txt"));
        // One line per row of eight blocks.
        EXPECT_EQ(text.count('\n'), 6);
        EXPECT_EQ(text.section('\n', 0, 0), QString::fromLatin1(c.firstLine));
        const QByteArray blocks = readBytes(folder + "/GIblockPos.bin");
        // The size is asserted first because memcmp below reads 389 bytes from this buffer.
        ASSERT_EQ(blocks.size(), 389);
        const auto expected = gic_block_list_bytes(list);
        EXPECT_EQ(std::memcmp(blocks.constData(), expected.data(), 389), 0);
        const QByteArray capture = readBytes(folder + "/a.b.raw");
        ASSERT_EQ(capture.size(), kWidth * kHeight * 2);
        // Sample (0, 1) is the second one and takes bytes 2 and 3. For 103 these are 103 and 0,
        // low byte first.
        const uint16_t gb = c.image.at<uint16_t>(0, 1); // a blue-row green
        EXPECT_EQ(uint8_t(capture[2]), gb & 0xFF) << "little-endian samples as read";
        EXPECT_EQ(uint8_t(capture[3]), gb >> 8);
    }
}

TEST(GicChartCheck, NothingPlacedPassesAndAnUnwritableFolderIsLogged)
{
    QTemporaryDir dir;
    QStringList log;
    // The capture has no block list, so nothing is measured or written and the result is still
    // true.
    EXPECT_TRUE(check_gic_chart({{"c.raw", greens(1, 2)}}, {}, dir.path(), [&](const QString &l) { log << l; }));
    EXPECT_TRUE(filesIn(dir.path()).isEmpty());
    // A plain file named c takes the path that c.raw needs for its folder, so the folder cannot be
    // made.
    ASSERT_TRUE(writeBytes(dir.path() + "/c", "a file where the folder goes"));
    // The verdict follows the measurement alone: 0.739 passes although nothing could be written,
    // and the failure shows up as one log line.
    EXPECT_TRUE(check_gic_chart({{"c.raw", greens(100, 103)}}, {{"c.raw", grid()}}, dir.path(),
                                [&](const QString &l) { log << l; }));
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log.first().startsWith("->ERROR(GIC & Bayer NR): cannot write " + dir.path() + "/c: "))
        << log.first().toStdString();
    EXPECT_EQ(gic_result_subfolder("plain"), "plain");
}
