// Built with -ffp-contract=off: tables and fits give the same bits on every machine.
#include "calibration/noise/core/bayernrcalibrator.h"

#include "calibration/noise/core/levelstats.h"
#include "calibmath.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Selects the differences between the three calibrations that share the steps below. NrV2 has one
// sigma table and no statistics on binned planes. The other two add those statistics and the lo
// and hi tables. TnrV23 works on trans levels where the others use log2 levels.
enum class Variant { NrV2, TnrV2, TnrV23 };

// What the shared steps read of the three work records.
struct RecordView
{
    // The viewOf functions fill this struct by position, so a field that is added or moved here
    // has to change in all three of them.
    Variant variant;
    int width, height, rawBits, bayerOrder;
    const int *blackLevel;
    int frameCount;
    int32_t *const *frames;
    int32_t *const *planes; // binned planes; null on platform 0
    const NoiseRangeTable *columnRanges;
    const NoiseRangeTable *rowRanges;
    int currentIso, minIso, maxIso;
    int currentIndex, maxIndex;
    int ispGain;
    // Points into the caller's record and is written as well as read: buildTables marks the slots
    // it extends as loaded.
    int *isoLoaded;
    int64_t sigmaFloor, hiSigmaFloor;
    int loSpreadLimit;
    float sigmaFactor, hiSigmaFactor;
    int minLuma, minLumaReduced;
};

// The sigma floor is fixed at 87 for this variant. The zeros behind it are never used for a
// result, because the lo and hi tables, the squeezing and the thresholds are all skipped for NrV2.
RecordView viewOf(GicCalibFrames &r)
{
    return RecordView{Variant::NrV2, r.width, r.height, r.rawBits, r.bayerOrder, r.blackLevel, r.frameCount,
                      r.frames, nullptr, &r.columnRanges, &r.rowRanges, r.currentIso, r.minIso, r.maxIso,
                      r.currentIsoIndex, r.maxIsoIndex, r.ispGain, r.isoLoaded, 87, 0, 0, 0, 0, 0, 0};
}

RecordView viewOf(BayernrCalibFrames &r)
{
    // The two spread factors are zero because spreadLimit derives the TnrV2 limit from the row sum
    // alone.
    return RecordView{Variant::TnrV2, r.width, r.height, r.rawBits, r.bayerOrder, r.blackLevel, r.frameCount,
                      r.frames, r.binnedPlanes, &r.columnRanges, &r.rowRanges, r.currentIso, r.minIso, r.maxIso,
                      r.currentIsoIndex, r.maxIsoIndex, r.ispGain, r.isoLoaded, r.sigmaFloor, r.hiSigmaFloor,
                      r.loSigmaSpreadLimit, 0, 0, r.minLuma, r.minLumaReduced};
}

RecordView viewOf(BayertnrCalibFrames &r)
{
    return RecordView{Variant::TnrV23, r.width, r.height, r.rawBits, r.bayerOrder, r.blackLevel, r.frameCount,
                      r.frames, r.binnedPlanes, &r.columnRanges, &r.rowRanges, r.currentIso, r.minIso, r.maxIso,
                      r.currentIsoIndex, r.maxIsoIndex, r.ispGain, r.isoLoaded, r.sigmaFloor, r.hiSigmaFloor,
                      r.loSigmaSpreadLimit, r.sigmaSpreadFactor, r.hiSigmaSpreadFactor, r.minLuma,
                      r.minLumaReduced};
}

bool hasReduced(Variant v) { return v != Variant::NrV2; }

int clampSlot(int s) { return s < 0 ? 0 : (s > kBayerNrSlots - 1 ? kBayerNrSlots - 1 : s); }

void allocateSlot(BayerNrCalibrator &c, int s, bool reduced)
{
    // An existing slot is left alone, so a second call does not wipe its statistics. The level
    // count is set together with the vectors and must keep matching their size.
    if (c.count[s].empty()) {
        c.count[s].assign(kNoiseLevelCount, 0);
        c.sumsq[s].assign(kNoiseLevelCount, 0);
        c.levels[s] = kNoiseLevelCount;
    }
    if (reduced && c.countReduced[s].empty()) {
        c.countReduced[s].assign(kNoiseLevelCount, 0);
        c.sumsqReduced[s].assign(kNoiseLevelCount, 0);
        c.levelsReduced[s] = kNoiseLevelCount;
    }
}

