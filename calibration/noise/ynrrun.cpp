/*
 * Takes the ISOs in turn: finds the slot of each in the ISO table, loads its frames into a shared
 * frame set, fits the luma noise and stores the curve under that slot. One YUV set and, on
 * platform 2, one RAW set with its temporal noise state are allocated ahead of the loop and
 * reused, so slot, frame count and load flag are set anew for an ISO. After the loop the temporal
 * noise is copied out, the last ISO's curve is carried to higher slots, and the reports are
 * written.
 */
#include "ynrrun.h"

#include "bnrrun.h"
#include "capturefiles.h"
#include "workrecords.h"

#include "calibration/noise/core/lumanoise.h"
#include "calibration/noise/core/lumayuv.h"
#include "calibration/noise/core/temporalnoise.h"
#include "platform/atomic_save.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>

// QString converts to and from std::string as UTF-8, so a path with non-ASCII letters survives the
// round trip.
QString ynr_yuv_path(const QString &rawPath) { return QString::fromStdString(luma_yuv_path(rawPath.toStdString())); }

namespace {

const QString kTag = QStringLiteral("YNR & MFNR");

// The first match wins, so a repeated ISO maps to its lowest slot. -1 means the ISO has no slot
// and must not be used as an index.
int slotOf(int iso, const int *table)
{
    for (int i = 0; i < kYnrSlots; ++i)
        if (table[i] == iso)
            return i;
    return -1;
}

// The pattern may hold at most two double conversions; with one, b is ignored. Text beyond 95
// characters is cut.
std::string format(const char *pattern, double a, double b = 0)
{
    char text[96];
    std::snprintf(text, sizeof text, pattern, a, b);
    return text;
}

void writeReport(const QString &folder, const char *name, const std::string &text,
                 const std::function<void(const QString &)> &log)
{
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    std::string reason;
    if (!iq_platform::save_file(path.toStdString(), text.data(), text.size(), &reason))
        log(QStringLiteral("->ERROR(%1): cannot write %2: %3").arg(kTag, path, QString::fromStdString(reason)));
}

// Why an ISO's fit gives no curve, as the page's warning names it.
QString fitFaultReason(const YnrFitResult &fit)
{
    const auto number = [](double v) { return QString::number(v, 'f', 1); };
    switch (fit.fault) {
    case LumaFitFault::TooFewLevels:
        return QStringLiteral("its captures give %1 distinct luma %2, the fit needs %3 (levels closer than 1.5 times "
                              "their noise count as one)")
            .arg(QString::number(fit.distinctLevels),
                 fit.distinctLevels == 1 ? QStringLiteral("level") : QStringLiteral("levels"),
                 QString::number(kLumaFitLevels));
    case LumaFitFault::NoFit:
        return QStringLiteral("the fit of its %1 distinct luma levels failed").arg(fit.distinctLevels);
    case LumaFitFault::NoRatio:
        return QStringLiteral("no smoothed luma level gives the noise ratios against the fitted curve");
    case LumaFitFault::LeavesRange:
        // The arg call with several strings fills all markers in one pass, so inserted text is not
        // searched for markers again.
        return QStringLiteral("its curve leaves the range its captures measured: sigma %1 to %2 over luma %3 to %4 "
                              "(12-bit), the curve gives %5 at luma %6")
            .arg(number(fit.measuredSigma[0]), number(fit.measuredSigma[1]), number(fit.measuredLuma[0]),
                 number(fit.measuredLuma[1]), number(fit.straySigma), number(fit.strayLuma));
    case LumaFitFault::None:
        break;
    }
    return QString();
}

} // namespace

