// Bayer NR calibrators of platforms 0 to 3: with the curves injected (identical frames give no fit
// points, so a slot keeps its coefficients), every result file after every call equals the blocks
// built here by hand; the tables' passes, the ISO extension, labels, an unwritable folder and a job
// stopped early.
#include "calibration/noise/core/bayernrcalibrator.h"

#include "noisetest_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using noisetest::readFile;
using noisetest::TempFolder;

// Spacing is 512 up to 2048 and 1024 from there on. Index 8 is 7168, the entry that v23Row repeats
// when asked to.
const int kPoints[16] = {512, 1024, 1536, 2048, 3072, 4096, 5120, 6144, 7168, 8192, 9216, 10240, 11264, 12288,
                         13312, 14336};

// The two overloads differ only in the argument type, and the format must agree with it: %d with
// an int, %f with a double. Text beyond 63 characters would be cut; the longest use here, 40000
// with 20 decimals, needs 27.
std::string fmt(const char *format, double v)
{
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}
std::string fmt(const char *format, int v)
{
    char b[64];
    std::snprintf(b, sizeof b, format, v);
    return b;
}

// Coefficients are stored by rising power, c[0] being the constant, but printed from c[6] down
// because polyval takes the highest power first. The space after the last number belongs to the
// expected text.
std::string coeffLine(const double *c)
{
    std::string s = "coeff=[";
    for (int f = 6; f >= 0; --f)
        s += fmt("%.20f ", c[f]);
    return s + "];\n";
}

// The block of a fit without points.
std::string emptyBlock(const double *coef, const std::string &lastLine)
{
    // The brackets are empty because identical frames add no points. The closing plot line is left
    // to the caller, as it differs between curve.dat and curveds.dat and between platforms.
    return "xdata = [ ];\nydata = [ ];\nscatter(xdata,ydata);\n" + coeffLine(coef) + "z=polyval(coeff,xdata)\n" +
           lastLine;
}
const std::string kCurveLast = "plot(xdata,ydata,'r*',xdata,z,'b');hold on;\n\n";

using Row = std::vector<int>;
// A curve with only a constant term gives the same sigma at all 16 points, so one number describes
// the whole row.
Row constantRow(int v) { return Row(16, v); }

// Each Row is one slot and becomes a column: the text runs point by point, as in "512   87    100
// ". Labels and rows must be given in the same slot order, and the trailing blanks count because
// whole files are compared.
std::string table(const std::vector<int> &labels, const std::vector<Row> &rows)
{
    std::string s;
    for (int l : labels)
        s += fmt("iso%d  ", l);
    s += "\n";
    for (int p = 0; p < 16; ++p) {
        s += fmt("%d   ", kPoints[p]);
        for (const Row &r : rows)
            s += fmt("%d    ", r[p]);
        s += "\n";
    }
    return s;
}

// With repeat set, entries 9 to 15 print the value of point 8 instead of their own. The
// bayertnr_v23 section is expected that way, the bayer2dnr_v23 section is not.
std::string v23Row(const Row &r, bool repeat)
{
    std::string s;
    for (int p = 0; p < 16; ++p)
        s += fmt("%d, ", r[repeat && p > 8 ? 8 : p]);
    return s + "\n";
}

// Unlike a curve.dat block this one starts with an ISO label, carries no xdata or ydata, and its
// plot line has no "hold on".
std::string polyBlock(int label, const double *coef)
{
    return fmt("iso%d\n", label) + coeffLine(coef) +
           "z=polyval(coeff,xdata)\nplot(xdata,ydata,'r*',xdata,z,'b');\n\n";
}

// The frame is only 32 x 16 because these tests need no real fit. minIso and maxIso bound the job,
// and maxIndex is the slot of maxIso. The extension test passes a gain of 4, which adds two slots
// above that one.
NoiseFrameSettings settings(int minIso, int maxIso, int maxIndex, int ispGain = 1)
{
    NoiseFrameSettings s;
    s.width = 32;
    s.height = 16;
    s.rawBits = 12;
    s.bayerOrder = 0;
    s.minIso = minIso;
    s.maxIso = maxIso;
    s.maxIsoIndex = maxIndex;
    s.ispGain = ispGain;
    return s;
}

