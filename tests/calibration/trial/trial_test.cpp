// Smoke runs of calib_trial: each command in a working folder of its own, output lines checked.
#include "../core/iqsession.h"
#include "iq_test_paths.h"

#include "simulatortools.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// Holds what a test can see of one finished run. Standard error is not kept, so a test that needs
// it has to drive its own QProcess.
struct TrialRun
{
    int exitCode = -1;
    QStringList lines;
};

// Starts the tool, blocks until it ends and splits its standard output into lines. The tests
// compare these lines whole, so spacing and number format count. Relative names in the arguments
// resolve against the given folder.
TrialRun runTrial(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QString::fromUtf8(CALIB_TRIAL_BIN), arguments);
    // The wait is in milliseconds, three times Qt's default of 30 s. This has to be an EXPECT: the
    // ASSERT macros return without a value, which does not compile in a function that returns a
    // TrialRun.
    EXPECT_TRUE(process.waitForFinished(90000));
    TrialRun run;
    run.exitCode = process.exitCode();
    // Skipping empty parts drops the empty string after the final newline, and blank lines too, so
    // the expected lists cannot tell whether the tool printed a blank line.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// Creates the file or replaces its content; the folder must already exist. The function returns
// void because ASSERT_TRUE needs that, and a failed open leaves only this helper while the calling
// test carries on. The QFile closes on return, so the bytes are on disk before a child process
// starts.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

