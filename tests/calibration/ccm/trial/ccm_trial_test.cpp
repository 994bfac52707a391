// Smoke test of ccm_trial: each command on small generated inputs, its exact lines where they are
// fixed by the rules (mesh positions, progress, refusals) and their shape elsewhere.
#include "calibgen.h"
#include "chartrender.h"
#include "iq_test_paths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The tests start the built ccm_trial as a child process through trial, which hands back its exit
// code and its stdout lines. Inputs are small generated files in a temporary directory that lives
// as long as the test. Results are compared by line position, so an extra printed line shifts the
// later checks.
struct TrialRun
{
    int exitCode = -1;
    QStringList lines;
};

TrialRun trial(const QStringList &args)
{
    QProcess p;
    p.start(QString::fromUtf8(CCM_TRIAL_BIN), args);
    // The limit is twice the 60 seconds that the measure command may wait by itself. EXPECT is
    // used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(p.waitForFinished(120000));
    TrialRun r;
    r.exitCode = p.exitCode();
    // Empty lines are dropped and stderr is not read, so a usage error shows up as exit code 2
    // without lines.
    r.lines = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return r;
}

// The file is closed when f goes out of scope, so the text is on disk before the child process
// starts.
void write_text(const QString &path, const QString &text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

TEST(CcmTrial, MeshAndDrag)
{
    TrialRun r = trial({"mesh", "1920x1080", "--drag", "0", "600,300"});
    ASSERT_EQ(r.exitCode, 0);
    // One slider line and 24 patches.
    ASSERT_EQ(r.lines.size(), 25);
    EXPECT_EQ(r.lines[0], "slider 192 108 size 40 40 marker 11 pen 4");
    // The undragged corners lie on the quarter lines of the image: 1920 * 3 / 4 = 1440 and 1080 /
    // 4 = 270.
    EXPECT_EQ(r.lines[6], "patch 5 1440.00 270.00");
    EXPECT_EQ(r.lines[24], "patch 23 1440.00 810.00");
    // Patch 0 was dragged, and its position passes through rounded view pixels, so just the start
    // of its line is fixed.
    EXPECT_TRUE(r.lines[1].startsWith("patch 0 ")) << r.lines[1].toStdString();
    r = trial({"mesh", "300x200"});
    // On a small image the patch size equals the slider limits of a tenth of the image, 30 and 20,
    // where the larger image had 40.
    EXPECT_EQ(r.lines.value(0), "slider 30 20 size 30 20 marker 1 pen 0");
    r = trial({"patch-mesh", "1010x610"});
    ASSERT_EQ(r.lines.size(), 25);
    EXPECT_EQ(r.lines[0], "slider 202 122");
    // The positions fit whole-number arithmetic: 1010 / 4 gives 252 and 610 / 4 gives 152. The row
    // step is 305 / 3 cut to 101, so the last row lies at 152 + 3 * 101 = 455, not 457.
    EXPECT_EQ(r.lines[1], "patch 0 252.00 152.00");
    EXPECT_EQ(r.lines[6], "patch 5 757.00 152.00");
    EXPECT_EQ(r.lines[24], "patch 23 757.00 455.00");
}

TEST(CcmTrial, MeasureTwoCaptures)
{
    QTemporaryDir dir;
    chartrender::ChartSpec spec;
    spec.bits = 10;
    const cv::Mat aligned = chartrender::render_chart(spec);
    const QString a = dir.filePath("a.raw"), b = dir.filePath("b.raw");
    ASSERT_TRUE(calibgen::write_plain_raw(a.toStdString(), calibgen::native_samples(aligned, 10)));
    ASSERT_TRUE(calibgen::write_plain_raw(b.toStdString(), calibgen::native_samples(aligned, 10)));
    const TrialRun r = trial({"measure", "--size", "480x320", "--bits", "10", "--bayer", "3", "--mode", "1", "A=" + a,
                         "D65=" + b});
    ASSERT_EQ(r.exitCode, 0);
    // Two captures give a start value and one step of 50 per capture.
    EXPECT_EQ(r.lines.mid(0, 3), (QStringList{"progress 0", "progress 50", "progress 100"}));
    ASSERT_EQ(r.lines.size(), 3 + 2 * 25);
    EXPECT_EQ(r.lines[3], "info A");
    // The second heading follows 3 progress lines and the 25 lines of the first light.
    EXPECT_EQ(r.lines[28], "info D65");
    EXPECT_EQ(r.lines[4].split(' ').size(), 4);
    // the thresholded mode reports dark channels in boxes
    const QString dark = dir.filePath("dark.raw");
    // A black frame puts the 24 patches below the limit of 3, so the message names the whole
    // chart.
    ASSERT_TRUE(calibgen::write_plain_raw(dark.toStdString(), std::vector<uint16_t>(480 * 320, 0)));
    const TrialRun t = trial({"measure", "--size", "480x320", "--bits", "10", "--bayer", "3", "--mode", "0", "A=" + dark});
    EXPECT_TRUE(t.lines.contains("box Error / The value of R channel in patch(24) is too low(<3)! \\n(PatchIndex = 1 - 24)"))
        << t.lines.join('\n').toStdString();
}

TEST(CcmTrial, FitAndRefusal)
{
    QTemporaryDir dir;
    chartrender::ChartSpec spec;
    QStringList info[3];
    // Builds one list per channel, because the file holds the 24 values of one channel after
    // another. The factor 65535 / 255 = 257 lifts the values to 16-bit scale.
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            info[c] << QString::number(chartrender::camera_linear(spec, p)[c] * 65535.0 / 255.0);
    write_text(dir.filePath("info.txt"), info[0].join(' ') + "\n" + info[1].join(' ') + "\n" + info[2].join(' '));
    QStringList gamma;
    // The 33 nodes are 128 apart. The last would be 32 * 128 = 4096, so it is capped at 4095 and
    // the curve ends exactly at 4095.
    for (int i = 0; i < 33; ++i)
        gamma << QString::number(int(4095.0 * std::pow(std::min(i * 128, 4095) / 4095.0, 1 / 2.2)));
    write_text(dir.filePath("gamma.txt"), gamma.join(' '));
    TrialRun r = trial({"fit", "--colorinfo", dir.filePath("info.txt"), "--gamma", dir.filePath("gamma.txt")});
    ASSERT_EQ(r.exitCode, 0) << r.lines.join('\n').toStdString();
    ASSERT_EQ(r.lines.size(), 10);
    EXPECT_EQ(r.lines[0], "ccm");
    EXPECT_TRUE(r.lines[4].startsWith("wb ")) << r.lines[4].toStdString();
    // An exact count reveals a changed search even where the shape of the other lines stays the
    // same.
    EXPECT_EQ(r.lines[9], "iterations 115129");
    // the same run again gives the same matrix
    EXPECT_EQ(trial({"fit", "--colorinfo", dir.filePath("info.txt"), "--gamma", dir.filePath("gamma.txt")}).lines,
              r.lines);
    // A manual gain of 0 is well formed for the parser, so the refusal comes from the calibrator:
    // code 1, not 2.
    r = trial({"fit", "--colorinfo", dir.filePath("info.txt"), "--gamma", dir.filePath("gamma.txt"), "--gain", "0"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.lines, QStringList{"refused"});
}

TEST(CcmTrial, LabImportExportAndRefusal)
{
    QTemporaryDir dir;
    QStringList values;
    // Produces triples of 50 + n, 10 and -5 for n from 0 to 23.
    for (int i = 0; i < 72; ++i)
        values << QString::number(i % 3 == 0 ? 50 + i / 3 : (i % 3 == 1 ? 10 : -5));
    write_text(dir.filePath("in.txt"), values.join(' '));
    TrialRun r = trial({"lab", dir.filePath("in.txt"), "--export", dir.filePath("lab.txt")});
    ASSERT_EQ(r.lines.size(), 24);
    EXPECT_EQ(r.lines[0], "50.000 10.000 -5.000");
    QFile out(dir.filePath("lab.txt"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_TRUE(out.readAll().startsWith("\n\n50.000\t10.000\t-5.000\n\n"));
    // Leaving out the first value makes 71 numbers, one too few. The box is then the whole output,
    // with no patch lines after it.
    write_text(dir.filePath("short.txt"), values.mid(1).join(' '));
    r = trial({"lab", dir.filePath("short.txt")});
    EXPECT_EQ(r.lines, QStringList{"box VXISP Zizuve / Input file must have 72 float numbers"});
}

} // namespace
