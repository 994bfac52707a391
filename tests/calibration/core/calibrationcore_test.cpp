// CalibrationCore: initial members, module roots, capture-name parsing, the ISO ladder and its
// check, simulator names with AWB gains, and the work-record set-ups.
#include "coretest_util.h"

#include "prompts.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace {

using calibtest::RecordingCore;

// These tests drive CalibrationCore through RecordingCore, which keeps log lines in log and step
// questions in asked, and answers such a question from choice. They follow a capture's data on its
// way: a file name is parsed into ISO and frame settings, the ISOs are checked against a ladder
// that may be adjusted, and names for the simulator are built with gains from the AWB tables. The
// last test copies RAW options and noise settings into calibration records. Message boxes are
// caught by ScriptedPrompts where a check can raise one.
QStringList rootsInOrder(const CalibrationCore &core, int platform)
{
    QStringList roots = core.moduleRoots.values(platform); // newest first
    std::reverse(roots.begin(), roots.end());
    return roots;
}

TEST(CoreMembers, InitialValuesOfTheFrameAndThePages)
{
    QTemporaryDir dir;
    // The constructor takes the working directory from the process, so the test enters the
    // temporary directory for that one line. It leaves again at once, before a failed assertion
    // could end the test inside a directory that is about to be removed.
    const QString previous = QDir::currentPath();
    QDir::setCurrent(dir.path());
    RecordingCore core(1);
    QDir::setCurrent(previous);
    // The temporary path may run through a symbolic link, so both sides are resolved before they
    // are compared.
    const QString work = QDir(dir.path()).canonicalPath();
    EXPECT_EQ(QDir(core.workDir).canonicalPath(), work);
    EXPECT_EQ(core.resultDir, core.workDir + "/result");
    EXPECT_EQ(core.simulatorDir, core.workDir + "/simulator");
    EXPECT_EQ(core.fecResultDir, core.workDir + "/result/fec");
    EXPECT_EQ(core.lastRawDir, core.workDir);
    EXPECT_TRUE(core.lastIqDir.isEmpty());
    EXPECT_EQ(core.platformIndex, 1);
    ASSERT_NE(core.iqDocument, nullptr);
    ASSERT_NE(core.uiParser, nullptr);
    EXPECT_FALSE(core.iqDocument->iqLoaded);
    // The edit copy starts with usable defaults, while the active options stay at zero until they
    // are set. An allocation before that asks for a 0x0 frame, which the work-record test shows
    // being refused.
    EXPECT_EQ(std::vector<int>(core.rawOptionsEdit, core.rawOptionsEdit + 4), (std::vector<int>{1920, 1080, 10, 0}));
    EXPECT_EQ(std::vector<int>(core.rawOptions, core.rawOptions + 4), (std::vector<int>{0, 0, 0, 0}));
    // The ladder doubles from 50, so slot 12 is 50 * 4096 = 204800.
    for (int i = 0; i < kIsoLadderSteps; ++i)
        EXPECT_EQ(core.isoLadder[i], 50 << i);
    EXPECT_EQ(core.isoLadder[12], 204800);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(core.blackLevel[c], -1);
        for (int i = 0; i < kIsoLadderSteps; ++i)
            EXPECT_EQ(core.blcMeans[c][i], -1);
    }
    // memcmp also compares padding between members, so the reference is cleared with memset and
    // not by an initializer that may skip those bytes.
    PipelineRow zero[kPipelineRows];
    std::memset(zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(core.pipelineRows, zero, sizeof zero), 0);
    EXPECT_EQ(core.lscVignetting, 100);
    EXPECT_EQ(core.lscFilter, 1);
    EXPECT_EQ(core.lscMaxGain, 8191);
    EXPECT_EQ(core.ccmSaturation, 100);
    EXPECT_EQ(core.ccmWbMode, 0);
    EXPECT_TRUE(core.ccmAutoGain);
    EXPECT_EQ(core.ccmDGain, 1.0f);
    EXPECT_EQ(core.ccmWbGains[2], 1.0f);
    EXPECT_EQ(core.gammaPointCount, 49);
    // Four rows of six make one weight for each of the 24 chart patches, and the weights start at
    // zero.
    EXPECT_EQ(core.ccmPatchWeights.rows, 4);
    EXPECT_EQ(core.ccmPatchWeights.cols, 6);
    EXPECT_EQ(core.ccmPatchWeights.type(), CV_32FC1);
    EXPECT_EQ(cv::countNonZero(core.ccmPatchWeights), 0);
    EXPECT_EQ(core.bnrIspGain, 1);
    EXPECT_TRUE(core.ynrBayernrSwitch);
    EXPECT_EQ(core.ynrManualRGain, 1.0f);
    EXPECT_EQ(core.fecSquareSize, 30);
    EXPECT_EQ(core.fecHorizontalNumber, 11);
    EXPECT_EQ(core.fecVerticalNumber, 8);
    EXPECT_EQ(core.fecCorrectLevel, 255);
    EXPECT_EQ(core.fecBoardCount, 1);
    EXPECT_EQ(core.otpParam.loaded, 0);
    EXPECT_TRUE(core.otpLscTables.R.empty());
    EXPECT_EQ(core.awbCalibV21, nullptr);
    EXPECT_TRUE(core.log.isEmpty()); // the constructor logs nothing
}