// Has the signature LevelNormalisation expects for its callback; the context has to be the
// LevelTransform that is passed along as aboveContext.
int transAbove(const void *context, int64_t v)
{
    return trans_level(*static_cast<const LevelTransform *>(context), v);
}

int log2Above(const void *context, int64_t v) { return log2_level(*static_cast<const LevelTransform *>(context), v); }

void init(BayerNrCalibrator &c, const RecordView &r)
{
    const int g = highest_set_bit(r.ispGain);
    // Slots beyond the highest ISO are needed for the ISP gain. If the highest set bit is 2 and
    // the highest index 5, slots 0 to 7 are allocated; clampSlot keeps the end inside the tables.
    const int last = clampSlot(g + r.maxIndex);
    for (int s = 0; s <= last; ++s)
        allocateSlot(c, s, hasReduced(r.variant));
    if (hasReduced(r.variant)) {
        for (int s = 0; s < kBayerNrSlots; ++s)
            for (int f = 0; f < kLevelCurveCoefficients; ++f)
                c.coef[s][f] = c.coef_ds[s][f] = 0;
    }
    c.bitDepth = 12;
    // Has to come before the thresholds and the level table, which are both computed from this
    // transform.
    init_log2_table(c.transform);
    if (r.variant == Variant::TnrV2) {
        // The luma limits are turned into levels here because the curve points they are compared
        // with lie in the level domain.
        c.threshold = log2_level(c.transform, r.minLuma);
        c.thresholdReduced = log2_level(c.transform, r.minLumaReduced);
    }
    LevelKind kind = LevelKind::Log2;
    if (r.variant == Variant::TnrV23) {
        kind = LevelKind::Trans;
        c.threshold = trans_level(c.transform, r.minLuma);
        c.thresholdReduced = trans_level(c.transform, r.minLumaReduced);
        // Writes the whole trans curve out as a script array, one value per 12-bit input, and
        // closes the file at once, as nothing is added to it later.
        std::string text = "trans_data = [ ";
        char line[32];
        for (int v = 0; v < kTwelveBitLevels; ++v) {
            std::snprintf(line, sizeof line, "%d,\n", trans_level(c.transform, v));
            text += line;
        }
        text += "];\n";
        result_file_create(c.transData, c.folder, c.fileError, text);
        result_file_close(c.transData);
    }
    build_level_table(c.levelTable, kind, c.transform, V30LevelTransform());
    for (int p = 0; p < kBayerNrPoints; ++p) {
        // The first three points are 512, 1024 and 1536; from index 3 on they start at 2048 and go
        // up in steps of 1024, so index 4 is 3072.
        c.points[p] = p < 3 ? 512 * (p + 1) : 2048 + 1024 * (p - 3);
        c.samplePoints[p] = c.points[p];
    }
    // Created now and left without content until the highest ISO, when buildTables appends the
    // tables.
    result_file_create(c.params, c.folder, c.fileError);
    if (hasReduced(r.variant))
        result_file_create(c.polycoef, c.folder, c.fileError);
}

// Table passes ------------------------------------------------------------------------------

using Table = double[kBayerNrSlots][kBayerNrPoints];

int firstValidAbove(const RecordView &r, int s, int slots)
{
    for (int t = s + 1; t < slots; ++t)
        if (r.isoLoaded[t])
            return t;
    return -1;
}

// A slot whose ISO was not loaded: the straight line in ISO between the slot below and the next
// loaded slot; with no loaded slot above, the values of the slot below.
bool fillMissingSlot(Table &T, const RecordView &r, int s, int slots)
{
    // Slot 0 has no slot below to start from, so it keeps its evaluated values even if it was not
    // loaded.
    if (s == 0 || r.isoLoaded[s])
        return false;
    const int t = firstValidAbove(r, s, slots);
    for (int p = 0; p < kBayerNrPoints; ++p) {
        if (t < 0) {
            T[s][p] = T[s - 1][p];
            continue;
        }
        // Slots stand for ISOs that double, so powers of two serve as the positions. For slot 2
        // between slots 1 and 3 the positions are 4, 2 and 8: values 60 and 120 give (60 x 4 + 120
        // x 2) / 6 = 80. The result is cut to a whole number.
        const double above = std::ldexp(1.0, t), at = std::ldexp(1.0, s), below = std::ldexp(1.0, s - 1);
        T[s][p] = std::trunc((T[s - 1][p] * (above - at) + T[t][p] * (at - below)) / (above - below));
    }
    return true;
}

} // namespace

