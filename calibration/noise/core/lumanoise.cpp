// Built with -ffp-contract=off: fits and ratios give the same bits on every machine.
#include "calibration/noise/core/lumanoise.h"

#include "calibmath.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Values outside the histogram are counted in its first or last bin instead of being dropped: 300
// with size 256 lands in bin 255.
int clampIndex(int64_t v, int size) { return int(v < 0 ? 0 : (v >= size ? size - 1 : v)); }

// Sums of three rows (the row above and below held to the frame) for every column.
void columnSums(const int32_t *frame, int W, int H, int y, int64_t *out)
{
    const int32_t *above = frame + int64_t(y > 0 ? y - 1 : 0) * W;
    const int32_t *row = frame + int64_t(y) * W;
    const int32_t *below = frame + int64_t(y + 1 < H ? y + 1 : H - 1) * W;
    for (int x = 0; x < W; ++x)
        out[x] = int64_t(above[x]) + row[x] + below[x];
}

// B chooses which pixels count and which bin they go to, while the statistics come from A, so A's
// own noise does not steer the selection. columns and rows hold a first and a last position, both
// inclusive. The sums are added to h, so calls for several pairs accumulate.
void accumulatePair(const int32_t *A, const int32_t *B, int W, int H, const int *columns, const int *rows,
                    LumaNoiseHistograms &h)
{
    std::vector<int64_t> colA(static_cast<size_t>(W)), colB(static_cast<size_t>(W));
    const int x0 = columns[0], x1 = columns[1], y0 = rows[0], y1 = rows[1];
    for (int y = 0; y < H; ++y) {
        columnSums(A, W, H, y, colA.data());
        columnSums(B, W, H, y, colB.data());
        const int32_t *a = A + int64_t(y) * W;
        const int32_t *b = B + int64_t(y) * W;
        const bool rowInRegion = y >= y0 && y <= y1;
        for (int x = 0; x < W; ++x) {
            // At the frame's edge the pixel's own column stands in for the missing neighbour, so
            // three column sums still make a nine-sample box.
            const int left = x > 0 ? x - 1 : 0, right = x + 1 < W ? x + 1 : W - 1;
            const int64_t boxB = colB[left] + colB[x] + colB[right];
            const int64_t edge = 9 * int64_t(b[x]) - boxB; // 8 B - the eight neighbours
            // A flat patch gives 0. A centre one level above eight equal neighbours gives 8 and
            // stays; two levels above gives 16 and is left out of both sets of histograms.
            if (edge >= 16 || edge <= -16)
                continue;
            const int64_t av = a[x];
            if (rowInRegion && x >= x0 && x <= x1) {
                const int level = clampIndex(b[x], LumaNoiseHistograms::kLevels);
                h.count[level] += 1;
                h.sum[level] += av;
                h.sumsq[level] += av * av;
            }
            const int64_t boxA = colA[left] + colA[x] + colA[right];
            const int64_t As = (boxA + 2) >> 2;
            const int64_t Bs = (boxB + 2) >> 2;
            const int64_t R = av - As;
            const int bin = clampIndex(Bs, LumaNoiseHistograms::kSmoothedLevels);
            h.smoothedCount[bin] += 1;
            h.smoothedSum[bin] += As;
            h.smoothedSumsq[bin] += As * As;
            h.residualSum[bin] += R;
            h.residualSumsq[bin] += R * R;
        }
    }
}

// Population standard deviation from running sums; count must not be 0. Samples 10 and 12 give sum
// 22, sumsq 244, mean 11 and variance 122 - 121 = 1.
double deviation(int64_t count, int64_t sum, int64_t sumsq)
{
    const double mean = double(sum) / double(count);
    const double variance = double(sumsq) / double(count) - mean * mean;
    // Rounding in the subtraction can leave a tiny negative variance when the samples are nearly
    // constant, and its square root would be NaN.
    return std::sqrt(variance > 0 ? variance : 0.0);
}

// c[0] + c[1] x + ... + c[4] x^4
double poly(const double *c, double x) { return c[0] + x * (c[1] + x * (c[2] + x * (c[3] + x * c[4]))); }

void appendList(std::string &log, const char *opening, const std::vector<double> &values)
{
    log += opening;
    char buffer[64];
    for (size_t i = 0; i < values.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "%.2lf ", values[i]);
        log += buffer;
        log += i + 1 < values.size() ? ", " : "];";
    }
    log += "\n";
}

// Levels of the points (10-bit x, 4 x sigma y) that a scene tells apart: a level closer to the
// first of its group than 1.5 times the noise measured there (at least one level) joins the group.
int distinctLumaLevels(const std::vector<double> &x, const std::vector<double> &y)
{
    int groups = 0;
    double first = 0, reach = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double level = x[i] / 4, sigma = y[i] / 4;
        if (groups > 0 && level - first < reach)
            continue;
        ++groups;
        first = level;
        // The reach is measured from the group's first level and stays fixed until the next group
        // opens, so close levels cannot chain into one endless group. With sigma 2 at level 100
        // the reach is 3: 101 and 102 join, 103 opens the next. This needs the points in ascending
        // x.
        reach = std::max(1.0, 1.5 * sigma);
    }
    return groups;
}

