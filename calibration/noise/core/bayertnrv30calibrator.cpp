// Built with -ffp-contract=off: tables and fits give the same bits on every machine.
#include "calibration/noise/core/bayertnrv30calibrator.h"

#include "calibration/noise/core/levelstats.h"

#include <cmath>
#include <cstdio>

namespace {

// highestMeasuredLevel starts its scan at the last of these levels, so the histograms allocateSlot
// makes must hold at least this many entries.
constexpr int kCurveLevels = 16384; // levels a curve is evaluated over

// Keeps init's allocation loop inside slots 0 to 12, the range that calibrate accepts.
int clampSlot(int s) { return s < 0 ? 0 : (s > 12 ? 12 : s); }

// Does nothing for a slot that already has its histograms, so calibrate can call it again after
// init and still cover a slot above the record's maxIsoIndex.
void allocateSlot(BayerTnrV30Calibrator &c, int s)
{
    if (!c.count[s].empty())
        return;
    c.count[s].assign(kNoiseLevelCount, 0);
    c.sumsq[s].assign(kNoiseLevelCount, 0);
    c.levels[s] = kNoiseLevelCount;
}

// Callback with an untyped context: whatever is stored in aboveContext must be a
// V30LevelTransform, as calibrate does with &c.transform.
int v30Above(const void *context, int64_t v) { return v30_transform(*static_cast<const V30LevelTransform *>(context), v); }

void appendValues(std::string &text, const int *values, int count)
{
    char buffer[24];
    for (int i = 0; i < count; ++i) {
        std::snprintf(buffer, sizeof buffer, "%d, ", values[i]);
        text += buffer;
    }
}

// The label comes from the ladder index, not from the record's ISO: slot 0 gives iso50, slot 3
// iso400, slot 12 iso204800. An off-ladder ISO is therefore printed under its slot's ladder value.
std::string isoLine(int slot)
{
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "iso%d\n", 50 << slot);
    return buffer;
}

// The spatial-NR rows are written twice, once beside each TNR row and again after their own index
// points. A change to the layout has to keep both passes in step.
std::string paramsText(const BayerTnrV30Calibrator &c, int slots)
{
    std::string t = "bayer2dnr_v23\n\nbayertnr_luma2sigma_idx:\n";
    appendValues(t, c.tnr_idx, kTnrIndexPoints);
    for (int j = 0; j < slots; ++j) {
        t += isoLine(j) + "bayertnr_luma2sigma_val:\n";
        appendValues(t, c.tnr_val[j], kTnrIndexPoints);
        t += "bayertnr_spnr_luma2sigma_val_cur:\n";
        appendValues(t, c.spnr_cur[j], kSpnrIndexPoints);
        t += "bayertnr_spnr_luma2sigma_val_pre:\n";
        appendValues(t, c.spnr_pre[j], kSpnrIndexPoints);
        t += "\n";
    }
    t += "\n\nbayertnr_spnr_luma2sigma_idx:\n";
    appendValues(t, c.spnr_idx, kSpnrIndexPoints);
    for (int j = 0; j < slots; ++j) {
        t += isoLine(j) + "bayertnr_spnr_luma2sigma_val_cur:\n";
        appendValues(t, c.spnr_cur[j], kSpnrIndexPoints);
        t += "bayertnr_spnr_luma2sigma_val_pre:\n";
        appendValues(t, c.spnr_pre[j], kSpnrIndexPoints);
        t += "\n";
    }
    return t + "\n\n\n";
}

std::string polycoefText(const BayerTnrV30Calibrator &c, const BayertnrV30CalibFrames &r, int slots)
{
    std::string t;
    char buffer[64];
    for (int j = 0; j < slots && j < kNoiseIsoSlots; ++j) {
        if (r.isoLoaded[j] != 1)
            continue;
        // The fit stores the constant first while polyval expects the highest power first, hence
        // the countdown from 6.
        t += isoLine(j) + "coeff=[";
        for (int f = 6; f >= 0; --f) {
            std::snprintf(buffer, sizeof buffer, "%.20f ", c.coef[j][f]);
            t += buffer;
        }
        t += "];\nz=polyval(coeff,xdata)\nplot(xdata,ydata,'r*',xdata,z,'b');\n\n";
    }
    return t;
}

// The highest level below kCurveLevels with a non-zero variance in slot 0; 0 when there is none.
int highestMeasuredLevel(const BayerTnrV30Calibrator &c)
{
    // By the time buildTables asks, calibrate has turned this array from sums into variances in
    // place. If slot 0 was never calibrated it holds no measurement and the answer is 0.
    if (c.sumsq[0].empty())
        return 0;
    for (int k = kCurveLevels - 1; k > 0; --k)
        if (c.sumsq[0][k] != 0)
            return k;
    return 0;
}

