// Smoke runs of blc_lsc_trial: each command on small generated inputs in a folder of its own.
#include "calibgen.h"
#include "iq_test_paths.h"
#include "lsccalibrator.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the blc_lsc_trial program as a child process and judges it by its exit code, its standard
// output and the files it writes. A test that needs inputs generates them in a temporary folder
// and passes their names relative to it. Printed lines are compared by index, so their order and
// number are pinned along with their text. One run can feed the next: calibrated tables are saved
// and handed back to the apply command.
struct TrialRun
{
    // Starts at -1 so that a result nobody filled in cannot pass for a successful run.
    int exitCode = -1;
    QStringList lines;
};

// Blocks until the child ends, for at most 90 seconds. A timeout is recorded with EXPECT, since
// ASSERT cannot be used in a function that returns a value, so the caller still gets a TrialRun.
TrialRun run_trial(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(QString::fromUtf8(BLC_LSC_TRIAL_BIN), arguments);
    EXPECT_TRUE(process.waitForFinished(90000));
    TrialRun run;
    run.exitCode = process.exitCode();
    // Blank lines are dropped, so the counts and indexes in the tests refer to non-empty lines.
    // Standard error is not read and never shows up in them.
    run.lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

// Single spaces and no trailing one: the result is compared with a whole printed line.
QString numbers(const int *v, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QString::number(v[i]);
    return out.join(' ');
}

TEST(BlcLscTrial, GridsAndSectors)
{
    QTemporaryDir dir;
    int p[17];
    // The expected numbers come from calling the library, not from constants, so this pins
    // agreement between command and function rather than the positions themselves.
    lsc_nonuniform_grid_positions(1920, 60, p);
    TrialRun run = run_trial(dir.path(), {"lsc-grid", "1920", "--knot", "60"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, QStringList{numbers(p, 17)});
    int x[16];
    int y[16];
    lsc_uniform_sector_sizes(1920, 1080, x, y);
    run = run_trial(dir.path(), {"lsc-sectors", "1920x1080"});
    EXPECT_EQ(run.lines, (QStringList{"x " + numbers(x, 16), "y " + numbers(y, 16)}));
}

TEST(BlcLscTrial, CalibrateThenApplyFlattensTheField)
{
    QTemporaryDir dir;
    calibgen::FlatField f;
    f.width = 64;
    f.height = 48;
    f.bits = 10;
    // The 16 here pairs with the 64 given to --black below: a factor of 4, the step from 8 to 10
    // bits. Change one and the other must follow.
    f.black = {16, 16, 16, 16};
    ASSERT_TRUE(calibgen::write_plain_raw(dir.filePath("flat.raw").toStdString(), calibgen::flat_field(f)));
    TrialRun run = run_trial(dir.path(), {"lsc-calibrate", "--size", "64x48", "--bits", "10", "--bayer", "3",
                                          "--black", "64,64,64,64", "flat.raw"});
    ASSERT_EQ(run.exitCode, 0);
    // An x line, a y line, then four channel blocks of 18 lines, each a name and 17 rows. The
    // blocks start at indexes 2, 20, 38 and 56.
    ASSERT_EQ(run.lines.size(), 2 + 4 * 18);
    EXPECT_TRUE(run.lines[0].startsWith("x "));
    EXPECT_EQ(run.lines[2], "R");
    EXPECT_EQ(run.lines[2 + 3 * 18], "B");
    QFile tables(dir.filePath("tables.txt"));
    ASSERT_TRUE(tables.open(QIODevice::WriteOnly));
    // The tables file starts at the first channel name, without the x and y lines. It must be
    // closed before the next run, or the child could read it while text is still buffered here.
    tables.write(run.lines.mid(2).join('\n').toUtf8());
    tables.close();

    // The black-corrected field through its own tables: within a few percent of flat per channel.
    calibgen::FlatField corrected = f;
    corrected.black = {0, 0, 0, 0};
    ASSERT_TRUE(calibgen::write_plain_raw(dir.filePath("nb.raw").toStdString(), calibgen::flat_field(corrected)));
    run = run_trial(dir.path(), {"apply", "--size", "64x48", "--bits", "10", "--bayer", "3", "--tables",
                                 "tables.txt", "nb.raw", "out.raw"});
    ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    const std::vector<uint16_t> out = calibgen::read_plain_raw(dir.filePath("out.raw").toStdString());
    ASSERT_EQ(out.size(), 64u * 48u);
    for (int c = 0; c < 4; ++c) {
        // One above the largest 16-bit sample, so the first sample of the channel replaces it. The
        // window below leaves out a border of 4 pixels on each side.
        int lo = 1 << 16;
        int hi = 0;
        for (int yy = 4; yy < 44; ++yy)
            for (int xx = 4; xx < 60; ++xx)
                if (calibgen::channel_at(3, yy, xx) == c) {
                    lo = std::min<int>(lo, out[size_t(yy * 64 + xx)]);
                    hi = std::max<int>(hi, out[size_t(yy * 64 + xx)]);
                }
        // A smoke check; the forward-model test pins the accuracy.
        EXPECT_LT(hi - lo, hi / 8) << "channel " << c;
    }

    // Sizes that do not sum to the image are refused.
    QString bad = "1";
    // Sixteen ones sum to 16, short of both 64 and 48. The run gets its own output name because
    // out.raw already exists from the run before.
    for (int i = 1; i < 16; ++i)
        bad += ",1";
    run = run_trial(dir.path(), {"apply", "--size", "64x48", "--bits", "10", "--bayer", "3", "--tables", "tables.txt",
                                 "--sectors", bad + "/" + bad, "nb.raw", "out2.raw"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, QStringList{"refused"});
    EXPECT_FALSE(QFile::exists(dir.filePath("out2.raw")));

    run = run_trial(dir.path(), {"lsc-calibrate", "--size", "63x48", "--bits", "10", "--bayer", "3", "--black",
                                 "64,64,64,64", "flat.raw"});
    EXPECT_EQ(run.exitCode, 1);
    ASSERT_EQ(run.lines.size(), 1);
    EXPECT_TRUE(run.lines[0].startsWith("log ->ERROR(LSC): The image size 63x48"));
}

TEST(BlcLscTrial, OtpLoadAndGeometryDialog)
{
    QTemporaryDir dir;
    ASSERT_TRUE(calibgen::write_text(dir.filePath("otp.ini").toStdString(),
                                     calibgen::otp_file_text(calibgen::standard_otp_file(4000, 3000))));
    TrialRun run = run_trial(dir.path(), {"otp", "--file", "otp.ini", "--raw", "1920x1080", "--bayer", "3"});
    ASSERT_EQ(run.exitCode, 0);
    ASSERT_GE(run.lines.size(), 3);
    EXPECT_EQ(run.lines[0], "log ->INFO(LSC): OTP Param loaded successfully.");
    // The centred crop is half the spare size: (4000 - 1920) / 2 = 1040 and (3000 - 1080) / 2 =
    // 960. The max values are the whole spare, 2080 and 1920.
    EXPECT_EQ(run.lines[1], "geometry full 4000x3000 image 1920x1080 crop 1040 960 max 2080 1920 centre 1 binning 0");
    EXPECT_TRUE(run.lines[2].startsWith("resample scale ")) << run.lines[2].toStdString();
    EXPECT_EQ(run.lines.size(), 3 + 4 * 18);

    // Same size as the frame: copied, r into R.
    run = run_trial(dir.path(), {"otp", "--file", "otp.ini", "--raw", "4000x3000", "--bayer", "3"});
    ASSERT_EQ(run.exitCode, 0);
    // With equal sizes there is no spare to crop and no resample line, so the R block starts at
    // index 2 instead of 3.
    EXPECT_EQ(run.lines[1], "geometry full 4000x3000 image 4000x3000 crop 0 0 max 0 0 centre 1 binning 0");
    const std::vector<uint16_t> r = calibgen::otp_table(7);
    QStringList first;
    for (int k = 0; k < 17; ++k)
        first << QString::number(r[size_t(k)]);
    EXPECT_EQ(run.lines[2], "R");
    EXPECT_EQ(run.lines[3], first.join(' '));

    // A frame lower than the RAW window: the load fails.
    ASSERT_TRUE(calibgen::write_text(dir.filePath("wide.ini").toStdString(),
                                     calibgen::otp_file_text(calibgen::standard_otp_file(4000, 1000))));
    run = run_trial(dir.path(), {"otp", "--file", "wide.ini", "--raw", "1920x1080", "--bayer", "3"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.lines, QStringList{"log ->INFO(LSC): OTP Param loaded failed."});

    // The dialog: binning on, centred again.
    run = run_trial(dir.path(), {"otp", "--file", "otp.ini", "--raw", "1920x1080", "--bayer", "3", "--dialog", "1,1"});
    ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
    // The first report takes 75 lines. The one after the dialog has no log line, so its geometry
    // line is at index 75.
    ASSERT_EQ(run.lines.size(), (3 + 4 * 18) + (2 + 4 * 18));
    EXPECT_TRUE(run.lines[75].contains("binning 1")) << run.lines[75].toStdString();
}

TEST(BlcLscTrial, BlcPerPlatform)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("dark");
    calibgen::DarkFrame d;
    d.width = 32;
    d.height = 16;
    d.bits = 12;
    // Each channel gets its own level, so a swapped channel shows in the printed row.
    d.level = {64, 65, 66, 67};
    ASSERT_TRUE(calibgen::write_plain_raw(
        dir.filePath("dark/" + QString::fromStdString(calibgen::capture_name("d", 32, 16, 12, "2"))).toStdString(),
        calibgen::dark_frame(d)));
    d.level = {80, 81, 82, 83};
    ASSERT_TRUE(calibgen::write_plain_raw(
        dir.filePath("dark/" + QString::fromStdString(calibgen::capture_name("d", 32, 16, 12, "8"))).toStdString(),
        calibgen::dark_frame(d)));
    for (int platform : {0, 2}) {
        TrialRun run = run_trial(dir.path(), {"blc", "--platform", QString::number(platform), "--size", "32x16",
                                              "--bits", "12", "--bayer", "3", "dark"});
        ASSERT_EQ(run.exitCode, 0) << run.lines.join('\n').toStdString();
        QStringList isoLines = run.lines.filter(QRegularExpression("^ISO "));
        ASSERT_EQ(isoLines.size(), 13);
        // Only platforms from 2 up print the ob column. It is zero here because each channel of
        // the dark frames is flat.
        const QString ob = platform >= 2 ? " ob 0.0000" : "";
        EXPECT_EQ(isoLines[1], "ISO 100 R 64.0000 Gr 65.0000 Gb 66.0000 B 67.0000" + ob);
        EXPECT_EQ(isoLines[12], "ISO 204800 R 80.0000 Gr 81.0000 Gb 82.0000 B 83.0000" + ob);
    }
    // No folder of this name was created, so the command has no captures to read.
    TrialRun run = run_trial(dir.path(), {"blc", "--platform", "1", "--size", "32x16", "--bits", "12", "--bayer", "3",
                                          "empty"});
    EXPECT_EQ(run.exitCode, 1);
}

} // namespace