// Identical frames (no fit points), or no frames when the ISO could not be loaded.
template <typename Record>
void loadIso(Record &r, int iso, int slot, bool loaded)
{
    // The ISO, its slot, the loaded flag and the frame count have to agree, since a calibrate call
    // gets all of them through the record. An ISO that failed to load is a cleared flag together
    // with a frame count of 0.
    r.currentIso = iso;
    r.currentIsoIndex = slot;
    r.isoLoaded[slot] = loaded ? 1 : 0;
    r.frameCount = loaded ? 4 : 0;
    // The pattern varies over the picture but not with k, so each frame difference is zero and no
    // fit point arises. The buffers are filled even for an ISO that is not loaded; only the flag
    // and the count tell the two cases apart.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < r.width * r.height; ++i)
            r.frames[k][i] = 1000 + i % 7;
}

// Platform 1 over ISOs 100, 200 (not loaded) and 400: curves 100^2 and 200^2 injected.
struct PlatformOneRun
{
    BayerNrCalibrator c;
    BayernrCalibFrames r;
    std::vector<std::string> curve, curveds, params; // file texts after each call

    // The folder is set before init, because init already creates result files there. The curves
    // go in after init and before the first calibrate call, so nothing init does to the
    // coefficients can disturb them.
    explicit PlatformOneRun(const std::string &folder)
    {
        // A constructor cannot use ASSERT_TRUE, which returns from the function on failure, so a
        // failed setup is only recorded here.
        EXPECT_TRUE(setup_bayernr_calib_frames(r, settings(100, 400, 3)));
        c.folder = folder;
        bayertnr_v2_init(c, r);
        c.coef[1][0] = 10000;
        c.coef[3][0] = 40000;
        const int isos[3] = {100, 200, 400};
        for (int i = 0; i < 3; ++i) {
            // Slots double from ISO 50 in slot 0, so 100, 200 and 400 belong to slots 1, 2 and 3.
            // The middle one is passed as not loaded, which forces its rows to be interpolated.
            loadIso(r, isos[i], i + 1, i != 1);
            bayertnr_v2_calibrate(c, r);
            // The texts are taken after each call because the test checks when a file grows, not
            // only what it holds at the end.
            curve.push_back(readFile(folder + "/curve.dat"));
            curveds.push_back(readFile(folder + "/curveds.dat"));
            params.push_back(readFile(folder + "/bayernr_params.dat"));
        }
    }
    // release is handed the record, so it has to run before the record's buffers are freed.
    ~PlatformOneRun()
    {
        bayertnr_v2_release(c, r);
        free_bayernr_calib_buffers(r);
    }
};