TEST(CoreMembers, ChartReferenceAndItsIndependentCopiesPerLight)
{
    RecordingCore core(0);
    ASSERT_EQ(core.chartReference.rows, 24);
    ASSERT_EQ(core.chartReference.cols, 3);
    EXPECT_EQ(core.chartReference.at<float>(0, 0), 114);
    EXPECT_EQ(core.chartReference.at<float>(17, 1), 138);
    EXPECT_EQ(core.chartReference.at<float>(23, 2), 52);
    // The keys come back sorted, so this compares the set of lights and not the order in which
    // they were entered.
    EXPECT_EQ(core.chartReferenceByLight.keys(),
              (QStringList{"A", "CWF", "D50", "D65", "D75", "HZ", "TL84", "U30"}));
    // cv::Mat assignment shares pixels. Had the lights been filled by plain assignment, this write
    // would also change the common reference and D50, which the next two lines rule out.
    core.chartReferenceByLight["D65"].at<float>(0, 0) = 1;
    EXPECT_EQ(core.chartReference.at<float>(0, 0), 114);
    EXPECT_EQ(core.chartReferenceByLight["D50"].at<float>(0, 0), 114);
}

TEST(CoreMembers, ModuleRootsPerPlatform)
{
    RecordingCore core(2);
    // 66 is the sum of the five platform counts, 12 + 13 + 15 + 13 + 13, so roots filed under
    // another key would show up here.
    EXPECT_EQ(core.moduleRoots.size(), 66);
    const int counts[5] = {12, 13, 15, 13, 13};
    for (int p = 0; p < 5; ++p)
        EXPECT_EQ(core.moduleRoots.values(p).size(), counts[p]) << p;
    const QStringList three = rootsInOrder(core, 3);
    for (const QString &root : three) {
        EXPECT_FALSE(root.contains("bayer2dnr")) << qPrintable(root);
        EXPECT_FALSE(root.contains("gic")) << qPrintable(root);
    }
    // The checks at fixed positions hold the order of insertion, which matters to code that walks
    // the roots by index.
    EXPECT_EQ(rootsInOrder(core, 0).first(), "/ablc_calib/BlcTuningPara");
    EXPECT_EQ(rootsInOrder(core, 0).at(9), "/bayernr_v2/CalibPara");
    EXPECT_EQ(rootsInOrder(core, 2).at(2), "/ablcV32_calib/BlcObPara");
    EXPECT_EQ(rootsInOrder(core, 4).last(), "/ynr_v24/CalibPara");
}