TEST(CalibTrial, ReadPrintsTheSamplesAndPlanes)
{
    QTemporaryDir dir;
    QByteArray words;
    // Each sample is a 16-bit word with the low byte first: 1 becomes the bytes 01 00. Eight
    // samples make 16 bytes, exactly one 4 by 2 image.
    for (int v : {1, 2, 3, 4, 5, 6, 7, 8}) {
        words.append(char(v));
        words.append(char(0));
    }
    writeFile(dir.filePath("plain.raw"), words);
    // Without --native, 10-bit samples come out shifted up to 16 bits, a factor of 64: 1 prints as
    // 64 and 8 as 512. With order 3 the first row alternates R and Gr and the second Gb and B, so
    // R takes samples 1 and 3, and B takes 6 and 8.
    TrialRun run = runTrial(dir.path(), {"read", "plain.raw", "--size", "4,2", "--bits", "10", "--planes", "3"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{"samples 64 128 192 256 320 384 448 512", "plane R 64 192", "plane Gr 128 256",
                                      "plane Gb 320 448", "plane B 384 512"}));
    run = runTrial(dir.path(), {"read", "plain.raw", "--size", "4,2", "--bits", "10", "--native"});
    EXPECT_EQ(run.lines, QStringList{"samples 1 2 3 4 5 6 7 8"});
    // A 4 by 3 image needs 24 bytes and the file holds 16, so the read must fail with its own exit
    // code and print no samples.
    run = runTrial(dir.path(), {"read", "plain.raw", "--size", "4,3", "--bits", "10"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, QStringList{"read failed"});
}

TEST(CalibTrial, NamesSimulatorNamesAndIsoChecks)
{
    QTemporaryDir dir;
    // None of these files exist, as the command works on the names alone. The first name carries
    // no Bayer order, so it takes the 2 from --bayer, while the second holds its own 3. A name
    // that fits neither pattern gives zeros and -1, even for the Bayer order, and its upper-cased
    // base name as the light.
    TrialRun run = runTrial(dir.path(), {"name", "--bayer", "2", "dir/vxisp_s_D65_1920_1080_10b_2x_0.01s_p_lowL_single_1.vxraw",
                                    "2xhighLmultiplep_640_480_12_3_100_10_1536_2048_1024_1024.raw", "plain.raw"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines,
              (QStringList{"name dir/vxisp_s_D65_1920_1080_10b_2x_0.01s_p_lowL_single_1.vxraw base "
                           "vxisp_s_D65_1920_1080_10b_2x_0.01s_p_lowL_single_1 light D65 width 1920 height 1080 bits 10 "
                           "bayer 2 iso 100 level 0 mode 0",
                           "name 2xhighLmultiplep_640_480_12_3_100_10_1536_2048_1024_1024.raw base "
                           "2xhighLmultiplep_640_480_12_3_100_10_1536_2048_1024_1024 light 2XHIGHLMULTIPLEP width 640 "
                           "height 480 bits 12 bayer 3 iso 100 level 1 mode 1",
                           "name plain.raw base plain light PLAIN width 0 height 0 bits 0 bayer 0 iso 0 level -1 mode -1"}));
    // The exposure of 0.01s becomes 10, in milliseconds, and the gains are scaled by 1024. The
    // fourth gain moves to second place: 1.5,1,1,2 is written as 1536, 2048, 1024, 1024.
    run = runTrial(dir.path(), {"simname", "a_b_c_1920_1080_10b_2x_0.01s_p_q_r_t.vxraw", "--order", "3", "--gains",
                                "1.5,1,1,2"});
    EXPECT_EQ(run.lines, QStringList{"simname 2xqrp_1920_1080_10_3_100_10_1536_2048_1024_1024.raw"});
    // 300 is not 50 times a power of two, so its neighbours 200 and 400 are offered. Choice 1 is
    // the upper one, and 300 takes the place of 400 in the ladder.
    run = runTrial(dir.path(), {"isocheck", "--choose", "1", "100", "300"});
    EXPECT_EQ(run.lines, (QStringList{"log ->WARNING: iso(300) does not satisfy 2^n.", "choose 300 200 400",
                                      "result true",
                                      "ladder 50 100 200 300 800 1600 3200 6400 12800 25600 51200 102400 204800"}));
    // With no choice given, 150 is refused with an error box, the result is false and the ladder
    // keeps its standard steps.
    run = runTrial(dir.path(), {"isocheck", "150", "400"});
    EXPECT_EQ(run.lines, (QStringList{"log ->WARNING: iso(150) does not satisfy 2^n.",
                                      "box Error / ISO = 150 does not meet requirements!", "result false",
                                      "ladder 50 100 200 400 800 1600 3200 6400 12800 25600 51200 102400 204800"}));
}

// Builds the text of a JSON array from an arithmetic series: numbers(3, 64, 1) gives [64,65,66]. A
// step of 0 repeats the start value, and a count of 0 gives an empty array.
std::string numbers(int count, int start, int step)
{
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? "," : "") + std::to_string(start + step * i);
    return s + "]";
}

TEST(CalibTrial, IqLoadSaveAndHtml)
{
    iqtest::CalibRows rows = iqtest::blcRows(1);
    rows += iqtest::lscRows(1, 1, 1, 1);
    rows += iqtest::ccmRows("/ccm_calib", 1, 1);
    // The curve runs from 0 to 2 * 48 = 96, so the gamma check below can pin its length, its first
    // steps and its last value.
    rows.push_back({"/agamma_calib_V30/GammaTuningPara/Gamma_curve", "u16", 49, -1, "", numbers(49, 0, 2)});
    // Values are overwritten in place, matched by the full path. A path that matches no row
    // changes nothing and raises no error here; it would show up only in the output checks. The
    // edits must come before the session is built from the rows.
    for (iqtest::CalibRow &r : rows) {
        // The sector sizes have to add up to the image given with --size: 16 * 120 = 1920 across,
        // and 8 * 67 + 8 * 68 = 1080 down.
        if (r.path == "/lsc_v2/common/resolutionAll/0/lsc_sect_size_x")
            r.value = numbers(16, 120, 0);
        if (r.path == "/lsc_v2/common/resolutionAll/0/lsc_sect_size_y")
            r.value = "[67,68,67,68,67,68,67,68,67,68,67,68,67,68,67,68]";
        // Values are JSON text, so a string carries its own quotes. The coefficient entries and
        // the tables get the same light name, which the ccm and lsc output lines then show.
        if (r.path == "/lsc_v2/alscCoef/illAll/0/name" || r.path == "/lsc_v2/tbl/tableAll/0/illumination" ||
            r.path == "/ccm_calib/TuningPara/aCcmCof/0/name" || r.path == "/ccm_calib/TuningPara/matrixAll/0/illumination")
            r.value = "\"D65\"";
        // 289 is a 17 by 17 grid. Only this channel gets a known start value, so the lsc check
        // expects 900 in third place and accepts any digits for the other three.
        if (r.path == "/lsc_v2/tbl/tableAll/0/lsc_samples_greenB/uCoeff")
            r.value = numbers(289, 900, 1);
        // Each matrix row adds up to 1, and the fractions are exact in binary, so they print back
        // without rounding noise.
        if (r.path == "/ccm_calib/TuningPara/matrixAll/0/ccMatrix")
            r.value = "[1.5,-0.25,-0.25,0,1,0,0.125,0,0.875]";
        if (r.path == "/ablc_calib/BlcTuningPara/enable")
            r.value = "1";
        if (r.path == "/ablc_calib/Blc1TuningPara/enable")
            r.value = "0";
        // Only the red channel is non-zero. Its first entry, 64, times 16 gives the expected black
        // level of 1024, and a mix-up of channels would move that number away from first place.
        if (r.path == "/ablc_calib/BlcTuningPara/BLC_Data/R_Channel")
            r.value = numbers(13, 64, 1);
        if (r.path == "/ablc_calib/BlcTuningPara/BLC_Data/Gr_Channel" ||
            r.path == "/ablc_calib/BlcTuningPara/BLC_Data/Gb_Channel" ||
            r.path == "/ablc_calib/BlcTuningPara/BLC_Data/B_Channel")
            r.value = numbers(13, 0, 0);
    }
    calibtest::IqSession s(rows, 1);
    const QString folder = s.path(QString());
    QDir(folder).mkpath("simulator/config");
    writeFile(folder + "/simulator/config/config.dat", "x");
    // A small shell script that writes a fixed page to the path in its second argument, so the
    // HTML step can succeed without a real report program.
    writeFile(folder + "/simulator/paramreport", "#!/bin/sh\nprintf '<html/>' > \"$2\"\n");
    // A file created through QFile has no execute permission, and the script could not be started
    // without it.
    QFile(folder + "/simulator/paramreport").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const TrialRun run = runTrial(folder, {"iq", "--ui", s.files.uiPath, "--platform", "1", "--size", "1920,1080", "--iq",
                                      s.files.iqPath, "--save", folder + "/saved.json", "--html"});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList &l = run.lines;
    // Gives the index of the first line equal to the text, or -1. A result of at least 0 therefore
    // means the line is present, and comparing two indexes checks the order of printing.
    auto at = [&](const QString &line) { return l.indexOf(line); };
    EXPECT_GE(at("dialog Scene Selection"), 0) << qPrintable(l.join('\n'));
    EXPECT_GT(at("log ->Info: Load JsonIQ normal: day"), at("dialog Scene Selection"));
    // Searching a string list with a QRegExp needs the whole line to match, hence the trailing
    // wildcard. The ASSERT guards the l[disabled] accesses below, which would be out of range at
    // -1.
    const int disabled = l.indexOf(QRegExp("disabled .*"));
    ASSERT_GE(disabled, 0);
    // The rows hold black level, lens shading, colour matrix and gamma records but none for these
    // two tabs, so they are disabled while the LSC tab stays enabled.
    EXPECT_TRUE(l[disabled].contains("tabAWB") && l[disabled].contains("tabRAWNR")) << qPrintable(l[disabled]);
    EXPECT_FALSE(l[disabled].contains("tabLSC"));
    EXPECT_GE(at("sigma-use-point absent"), 0);
    EXPECT_GT(at("loaded 1"), at("log ->INFO: load calib_iq.json successfully."));
    EXPECT_GE(at("blacklevel 1024 0 0 0"), 0) << qPrintable(l.join('\n'));
    EXPECT_GE(l.indexOf(QRegExp("gamma 49 0 2 4 6 .* 96")), 0);
    EXPECT_GE(at("ccm D65 1.5 -0.25 -0.25 0 1 0 0.125 0 0.875"), 0);
    EXPECT_GE(at("lsc sectors x 120 120 120 120 120 120 120 120 120 120 120 120 120 120 120 120 y 67 68 67 68 67 68 67 "
                  "68 67 68 67 68 67 68 67 68"),
              0);
    EXPECT_GE(l.indexOf(QRegExp("lsc D65 \\d+ \\d+ 900 \\d+")), 0);
    EXPECT_GE(at("log ->INFO: Save parameter to " + folder + "/saved.json"), 0);
    EXPECT_TRUE(QFile::exists(folder + "/saved.json"));
    EXPECT_GE(at("item VXISP Calibration Tool / Scene Mode / Normal|HDR|Gray"), 0);
    EXPECT_GE(at("item VXISP Calibration Tool / Sensor Mode / Lcg|Hcg"), 0);
    EXPECT_EQ(l.last(), "log ->INFO: Html saved successfully.");
}

TEST(CalibTrial, IqCancelledSceneAndNoIq)
{
    calibtest::IqSession s(iqtest::blcRows(1), 1);
    const QString folder = s.path(QString());
    // The dash leaves the scene dialog without a name. The load then fails with two boxes, and the
    // printed values are the unloaded state: -1 for each black level and 49 gamma zeros.
    TrialRun run = runTrial(folder, {"iq", "--ui", s.files.uiPath, "--platform", "1", "--iq", s.files.iqPath, "--scene", "-"});
    EXPECT_EQ(run.lines, (QStringList{"dialog Scene Selection", "box Error / Scene name is empty!",
                                      "box Error / load IQ file failed.", "loaded 0", "blacklevel -1 -1 -1 -1",
                                      "gamma 49 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 "
                                      "0 0 0 0 0 0 0 0 0 0 0 0 0"}));
    // The same session loads once a scene is given, but this folder has no simulator files, so the
    // HTML step stops at the missing config.dat. The expected path is canonical because the
    // temporary folder may sit behind a symbolic link.
    run = runTrial(folder, {"iq", "--ui", s.files.uiPath, "--platform", "1", "--iq", s.files.iqPath, "--scene",
                            "normal: day", "--html"});
    EXPECT_GE(run.lines.indexOf("loaded 1"), 0) << qPrintable(run.lines.join('\n'));
    EXPECT_EQ(run.lines.last(), "log ->ERROR: Can not find " + QDir(folder).canonicalPath() +
                                    "/simulator/config/config.dat.");
    // With an empty UI path no dialog opens, and the save is refused because no IQ file has been
    // loaded.
    run = runTrial(folder, {"iq", "--ui", "", "--platform", "1", "--save", "x.json"});
    EXPECT_EQ(run.lines,
              (QStringList{"log Please load an UI file and try again.", "log ->INFO: Please load IQ file at first."}));
}

// ---------------------------------------------------------------- window commands

TEST(CalibTrial, WindowOnTheSamplePlatform)
{
    QTemporaryDir dir;
    calibtest::writeConfigIni(dir.path());
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    // The four options answer the Raw Format dialog as width, height, bits and Bayer order, and
    // come back in the status line. Clicks run in the order given, so the LSC message must precede
    // the BLC one, which is checked as the last line.
    TrialRun run = runTrial(dir.path(), {"window", "--platform", "1", "--ui", sample + "isp21_ui.json", "--options",
                                         "1920,1080,10,BGGR", "--iq", sample + "isp21_iq.json", "--click",
                                         "btnLoadLSCRawFiles", "--click", "btnBLCCalirate", "--show", "groupBox_3",
                                         "--show", "comboLSCMaxGain", "--show", "checkYnrSigmaUsePoint"});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList &l = run.lines;
    ASSERT_GE(l.size(), 12) << qPrintable(l.join('\n'));
    // The LSC file dialog is cancelled (not printed); the sample's records enable every page.
    EXPECT_EQ(l.mid(0, 2), (QStringList{"dialog Raw Format", "dialog Scene Selection"}));
    const int title = l.indexOf("title VXISP Calibration Tool for VX7308 v2.0");
    // Index 2 means nothing was printed between the two dialogs and the window state. The checks
    // that follow count their positions from this line.
    ASSERT_EQ(title, 2) << qPrintable(l.join('\n'));
    EXPECT_EQ(l.mid(title + 1, 6),
              (QStringList{"tabs BLC|LSC|AWB|CCM|BayerNR && GIC|YNR|FEC && LDCH",
                           "status Resolution = 1920x1080, Bpp = 10, BayerOrder = BGGR",
                           "disabled -", "object groupBox_3 enabled 0 checked - text Not Used",
                           "object comboLSCMaxGain enabled 1 checked - text 8x",
                           "object checkYnrSigmaUsePoint enabled 1 checked 1 text Sigma Use Point"}));
    // The log comes after the six lines of window state. value() returns an empty string when the
    // index is past the end, so a short output fails the comparison instead of stopping the
    // program.
    EXPECT_EQ(l.value(title + 7), "log ->Info: Load JsonIQ normal: day");
    for (const QString &line : l)
        EXPECT_FALSE(line.contains("can not find node")) << qPrintable(line);
    const int loaded = l.indexOf("log ->INFO: load isp21_iq.json successfully.");
    ASSERT_GE(loaded, 0);
    EXPECT_EQ(l.value(loaded + 1), "log ->INFO(LSC): No raw images loaded.");
    EXPECT_EQ(l.last(), "log INFO(BLC): Please import the raw files at first!");
}

// The sample through the calibration tool with the member check on, as the working folder of
// ./run.sh has it: the "Hint" box, and no member missing on either side, nor for the tool's reads
// and its save.
TEST(CalibTrial, TheSamplePassesTheMemberCheck)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("config"));
    // The tool reads its settings from the working folder, so the file must be in place before the
    // process starts. The folder is made first because QFile does not create directories.
    writeFile(dir.filePath("config/config.ini"), "[Common]\nCheckDifferent=1\n");
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    // The process is driven directly because the member messages are looked for on standard error,
    // which runTrial does not return.
    QProcess process;
    process.setWorkingDirectory(dir.path());
    process.start(QString::fromUtf8(CALIB_TRIAL_BIN), {"iq", "--ui", sample + "isp21_ui.json", "--platform", "1", "--iq",
                                                     sample + "isp21_iq.json", "--scene", "normal: day", "--save",
                                                     dir.filePath("saved.json")});
    ASSERT_TRUE(process.waitForFinished(90000));
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    const QString log = QString::fromUtf8(process.readAllStandardError());
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(out.contains("box Hint / Load Json IQ Success!\n")) << out.toStdString();
    EXPECT_TRUE(out.contains("log ->INFO: load isp21_iq.json successfully.\n")) << out.toStdString();
    EXPECT_FALSE(log.contains("can not find member", Qt::CaseInsensitive)) << log.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("MismatchParam.txt")));
    // The save turns the sample's algorithm switch off, a member both files hold.
    QFile saved(dir.filePath("saved.json"));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly)) << out.toStdString();
    // simplified() turns each run of whitespace, line breaks included, into one space, so the
    // pattern does not depend on the indentation of the saved JSON. It accepts the switch written
    // as false or as 0.
    const QString text = QString::fromUtf8(saved.readAll()).simplified();
    EXPECT_TRUE(text.contains(QRegularExpression(R"("algoSwitch": ?\{ ?"enable": ?(false|0) ?\})"))) << out.toStdString();
}

