// Times the YNR page's GUI-thread work on 13 ISOs at 1920 x 1080, one thread:
//   load         the capture listing and sets (three lowL singles averaged, a highL single and
//                multiple copied under their simulator names), against R: reading each capture
//                once and writing its bytes through the atomic writer, in the same run;
//   calibration  the luma calibration run of those ISOs (YUV files read, fits, report), against
//                fit_luma_noise_curve alone on the same frames, already loaded.
// Each figure is the median of the runs. Usage: noise_pages_bench [runs]   (default 5)
#include "calibrationcore.h"
#include "capturefiles.h"
#include "capturesets.h"
#include "workrecords.h"
#include "ynrrun.h"

#include "calibration/noise/core/lumanoise.h"
#include "platform/atomic_save.h"

#include "stage_timing.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kIsos = 13;

double elapsedMs(const std::function<void()> &fn)
{
    const auto t0 = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A file that cannot be opened and a short write are treated alike: the bench stops with status 1,
// since timings on incomplete input would mean nothing.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
}

// Builds a flat frame around level with Gaussian noise of standard deviation 6. The seed alone
// decides the noise, so captures are repeatable.
QByteArray noisyRaw(uint16_t level, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 6);
    QByteArray bytes(kWidth * kHeight * 2, 0);
    for (int k = 0; k < kWidth * kHeight; ++k) {
        // The clamp keeps samples in the 10-bit range 0 to 1023 before they are split, low byte
        // first: 400 is 0x190 and is stored as 0x90, 0x01.
        const int v = std::max(0, std::min(1023, int(level + noise(rng))));
        bytes[2 * k] = char(v & 0xFF);
        bytes[2 * k + 1] = char(v >> 8);
    }
    return bytes;
}

// Builds a frame of two bytes per pixel: the first half is luma, the second half stays at the
// constant 128. Luma rises in raster order from 12 to just under 243, so one frame covers nearly
// the whole signal range.
QByteArray lumaYuv(bool multiple, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, 1);
    QByteArray bytes(kWidth * kHeight * 2, char(128));
    for (int k = 0; k < kWidth * kHeight; ++k) {
        const double level = 12 + 231.0 * k / (kWidth * kHeight);
        // The variance grows linearly with the level, and a multiple-frame capture has a sixteenth
        // of it, hence a quarter of the sigma. At level 90 the variance is 10, so sigma is about
        // 3.16 for a single and 0.79 for a multiple.
        const double sigma = std::sqrt((0.1 * level + 1.0) / (multiple ? 16 : 1));
        // Rounding and clamping come before the narrowing cast, because noise near either end of
        // the range could otherwise fall outside 0 to 255.
        bytes[k] = char(uint8_t(std::max(0.0, std::min(255.0, std::round(level + sigma * noise(rng))))));
    }
    return bytes;
}

// The gain field is the ISO divided by 50, so ISO 100, lowL, single, index 1 gives
// "vxisp_cap_D65_1920_1080_10b_2x_0.01s_1_lowL_single_1.raw". Each arg call fills the lowest
// placeholders still open, so the calls must keep this order.
QString captureName(int iso, const char *level, const char *kind, int index)
{
    return QStringLiteral("vxisp_cap_D65_%1_%2_10b_%3x_0.01s_1_%4_%5_%6.raw")
        .arg(kWidth)
        .arg(kHeight)
        .arg(iso / 50)
        .arg(QLatin1String(level), QLatin1String(kind))
        .arg(index);
}

} // namespace