bool squeeze_sigma_row(double *row, int limit)
{
    int mn = int(row[0]), mx = int(row[0]);
    for (int p = 1; p < kBayerNrPoints; ++p) {
        mn = int(row[p]) < mn ? int(row[p]) : mn;
        mx = int(row[p]) > mx ? int(row[p]) : mx;
    }
    // A row within the limit is left untouched. With a limit of zero or more, this return also
    // keeps a flat row from reaching the division by mx - mn.
    if (mx - mn <= limit)
        return false;
    // The excess is taken off both ends equally. With values from 100 to 200 and limit 60, h is 20
    // and the row is mapped onto 120 to 180. The halving is an integer division, so an odd excess
    // leaves the range one above the limit: 100 to 201 becomes 120 to 181.
    const int h = (mx - mn - limit) / 2;
    const int lo = mn + h, hi = mx - h;
    for (int p = 0; p < kBayerNrPoints; ++p)
        row[p] = std::round((row[p] - mn) / (mx - mn) * (hi - lo)) + lo;
    return true;
}

int sigma_row_running_sum(const double *row)
{
    int sum = int(row[0]);
    // The fraction is dropped after every addition, not once at the end: three values of 1.6 give
    // 1, 2 and then 3, while a plain sum of 4.8 would give 4. The spread limits depend on this
    // result.
    for (int p = 1; p < kBayerNrPoints; ++p)
        sum = int(sum + row[p]);
    return sum;
}

namespace {

enum class Pass { Sigma, Lo, Hi };

// Gives the widest spread a row may keep. The lo pass has a fixed limit, the others scale with the
// row's sum. For a sum of 1600, TnrV2 gives 1600 / 16 / 8 = 12 in integers, and TnrV23 with a
// factor of 0.5 gives 50.
int spreadLimit(const RecordView &r, Pass pass, const double *row)
{
    if (pass == Pass::Lo)
        return r.loSpreadLimit;
    const int sum = sigma_row_running_sum(row);
    if (r.variant == Variant::TnrV2)
        return sum / 16 / 8;
    const float factor = pass == Pass::Sigma ? r.sigmaFactor : r.hiSigmaFactor;
    return int(float(sum) / 16.0f * factor);
}

void runPass(BayerNrCalibrator &c, const RecordView &r, Pass pass, int slots)
{
    Table &T = pass == Pass::Sigma ? c.sigma : (pass == Pass::Lo ? c.lo_sigma : c.hi_sigma);
    auto loFromHi = [&](int s) {
        for (int p = 0; p < kBayerNrPoints; ++p)
            c.lo_sigma[s][p] = c.hi_sigma[s][p] / 8;
    };
    // The ascending order matters: filling a slot reads the row below, which must already be
    // filled and squeezed, while the loaded row above is still unsqueezed. This also lets several
    // missing slots in a row be filled one after another.
    for (int s = 0; s < slots; ++s) {
        if (fillMissingSlot(T, r, s, slots) && pass == Pass::Hi)
            loFromHi(s);
        if (r.variant == Variant::NrV2)
            continue;
        // When the hi pass changes a row, the lo row is derived from it again and replaces what
        // the lo pass left there. Rows that the hi pass leaves alone keep their own lo values.
        if (squeeze_sigma_row(T[s], spreadLimit(r, pass, T[s])) && pass == Pass::Hi)
            loFromHi(s);
    }
}

// Result files -------------------------------------------------------------------------------

int labelOf(const RecordView &r, int s, int c) { return s == c ? r.maxIso : 50 << s; }

// The format must take exactly one long long. Text beyond 47 characters would be cut off.
void appendf(std::string &text, const char *format, long long value)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, format, value);
    text += buffer;
}

void appendTable(std::string &text, const BayerNrCalibrator &c, const RecordView &r, const Table &T, int last)
{
    for (int s = 0; s <= last; ++s)
        appendf(text, "iso%lld  ", labelOf(r, s, last));
    text += "\n";
    for (int p = 0; p < kBayerNrPoints; ++p) {
        appendf(text, "%lld   ", c.points[p]);
        // Sigmas are printed as whole numbers with the fraction cut off, while the tables in
        // memory keep it.
        for (int s = 0; s <= last; ++s)
            appendf(text, "%lld    ", int(T[s][p]));
        text += "\n";
    }
}