// Needs the fits of all lower slots, so it runs after the maximum ISO's own fit. Slot 0 supplies
// one floor for every row; a slot without a fit still has zero coefficients and gets a row made of
// that floor.
void buildTables(BayerTnrV30Calibrator &c, BayertnrV30CalibFrames &r, int slot)
{
    const int slots = slot + 1;
    // Sigma floor from slot 0: the root of the mean curve value at the index points it measured.
    const int E = highestMeasuredLevel(c);
    int m = 0;
    double sum = 0;
    for (int i = 0; i < kTnrIndexPoints; ++i) {
        const int64_t v = evaluate_level_curve(c.coef[0], c.tnr_idx[i]);
        // Points above E lie outside the measured range, where the polynomial is only
        // extrapolated, so they must not pull the mean.
        if (v > 0 && c.tnr_idx[i] <= E) {
            ++m;
            sum += double(v);
        }
    }
    // At least two usable points are required, otherwise the record's default applies. A mean of
    // 150 has the root 12.25, which rounds to 12 and gives a variance floor of 144.
    const int64_t d = m > 1 ? int64_t(std::round(std::sqrt(sum / m))) : r.defaultSigmaFloor;
    const double floor = double(d * d);
    for (int j = 0; j < slots; ++j) {
        for (int i = 0; i < kTnrIndexPoints; ++i) {
            const double v = double(evaluate_level_curve(c.coef[j], c.tnr_idx[i]));
            // With a floor of 144, a curve value of 100 is raised to 144 and gives 12; a value of
            // 200 gives 14.14, stored as 14 in the integer table.
            c.hi[j][i] = std::sqrt(double(truncate_to_int64(v > floor ? v : floor)));
            c.tnr_val[j][i] = int(c.hi[j][i]);
        }
        for (int i = 0; i < kSpnrIndexPoints; ++i) {
            // The spatial-NR rows are read off the finished integer TNR row, so they inherit its
            // floor and its truncation.
            const int h = interp_luma2sigma(c.tnr_idx, c.tnr_val[j], c.spnr_idx[i]);
            const auto held = [](float v) { return v < 0 ? 0 : (v > 4095 ? 4095 : int(v)); };
            c.spnr_cur[j][i] = held(float(h) * c.cur_factor);
            c.spnr_pre[j][i] = held(float(h) * c.pre_factor);
        }
    }
    result_file_append(c.params, c.folder, paramsText(c, slots), c.fileError);
    result_file_append(c.polycoef, c.folder, polycoefText(c, r, slots), c.fileError);
}

// Creation reports into a local string so that an earlier failure already held in fileError
// survives a later one.
void openResult(BayerTnrV30Calibrator &c, NoiseResultFile &file)
{
    const std::string before = c.fileError;
    std::string error;
    result_file_create(file, c.folder, error);
    if (!error.empty()) {
        std::printf("%s out failed!\n", result_file_path(c.folder, file.name).c_str());
        c.fileError = before.empty() ? error : before;
    }
}

} // namespace

int interp_luma2sigma(const int *x, const int *y, int v)
{
    int i = 0;
    while (i < kTnrIndexPoints && x[i] <= v)
        ++i;
    if (i == 0)
        return y[0];
    if (i == kTnrIndexPoints)
        return y[kTnrIndexPoints - 1];
    // The loop stopped with x[i - 1] <= v < x[i], so dx is positive even if the table has repeated
    // points. Only the step is truncated: from (128, 10) to (256, 20), v = 200 adds 72 * 10 / 128
    // = 5 and gives 15.
    const int64_t dx = int64_t(x[i]) - x[i - 1];
    return int(y[i - 1] + (int64_t(v) - x[i - 1]) * (int64_t(y[i]) - y[i - 1]) / dx);
}

// Each branch must fill the arrays exactly: 10 + 6 + 3 + 1 or 10 + 9 + 1 TNR points, and 8 + 7 + 1
// or 15 + 1 spatial-NR points. Changing a range or step means recounting.
void v30_index_points(const V30LevelTransform &t, int *tnr, int *spnr)
{
    const int A = v30_transform(t, 4095);
    const int B = v30_transform(t, 0xFFFFF);
    int n = 0;
    for (int v = 128; v <= 1280; v += 128)
        tnr[n++] = v;
    if (t.enabled) {
        for (int v = 1408; v <= 2048; v += 128)
            tnr[n++] = v;
        for (int v = 2304; v <= 2816; v += 256)
            tnr[n++] = v;
        tnr[n++] = B;
    } else {
        for (int v = 1536; v <= 3584; v += 256)
            tnr[n++] = v;
        tnr[n++] = A;
    }
    n = 0;
    if (t.enabled) {
        for (int v = 128; v <= 1024; v += 128)
            spnr[n++] = v;
        for (int v = 1280; v <= 2816; v += 256)
            spnr[n++] = v;
        spnr[n++] = B;
    } else {
        for (int v = 256; v <= 3840; v += 256)
            spnr[n++] = v;
        spnr[n++] = A;
    }
}

