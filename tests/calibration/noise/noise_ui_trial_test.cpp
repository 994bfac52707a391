// Smoke test of noise_ui_trial: each sub-command once, its output forms.
#include "iq_test_paths.h"
#include "pagetest.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace noisefix;

namespace {

// Result of one child process. exitCode stays -1 and lines stays empty when the process did not
// finish in time, so a check for exit code 0 fails instead of reading half an output.
struct TrialRun
{
    int exitCode = -1;
    QStringList lines;
};

// Blocks until the trial program ends, with `folder` as its working directory. A program that
// cannot be started ends the wait as well, and returns the same -1 as the timeout of 180 s.
TrialRun runTrial(const QString &folder, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(folder);
    p.start(QString::fromUtf8(NOISE_UI_TRIAL_BIN), args);
    TrialRun run;
    if (!p.waitForFinished(180000))
        return run;
    run.exitCode = p.exitCode();
    // SkipEmptyParts drops the empty piece after the last line break, so indexes into lines count
    // printed lines alone.
    run.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return run;
}

} // namespace

TEST(NoiseUiTrial, IspGainStepsMirrorAndSnap)
{
    QTemporaryDir dir;
    calibtest::writeConfigIni(dir.path());
    // Each step prints one line. 100 comes out as 128 and 3 as 2, and a step on one page changes
    // the columns of both.
    const TrialRun run = runTrial(dir.path(), {"ispgain", "ynr:100", "gic:3", "check:ynr", "uncheck:gic"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.lines, (QStringList{"128 128 0 0", "2 2 0 0", "2 2 1 1", "2 2 0 0"}));
}

TEST(NoiseUiTrial, RoiFinderOnRedCaptures)
{
    QTemporaryDir dir;
    const TrialRun run = runTrial(dir.path(), {"roi", "--size", "64x48", "--captures", "2", "--mode", "0", "--red",
                                               "--bayer", "0", "--probe", "2,2"});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList &l = run.lines;
    // A capture's index is shown after the progress value that follows it: with two captures 50
    // precedes index 0 and 100 precedes index 1.
    EXPECT_EQ(l.mid(0, 5), (QStringList{"progress 0", "progress 50", "show 0", "progress 100", "show 1"}))
        << l.join('\n').toStdString();
    ASSERT_GE(l.size(), 10);
    const QStringList pixel = l.at(5).split(' ');
    ASSERT_EQ(pixel.size(), 6) << l.at(5).toStdString();
    // Fields 3, 4 and 5 of the probe line are compared as red, green and blue.
    EXPECT_GT(pixel[3].toInt(), 4 * pixel[4].toInt()) << "a red patch previews red: " << l.at(5).toStdString();
    EXPECT_GT(pixel[3].toInt(), 4 * pixel[5].toInt()) << l.at(5).toStdString();
    // The start rectangle of 64 x 48: offset 64 / 4 = 16 and 48 / 4 = 12, size 32 x 24.
    EXPECT_EQ(l.at(6), "roi c0.raw 16 12 32 24");
    EXPECT_EQ(l.at(7), "roi c1.raw 16 12 32 24");
    EXPECT_TRUE(l.at(8).startsWith("fill c0.raw ")) << l.at(8).toStdString();
}

TEST(NoiseUiTrial, PageLoadsAndCalibratesOnTheSample)
{
    QTemporaryDir dir;
    calibtest::writeConfigIni(dir.path());
    const QString sample = QString::fromUtf8(IQ_SOURCE_DIR) + QStringLiteral("/data/platforms/isp21/");
    const QString folder = dir.path() + "/captures";
    QDir().mkpath(folder);
    for (const char *level : {"lowL", "highL"})
        for (const char *kind : {"single", "multiple"})
            writeBytes(folder + "/" + captureName(level, kind), raw16(flatSamples(200)));
    const TrialRun run = runTrial(dir.path(), {"page", "--platform", "1", "--ui", sample + "isp21_ui.json", "--iq",
                                               sample + "isp21_iq.json", "--options", "64,48,10,0", "--folder", folder,
                                               "ynr-load", "ynr-calibrate", "ynr-save"});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList &l = run.lines;
    // indexOf gives -1 for a missing line, so the position is asserted before it serves as an
    // offset. value() yields an empty string past the end where at() would stop the test program.
    const int load = l.indexOf("action ynr-load");
    ASSERT_GE(load, 0) << l.join('\n').toStdString();
    EXPECT_EQ(l.value(load + 1), "log ->INFO(YNR & MFNR): Raw Image loaded successfully.");
    const int calibrate = l.indexOf("action ynr-calibrate");
    ASSERT_GT(calibrate, load);
    EXPECT_EQ(l.value(calibrate + 1), "log ->INFO(YNR & MFNR):: ROI size = 64 x 48");
    EXPECT_TRUE(l.value(calibrate + 2).endsWith("_conv422_422SP_8b.yuv_v2070.yuvdoes not exist!"))
        << l.value(calibrate + 2).toStdString();
    // mid() runs to the end of the output, so the refused save has to log this one line and
    // nothing may follow it.
    EXPECT_EQ(l.mid(l.indexOf("action ynr-save") + 1),
              QStringList{"log ->INFO(YNR & MFNR): Please calibrate the YNR and MFNR parameter!"});
}