int main(int argc, char **argv)
{
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QCoreApplication app(argc, argv);
    // The destructor deletes the folder with its captures, sets and YUV files when main returns.
    QTemporaryDir dir;
    const QString folder = dir.path();
    CalibrationCore core(1);

    // 13 ISOs of five captures each.
    QStringList captures;
    uint32_t seed = 1;
    for (int s = 0; s < kIsos; ++s) {
        // The ladder doubles from 50, so the thirteenth ISO, at s = 12, is 204800.
        const int iso = 50 << s;
        for (int i = 0; i < 3; ++i)
            captures << captureName(iso, "lowL", "single", i);
        captures << captureName(iso, "highL", "single", 0) << captureName(iso, "highL", "multiple", 0);
    }
    // The seed is advanced for each file so that no two captures carry the same noise; averaging
    // identical lowL frames would not reduce anything.
    for (const QString &name : captures)
        writeFile(folder + "/" + name, noisyRaw(name.contains("lowL") ? 100 : 400, ++seed));

    CaptureSetOptions options;
    options.tag = QStringLiteral("YNR & MFNR");
    options.platform = 1;
    options.ynrPage = true;
    // Size and bit depth must agree with what captureName puts in the names and with the bytes
    // noisyRaw writes.
    options.width = kWidth;
    options.height = kHeight;
    options.bits = 10;
    options.bayer = 0;
    const auto quiet = [](const QString &) {};
    std::vector<double> load, reference;
    QMap<int, QStringList> sets;
    // Run 0 is a warm-up and is not recorded. The cleanup sits at the start of a pass, so the
    // files made by the last pass survive the loop for the calibration part below.
    for (int run = 0; run <= runs; ++run) {
        // Each run starts from the captures alone.
        for (const QString &name : QDir(folder).entryList(QDir::Files))
            if (!captures.contains(name))
                QFile::remove(folder + "/" + name);
        const double ms = elapsedMs([&] {
            const CaptureListing listing = list_noise_captures(
                folder, options,
                [&](const QStringList &names, QMultiMap<int, RawCaptureInfo> &parsed) {
                    core.parse_raw_file_names(names, parsed);
                },
                quiet);
            CaptureSetJob job;
            job.options = options;
            job.folder = folder;
            job.isos = listing.isos;
            job.captures = listing.captures;
            // The simulator names are looked up before the build and travel inside the job, so
            // build_capture_sets is called without the core. The lookups count towards the load
            // time.
            for (const QString &name : simulator_name_queries(listing.captures))
                job.simulatorNames.insert(name, core.simulator_raw_name(name));
            const CaptureSetOutcome outcome = build_capture_sets(job, quiet);
            if (!outcome.ok) {
                std::fprintf(stderr, "load failed: %s\n", qPrintable(outcome.box));
                std::exit(1);
            }
            // Each pass overwrites this, which leaves the sets that match the files now in the
            // folder.
            sets = outcome.sets;
        });
        // The reference handles the 65 captures one at a time, about 270 MB read and as much
        // written. All copies go to one name, so each save replaces the previous one.
        const double r = elapsedMs([&] {
            for (const QString &name : captures) {
                QFile f(folder + "/" + name);
                f.open(QIODevice::ReadOnly);
                const QByteArray bytes = f.readAll();
                std::string error;
                iq_platform::save_file((folder + "/copy.bin").toStdString(), bytes.constData(), size_t(bytes.size()),
                                       &error);
            }
        });
        QFile::remove(folder + "/copy.bin");
        if (run > 0) {
            load.push_back(ms);
            reference.push_back(r);
        }
    }
    stage_bench::print_line("YNR load, 13 ISOs", median(load), "R (read + atomic write of each capture)",
                            median(reference), 2.0);

    // The YUV files the calibration reads, and the same frames loaded for the bare fits.
    YnrRunInput in;
    in.platform = 1;
    in.width = kWidth;
    in.height = kHeight;
    in.bits = 10;
    in.folder = folder;
    for (int s = 0; s < kIsos; ++s) {
        const int iso = 50 << s;
        in.isos << iso;
        in.isoTable[s] = iso;
        QStringList set = sets.value(iso);
        // Position in the set decides the noise: even entries get single-frame noise and odd
        // entries the reduced noise of a multiple. The file goes where ynr_yuv_path points for
        // that raw, the same mapping used for loading below.
        for (int k = 0; k < set.size(); ++k)
            writeFile(ynr_yuv_path(set.at(k)), lumaYuv(k & 1, ++seed));
        in.sets.insert(iso, set);
    }
    in.minIso = 50;
    // The highest ISO and its index describe the same entry of isoTable: 204800 at index 12.
    in.maxIso = 50 << (kIsos - 1);
    in.maxIsoIndex = kIsos - 1;
    NoiseFrameSettings settings;
    settings.width = kWidth;
    settings.height = kHeight;
    settings.rawBits = 10;
    settings.minIso = in.minIso;
    settings.maxIso = in.maxIso;
    settings.maxIsoIndex = in.maxIsoIndex;
    // One record per ISO stays allocated through all the runs, so the bare fits read no files
    // while they are timed. The loop after the report frees the buffers.
    std::vector<GicCalibFrames> loaded(kIsos);
    for (int s = 0; s < kIsos; ++s) {
        setup_gic_calib_frames(loaded[size_t(s)], settings);
        QStringList yuv;
        for (const QString &raw : in.sets.value(50 << s))
            yuv << ynr_yuv_path(raw);
        // The buffers are set up from the settings before the files are loaded into them, and the
        // ISO and its index are filled in afterwards, before the fits.
        load_ynr_calib_raws(yuv, loaded[size_t(s)]);
        loaded[size_t(s)].currentIso = 50 << s;
        loaded[size_t(s)].currentIsoIndex = s;
    }
    std::vector<double> calibration, fits;
    for (int run = 0; run <= runs; ++run) {
        // This time includes reading the YUV files, while the next one covers only the fits over
        // the same 13 ISOs in the same pass, so both meet similar machine conditions.
        const double ms = elapsedMs([&] { run_ynr_calibration(in, quiet); });
        const double f = elapsedMs([&] {
            for (GicCalibFrames &frames : loaded) {
                // A new result for each ISO keeps one fit from starting with the values of
                // another.
                YnrFitResult result;
                fit_luma_noise_curve(result, frames, nullptr);
            }
        });
        if (run > 0) {
            calibration.push_back(ms);
            fits.push_back(f);
        }
    }
    stage_bench::print_line("YNR calibration, 13 ISOs", median(calibration), "fit_luma_noise_curve alone",
                            median(fits), 1.3);
    for (GicCalibFrames &frames : loaded)
        free_gic_calib_buffers(frames);
    return 0;
}