TEST(BayerNrFiles, PlatformOneWritesEachFileAsTheStreamsWould)
{
    TempFolder dir;
    PlatformOneRun run(dir.path());
    const double zero[7] = {};
    // The coefficients are read back from the calibrator after the run. The sigma tables further
    // down, 100 and 200, confirm that the injected 10000 and 40000 were still in place.
    const std::string b1 = emptyBlock(run.c.coef[1], kCurveLast);
    const std::string b2 = emptyBlock(zero, kCurveLast);
    const std::string b3 = emptyBlock(run.c.coef[3], kCurveLast);
    EXPECT_EQ(run.curve[0], b1);
    // The ISO that could not be loaded still adds its block, with zero coefficients, so the number
    // of blocks equals the number of calls.
    EXPECT_EQ(run.curve[1], b1 + b2);
    EXPECT_EQ(run.curve[2], b1 + b2 + b3);
    // No curve is injected for curveds.dat, so its three blocks all carry zeros. Its closing line
    // has no "hold on" and no blank line after it.
    const std::string d = emptyBlock(zero, "plot(xdata,ydata,'r*',xdata,z,'b');\n");
    EXPECT_EQ(run.curveds[2], d + d + d);
    // The tables appear only with the call for the maximum ISO, as slot 2 cannot be interpolated
    // before slot 3 is known.
    EXPECT_EQ(run.params[0], "");
    EXPECT_EQ(run.params[1], "");

    // Slot 0 (never loaded) holds the floors; slot 2 lies on the line in ISO between 1 and 3.
    const std::vector<int> labels{50, 100, 200, 400};
    // 87 is the sigma floor, taken by slot 0 whose curve is zero. Slots 1 and 3 are the roots of
    // 10000 and 40000. Slot 2 is (100 x 200 + 200 x 100) / 300 = 133.3, printed as 133.
    const std::vector<Row> sigma{constantRow(87), constantRow(100), constantRow(133), constantRow(200)};
    // Each low sigma is an eighth of the high one, cut to an integer in the file: 167 / 8 = 20.875
    // gives 20, 178 / 8 = 22.25 gives 22, and 200 / 8 is 25.
    const std::vector<Row> lo{constantRow(20), constantRow(20), constantRow(22), constantRow(25)};
    // The high sigma has its own floor of 167, which lifts slot 1 from 100. Slot 2 lies between
    // the raised rows: (167 x 200 + 200 x 100) / 300 = 178.
    const std::vector<Row> hi{constantRow(167), constantRow(167), constantRow(178), constantRow(200)};
    EXPECT_EQ(run.params[2], "sw_bayernr_filter_sigma\n" + table(labels, sigma) + "\n\n\n\nsw_bayertnr_sigma\n" +
                                 table(labels, sigma) + "\n\n\n\nsw_bayertnr_lo_sigma\n" + table(labels, lo) +
                                 "\n\n\n\nsw_bayertnr_hi_sigma\n" + table(labels, hi));
    // Only loaded slots get a block here, so ISO 200 is absent although it has a column in every
    // table.
    EXPECT_EQ(readFile(dir.file("bayernr_polycoef.dat")),
              polyBlock(100, run.c.coef[1]) + polyBlock(400, run.c.coef[3]));
    EXPECT_DOUBLE_EQ(run.c.lo_sigma[2][0], 22.25); // hi_sigma 178 / 8
    EXPECT_DOUBLE_EQ(run.c.lo_sigma[0][0], 20.875);
    EXPECT_FALSE(noisetest::fileExists(dir.file("trans_data.dat")));
    EXPECT_TRUE(run.c.fileError.empty()) << run.c.fileError;
}

TEST(BayerNrFiles, AnUnwritableFolderKeepsTheErrorAndTheTables)
{
    TempFolder dir;
    PlatformOneRun good(dir.path());
    // The parent folder does not exist, so the files cannot be opened, while the ISOs and curves
    // are the same as in the good run.
    PlatformOneRun bad(dir.file("missing/folder"));
    EXPECT_NE(bad.c.fileError.find("missing/folder/bayernr_params.dat"), std::string::npos) << bad.c.fileError;
    for (int s = 0; s < 4; ++s)
        for (int p = 0; p < 16; ++p) {
            EXPECT_EQ(bad.c.sigma[s][p], good.c.sigma[s][p]);
            EXPECT_EQ(bad.c.lo_sigma[s][p], good.c.lo_sigma[s][p]);
            EXPECT_EQ(bad.c.hi_sigma[s][p], good.c.hi_sigma[s][p]);
        }
    // The text is also gathered in memory, so it must come out complete even though nothing
    // reaches the disk.
    EXPECT_EQ(bad.c.params.text, good.c.params.text);
}

TEST(BayerNrFiles, PlatformZeroWritesOneSigmaTableTwice)
{
    TempFolder dir;
    GicCalibFrames r;
    ASSERT_TRUE(setup_gic_calib_frames(r, settings(100, 200, 2)));
    BayerNrCalibrator c;
    c.folder = dir.path();
    c.coef[1][0] = 10000; // platform 0 keeps what the calibrator held
    bayernr_v2_init(c, r);
    // The root of 22500 is 150, above the floor of 87, so slot 2 shows its own curve in the table.
    c.coef[2][0] = 22500;
    loadIso(r, 100, 1, true);
    bayernr_v2_calibrate(c, r);
    EXPECT_EQ(readFile(dir.file("bayernr_params.dat")), "");
    loadIso(r, 200, 2, true);
    bayernr_v2_calibrate(c, r);
    const std::vector<int> labels{50, 100, 200};
    const std::vector<Row> sigma{constantRow(87), constantRow(100), constantRow(150)};
    // Both headings carry the same sigma rows, and the lo_sigma and hi_sigma tables of platform 1
    // do not occur.
    EXPECT_EQ(readFile(dir.file("bayernr_params.dat")),
              "sw_bayernr_filter_sigma\n" + table(labels, sigma) + "\n\n\n\nsw_bayertnr_sigma\n" + table(labels, sigma));
    EXPECT_EQ(readFile(dir.file("curve.dat")), emptyBlock(c.coef[1], kCurveLast) + emptyBlock(c.coef[2], kCurveLast));
    EXPECT_FALSE(noisetest::fileExists(dir.file("curveds.dat")));
    EXPECT_FALSE(noisetest::fileExists(dir.file("bayernr_polycoef.dat")));
    bayernr_v2_release(c, r);
    free_gic_calib_buffers(r);
}