void appendRow(std::string &text, const double *row, bool repeatFromEight)
{
    // With repeatFromEight, the entries after index 8 repeat the value at index 8, so the row
    // keeps its length but is flat at its end.
    for (int p = 0; p < kBayerNrPoints; ++p)
        appendf(text, "%lld, ", int(row[repeatFromEight && p > 8 ? 8 : p]));
    text += "\n";
}

std::string paramsText(const BayerNrCalibrator &c, const RecordView &r, int last)
{
    std::string t;
    // The log2 variants print one table per kind with ISOs as columns, the same sigma table
    // serving both headings. TnrV23 prints one block per ISO instead, first the bayer2dnr rows and
    // then the bayertnr ones.
    if (r.variant != Variant::TnrV23) {
        t += "sw_bayernr_filter_sigma\n";
        appendTable(t, c, r, c.sigma, last);
        t += "\n\n\n\nsw_bayertnr_sigma\n";
        appendTable(t, c, r, c.sigma, last);
        if (r.variant == Variant::TnrV2) {
            t += "\n\n\n\nsw_bayertnr_lo_sigma\n";
            appendTable(t, c, r, c.lo_sigma, last);
            t += "\n\n\n\nsw_bayertnr_hi_sigma\n";
            appendTable(t, c, r, c.hi_sigma, last);
        }
        return t;
    }
    t += "bayer2dnr_v23\n";
    for (int s = 0; s <= last; ++s) {
        appendf(t, "iso%lld\n", labelOf(r, s, last));
        t += "sigma:\n";
        appendRow(t, c.sigma[s], false);
    }
    t += "\n\n\nbayertnr_v23\n";
    for (int s = 0; s <= last; ++s) {
        appendf(t, "iso%lld\n", labelOf(r, s, last));
        t += "sigma:\n";
        appendRow(t, c.sigma[s], true);
        t += "lo_sigma:\n";
        appendRow(t, c.lo_sigma[s], true);
        t += "hi_sigma:\n";
        appendRow(t, c.hi_sigma[s], true);
    }
    return t;
}

std::string polycoefText(const BayerNrCalibrator &c, const RecordView &r, int last)
{
    std::string t;
    char buffer[64];
    for (int s = 0; s <= last; ++s) {
        if (r.isoLoaded[s] != 1)
            continue;
        appendf(t, "iso%lld\n", labelOf(r, s, last));
        t += "coeff=[";
        // polyval takes the highest power first, so the coefficients are written from the last
        // index down to 0.
        for (int f = kLevelCurveCoefficients - 1; f >= 0; --f) {
            std::snprintf(buffer, sizeof buffer, "%.20f ", c.coef[s][f]);
            t += buffer;
        }
        t += "];\nz=polyval(coeff,xdata)\nplot(xdata,ydata,'r*',xdata,z,'b');\n\n";
    }
    return t;
}

// At the maximum ISO: extension, sampling, passes and result files.
void buildTables(BayerNrCalibrator &c, const RecordView &r, int slot)
{
    const int g = highest_set_bit(r.ispGain);
    // Each gain step doubles the fitted variance curve: with two steps after slot 5, slot 6 gets 2
    // and slot 7 gets 4 times its coefficients. Marking the slots as loaded keeps fillMissingSlot
    // from replacing them with interpolated rows.
    for (int j = 1; j <= g && slot + j < kBayerNrSlots; ++j) {
        for (int f = 0; f < kLevelCurveCoefficients; ++f)
            c.coef[slot + j][f] = 2 * c.coef[slot + j - 1][f];
        c.xdata[slot + j] = c.xdata[slot];
        c.ydata[slot + j] = c.ydata[slot];
        r.isoLoaded[slot + j] = 1;
    }
    const int slots = slot + 1 + g < kBayerNrSlots ? slot + 1 + g : kBayerNrSlots;
    // The floors are squared because they are compared with variances, before the root is taken.
    // With a floor of 87, a variance of 400 is raised to 7569 and gives sigma 87, while 10000
    // gives 100.
    const int64_t sigmaFloor = r.sigmaFloor * r.sigmaFloor;
    const int64_t hiFloor = r.hiSigmaFloor * r.hiSigmaFloor;
    for (int s = 0; s < slots; ++s)
        for (int p = 0; p < kBayerNrPoints; ++p) {
            const int64_t v = evaluate_level_curve(c.coef[s], c.samplePoints[p]);
            c.sigma[s][p] = std::sqrt(double(v > sigmaFloor ? v : sigmaFloor));
            if (hasReduced(r.variant)) {
                c.hi_sigma[s][p] = std::sqrt(double(v > hiFloor ? v : hiFloor));
                c.lo_sigma[s][p] = c.hi_sigma[s][p] / 8;
            }
        }
    // The passes start only when all rows are evaluated, because filling a gap looks at rows above
    // it. Lo has to run before Hi, which overwrites the lo rows it affects.
    runPass(c, r, Pass::Sigma, slots);
    if (hasReduced(r.variant)) {
        runPass(c, r, Pass::Lo, slots);
        runPass(c, r, Pass::Hi, slots);
    }
    // The text ends at the slot of the highest ISO; the rows added for the ISP gain exist in the
    // tables alone.
    result_file_append(c.params, c.folder, paramsText(c, r, slot), c.fileError);
    if (hasReduced(r.variant))
        result_file_append(c.polycoef, c.folder, polycoefText(c, r, slot), c.fileError);
}