TEST(CalibTrial, WindowOptionsRefusedRejectedAndClosedAtOnce)
{
    QTemporaryDir dir;
    calibtest::writeConfigIni(dir.path());
    // The width is left empty, so the format is refused with a warning. The window still opens,
    // but with its plain title and no status line.
    TrialRun run = runTrial(dir.path(), {"window", "--platform", "2", "--options", ",1080,12,3", "--show",
                                         "actionEdit_Format"});
    EXPECT_EQ(run.lines, (QStringList{"dialog Raw Format", "box Warning / Resolution is empty!", "title CalibrationTool",
                                      "tabs BLC|LSC|AWB|CCM|BayerNR && GIC|YNR|FEC && LDCH", "disabled -",
                                      "object actionEdit_Format enabled 1 checked - text Edit Format",
                                      "log Please load an UI file and try again."}));
    // The format dialog appears twice, once at opening and once for the click on
    // actionEdit_Format. An unknown control name is reported and does not end the run.
    run = runTrial(dir.path(), {"window", "--platform", "7", "--ui", "missing.json", "--click", "actionEdit_Format",
                                "--click", "nothing"});
    EXPECT_EQ(run.lines, (QStringList{"dialog Raw Format", "dialog Raw Format", "no control nothing",
                                      "title CalibrationTool", "tabs BLC|LSC|AWB|CCM|BayerNR && GIC|YNR|FEC && LDCH",
                                      "disabled -"}));
    // Closing at once counts as a normal exit and prints nothing, not even the title.
    run = runTrial(dir.path(), {"window", "--platform", "1", "--close-now"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.lines.isEmpty()) << qPrintable(run.lines.join('\n'));
}

TEST(CalibTrial, SelectOtpAndIsoDialogs)
{
    QTemporaryDir dir;
    // Names found in both lists are shaded, and such a pair starts checked on the calib side only.
    // Ticking D65 in the xml list clears it in the calib list, so the emitted flags are 1 1 and 0
    // 1.
    TrialRun run = runTrial(dir.path(), {"select", "--xml", "A,D65", "--calib", "D65,TL84", "--tick", "xml:1", "--save"});
    EXPECT_EQ(run.lines, (QStringList{"row xml 0 A checked plain", "row xml 1 D65 unchecked shaded",
                                      "row calib 0 D65 checked shaded", "row calib 1 TL84 checked plain",
                                      "emitted xml 1 1 calib 0 1"}));
    run = runTrial(dir.path(), {"select", "--xml", "-", "--calib", "-", "--save"});
    EXPECT_EQ(run.lines, QStringList{"emitted xml - calib -"});
    // The rows are still printed, but a cancelled dialog emits no selection.
    run = runTrial(dir.path(), {"select", "--xml", "A", "--calib", "A", "--cancel"});
    EXPECT_EQ(run.lines, (QStringList{"row xml 0 A unchecked shaded", "row calib 0 A checked shaded"}));

    // Binning halves the full size to 2000 by 1500. The largest crop offset is then 2000 - 1920 =
    // 80 and 1500 - 1080 = 420, and centring takes half of each: 40 and 210.
    run = runTrial(dir.path(), {"otp", "--full", "4000,3000", "--image", "1920,1080", "--center", "--rule", "--click",
                                "binning"});
    EXPECT_EQ(run.lines, QStringList{"record binning 1 center 1 full 4000 3000 image 1920 1080 crop 40 210 max 80 420"});
    // The x offset of 1500 fits the unbinned limit of 2080 but not the binned one of 80. Both
    // offsets go back to 0, although y = 100 would still fit within 420.
    run = runTrial(dir.path(), {"otp", "--full", "4000,3000", "--image", "1920,1080", "--crop", "1500,100", "--max",
                                "2080,1920", "--click", "binning"});
    EXPECT_EQ(run.lines, QStringList{"record binning 1 center 0 full 4000 3000 image 1920 1080 crop 0 0 max 80 420"});
    // Cancelling discards the edited full size, so the record keeps 4000 by 3000, and its offsets
    // and limits stay at 0 despite --center.
    run = runTrial(dir.path(), {"otp", "--full", "4000,3000", "--image", "1920,1080", "--center", "--set-full",
                                "12000,3000", "--cancel"});
    EXPECT_EQ(run.lines, QStringList{"record binning 0 center 1 full 4000 3000 image 1920 1080 crop 0 0 max 0 0"});

    // 1000 lies between 800 and 1600, so both are offered. The answer is an index into the items,
    // and without --pick it is 0, the entry 800.
    run = runTrial(dir.path(), {"iso", "1000", "800", "1600"});
    EXPECT_EQ(run.lines, (QStringList{"label Please select a location for the maximum ISO(1000) to cover:",
                                      "items 800|1600", "dialog DialogISOSelection", "answer 0"}));
    run = runTrial(dir.path(), {"iso", "1000", "800", "1600", "--pick", "reject"});
    EXPECT_EQ(run.lines.last(), "answer rejected");
}

} // namespace