// The converted curve over the measured luma against the measured sigma widened by half its
// highest value: false with the farthest point outside.
bool staysInMeasuredRange(YnrFitResult &r)
{
    // Measured sigmas from 20 to 60 allow the curve -10 to 90. The caller must have filled the
    // measured ranges and the converted curve first.
    const double low = r.measuredSigma[0] - 0.5 * r.measuredSigma[1], high = 1.5 * r.measuredSigma[1];
    double farthest = 0;
    for (double L = r.measuredLuma[0]; L <= r.measuredLuma[1]; L += 1) {
        const double v = eval_poly4(L, r.curve);
        // A value that is not finite counts as infinitely far out; a NaN would otherwise fail both
        // comparisons and pass as inside.
        const double out = !std::isfinite(v) ? HUGE_VAL : (v > high ? v - high : (v < low ? low - v : 0.0));
        if (out > farthest) {
            farthest = out;
            r.strayLuma = L;
            r.straySigma = v;
        }
    }
    return farthest == 0;
}

} // namespace

void collect_luma_noise_histograms(const GicCalibFrames &f, LumaNoiseHistograms &h)
{
    h = LumaNoiseHistograms();
    if (f.width < 1 || f.height < 1)
        return;
    // The ladder position is clamped before it indexes the region tables, so an index outside them
    // uses the nearest slot's regions.
    const int q = f.currentIsoIndex < 0 ? 0 : (f.currentIsoIndex >= kNoiseIsoSlots ? kNoiseIsoSlots - 1 : f.currentIsoIndex);
    for (int k = 0; k < 2; ++k) {
        // Pair 0 needs two frames and pair 1 needs four; a pair with a missing frame is passed
        // over and the other still counts.
        if (f.frameCount < 2 * k + 2 || !f.frames[2 * k] || !f.frames[2 * k + 1])
            continue;
        accumulatePair(f.frames[2 * k], f.frames[2 * k + 1], f.width, f.height, &f.columnRanges[q][2 * k],
                       &f.rowRanges[q][2 * k], h);
    }
}

void luma_curve_to_twelve_bit(const double *c, double *curve)
{
    // With x = L / 4 and sigma scaled by 4, the term c[n] x^n becomes c[n] 4^(1 - n) L^n, and n =
    // 4 - i turns the exponent into i - 3. A c[2] of 8 thus becomes 2.
    for (int i = 0; i <= 4; ++i)
        curve[i] = c[4 - i] * std::pow(4.0, i - 3);
}

void fit_luma_noise_curve(YnrFitResult &result, const GicCalibFrames &frames, std::string *log)
{
    LumaNoiseHistograms h;
    collect_luma_noise_histograms(frames, h);
    std::vector<double> x, y;
    // A level needs at least nine samples to become a point. Going up through L also leaves x
    // sorted, which the grouping and the front and back reads below depend on.
    for (int L = 0; L < LumaNoiseHistograms::kLevels; ++L)
        if (h.count[L] > 8) {
            x.push_back(4.0 * L);
            y.push_back(4.0 * deviation(h.count[L], h.sum[L], h.sumsq[L]));
        }
    double c[5] = {};
    const bool fitted = fit_polynomial5(x.data(), y.data(), unsigned(x.size()), 4, c) == 0;

    // The record is written before the fault checks, so a rejected fit is logged too. Points and
    // fitted values are scaled to 12 bits, but the coefficients are those of the 10-bit fit.
    if (log) {
        char buffer[160];
        std::snprintf(buffer, sizeof buffer, "iso=%d: \n", frames.currentIso);
        *log += buffer;
        std::vector<double> xs, ys, zs;
        for (size_t i = 0; i < x.size(); ++i) {
            xs.push_back(4 * x[i]);
            ys.push_back(4 * y[i]);
            zs.push_back(4 * poly(c, x[i]));
        }
        appendList(*log, "x=[", xs);
        appendList(*log, "y=[", ys);
        std::snprintf(buffer, sizeof buffer, "poly_coeffs=[%.20f %.20f %.20f %.20f %.20f]\n", c[0], c[1], c[2], c[3],
                      c[4]);
        *log += buffer;
        appendList(*log, "z=[", zs);
        *log += "plot(x, y, 'r*', x, z, 'b'); hold on;\n";
    }

    double low = 0, high = 0;
    int bins = 0;
    // The bounds truncate to 102 and 920, which leaves out the darkest and brightest tenth of the
    // bins.
    const int first = int(1023 * 0.1f), last = int(1023 * 0.9f);
    for (int b = first; b <= last && fitted; ++b) {
        const int64_t n = h.smoothedCount[b];
        if (n <= 8)
            continue;
        const double p = poly(c, b);
        // Written as a negated comparison so that a NaN is skipped along with zero, negative and
        // tiny fit values, which cannot serve as divisors.
        if (!(p > double(0.01f)))
            continue;
        low += deviation(n, h.smoothedSum[b], h.smoothedSumsq[b]) / p;
        high += deviation(n, h.residualSum[b], h.residualSumsq[b]) / p;
        ++bins;
    }
    result = YnrFitResult();
    // The measured values are stored ahead of the fault checks, so they are there for the message
    // whichever fault is returned.
    result.distinctLevels = distinctLumaLevels(x, y);
    if (!x.empty()) {
        result.measuredLuma[0] = 4 * x.front();
        result.measuredLuma[1] = 4 * x.back();
        result.measuredSigma[0] = 4 * *std::min_element(y.begin(), y.end());
        result.measuredSigma[1] = 4 * *std::max_element(y.begin(), y.end());
    }
    // Tested before the fit's own status, so a fit that failed for want of levels is reported as
    // too few levels.
    if (result.distinctLevels < kLumaFitLevels) {
        result.fault = LumaFitFault::TooFewLevels;
        return;
    }
    if (!fitted) {
        result.fault = LumaFitFault::NoFit;
        return;
    }
    if (bins == 0) {
        result.fault = LumaFitFault::NoRatio;
        return;
    }
    luma_curve_to_twelve_bit(c, result.curve);
    if (!staysInMeasuredRange(result)) {
        // The range check reads the curve out of result, so it has to be stored first and cleared
        // again on failure; the stray point stays for the message.
        std::fill(result.curve, result.curve + 5, 0.0);
        result.fault = LumaFitFault::LeavesRange;
        return;
    }
    result.lci = low / bins;
    result.hci = high / bins;
    result.fault = LumaFitFault::None;
    result.fitted = true;
}