TEST(BayerNrFiles, PlatformTwoWritesTheTransTableAndBothSections)
{
    TempFolder dir;
    BayertnrCalibFrames r;
    ASSERT_TRUE(setup_bayertnr_calib_frames(r, settings(100, 400, 3)));
    BayerNrCalibrator c;
    c.folder = dir.path();
    bayertnr_v23_init(c, r);
    // The transform table is complete straight after init, before any calibrate call.
    const std::string trans = readFile(dir.file("trans_data.dat"));
    // Level 2 maps to 4096 x (log2(258) - 8) = 45.99 and is listed as 46, so entries are rounded,
    // not truncated. The 27 characters end inside the fourth entry.
    EXPECT_EQ(trans.substr(0, 27), "trans_data = [ 0,\n23,\n46,\n6");
    EXPECT_EQ(trans.substr(trans.size() - 10), "16741,\n];\n");
    // There is one line for each of the 4096 levels of 12 bits, plus the closing bracket line.
    EXPECT_EQ(std::count(trans.begin(), trans.end(), '\n'), 4097);
    // Slot 3's curve 40000 + k / 4 keeps its rows within the spread limit but not constant.
    c.coef[1][0] = 10000;
    c.coef[3][0] = 40000;
    // Sigma then runs from 200.3 at point 512 to 208.8 at 14336. That spread of about 8 is well
    // below an eighth of the mean, about 25, so the row is not squeezed.
    c.coef[3][1] = 0.25;
    const int isos[3] = {100, 200, 400};
    for (int i = 0; i < 3; ++i) {
        loadIso(r, isos[i], i + 1, i != 1);
        bayertnr_v23_calibrate(c, r, false);
    }
    Row top(16), mid(16), hiMid(16), loMid(16), loTop(16);
    for (int p = 0; p < 16; ++p) {
        const double t3 = std::sqrt(double(40000 + kPoints[p] / 4));
        top[p] = int(t3);
        loTop[p] = int(t3 / 8);
        // ISO 200 lies a third of the way from 100 to 400, hence the weights 4 and 2 out of 6.
        // Point 0 gives (400 + 400.6) / 6 = 133.4, truncated to 133.
        mid[p] = int(std::trunc((100.0 * 4 + t3 * 2) / 6));
        hiMid[p] = int(std::trunc((167.0 * 4 + t3 * 2) / 6));
        // The interpolated low sigma is an eighth of the high sigma after its truncation: at point
        // 0, 178.1 becomes 178, then 22.25, printed as 22. The measured slot 3 divides the
        // untruncated root instead.
        loMid[p] = int(std::trunc((167.0 * 4 + t3 * 2) / 6) / 8);
    }
    const std::vector<Row> sigma{constantRow(87), constantRow(100), mid, top};
    const std::vector<Row> lo{constantRow(20), constantRow(20), loMid, loTop};
    // Slot 3 stays above 167 at every point, so its high sigma row equals its sigma row.
    const std::vector<Row> hi{constantRow(167), constantRow(167), hiMid, top};
    std::string want = "bayer2dnr_v23\n";
    const int labels[4] = {50, 100, 200, 400};
    for (int s = 0; s < 4; ++s)
        want += fmt("iso%d\n", labels[s]) + "sigma:\n" + v23Row(sigma[s], false);
    want += "\n\n\nbayertnr_v23\n";
    for (int s = 0; s < 4; ++s)
        want += fmt("iso%d\n", labels[s]) + "sigma:\n" + v23Row(sigma[s], true) + "lo_sigma:\n" +
                v23Row(lo[s], true) + "hi_sigma:\n" + v23Row(hi[s], true);
    EXPECT_EQ(readFile(dir.file("bayernr_params.dat")), want);
    ASSERT_NE(top[15], top[8]); // the repeat of point 8 shows
    const double zero[7] = {};
    // The closing line of this platform's curveds.dat plots only the fitted curve, without the
    // points.
    const std::string d = emptyBlock(zero, "plot(xdata,z);hold on;\n\n");
    EXPECT_EQ(readFile(dir.file("curveds.dat")), d + d + d);
    bayertnr_v23_release(c, r);
    free_bayertnr_calib_buffers(r);
}