void bayertnr_v30_init(BayerTnrV30Calibrator &c, BayertnrV30CalibFrames &r)
{
    // The settings must be in place before v30_init_transform, and the level table, threshold and
    // index points come after it because they are computed through the transform.
    c.transform.enabled = r.logTransform;
    c.transform.offset = r.transOffset;
    c.transform.subtraction = r.transSubtraction;
    c.transform.cap = r.transCap;
    for (int s = 0; s <= clampSlot(r.maxIsoIndex); ++s)
        allocateSlot(c, s);
    for (auto &row : c.coef)
        for (double &v : row)
            v = 0;
    c.bitDepth = r.targetBits;
    v30_init_transform(c.transform);
    build_level_table(c.levelTable, LevelKind::V30, LevelTransform(), c.transform);
    c.threshold = v30_transform(c.transform, r.minLuma);

    v30_index_points(c.transform, c.tnr_idx, c.spnr_idx);
    // With both factors at 1 the current and previous rows come out equal.
    c.cur_factor = 1.0f;
    c.pre_factor = 1.0f;
    openResult(c, c.params);
    openResult(c, c.polycoef);
}

int bayertnr_v30_calibrate(BayerTnrV30Calibrator &c, BayertnrV30CalibFrames &r)
{
    const int slot = r.currentIsoIndex;
    // An out-of-range slot is skipped without touching frames or files, and the return value is 0
    // just as on success.
    if (slot < 0 || slot > 12)
        return 0;
    allocateSlot(c, slot);
    const int frames = r.frameCount < 0 ? 0 : (r.frameCount > kNoiseFrames ? kNoiseFrames : r.frameCount);
    LevelNormalisation n;
    n.rawBits = r.rawBits;
    n.bayerOrder = r.bayerOrder;
    n.blackLevel = r.blackLevel;
    n.clampToRawRange = false;
    // Without the logarithm no table is set, and the levels stay linear.
    if (c.transform.enabled) {
        n.table = c.levelTable.level;
        n.above = v30Above;
        n.aboveContext = &c.transform;
    }
    // The frames are overwritten, so they must be loaded afresh before another calibrate.
    for (int k = 0; k < frames; ++k)
        normalise_frame(r.frames[k], r.width, r.height, n);
    set_pair_statistics(r.frames, frames, r.width, r.height, r.columnRanges[slot], r.rowRanges[slot],
                        c.count[slot].data(), c.sumsq[slot].data(), c.levels[slot]);
    // The steps work in place on the same array: sums become variances, spikes are taken out, and
    // only then are the points for the fit collected.
    level_variances(c.count[slot].data(), c.sumsq[slot].data(), c.levels[slot], 11);
    remove_variance_spikes(c.sumsq[slot].data(), c.levels[slot]);
    const LevelPoints points = collect_level_points(c.sumsq[slot].data(), c.levels[slot], true, c.threshold, 0);
    fit_level_curve(points, c.coef[slot]);
    c.xdata[slot].insert(c.xdata[slot].end(), points.x.begin(), points.x.end());
    c.ydata[slot].insert(c.ydata[slot].end(), points.y.begin(), points.y.end());
    const std::string block =
        level_curve_block(points, c.coef[slot], "plot(xdata,ydata,'r*',xdata,z,'b');hold on;\n\n");
    // The minimum ISO starts curve.dat anew and later ones append, which is why it has to come
    // first.
    if (r.currentIso == r.minIso)
        result_file_create(c.curve, c.folder, c.fileError, block);
    else
        result_file_append(c.curve, c.folder, block, c.fileError);
    result_file_close(c.curve);

    if (r.currentIso == r.maxIso)
        buildTables(c, r, slot);
    return 0;
}

void bayertnr_v30_release(BayerTnrV30Calibrator &c, BayertnrV30CalibFrames &)
{
    // Swapping with an empty vector gives the memory back, which clear() need not do. The tables
    // and fits are left alone.
    for (int s = 0; s < kV30Slots; ++s) {
        std::vector<int64_t>().swap(c.count[s]);
        std::vector<int64_t>().swap(c.sumsq[s]);
        c.levels[s] = 0;
    }
    result_file_forget(c.params);
    result_file_forget(c.polycoef);
}
