/*
 * Runs the noise calibration of one platform over a list of ISOs and gathers the outcome in plain
 * result arrays. The platform number selects frame records, calibrator, loader and black levels,
 * and the same selection returns in the setup, the loop, the result copy and the release, so a
 * change to one switch has to be carried through the others. Within the loop each ISO is mapped to
 * a slot, its settings are written to the frame records, its files loaded and the numerics run.
 * Results collect per slot inside the calibrators and are copied out before these are released.
 */
#include "bnrrun.h"

#include "capturefiles.h"
#include "workrecords.h"

#include "calibration/noise/core/bayernrcalibrator.h"
#include "calibration/noise/core/bayertnrv30calibrator.h"
#include "calibration/noise/core/temporalnoise.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <memory>

QString bnr_run_tag(int platform)
{
    return platform == 3 ? QStringLiteral("Bayer TNR") : QStringLiteral("GIC & Bayer NR");
}

QString incomplete_line(const QString &tag, const QList<int> &isos)
{
    QStringList names;
    for (int iso : isos)
        names << QString::number(iso);
    return QStringLiteral("->ERROR(%1): Calibration incomplete: ISO %2.").arg(tag, names.join(QStringLiteral(", ")));
}

// Gives inclusive first and last indices, cut to whole pixels and held inside the frame. With
// width 100, left 10.7 and ROI width 20.5 the columns are 10 and 31; left 95 and ROI width 20 give
// 95 and 99.
void roi_ranges(const QRectF &roi, int width, int height, int columns[2], int rows[2])
{
    auto held = [](double v, int size) { return std::max(0, std::min(size - 1, int(std::trunc(v)))); };
    columns[0] = held(roi.left(), width);
    columns[1] = held(roi.left() + roi.width(), width);
    rows[0] = held(roi.top(), height);
    rows[1] = held(roi.top() + roi.height(), height);
}

namespace {

// What every work record gets per ISO.
struct IsoSetting
{
    int iso = 0;
    // Index of the ISO in the ISO table, and with it the index into all per-ISO arrays.
    int slot = 0;
    ChannelLevels black{0, 0, 0, 0};
    bool withRoi = false;
    // Two inclusive ranges one after the other: elements 0 and 1 are first and last column of the
    // first pair, 2 and 3 those of the second; rows likewise.
    int columns[4] = {};
    int rows[4] = {};
};

// The range test is a plain if, not resolved at compile time, so each Record type must have
// columnRanges and rowRanges, even those passed with withRoi false. Without an ROI the record's
// ranges stay as they were.
template <typename Record> void applySetting(Record &r, const IsoSetting &s, bool withRoi)
{
    r.currentIso = s.iso;
    r.currentIsoIndex = s.slot;
    for (int c = 0; c < 4; ++c)
        r.blackLevel[c] = s.black[size_t(c)];
    if (withRoi && s.withRoi)
        for (int k = 0; k < 4; ++k) {
            r.columnRanges[s.slot][k] = s.columns[k];
            r.rowRanges[s.slot][k] = s.rows[k];
        }
}

// Loads the set; an unread set reaches the numerics with frame count 0.
template <typename Record, typename Loader> bool loadSet(Record &r, const QStringList &paths, int slot, Loader load)
{
    // The record is reused from ISO to ISO, so the previous count is dropped first; after a failed
    // read it is zeroed again, whatever the loader left there.
    r.frameCount = 0;
    const bool read = load(paths, r);
    if (!read)
        r.frameCount = 0;
    r.isoLoaded[slot] = read ? 1 : 0;
    return read;
}

// The table must hold kBnrSlots entries. The first match wins, and -1 means the ISO has no slot.
int slotOf(int iso, const int *table)
{
    for (int i = 0; i < kBnrSlots; ++i)
        if (table[i] == iso)
            return i;
    return -1;
}

QString fileName(const QString &path) { return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1); }

// Copies every slot, including those this run did not calibrate.
void copyCurves(BnrCalibrationResults &out, const double coef[][kLevelCurveCoefficients], const std::vector<int> *xdata)
{
    for (int s = 0; s < kBnrSlots; ++s) {
        std::copy(coef[s], coef[s] + 7, out.curves[s]);
        out.curveSamples[s] = xdata[s];
    }
}

} // namespace