TEST(BayerNrFiles, ExtensionDoublesTheCurvesAboveTheMaximumIsoButListsOnlyTheSet)
{
    TempFolder dir;
    BayernrCalibFrames r;
    ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(1600, 1600, 5, 4)));
    BayerNrCalibrator c;
    c.folder = dir.path();
    bayertnr_v2_init(c, r);
    ASSERT_EQ(c.count[7].size(), 65536u); // slots up to 5 + 2 allocated
    EXPECT_TRUE(c.count[8].empty());
    c.coef[5][0] = 10000;
    // The small square term makes the check cover more than the constant: all seven coefficients
    // must be scaled, not just the first.
    c.coef[5][2] = 1e-6;
    // Points are planted by hand because identical frames supply none, which makes their copying
    // to the higher slots visible.
    c.xdata[5] = {3, 4};
    c.ydata[5] = {30, 40};
    loadIso(r, 1600, 5, true);
    bayertnr_v2_calibrate(c, r);
    for (int f = 0; f < 7; ++f) {
        // Exact comparison is fine here, as multiplying a double by 2 or 4 loses no bits. Only the
        // curves are scaled; the points below are copied as they are.
        EXPECT_EQ(c.coef[6][f], 2 * c.coef[5][f]);
        EXPECT_EQ(c.coef[7][f], 4 * c.coef[5][f]);
    }
    EXPECT_EQ(c.xdata[7], (std::vector<int>{3, 4}));
    EXPECT_EQ(c.ydata[6], (std::vector<int64_t>{30, 40}));
    EXPECT_EQ(r.isoLoaded[6], 1);
    EXPECT_EQ(r.isoLoaded[7], 1);
    EXPECT_EQ(r.isoLoaded[8], 0);
    // Four times the variance doubles the sigma, so slot 7 starts near 200 where slot 5 starts
    // near 100.
    EXPECT_GT(c.sigma[7][0], c.sigma[5][0]); // sampled too
    const std::string params = readFile(dir.file("bayernr_params.dat"));
    // The line break right after iso1600 shows that it is the last label, although slots 6 and 7
    // hold data.
    EXPECT_NE(params.find("iso1600  \n"), std::string::npos);
    EXPECT_EQ(params.find("iso3200"), std::string::npos);
    bayertnr_v2_release(c, r);
    free_bayernr_calib_buffers(r);
}

TEST(BayerNrFiles, AnOffLadderMaximumIsoLabelsItsSlotAndASingleIsoSetWritesEverything)
{
    TempFolder dir;
    BayernrCalibFrames r;
    ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(1000, 1000, 5)));
    BayerNrCalibrator c;
    c.folder = dir.path();
    bayertnr_v2_init(c, r);
    c.coef[5][0] = 10000;
    loadIso(r, 1000, 5, true);
    // The only ISO is both the minimum and the maximum, so this single call has to write all the
    // result files.
    bayertnr_v2_calibrate(c, r);
    EXPECT_EQ(readFile(dir.file("curve.dat")), emptyBlock(c.coef[5], kCurveLast));
    const std::string params = readFile(dir.file("bayernr_params.dat"));
    // Slots 0 to 4 keep their ladder labels 50 to 800. Slot 5 would be 1600 on the ladder but is
    // labelled with the real maximum, 1000.
    const std::string head = "sw_bayernr_filter_sigma\niso50  iso100  iso200  iso400  iso800  iso1000  \n";
    EXPECT_EQ(params.substr(0, head.size()), head);
    EXPECT_EQ(readFile(dir.file("bayernr_polycoef.dat")), polyBlock(1000, c.coef[5]));
    bayertnr_v2_release(c, r);
    free_bayernr_calib_buffers(r);
}