// ---------------------------------------------------------------- ISO slots

std::vector<int> extend_iso_list(const std::vector<int> &isos, int extendSteps)
{
    std::vector<int> list = isos;
    // The INT_MAX / 2 bound stops the doubling before it overflows. A list 100, 200 with two steps
    // becomes 100, 200, 400, 800.
    for (int i = 0; i < extendSteps && !list.empty() && list.back() <= INT_MAX / 2; ++i)
        list.push_back(list.back() * 2);
    return list;
}

IsoSlotWalk walk_iso_slots(const int *isoTable, const std::vector<int> &isos, int extendSteps)
{
    IsoSlotWalk w;
    w.isos = extend_iso_list(isos, extendSteps);
    auto slotOf = [&](int iso) {
        for (int s = 0; s < kCalibIsoCount; ++s)
            if (isoTable[s] == iso)
                return s;
        return -1;
    };
    for (int iso : w.isos) {
        const int s = slotOf(iso);
        std::vector<int> &list = s < 0 ? w.unplaced : w.mergeSlots;
        const int value = s < 0 ? iso : s;
        if (std::find(list.begin(), list.end(), value) == list.end())
            list.push_back(value);
    }
    size_t i = 0;
    for (int j = 0; j < kCalibIsoCount; ++j) {
        w.fillSource[j] = -1;
        if (w.isos.empty())
            continue;
        // Past the last ISO the cursor returns to it, so the remaining slots take the highest
        // one's results.
        if (i >= w.isos.size())
            i = w.isos.size() - 1;
        const int b = slotOf(w.isos[i]);
        if (b < 0) {
            ++i;
            continue;
        }
        w.fillSource[j] = b;
        // The cursor moves on only when j reaches the ISO's own slot, so the ISOs must come in
        // ascending table order. With a table starting 50, 100, 200, 400 and ISOs 100 and 400, the
        // sources are 1, 1, 3, 3 and then 3 to the end.
        if (j == b)
            ++i;
    }
    return w;
}

IsoSlotWalk merge_ynr_results(YnrCalibData &record, const YnrPageTables &t)
{
    if (t.isoList.empty())
        return IsoSlotWalk();
    const IsoSlotWalk w = walk_iso_slots(t.isoTable, t.isoList, t.extendIso ? t.extendSteps : 0);
    // The ratio indices swap on the way: the page's table has the slot first, the record has it
    // last.
    auto copy = [&](int to, int from) {
        for (int i = 0; i < 5; ++i)
            record.sigma_curve[to][i] = float(t.sigmaCurves[from][i]);
        record.ci[0][to] = float(t.ciRatios[from][0]);
        record.ci[1][to] = float(t.ciRatios[from][1]);
    };
    // A nonzero first ISO marks a record that already holds a table; slots that were not
    // calibrated or not fitted then keep their values.
    if (record.iso[0] != 0) {
        for (int s : w.mergeSlots) {
            if (!t.fitted[s])
                continue;
            record.iso[s] = float(t.isoTable[s]);
            copy(s, s);
        }
        return w;
    }
    for (int j = 0; j < kCalibIsoCount; ++j) {
        // The ISO is written even for a slot without a usable source, so the ladder is complete
        // while that slot's curve and ratios stay as they were.
        record.iso[j] = float(t.isoTable[j]);
        const int b = w.fillSource[j];
        if (b >= 0 && t.fitted[b])
            copy(j, b);
    }
    return w;
}