// Here log is called without a test and must hold a function, while cancel may be null. A
// cancelled run still returns the results copied after the loop, with cancelled set.
BnrRunOutcome run_bnr_calibration(const BnrRunInput &in, const std::function<void(const QString &)> &log,
                                  const std::atomic<bool> *cancel)
{
    BnrRunOutcome out;
    const QString tag = bnr_run_tag(in.platform);
    const int p = in.platform;
    if (p >= 1 && in.rois.isEmpty())
        log(QStringLiteral("->INFO(%1): ROI size = %2 x %3").arg(tag).arg(in.width).arg(in.height));

    NoiseFrameSettings settings = noise_frame_settings_of(in);
    settings.logTransform = in.logTransform;

    // Both calibrators exist on every platform, because folder and fileError are used on both;
    // only the one the platform needs is initialised below.
    auto calibrator = std::make_unique<BayerNrCalibrator>();
    auto v30 = std::make_unique<BayerTnrV30Calibrator>();
    calibrator->folder = v30->folder = in.folder;
    GicCalibFrames nrFrames, gicFrames;
    BayernrCalibFrames tnrV2Frames;
    BayertnrCalibFrames tnrFrames;
    BayertnrV30CalibFrames v30Frames;
    TemporalNoiseState gic;
    bool ready = false;
    switch (p) {
    case 0:
        // The second setup is skipped when the first fails; the common failure branch then frees
        // whatever was set up.
        ready = setup_gic_calib_frames(nrFrames, settings) && setup_gic_calib_frames(gicFrames, settings);
        if (ready) {
            bayernr_v2_init(*calibrator, nrFrames);
            alloc_temporal_noise_state(gic, gicFrames);
        }
        break;
    case 1:
        ready = setup_bayernr_calib_frames(tnrV2Frames, settings) && setup_gic_calib_frames(gicFrames, settings);
        if (ready) {
            bayertnr_v2_init(*calibrator, tnrV2Frames);
            alloc_temporal_noise_state(gic, gicFrames);
        }
        break;
    case 2:
    case 3:
        ready = setup_bayertnr_calib_frames(tnrFrames, settings);
        if (ready)
            bayertnr_v23_init(*calibrator, tnrFrames);
        break;
    default:
        ready = setup_bayertnr_v30_calib_frames(v30Frames, settings);
        if (ready)
            bayertnr_v30_init(*v30, v30Frames);
        break;
    }
    if (!ready) {
        log(QStringLiteral("->ERROR(%1): cannot allocate the frames of %2 x %3.").arg(tag).arg(in.width).arg(in.height));
        // Nothing was calibrated, so every requested ISO is reported. No init has run at this
        // point either, hence buffers are freed here but no calibrator is released.
        out.incomplete = in.isos;
        free_gic_calib_buffers(nrFrames);
        free_gic_calib_buffers(gicFrames);
        free_bayernr_calib_buffers(tnrV2Frames);
        free_bayertnr_calib_buffers(tnrFrames);
        free_bayertnr_v30_calib_buffers(v30Frames);
        return out;
    }

    const int n = in.isos.size();
    for (int i = 0; i < n; ++i) {
        // Looked at between ISOs only: the one in progress is finished first. The break leads on
        // to the result copy and the release, and ISOs not reached are not listed as incomplete.
        if (cancel && cancel->load()) {
            out.cancelled = true;
            break;
        }
        IsoSetting s;
        s.iso = in.isos.at(i);
        s.slot = slotOf(s.iso, in.isoTable);
        // Without a slot the per-ISO arrays would be indexed with -1. The ISO is noted and
        // skipped, and writes no progress line.
        if (s.slot < 0 || s.slot >= kBnrSlots) {
            out.incomplete.append(s.iso);
            continue;
        }
        const QStringList paths = in.sets.value(s.iso);
        // Platform 0 takes its black levels from blcV21 and platform 1 from blc; the others use
        // blc less the OB levels, and only if deduction is on, otherwise the levels stay 0.
        if (p == 0) {
            s.black = blc_v21_levels(in.blcV21, s.slot);
        } else if (p == 1) {
            s.black = blc0_levels(in.blc, s.slot);
        } else if (in.blcDeduction) {
            s.black = blc0_minus_ob_levels(in.blc, s.slot);
        }
        if (p <= 1)
            log(QStringLiteral("->INFO(%1): BlcValue(12bit)= %2 ,%3 ,%4 ,%5 ")
                    .arg(tag)
                    .arg(s.black[0])
                    .arg(s.black[1])
                    .arg(s.black[2])
                    .arg(s.black[3]));
        else if (in.blcDeduction)
            log(QStringLiteral("->INFO(%1):ISO=%2, BlcValue(12bit)= %3 ,%4 ,%5 ,%6 ")
                    .arg(tag)
                    .arg(s.iso)
                    .arg(s.black[0])
                    .arg(s.black[1])
                    .arg(s.black[2])
                    .arg(s.black[3]));
        // ROIs apply only to a set of exactly four files, taken as two pairs.
        if (p >= 1 && !in.rois.isEmpty() && paths.size() == 4) {
            s.withRoi = true;
            for (int pair = 0; pair < 2; ++pair) {
                // The ROI of a pair is looked up under the bare name, without folder, of its
                // second file: index 1 for the first pair, 3 for the second.
                const QString name = fileName(paths.at(pair == 0 ? 1 : 3));
                // The default is the whole frame as inclusive indices, 0 to 1919 for a width of
                // 1920; it stays when no ROI is found.
                int columns[2] = {0, in.width - 1}, rows[2] = {0, in.height - 1};
                const auto found = in.rois.constFind(name);
                if (found == in.rois.constEnd())
                    log(QStringLiteral("->WARNING(%1): no ROI for %2, the whole frame is measured.").arg(tag, name));
                else
                    roi_ranges(found.value(), in.width, in.height, columns, rows);
                s.columns[2 * pair] = columns[0];
                s.columns[2 * pair + 1] = columns[1];
                s.rows[2 * pair] = rows[0];
                s.rows[2 * pair + 1] = rows[1];
            }
        }

        bool read = true;
        switch (p) {
        case 0:
            // The same files are loaded twice, once for the temporal noise estimate and once for
            // the NR calibration, as each has its own frame record.
            applySetting(gicFrames, s, false);
            applySetting(nrFrames, s, false);
            read = loadSet(gicFrames, paths, s.slot, load_gic_calib_raws) && read;
            estimate_temporal_noise(gic, gicFrames);
            // The load stands left of && so that it runs even if the first one failed; the other
            // way round it would be skipped and the record would keep the previous ISO's frames.
            read = loadSet(nrFrames, paths, s.slot, load_gic_calib_raws) && read;
            bayernr_v2_calibrate(*calibrator, nrFrames);
            break;
        case 1:
            applySetting(tnrV2Frames, s, true);
            applySetting(gicFrames, s, false);
            read = loadSet(gicFrames, paths, s.slot, load_gic_calib_raws) && read;
            estimate_temporal_noise(gic, gicFrames);
            read = loadSet(tnrV2Frames, paths, s.slot, load_bayernr_calib_raws) && read;
            bayertnr_v2_calibrate(*calibrator, tnrV2Frames);
            break;
        case 2:
        case 3:
            applySetting(tnrFrames, s, true);
            read = loadSet(tnrFrames, paths, s.slot, load_bayertnr_calib_raws);
            bayertnr_v23_calibrate(*calibrator, tnrFrames, in.logMode);
            break;
        default:
            applySetting(v30Frames, s, true);
            read = loadSet(v30Frames, paths, s.slot, load_bayertnr_v30_calib_raws);
            bayertnr_v30_calibrate(*v30, v30Frames);
            break;
        }
        if (!read)
            out.incomplete.append(s.iso);
        // Progress counts positions in the list, read or not: after the second of three ISOs it
        // shows 66.67%.
        log(QStringLiteral("->INFO(%1): Calibrating %2%").arg(tag).arg(100.0 * (i + 1) / n, 0, 'f', 2));
    }

    BnrCalibrationResults &r = out.results;
    if (p <= 3) {
        std::copy(calibrator->points, calibrator->points + kBnrLumaPoints, r.lumaPoints);
        for (int s = 0; s < kBnrSlots; ++s)
            for (int k = 0; k < kBnrLumaPoints; ++k) {
                // The first index of sigma selects the kind: 0 the calibrator's sigma, 1 its
                // lo_sigma, 2 its hi_sigma.
                r.sigma[0][s][k] = calibrator->sigma[s][k];
                r.sigma[1][s][k] = calibrator->lo_sigma[s][k];
                r.sigma[2][s][k] = calibrator->hi_sigma[s][k];
            }
        copyCurves(r, calibrator->coef, calibrator->xdata);
    }
    // Only platforms 0 and 1 allocate the temporal noise state, so its coefficients are read for
    // these alone.
    if (p <= 1)
        for (int s = 0; s < kBnrSlots; ++s) {
            r.gicNoise[s][0] = gic.coef[s][0];
            r.gicNoise[s][1] = gic.coef[s][1];
        }
    if (p == 4) {
        for (int i = 0; i < n; ++i) {
            const int slot = slotOf(in.isos.at(i), in.isoTable);
            if (slot < 0 || slot >= kBnrSlots)
                continue;
            BayertnrV30IsoEntry &e = r.v30[slot];
            // The index points are common to all slots and repeated in every entry, while the
            // values come from the ISO's own slot.
            e.iso = float(in.isos.at(i));
            std::copy(v30->tnr_idx, v30->tnr_idx + kTnrIndexPoints, e.tnr_luma2sigma_idx);
            std::copy(v30->tnr_val[slot], v30->tnr_val[slot] + kTnrIndexPoints, e.tnr_luma2sigma_val);
            std::copy(v30->spnr_idx, v30->spnr_idx + kSpnrIndexPoints, e.spnr_luma2sigma_idx);
            std::copy(v30->spnr_cur[slot], v30->spnr_cur[slot] + kSpnrIndexPoints, e.spnr_curluma2sigma_val);
            std::copy(v30->spnr_pre[slot], v30->spnr_pre[slot] + kSpnrIndexPoints, e.spnr_preluma2sigma_val);
            r.v30Filled[slot] = true;
        }
        for (int s = 0; s < kBnrSlots; ++s) {
            std::copy(v30->coef[s], v30->coef[s] + 7, r.curves[s]);
            r.curveSamples[s] = v30->xdata[s];
        }
    }

    // Goes backwards through the setup: state and calibrator are released first, as these calls
    // still take the frame record, and the record's buffers are freed last.
    switch (p) {
    case 0:
        free_temporal_noise_state(gic, gicFrames);
        free_gic_calib_buffers(gicFrames);
        bayernr_v2_release(*calibrator, nrFrames);
        free_gic_calib_buffers(nrFrames);
        break;
    case 1:
        free_temporal_noise_state(gic, gicFrames);
        free_gic_calib_buffers(gicFrames);
        bayertnr_v2_release(*calibrator, tnrV2Frames);
        free_bayernr_calib_buffers(tnrV2Frames);
        break;
    case 2:
    case 3:
        bayertnr_v23_release(*calibrator, tnrFrames);
        free_bayertnr_calib_buffers(tnrFrames);
        break;
    default:
        bayertnr_v30_release(*v30, v30Frames);
        free_bayertnr_v30_calib_buffers(v30Frames);
        break;
    }
    // Read after the release; an error of the first calibrator takes precedence, else that of v30
    // is used, which may be empty.
    out.fileError = !calibrator->fileError.empty() ? calibrator->fileError : v30->fileError;
    // std::unique removes only equal neighbours, so the list is sorted first: 400, 50, 400 becomes
    // 50, 400.
    std::sort(out.incomplete.begin(), out.incomplete.end());
    out.incomplete.erase(std::unique(out.incomplete.begin(), out.incomplete.end()), out.incomplete.end());
    return out;
}