TEST(BayerNrFiles, AMissingSlotWithNoLoadedSlotAboveTakesTheSlotBelow)
{
    TempFolder dir;
    BayernrCalibFrames r;
    ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(100, 200, 2)));
    BayerNrCalibrator c;
    c.folder = dir.path();
    bayertnr_v2_init(c, r);
    c.coef[1][0] = 14400;
    loadIso(r, 100, 1, true);
    bayertnr_v2_calibrate(c, r);
    loadIso(r, 200, 2, false); // the maximum ISO could not be read
    bayertnr_v2_calibrate(c, r);
    // Interpolation needs a loaded slot on both sides. With none above, slot 2 repeats slot 1: the
    // root of 14400 is 120, the high sigma is raised to 167, and the low one is 167 / 8.
    for (int p = 0; p < 16; ++p) {
        EXPECT_EQ(c.sigma[2][p], 120);
        EXPECT_EQ(c.hi_sigma[2][p], 167);
        EXPECT_EQ(c.lo_sigma[2][p], 167.0 / 8);
    }
    bayertnr_v2_release(c, r);
    free_bayernr_calib_buffers(r);
}

// Record appears in no parameter, so it cannot be deduced and callers name it explicitly.
template <typename Record>
void expectReleased(const BayerNrCalibrator &c, const std::string &folder)
{
    // The loop covers all slots, not just those the job used, so a buffer left in an unexpected
    // slot would show up as well.
    for (int s = 0; s < kBayerNrSlots; ++s) {
        EXPECT_TRUE(c.count[s].empty()) << s;
        EXPECT_TRUE(c.sumsq[s].empty()) << s;
        EXPECT_TRUE(c.countReduced[s].empty()) << s;
        EXPECT_TRUE(c.sumsqReduced[s].empty()) << s;
    }
    EXPECT_FALSE(c.params.open);
    EXPECT_FALSE(c.polycoef.open);
    EXPECT_EQ(readFile(folder + "/bayernr_params.dat"), ""); // created by init, never filled
}

TEST(BayerNrFiles, EveryVariantStoppedAfterAMiddleIsoReleasesEverything)
{
    {
        TempFolder dir;
        GicCalibFrames r;
        ASSERT_TRUE(setup_gic_calib_frames(r, settings(100, 400, 3)));
        BayerNrCalibrator c;
        c.folder = dir.path();
        bayernr_v2_init(c, r);
        // ISO 200 lies inside the range 100 to 400, so the call that would write the tables never
        // comes and release has to clean up a half-done job.
        loadIso(r, 200, 2, true);
        bayernr_v2_calibrate(c, r);
        bayernr_v2_release(c, r);
        expectReleased<GicCalibFrames>(c, dir.path());
        free_gic_calib_buffers(r);
    }
    {
        TempFolder dir;
        BayernrCalibFrames r;
        ASSERT_TRUE(setup_bayernr_calib_frames(r, settings(100, 400, 3)));
        BayerNrCalibrator c;
        c.folder = dir.path();
        bayertnr_v2_init(c, r);
        loadIso(r, 200, 2, true);
        bayertnr_v2_calibrate(c, r);
        bayertnr_v2_release(c, r);
        expectReleased<BayernrCalibFrames>(c, dir.path());
        for (int s = 0; s < kBayerNrSlots; ++s)
            EXPECT_TRUE(c.xdata[s].empty());
        free_bayernr_calib_buffers(r);
    }
    {
        TempFolder dir;
        BayertnrCalibFrames r;
        ASSERT_TRUE(setup_bayertnr_calib_frames(r, settings(100, 400, 3)));
        BayerNrCalibrator c;
        c.folder = dir.path();
        bayertnr_v23_init(c, r);
        loadIso(r, 200, 2, true);
        // This variant passes true, so release is also checked after the pre-averaged path.
        bayertnr_v23_calibrate(c, r, true);
        bayertnr_v23_release(c, r);
        expectReleased<BayertnrCalibFrames>(c, dir.path());
        free_bayertnr_calib_buffers(r);
    }
}