TEST(CoreMembers, EmptyUiPathLogsTheHint)
{
    RecordingCore core(1);
    core.load_ui_description(QString());
    EXPECT_EQ(core.log, QStringList{"Please load an UI file and try again."});
}

TEST(CaptureNameParsing, CaptureAndSimulatorNames)
{
    struct Row
    {
        const char *name;
        int iso;
        int width;
        int height;
        int bits;
        int bayer;
        int level;
        int mode;
    };
    // The ISO is the gain times 50 with the fraction cut off: 1.5x gives 75, 0.99x gives 49 and an
    // unreadable gain gives 0. A product too large for an int stops at 2147483647. Level is 0 for
    // lowL and 1 for highL, mode 0 for single and 1 for multiple, and -1 means not recognised; in
    // the third row the field reads "single.vxraw", which is not the plain word.
    const Row rows[] = {
        {"vxisp_s_D65_1920_1080_10b_2x_0.01s_p_lowL_single_1.vxraw", 100, 1920, 1080, 10, 2, 0, 0},
        {"vxisp_s_A_640_480_12b_1.5x_0.01s_p_highL_multiple_3.raw", 75, 640, 480, 12, 2, 1, 1},
        {"vxisp_s_A_640_480_12b_0.99x_0.01s_p_highL_single.vxraw", 49, 640, 480, 12, 2, 1, -1},
        {"vxisp_s_A_8_8_8b_gain_0.01s_p_dim", 0, 8, 8, 8, 2, -1, -1},
        {"2xlowLsinglep_1920_1080_10_3_100_10_1536_2048_1024_1024.raw", 100, 1920, 1080, 10, 3, 0, 0},
        {"16xhighLmultiplep_4000_3000_12_1_800_5_1024_1024_1024_1024.raw", 800, 4000, 3000, 12, 1, 1, 1},
        {"plain.raw", 0, 0, 0, 0, 0, -1, -1},
        {"1e30x_1_1_1_1", 2147483647, 1, 1, 1, 1, -1, -1},
    };
    RecordingCore core(1);
    // Capture names carry no Bayer order, so the parser takes it from the RAW options. The value 2
    // differs from the default 0 and from the 3 and 1 of the simulator names, which shows where a
    // result came from.
    core.rawOptions[3] = 2;
    for (const Row &row : rows) {
        QMultiMap<int, RawCaptureInfo> captures;
        core.parse_raw_file_names({QString::fromLatin1(row.name)}, captures);
        // A name without readable fields still yields an entry, under ISO 0, so the number of
        // captures matches the number of names.
        ASSERT_EQ(captures.size(), 1);
        const int iso = captures.firstKey();
        const RawCaptureInfo info = captures.first();
        EXPECT_EQ(iso, row.iso) << row.name;
        EXPECT_EQ(info.width, row.width) << row.name;
        EXPECT_EQ(info.height, row.height) << row.name;
        EXPECT_EQ(info.bitDepth, row.bits) << row.name;
        EXPECT_EQ(info.bayerOrder, row.bayer) << row.name;
        EXPECT_EQ(info.lightLevel, row.level) << row.name;
        EXPECT_EQ(info.frameMode, row.mode) << row.name;
        EXPECT_EQ(info.fileName, QString::fromLatin1(row.name));
    }
}

TEST(CaptureNameParsing, CapturesOfOneIsoAreAllKept)
{
    RecordingCore core(0);
    QMultiMap<int, RawCaptureInfo> captures;
    core.parse_raw_file_names({"vxisp_a_b_8_8_10b_4x_1s_p_lowL_single_1", "vxisp_a_b_8_8_10b_4x_1s_p_lowL_single_2",
                               "vxisp_a_b_8_8_10b_2x_1s_p_lowL_single_3"},
                              captures);
    // A gain of 4x means ISO 200 for two of the names. The multimap keeps both, where a plain map
    // would keep the last.
    EXPECT_EQ(captures.values(200).size(), 2);
    EXPECT_EQ(captures.values(100).size(), 1);
}