const char *reducedLastLine(Variant v)
{
    return v == Variant::TnrV2 ? "plot(xdata,ydata,'r*',xdata,z,'b');\n" : "plot(xdata,z);hold on;\n\n";
}

// Writes one check-script block as the stream would: anew at the set's minimum ISO.
void writeCurveBlock(BayerNrCalibrator &c, NoiseResultFile &file, const RecordView &r, const std::string &block)
{
    // The lowest ISO starts the script afresh and the others add to it, so a run has to begin with
    // the lowest ISO or its blocks end up behind older ones.
    if (r.currentIso == r.minIso)
        result_file_create(file, c.folder, c.fileError, block);
    else
        result_file_append(file, c.folder, block, c.fileError);
    result_file_close(file);
}

// Handles one ISO per call: normalise the frames, gather pair statistics, turn them into variances
// per level, fit a curve, and repeat the last steps for the binned planes. The call for the
// highest ISO also builds the tables, so it has to come last, after the coefficients of the other
// slots are in place.
int calibrate(BayerNrCalibrator &c, const RecordView &r, bool multiFrame)
{
    const int slot = r.currentIndex;
    // An index outside the tables leaves the context and the frames untouched.
    if (slot < 0 || slot >= kBayerNrSlots)
        return 0;
    const bool reduced = hasReduced(r.variant);
    allocateSlot(c, slot, reduced);
    const int frames = r.frameCount < 0 ? 0 : (r.frameCount > kNoiseFrames ? kNoiseFrames : r.frameCount);

    LevelNormalisation n;
    n.rawBits = r.rawBits;
    n.bayerOrder = r.bayerOrder;
    n.blackLevel = r.blackLevel;
    n.clampToRawRange = true;
    n.table = c.levelTable.level;
    n.above = r.variant == Variant::TnrV23 ? transAbove : log2Above;
    n.aboveContext = &c.transform;
    for (int k = 0; k < frames; ++k) {
        // In multi-frame mode the odd frames are averaged captures and are just scaled, while the
        // even ones go through the level table. The statistics below read the same buffers, so
        // this has to be done for all frames first.
        if (multiFrame && (k & 1))
            scale_averaged_frame(r.frames[k], r.width, r.height, r.rawBits);
        else
            normalise_frame(r.frames[k], r.width, r.height, n);
    }

    const int *columns = (*r.columnRanges)[slot];
    const int *rows = (*r.rowRanges)[slot];
    set_pair_statistics(r.frames, frames, r.width, r.height, columns, rows, c.count[slot].data(),
                        c.sumsq[slot].data(), c.levels[slot]);
    // Without planes the reduced counters stay as allocated, and the reduced curve further down is
    // fitted to them as they are.
    if (reduced && r.planes)
        set_reduced_pair_statistics(r.frames, r.planes, frames, r.width, r.height, columns, rows,
                                    c.countReduced[slot].data(), c.sumsqReduced[slot].data(), c.levelsReduced[slot]);

    const bool v23 = r.variant == Variant::TnrV23;
    // From here on sumsq holds variances, not sums of squares: the spike removal and the
    // collection of points below read it that way.
    level_variances(c.count[slot].data(), c.sumsq[slot].data(), c.levels[slot], v23 ? 11 : 0);
    if (v23)
        remove_variance_spikes(c.sumsq[slot].data(), c.levels[slot]);
    const bool test = r.variant != Variant::NrV2;
    // NrV2 sets no threshold in init and therefore asks for no threshold test. The last argument
    // is non-zero for TnrV23 alone.
    const LevelPoints points =
        collect_level_points(c.sumsq[slot].data(), c.levels[slot], test, c.threshold, v23 ? c.threshold : 0);
    fit_level_curve(points, c.coef[slot]);
    // Points are appended, so calibrating the same slot twice in one context keeps the points of
    // both calls.
    c.xdata[slot].insert(c.xdata[slot].end(), points.x.begin(), points.x.end());
    c.ydata[slot].insert(c.ydata[slot].end(), points.y.begin(), points.y.end());
    writeCurveBlock(c, c.curve, r,
                    level_curve_block(points, c.coef[slot], "plot(xdata,ydata,'r*',xdata,z,'b');hold on;\n\n"));

    if (reduced) {
        level_variances(c.countReduced[slot].data(), c.sumsqReduced[slot].data(), c.levelsReduced[slot], 0);
        if (v23)
            remove_variance_spikes(c.sumsqReduced[slot].data(), c.levelsReduced[slot]);
        const LevelPoints reducedPoints = collect_level_points(c.sumsqReduced[slot].data(), c.levelsReduced[slot],
                                                               true, c.thresholdReduced,
                                                               v23 ? c.thresholdReduced : 0);
        fit_level_curve(reducedPoints, c.coef_ds[slot]);
        writeCurveBlock(c, c.curveds, r, level_curve_block(reducedPoints, c.coef_ds[slot], reducedLastLine(r.variant)));
    }

    // The comparison is by ISO value, not by slot index.
    if (r.currentIso == r.maxIso)
        buildTables(c, r, slot);
    return 0;
}