TEST(BayerNrFiles, PreAveragedOddFramesAreOnlyScaledToFourteenBits)
{
    TempFolder dir;
    BayertnrCalibFrames r;
    ASSERT_TRUE(setup_bayertnr_calib_frames(r, settings(100, 400, 3)));
    BayerNrCalibrator c;
    c.folder = dir.path();
    bayertnr_v23_init(c, r);
    r.currentIso = 100;
    r.currentIsoIndex = 1;
    r.frameCount = 4;
    const int samples = r.width * r.height;
    // Even and odd frames get different levels, so it can be told which frame of a pair is scaled
    // and which goes through the transform.
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < samples; ++i)
            r.frames[k][i] = (k & 1) ? 3000 : 1000;
    bayertnr_v23_calibrate(c, r, true);
    // The level of a pair is its second frame's: 3000 x 4 on the multi-frame path.
    EXPECT_EQ(r.frames[1][0], 12000);
    // The even frame still takes the logarithmic transform, unlike its partner, which is only
    // multiplied by 4.
    EXPECT_EQ(r.frames[0][0], trans_level(c.transform, 1000));
    // Four frames form two pairs, and each pair adds one count per sample, here all at the same
    // level.
    EXPECT_EQ(c.count[1][12000], 2 * samples);
    bayertnr_v23_calibrate(c, r, false); // the frames were rewritten: 12000 is held to 4095 now
    EXPECT_EQ(c.count[1][trans_level(c.transform, 4095)], 2 * samples);
    bayertnr_v23_release(c, r);
    free_bayertnr_calib_buffers(r);
}

TEST(BayerNrSpread, ARowBeyondTheLimitIsSqueezedAboutItsMiddle)
{
    // Minimum 100, maximum 130, truncated sum 1840: limit 1840 / 16 / 8 = 14 on platform 1,
    // trunc(115 x 0.125) = 14 on platforms 2 and 3.
    double row[16];
    row[0] = 100;
    row[1] = 130;
    for (int p = 2; p < 16; ++p)
        row[p] = 115;
    EXPECT_EQ(sigma_row_running_sum(row), 1840);
    // The mean is 1840 / 16 = 115 and an eighth of it is 14.375, cut to 14, the same limit as the
    // integer division gives.
    EXPECT_EQ(int(float(1840) / 16.0f * 0.125f), 14);
    // The spread of 30 exceeds the limit by 16, so each end moves in by 8, to 108 and 122. A value
    // of 115 lies midway and stays: 108 + 15 / 30 x 14.
    ASSERT_TRUE(squeeze_sigma_row(row, 14));
    EXPECT_EQ(row[0], 108);
    EXPECT_EQ(row[1], 122);
    EXPECT_EQ(row[2], 115);
    // Within the limit: unchanged; an odd excess leaves one more than the limit.
    double flat[16];
    for (int p = 0; p < 16; ++p)
        flat[p] = 100 + p * 0.9;
    // The spread of 13.5 counts as 13 in whole numbers, so a limit of 13 leaves the row alone.
    EXPECT_FALSE(squeeze_sigma_row(flat, 13));
    EXPECT_EQ(flat[15], 100 + 15 * 0.9);
    double odd[16] = {100, 115, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110, 110};
    ASSERT_TRUE(squeeze_sigma_row(odd, 10)); // h = (15 - 10) / 2 = 2
    EXPECT_EQ(odd[0], 102);
    EXPECT_EQ(odd[1], 113);
    // Halves round away from zero: (110.5 - 100) / 20 x 10 = 5.25, (111 - 100) / 20 x 10 = 5.5.
    double halves[16] = {100, 120, 111, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 100};
    ASSERT_TRUE(squeeze_sigma_row(halves, 10)); // h = 5: 105 .. 115
    EXPECT_EQ(halves[2], 111);
    // The running sum truncates after every addition.
    double fractions[16];
    for (int p = 0; p < 16; ++p)
        fractions[p] = 10.9;
    // The sum goes 10, then 20.9 cut to 20, then 30.9 cut to 30, and ends at 160, where the
    // untruncated total would be 174.4.
    EXPECT_EQ(sigma_row_running_sum(fractions), 10 + 15 * 10);
}

} // namespace