YnrRunOutcome run_ynr_calibration(const YnrRunInput &in, const std::function<void(const QString &)> &log)
{
    YnrRunOutcome out;
    if (in.rois.isEmpty())
        log(QStringLiteral("->INFO(%1):: ROI size = %2 x %3").arg(kTag).arg(in.width).arg(in.height));

    NoiseFrameSettings settings = noise_frame_settings_of(in);
    GicCalibFrames yuv, raw;
    TemporalNoiseState gic;
    const bool withGic = in.platform == 2;
    // The second half runs only on platform 2, so elsewhere raw is never set up. A failure can
    // come after yuv is ready, hence both sets are freed; the return then lists each ISO as
    // incomplete and writes no report.
    if (!setup_gic_calib_frames(yuv, settings) || (withGic && !setup_gic_calib_frames(raw, settings))) {
        log(QStringLiteral("->ERROR(%1): cannot allocate the frames of %2 x %3.").arg(kTag).arg(in.width).arg(in.height));
        free_gic_calib_buffers(yuv);
        free_gic_calib_buffers(raw);
        out.incomplete = in.isos;
        return out;
    }
    if (withGic)
        alloc_temporal_noise_state(gic, raw);

    for (int i = 0; i < in.isos.size(); ++i) {
        const int iso = in.isos.at(i);
        const int slot = slotOf(iso, in.isoTable);
        // An ISO outside the table costs only itself; the loop goes on with the next.
        if (slot < 0) {
            out.incomplete.append(iso);
            continue;
        }
        const QStringList paths = in.sets.value(iso);
        if (withGic) {
            const ChannelLevels black = blc0_plus_blc1_levels(in.blc, slot);
            for (int c = 0; c < 4; ++c)
                raw.blackLevel[c] = black[size_t(c)];
            raw.currentIso = iso;
            raw.currentIsoIndex = slot;
            raw.frameCount = 0;
            const bool read = load_gic_calib_raws(paths, raw);
            // A failed load may have counted some frames. Zero keeps them out of the estimate,
            // which is still called.
            if (!read)
                raw.frameCount = 0;
            raw.isoLoaded[slot] = read ? 1 : 0;
            estimate_temporal_noise(gic, raw);
            if (!read)
                out.incomplete.append(iso);
        }
        // Written before the files are checked, so an ISO that ends the run leaves its heading in
        // the report without numbers.
        out.report += "iso=" + std::to_string(iso) + ":\n ";
        QStringList yuvFiles;
        for (const QString &path : paths) {
            const QString file = ynr_yuv_path(path);
            if (!QFileInfo::exists(file)) {
                log(QStringLiteral("->ERROR(%1): %2does not exist!").arg(kTag, file));
                break;
            }
            yuvFiles << file;
        }
        // Fewer than four files end the run for this ISO and the later ones, not just for this
        // one. The break, unlike a return, still reaches the freeing, the extension and the
        // reports.
        if (yuvFiles.size() < 4) {
            log(QStringLiteral("->ERROR(%1): File number exception!").arg(kTag));
            for (int k = i; k < in.isos.size(); ++k)
                out.incomplete.append(in.isos.at(k));
            break;
        }
        yuv.currentIso = iso;
        yuv.currentIsoIndex = slot;
        yuv.frameCount = 0;
        const bool read = load_ynr_calib_raws(yuvFiles, yuv);
        if (!read)
            yuv.frameCount = 0;
        yuv.isoLoaded[slot] = read ? 1 : 0;
        if (!in.rois.isEmpty()) {
            for (int pair = 0; pair < 2; ++pair) {
                // Pair 0 takes its ROI from file 1 and pair 1 from file 3, the second frame of
                // each pair. The key is the RAW file's name without its folder.
                const QString path = paths.value(pair == 0 ? 1 : 3);
                const QString name = path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
                // Both ends are inclusive: a width of 1920 gives columns 0 to 1919. Pair 0 fills
                // entries 0 and 1 of the slot, pair 1 entries 2 and 3.
                int columns[2] = {0, in.width - 1}, rows[2] = {0, in.height - 1};
                const auto found = in.rois.constFind(name);
                if (found == in.rois.constEnd())
                    log(QStringLiteral("->WARNING(%1): no ROI for %2, the whole frame is measured.").arg(kTag, name));
                else
                    roi_ranges(found.value(), in.width, in.height, columns, rows);
                yuv.columnRanges[slot][2 * pair] = columns[0];
                yuv.columnRanges[slot][2 * pair + 1] = columns[1];
                yuv.rowRanges[slot][2 * pair] = rows[0];
                yuv.rowRanges[slot][2 * pair + 1] = rows[1];
            }
        }
        YnrFitResult fit;
        fit_luma_noise_curve(fit, yuv, in.curvePrint ? &out.curveLog : nullptr);
        // Copied even when the fit failed, so a reader has to check fitted before using the curve;
        // written only tells that the slot was reached.
        std::copy(fit.curve, fit.curve + 5, out.sigmaCurves[slot]);
        out.ciRatios[slot][0] = fit.lci;
        out.ciRatios[slot][1] = fit.hci;
        out.fitted[slot] = fit.fitted && read;
        out.written[slot] = true;
        if (!out.fitted[slot]) {
            const QString reason = read ? fitFaultReason(fit) : QStringLiteral("its YUV files could not be read");
            log(QStringLiteral("->WARNING(%1): ISO %2: %3; its curve is left out.")
                    .arg(kTag, QString::number(iso), reason));
            out.incomplete.append(iso);
        }
        // Sixteen decimals in exponent form are 17 significant digits, enough to read the same
        // double back.
        for (double c : fit.curve)
            out.report += format("%.16e ", c);
        out.report += "\n" + format("%.7f %.7f\n", fit.lci, fit.hci);
    }

    if (withGic) {
        for (int s = 0; s < kYnrSlots; ++s) {
            out.gicNoise[s][0] = gic.coef[s][0];
            out.gicNoise[s][1] = gic.coef[s][1];
        }
        // Has to follow the copy of gic.coef above, and comes before raw's own buffers go because
        // it takes raw too.
        free_temporal_noise_state(gic, raw);
        free_gic_calib_buffers(raw);
    }
    free_gic_calib_buffers(yuv);

    if (in.ispGainEnabled && !in.isos.isEmpty()) {
        int k = slotOf(in.isos.last(), in.isoTable);
        // Each step scales the previous slot by the square root of 2. With the last ISO in slot 6
        // and two steps, slot 7 gets 1.41 times and slot 8 twice the coefficients of slot 6. Slot
        // 12 is the last one filled, and fitted is inherited, so an unfitted source stays
        // unfitted.
        for (int step = 0; k >= 0 && step < in.extendSteps && k < kYnrSlots - 1; ++step, ++k) {
            for (int c = 0; c < 5; ++c)
                out.sigmaCurves[k + 1][c] = out.sigmaCurves[k][c] * std::sqrt(2.0);
            out.ciRatios[k + 1][0] = out.ciRatios[k][0];
            out.ciRatios[k + 1][1] = out.ciRatios[k][1];
            out.fitted[k + 1] = out.fitted[k];
            out.written[k + 1] = true;
        }
    }
    writeReport(in.folder, "ynr_v2_calib.txt", out.report, log);
    if (in.curvePrint)
        writeReport(in.folder, "ynrCurve.txt", out.curveLog, log);
    // An ISO can be listed twice, once for its RAW files and once for its YUV files. unique drops
    // only neighbours, so the sort must come first.
    std::sort(out.incomplete.begin(), out.incomplete.end());
    out.incomplete.erase(std::unique(out.incomplete.begin(), out.incomplete.end()), out.incomplete.end());
    return out;
}