void release(BayerNrCalibrator &c, bool lists)
{
    for (int s = 0; s < kBayerNrSlots; ++s) {
        // Swapping with an empty vector gives the memory back, which clear() would not do. Empty
        // vectors are also what makes allocateSlot set a slot up again. The coefficients and sigma
        // tables stay readable after the release.
        std::vector<int64_t>().swap(c.count[s]);
        std::vector<int64_t>().swap(c.sumsq[s]);
        std::vector<int64_t>().swap(c.countReduced[s]);
        std::vector<int64_t>().swap(c.sumsqReduced[s]);
        c.levels[s] = c.levelsReduced[s] = 0;
        // NrV2 passes false, so its plot points outlive the release.
        if (lists) {
            std::vector<int>().swap(c.xdata[s]);
            std::vector<int64_t>().swap(c.ydata[s]);
        }
    }
    // The other result files are closed right where they are written, which leaves these two.
    result_file_forget(c.params);
    result_file_forget(c.polycoef);
}

} // namespace

void bayernr_v2_init(BayerNrCalibrator &context, GicCalibFrames &buffers) { init(context, viewOf(buffers)); }

// The view is built anew for each call, so changes the caller makes to the record between ISOs,
// such as the current ISO and its index, are picked up.
int bayernr_v2_calibrate(BayerNrCalibrator &context, GicCalibFrames &buffers)
{
    return calibrate(context, viewOf(buffers), false);
}

void bayernr_v2_release(BayerNrCalibrator &context, GicCalibFrames &) { release(context, false); }

void bayertnr_v2_init(BayerNrCalibrator &context, BayernrCalibFrames &buffers) { init(context, viewOf(buffers)); }

int bayertnr_v2_calibrate(BayerNrCalibrator &context, BayernrCalibFrames &buffers)
{
    return calibrate(context, viewOf(buffers), false);
}

void bayertnr_v2_release(BayerNrCalibrator &context, BayernrCalibFrames &) { release(context, true); }

void bayertnr_v23_init(BayerNrCalibrator &context, BayertnrCalibFrames &buffers)
{
    // These fields have to be set before init, which computes the thresholds, the trans_data file
    // and the level table from them.
    context.transform.transMaskFlag = buffers.transMaskFlag;
    context.transform.transOffset = buffers.transOffset;
    context.transform.transCap = buffers.transCap;
    context.transform.transSubtraction = buffers.transSubtraction;
    init(context, viewOf(buffers));
}

int bayertnr_v23_calibrate(BayerNrCalibrator &context, BayertnrCalibFrames &buffers, bool multiFrame)
{
    return calibrate(context, viewOf(buffers), multiFrame);
}

void bayertnr_v23_release(BayerNrCalibrator &context, BayertnrCalibFrames &) { release(context, true); }