TEST(IsoLadder, LookupsLogTheirMisses)
{
    RecordingCore core(0);
    EXPECT_EQ(core.iso_ladder_index(50), 0);
    EXPECT_EQ(core.iso_ladder_index(204800), 12);
    EXPECT_EQ(core.iso_ladder_index(300), -1);
    // Slot 3 holds 300 in place of 400, as the ISO check may leave it. The lookup in this list
    // therefore finds 300 and misses 400, the reverse of the fixed ladder.
    const int list[kIsoLadderSteps] = {50, 100, 200, 300, 800, 1600, 3200, 6400, 12800, 25600, 51200, 102400, 204800};
    EXPECT_EQ(core.find_iso_index(300, list), 3);
    EXPECT_EQ(core.find_iso_index(400, list), -1);
    // A miss returns -1 in both lookups, but is logged as a warning for the fixed ladder and as an
    // error for the given list.
    EXPECT_EQ(core.log, (QStringList{"->WARNING: iso(300) does not satisfy 2^n.", "->ERROR: iso(400) does not exist."}));
}

TEST(IsoLadder, CheckOfTheCapturesIsos)
{
    struct Row
    {
        std::vector<int> isos;
        int choice;            // the scripted answer of the step question
        bool result;
        int slot;              // the slot that changed, or -1
        int value;
        std::vector<RecordingCore::Asked> asked;
        QString box;           // "" when none
    };
    // Just the highest ISO may lie off the ladder. 300 falls between 200 and 400: with 200 also
    // captured, slot 3 takes it without a question; with 200 missing, the user chooses, where 0
    // means the lower slot 2, 1 the upper slot 3, and -1 leaves the list as it is and still
    // succeeds. 150 below a maximum of 400 is refused, and so is a maximum that is negative or
    // above 204800. An empty list passes.
    const Row rows[] = {
        {{100, 200, 400}, -1, true, -1, 0, {}, ""},
        {{100, 200, 300}, -1, true, 3, 300, {}, ""},
        {{100, 300}, 1, true, 3, 300, {{300, 200, 400}}, ""},
        {{100, 300}, 0, true, 2, 300, {{300, 200, 400}}, ""},
        {{100, 300}, -1, true, -1, 0, {{300, 200, 400}}, ""},
        {{1000}, 0, true, 4, 1000, {{1000, 800, 1600}}, ""},
        {{30}, 1, true, 1, 30, {{30, 50, 100}}, ""},
        {{150, 400}, -1, false, -1, 0, {}, "ISO = 150 does not meet requirements!"},
        {{100, 300000}, -1, false, -1, 0, {}, "MaxISO = 300000 does not meet requirements!"},
        {{100, 204801}, -1, false, -1, 0, {}, "MaxISO = 204801 does not meet requirements!"},
        {{-100}, -1, false, -1, 0, {}, "MaxISO = -100 does not meet requirements!"},
        {{}, -1, true, -1, 0, {}, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(::testing::PrintToString(row.isos));
        // Created before the check runs, so that a refusal box is recorded instead of waiting for
        // a user.
        ScriptedPrompts prompts;
        RecordingCore core(1);
        core.choice = row.choice;
        int list[kIsoLadderSteps];
        // The check writes into the list it is given, so it gets a copy and the core's own ladder
        // remains the reference.
        std::copy(core.isoLadder, core.isoLadder + kIsoLadderSteps, list);
        EXPECT_EQ(core.check_iso_list(QList<int>(row.isos.begin(), row.isos.end()), list), row.result);
        // Compares the whole ladder, so a change in a second slot would be noticed as well.
        for (int i = 0; i < kIsoLadderSteps; ++i)
            EXPECT_EQ(list[i], i == row.slot ? row.value : core.isoLadder[i]) << i;
        EXPECT_EQ(core.asked, row.asked);
        const auto shown = prompts.shown();
        if (row.box.isEmpty()) {
            EXPECT_TRUE(shown.isEmpty());
        } else {
            ASSERT_EQ(shown.size(), 1);
            EXPECT_EQ(shown[0].kind, "warning");
            EXPECT_EQ(shown[0].title, "Error");
            EXPECT_EQ(shown[0].text, row.box);
        }
    }
}

TEST(IsoLadder, OffLadderIsosAreLoggedAsTheyAreChecked)
{
    ScriptedPrompts prompts;
    RecordingCore core(1);
    int list[kIsoLadderSteps];
    std::copy(core.isoLadder, core.isoLadder + kIsoLadderSteps, list);
    core.check_iso_list({100, 200, 300}, list);
    EXPECT_EQ(core.log, QStringList{"->WARNING: iso(300) does not satisfy 2^n."});
}

// strncpy fills the rest of the field with zeros but adds no terminator to a name of full length;
// the names used here are short. The gains stand in the order red, two greens, blue.
void setLight(AwbCalibDataV21 &r, int i, const char *name, float rGain, float bGain)
{
    std::strncpy(r.lightSourceName[i], name, kAwbNameSize);
    const float gains[4] = {rGain, 1.0f, 1.0f, bGain};
    std::copy(gains, gains + 4, r.standardGainValue[i]);
}

TEST(SimulatorRawName, GainsOfTheCapturesLightSource)
{
    // The record is static, which keeps a large table off the stack, and is cleared so that unused
    // entries have empty names.
    static AwbCalibDataV21 v21;
    std::memset(&v21, 0, sizeof v21);
    setLight(v21, 0, "A", 2.0f, 0.5f);
    setLight(v21, 1, "D65", 1.25f, 1.75f);
    v21.lightSourceNum = 2;
    static AwbCalibDataV32 v32;
    std::memset(&v32, 0, sizeof v32);
    // The name fills its field completely, so a reader that waits for a zero byte would run into
    // the next member.
    std::memcpy(v32.lightSource[0].name, "TL84TL84TL84TL84TL84", kAwbNameSize); // no terminator
    const float tl84[4] = {0.5f, 1, 1, 0.25f};
    std::copy(tl84, tl84 + 4, v32.lightSource[0].standardGainValue);
    v32.lightSourceNum = 500; // cut to the table

    const QString d65 = "vxisp_s_D65_1920_1080_10b_2x_0.01s_p_lowL_single_1";
    RecordingCore core(1);
    // This order appears as the 3 after the bit depth in the names built below.
    core.rawOptions[3] = 3;
    core.ynrManualRGain = 3.0f;
    core.ynrManualBGain = 4.0f;
    core.awbCalibV21 = &v21;
    core.awbCalibV32 = &v32;
    // On platform 1 the V21 table is used although both are set. D65 has 1.25 and 1.75, and in
    // units of 1024 these become 1280 and 1792, with 1024 for the greens. The exposure of 0.01 s
    // becomes 10 milliseconds and 2x becomes ISO 100. The fields p, lowL, single are rearranged to
    // lowL, single, p.
    EXPECT_EQ(core.simulator_raw_name(d65), "2xlowLsinglep_1920_1080_10_3_100_10_1280_1792_1024_1024.raw");
    // A light the table lacks, and a light name that differs in case, keep the manual gains.
    EXPECT_EQ(core.simulator_raw_name("vxisp_s_CWF_8_8_10b_1x_1s_p_q_r"), "1xqrp_8_8_10_3_50_1000_3072_4096_1024_1024.raw");
    EXPECT_EQ(core.simulator_raw_name("vxisp_s_d65_8_8_10b_1x_1s_p_q_r"), "1xqrp_8_8_10_3_50_1000_3072_4096_1024_1024.raw");
    // With this switch on, the manual gains win even for a light that the table contains: 3 * 1024
    // = 3072 and 4 * 1024 = 4096.
    core.ynrManualAwbGain = true;
    EXPECT_EQ(core.simulator_raw_name(d65), "2xlowLsinglep_1920_1080_10_3_100_10_3072_4096_1024_1024.raw");

    RecordingCore v32Core(2);
    v32Core.awbCalibV32 = &v32;
    v32Core.awbCalibV21 = &v21; // not read on platforms 2 to 4
    // The full-length name is matched and gives 0.5 * 1024 = 512 and 0.25 * 1024 = 256. The Bayer
    // field is 0 because this core's RAW options were not set.
    EXPECT_EQ(v32Core.simulator_raw_name("vxisp_s_TL84TL84TL84TL84TL84_8_8_10b_1x_1s_p_q_r"),
              "1xqrp_8_8_10_0_50_1000_512_256_1024_1024.raw");
    // Light A exists in the V21 table with gains 2 and 0.5, which would print 2048 and 512.
    // Getting 1024 twice shows that this table was skipped and the default manual gains of 1 were
    // used.
    EXPECT_EQ(v32Core.simulator_raw_name("vxisp_s_A_8_8_10b_1x_1s_p_q_r"), "1xqrp_8_8_10_0_50_1000_1024_1024_1024_1024.raw");
}

TEST(WorkRecordSetUps, FromTheRawOptionsAndNoiseSettings)
{
    RecordingCore core(2);
    GicCalibFrames gic;
    EXPECT_FALSE(core.alloc_gic_calib_buffers(gic)); // RAW options never set: 0 x 0
    EXPECT_EQ(core.log, QStringList{"->ERROR: Not enough memory for the calibration frames."});
    core.rawOptions[0] = 16;
    core.rawOptions[1] = 8;
    core.rawOptions[2] = 12;
    core.rawOptions[3] = 1;
    core.noiseMaxIso = 800;
    core.noiseMinIso = 100;
    core.noiseMaxIsoIndex = 4;
    // Set while the separate switch is still off. The GIC record therefore has to report a gain of
    // 1, and the same 8 takes effect once the switch is turned on.
    core.bnrIspGain = 8;
    ASSERT_TRUE(core.alloc_gic_calib_buffers(gic));
    EXPECT_EQ(gic.ispGain, 1); // the ISP gain is off
    EXPECT_EQ(gic.width, 16);
    EXPECT_EQ(gic.rawBits, 12);
    EXPECT_EQ(gic.bayerOrder, 1);
    EXPECT_EQ(gic.maxIso, 800);
    EXPECT_EQ(gic.maxIsoIndex, 4);
    // Each record is released with the free function of its own kind before the next one is
    // allocated.
    free_gic_calib_buffers(gic);
    core.bnrIspGainEnabled = true;
    // Turned on together with the ISP gain; the V30 record further down carries it as logTransform
    // 1.
    core.bnrLogTransform = true;
    BayernrCalibFrames nr;
    ASSERT_TRUE(core.alloc_bayernr_calib_buffers(nr));
    EXPECT_EQ(nr.ispGain, 8);
    free_bayernr_calib_buffers(nr);
    BayertnrCalibFrames tnr;
    ASSERT_TRUE(core.alloc_bayertnr_calib_buffers(tnr));
    EXPECT_EQ(tnr.ispGain, 8);
    free_bayertnr_calib_buffers(tnr);
    BayertnrV30CalibFrames v30;
    ASSERT_TRUE(core.alloc_bayertnr_v30_calib_buffers(v30));
    EXPECT_EQ(v30.logTransform, 1);
    EXPECT_EQ(v30.minIso, 100);
    free_bayertnr_v30_calib_buffers(v30);
    // The one entry is the early refusal, so the successful allocations logged nothing.
    EXPECT_EQ(core.log.size(), 1);
}

} // namespace
