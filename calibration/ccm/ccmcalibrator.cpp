/*
 * Fits a colour matrix to 24 chart patches and scores it. init turns the gamma points into a
 * 4096-entry table that encode reads; fit loads the patches, gains and a blank plot; solve applies
 * the gains, searches for the matrix, evaluates it, adjusts its saturation and draws the result.
 * The steps hand data on through members: evaluate reads the gained patches solve stored and
 * leaves the Lab values and errors that the saturation test and the plot use. The matrix works on
 * values before the gamma curve, while errors are measured after it.
 */
#include "ccmcalibrator.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

// R, G, B on a 0..1 scale, one row per patch. They colour the markers of the plot; the search and
// the error figures use the reference patches instead.
const float kMarkerColors[24][3] = {
    {0.1585f, 0.0492f, 0.0215f}, {0.5807f, 0.2655f, 0.1947f}, {0.0565f, 0.1696f, 0.3104f},
    {0.0769f, 0.1193f, 0.0186f}, {0.1649f, 0.1877f, 0.3995f}, {0.0797f, 0.4900f, 0.3968f},
    {0.7940f, 0.1777f, 0.0f},    {0.0f, 0.0812f, 0.3735f},    {0.5597f, 0.0534f, 0.0808f},
    {0.0642f, 0.0150f, 0.1061f}, {0.3745f, 0.4858f, 0.0210f}, {0.8215f, 0.3308f, 0.0f},
    {0.0f, 0.0226f, 0.2493f},    {0.0383f, 0.2722f, 0.0358f}, {0.4544f, 0.0f, 0.0097f},
    {0.9197f, 0.5512f, 0.0f},    {0.5133f, 0.0602f, 0.2721f}, {0.0f, 0.2238f, 0.3736f},
    {0.9160f, 0.9336f, 0.9166f}, {0.5659f, 0.5641f, 0.5661f}, {0.3433f, 0.3466f, 0.3487f},
    {0.1859f, 0.1868f, 0.1864f}, {0.0862f, 0.0870f, 0.0869f}, {0.0188f, 0.0203f, 0.0214f},
};

// Also catches what a division by an empty patch produces: m / 0 is infinite and 0 / 0 is NaN, and
// both are refused here.
bool usable_gain(float g)
{
    return std::isfinite(g) && g > 0.0f;
}

// Luma of one row on the 0..1 scale.
inline double luma(const double *row)
{
    return (0.2989 * row[0] + 0.587 * row[1] + 0.114 * row[2]) / 255.0;
}

cv::Mat to_lab(const cv::Mat &rgb255)
{
    cv::Mat column(24, 1, CV_32FC3);
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            column.at<cv::Vec3f>(p)[c] = rgb255.at<float>(p, c) / 255.0f;
    cv::Mat lab;
    cv::cvtColor(column, lab, cv::COLOR_RGB2Lab);
    return lab;
}

} // namespace

void ccm_gamma_positions(int count, int x[49])
{
    static const int k49[49] = {0,    1,    2,    3,    4,    5,    6,    7,    8,    10,   12,   14,   16,
                                20,   24,   28,   32,   40,   48,   56,   64,   80,   96,   112,  128,  160,
                                192,  224,  256,  320,  384,  448,  512,  640,  768,  896,  1024, 1280, 1536,
                                1792, 2048, 2304, 2560, 2816, 3072, 3328, 3584, 3840, 4095};
    // The shorter curves leave the tail of the array at 0.
    std::fill(x, x + 49, 0);
    if (count == 49) {
        std::copy(k49, k49 + 49, x);
    } else if (count == 45) {
        // Takes 0..7 one by one, then four even steps per power of two: i = 3 gives 8, 10, 12, 14
        // and i = 11 gives 2048, 2560, 3072, 3584. With the end point that makes 8 + 36 + 1 = 45.
        // The look-up in ccm_fill_gamma_lut computes its index from this layout, so the two must
        // change together.
        int n = 0;
        for (int i = 0; i < 8; ++i)
            x[n++] = i;
        for (int i = 3; i <= 11; ++i)
            for (int j = 0; j < 4; ++j)
                x[n++] = (1 << i) + j * (1 << (i - 2));
        x[n++] = 4095;
    } else {
        // The last position is 4096, one past the largest table index, so x = 4095 is still
        // interpolated.
        for (int i = 0; i <= 32; ++i)
            x[i] = i * 128;
    }
}

// The 45-point curve finds its segment by bit arithmetic and interpolates in integers; other
// counts search the positions and interpolate in float. The positions must ascend, and count must
// not exceed the number of points filled in.
void ccm_fill_gamma_lut(const int *gammaX, const int *gammaY, int count, uint16_t lut[4096])
{
    for (int x = 0; x < 4096; ++x) {
        int value;
        if (count == 45) {
            if (x < gammaX[0]) {
                value = gammaY[0];
            } else if (x >= gammaX[44]) {
                value = gammaY[44];
            } else {
                // b becomes the highest set bit of x, or stays 3 for small x. The two bits below
                // it choose the quarter of that power of two, and the remaining s bits are the
                // distance into the segment. For x = 100: b = 6, s = 4, k = 20 + 2 = 22, whose
                // position is 96, and f = 4 of 16.
                int b = 3;
                for (int bit = 15; bit >= 3; --bit)
                    if (x & (1 << bit)) {
                        b = bit;
                        break;
                    }
                int k, f, s;
                if (x > 8) {
                    s = b - 2;
                    k = 4 * b - 4 + ((x >> s) & 3);
                    f = x & ((1 << s) - 1);
                } else {
                    k = x;
                    f = 0;
                    s = 0;
                }
                // Half a segment is added before the shift so that the result rounds to nearest.
                // With s = 0 there is nothing to round, and 1 << (s - 1) would be an invalid
                // shift.
                const int rounding = s > 0 ? 1 << (s - 1) : 0;
                value = (((gammaY[k + 1] - gammaY[k]) * f + rounding) >> s) + gammaY[k];
            }
        } else {
            if (x <= gammaX[0]) {
                value = gammaY[0];
            } else if (x >= gammaX[count - 1]) {
                value = gammaY[count - 1];
            } else {
                // Finds the first position above x, so x lies in the segment from i - 1 to i. With
                // 33 points, x = 200 stops at i = 2 (256), and t = (200 - 128) / 128 = 0.5625.
                int i = 1;
                while (i < count - 1 && !(x < gammaX[i]))
                    ++i;
                const int k = i - 1;
                // Two equal positions would divide by zero below.
                if (gammaX[i] - gammaX[k] < 0.001) {
                    value = gammaY[k];
                } else {
                    const float t = float(x - gammaX[k]) / float(gammaX[i] - gammaX[k]);
                    value = int(t * float(gammaY[i] - gammaY[k]) + float(gammaY[k]));
                }
            }
        }
        lut[x] = uint16_t(value);
    }
}

CcmCalibrator::~CcmCalibrator()
{
    release();
}

// Starts a new run: drops the results of earlier fits and rebuilds the gamma table. The plot
// background is kept, as it does not depend on the curve.
void CcmCalibrator::init(const float *gammaPoints, int count, bool autoGainOn, float gain)
{
    for (cv::Mat *m : {&ccmMatrix, &wbGains, &errorPlot, &cameraPatches, &patchWeights, &referencePatches,
                       &markerColors, &refL, &refA, &refB, &camL, &camA, &camB})
        m->release();
    gammaPointCount = count;
    ccm_gamma_positions(count, gammaX);
    // Bounds both the reads from gammaPoints and the writes to gammaY, whatever count is passed;
    // gammaPointCount keeps the count as given.
    const int used = std::min(std::max(count, 0), 49);
    std::fill(gammaY, gammaY + 49, 0);
    for (int i = 0; i < used; ++i)
        gammaY[i] = int(gammaPoints[i]);
    gammaLogLine.clear();
    for (int i = 0; i < used; ++i)
        gammaLogLine += std::to_string(gammaY[i]) + ", ";
    // Frees the table of an earlier init; on the first call the pointer is null and delete[] does
    // nothing.
    delete[] gammaLut;
    gammaLut = new uint16_t[4096];
    // Counts other than 45 and 49 run on the 33 positions.
    ccm_fill_gamma_lut(gammaX, gammaY, count == 45 || count == 49 ? count : 33, gammaLut);
    autoGain = autoGainOn;
    digitalGain = gain;
}

// Takes a value on the 0..255 scale through the 12-bit gamma table and back. The table must exist,
// so init comes first. The three kinds differ in precision: for a table entry of 4095, Search
// returns 255.9375, Evaluate holds it to 255.0, and Gain drops the fraction and gives 255.
double CcmCalibrator::encode(double v, Encoding kind) const
{
    const double r = std::round(v * 16.0);
    const int c = r >= 4095.0 ? 4095 : (r > 0.0 ? int(r) : 0); // NaN reads as 0
    // Reads the entry one above the rounded position: v = 100 gives c = 1600 and index 1601. The
    // limit keeps the top value inside the table.
    const int index = std::min(c + 1, 4095);
    switch (kind) {
    case Encoding::Search:
        return gammaLut[index] / 16.0;
    case Encoding::Evaluate: {
        const float e = float(gammaLut[index]) / 16.0f;
        return std::min(std::max(e, 0.0f), 255.0f);
    }
    case Encoding::Gain:
        return std::min(gammaLut[index] >> 4, 255);
    }
    return 0.0;
}

// Loads one light source and resets what the previous one left behind. The inputs are copied, so
// the caller's matrices may change afterwards. The gains are tested at the end, so members are
// already overwritten when it returns false.
bool CcmCalibrator::fit(const float *colorInfo, const cv::Mat &reference, const cv::Mat &weights, int wbMode,
                        const float *wbGainsRGB, int saturationPercent)
{
    cameraPatches.create(24, 3, CV_32F);
    // The input is stored channel by channel: green of patch 3 sits at 1 * 24 + 3 = 27.
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            cameraPatches.at<float>(p, c) = colorInfo[c * 24 + p] / 65535.0f * 255.0f;
    // Makes 24 rows of a row or a column of weights. The clone comes first because reshape to
    // another row count needs continuous data.
    patchWeights = weights.clone().reshape(1, 24);
    referencePatches = reference.clone();

    cv::Mat gains(1, 3, CV_32F);
    if (wbMode == 1) {
        for (int c = 0; c < 3; ++c)
            gains.at<float>(c) = wbGainsRGB[c];
    } else {
        gains.setTo(0.0f);
        // Each of these patches asks for the gains that lift its channels to its largest one, and
        // the three answers are averaged. A patch of (50, 100, 80) asks for 2, 1 and 1.25. A
        // channel at 0 makes the gain infinite or NaN, which the check at the end of fit refuses.
        for (int p : {19, 20, 21}) {
            const float *row = cameraPatches.ptr<float>(p);
            const float m = std::max(row[0], std::max(row[1], row[2]));
            for (int c = 0; c < 3; ++c)
                gains.at<float>(c) += m / row[c];
        }
        gains /= 3.0f;
    }
    // The same gains on 24 rows let solve multiply patch by patch with mul; applyWbAndCcm reads
    // row 0.
    wbGains = cv::repeat(gains, 24, 1);

    saturationUpper = 110.0f;
    saturationLower = 95.0f;
    ccmMatrix = cv::Mat::zeros(3, 3, CV_32F);
    userSaturation = saturationPercent;
    markerColors.create(24, 3, CV_32F);
    for (int p = 0; p < 24; ++p)
        for (int c = 0; c < 3; ++c)
            markerColors.at<float>(p, c) = kMarkerColors[p][c] * 255.0f;
    for (cv::Mat *m : {&refL, &refA, &refB, &camL, &camA, &camB})
        *m = cv::Mat::zeros(24, 1, CV_32F);
    if (plotBackground_.empty())
        buildPlotBackground();
    // drawReport paints on this copy and finally replaces it with an 8-bit image, so each solve
    // needs a fit before it to get a fresh float plot.
    errorPlot = plotBackground_.clone();

    for (int c = 0; c < 3; ++c)
        if (!usable_gain(gains.at<float>(c)))
            return false;
    return true;
}

// Averages, over the same three patches as the automatic white balance, the ratio of mean
// reference to mean encoded camera value: 160 against 80 counts as 2. If a patch encodes to 0 the
// result is not finite, and solve then refuses it.
float CcmCalibrator::automaticDigitalGain(const cv::Mat &P) const
{
    float sum = 0.0f;
    for (int p : {19, 20, 21}) {
        float encoded = 0.0f, ref = 0.0f;
        for (int c = 0; c < 3; ++c) {
            encoded += float(encode(P.at<float>(p, c), Encoding::Gain));
            ref += referencePatches.at<float>(p, c);
        }
        sum += (ref / 3.0f) / (encoded / 3.0f);
    }
    return sum / 3.0f;
}

// A random walk around the best matrix so far, with steps that shrink from pass to pass. T is the
// candidate being scored and H the best one, which is what returns. Both start as the identity, so
// the first pass scores the uncorrected patches.
cv::Mat CcmCalibrator::randomSearch(const cv::Mat &Pf, const cv::Mat &Rf)
{
    double P[24][3], R[24][3], w[24];
    for (int p = 0; p < 24; ++p) {
        for (int c = 0; c < 3; ++c) {
            P[p][c] = Pf.at<float>(p, c);
            R[p][c] = Rf.at<float>(p, c);
        }
        w[p] = patchWeights.at<float>(p);
    }
    // Total reference luma, constant during the search. The factor 3 also appears in the camera
    // sum and cancels in the ratio.
    double sumLr = 0.0;
    for (int p = 0; p < 24; ++p) {
        const double l = luma(R[p]);
        sumLr += l + l + l;
    }

    double T[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double H[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double best = 1073741824.0;
    cv::Mat S(3, 3, CV_32F);
    searchIterations = 0;
    for (double F = 0.1; F > 0.01; F *= 0.99998) {
        ++searchIterations;
        double C[24][3];
        double sumLc = 0.0;
        for (int p = 0; p < 24; ++p) {
            for (int r = 0; r < 3; ++r)
                C[p][r] = encode(P[p][0] * T[r][0] + P[p][1] * T[r][1] + P[p][2] * T[r][2], Encoding::Search);
            const double l = luma(C[p]);
            sumLc += l + l + l;
        }
        // Brings both sets to equal total luma before comparing, so overall brightness does not
        // count as a colour error. With sums of 300 and 600 the scale is 0.5, and a reference
        // value of 100 is compared as 200.
        const double scale = sumLr / sumLc;
        double E = 0.0;
        for (int p = 0; p < 24; ++p)
            for (int c = 0; c < 3; ++c) {
                // The weight lies inside the square, so a weight of 2 counts four times.
                const double d = (R[p][c] / scale - C[p][c]) * w[p];
                E += d * d;
            }
        // A strict comparison keeps the earlier matrix on a tie and rejects a NaN cost. If no
        // candidate is ever accepted, H stays the identity.
        if (E < best) {
            best = E;
            std::copy(&T[0][0], &T[0][0] + 9, &H[0][0]);
        }
        // Nine numbers are drawn in every pass, whether or not the candidate improved; another
        // count per pass would change all later candidates.
        cv::randn(S, 0.0, 1.0);
        for (int r = 0; r < 3; ++r) {
            double row[3];
            // Steps away from H, not from the last candidate, so a bad try is forgotten. The
            // product is rounded to float before it is added; dropping those casts would send the
            // search along a different path.
            for (int c = 0; c < 3; ++c)
                row[c] = H[r][c] + double(float(double(S.at<float>(r, c)) * F));
            const double sum = row[0] + row[1] + row[2];
            // Dividing by the sum makes the row add up to 1, so a neutral patch stays neutral:
            // (1.5, -0.3, -0.1) becomes about (1.364, -0.273, -0.091). The sum is taken before the
            // limit, so a row that hits 3.99 does not add up to exactly 1.
            for (int c = 0; c < 3; ++c)
                T[r][c] = std::min(std::max(row[c], -3.99), 3.99) / sum;
        }
    }
    cv::Mat M(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            M.at<float>(r, c) = float(H[r][c]);
    return M;
}

// Scores a matrix on the patches in P_, so solve must set that member first. It overwrites the Lab
// columns, the error figures and saturation, and has to run again after any change to the matrix.
void CcmCalibrator::evaluate(const cv::Mat &M)
{
    cv::Mat corrected(24, 3, CV_32F);
    for (int p = 0; p < 24; ++p) {
        const float *row = P_.ptr<float>(p);
        for (int r = 0; r < 3; ++r) {
            const float v = M.at<float>(r, 0) * row[0] + M.at<float>(r, 1) * row[1] + M.at<float>(r, 2) * row[2];
            corrected.at<float>(p, r) = float(encode(v, Encoding::Evaluate));
        }
    }
    const cv::Mat cam = to_lab(corrected);
    const cv::Mat ref = to_lab(referencePatches);
    float dSum = 0, dMax = 0, eSum = 0, eMax = 0, cSum = 0, rSum = 0;
    for (int p = 0; p < 24; ++p) {
        const cv::Vec3f c = cam.at<cv::Vec3f>(p), r = ref.at<cv::Vec3f>(p);
        camL.at<float>(p) = c[0];
        camA.at<float>(p) = c[1];
        camB.at<float>(p) = c[2];
        refL.at<float>(p) = r[0];
        refA.at<float>(p) = r[1];
        refB.at<float>(p) = r[2];
        // d measures the distance in the a*b* plane and ignores lightness; e adds the lightness
        // difference.
        const float db = c[2] - r[2], da = c[1] - r[1], dl = c[0] - r[0];
        const float d = std::sqrt(db * db + da * da);
        const float e = std::sqrt(db * db + da * da + dl * dl);
        dSum += d;
        dMax = std::max(dMax, d);
        eSum += e;
        eMax = std::max(eMax, e);
        cSum += std::sqrt(c[2] * c[2] + c[1] * c[1]);
        rSum += std::sqrt(r[2] * r[2] + r[1] * r[1]);
    }
    chromaErrorMean = dSum / 24.0f;
    chromaErrorMax = dMax;
    deltaEMean = eSum / 24.0f;
    deltaEMax = eMax;
    // Mean camera chroma as a percentage of mean reference chroma: 33 against 30 gives 110.
    saturation = 100.0f * (cSum / 24.0f) / (rSum / 24.0f);
    float nSum = 0, nMax = 0;
    // A second pass is needed because saturation is known only after the first. It rescales a and
    // b to the reference's mean chroma, so an overall saturation difference drops out: at 110 an a
    // of 22 is compared as 20.
    for (int p = 0; p < 24; ++p) {
        const float a = 100.0f * camA.at<float>(p) / saturation;
        const float b = 100.0f * camB.at<float>(p) / saturation;
        const float db = b - refB.at<float>(p), da = a - refA.at<float>(p);
        const float n = std::sqrt(db * db + da * da);
        nSum += n;
        nMax = std::max(nMax, n);
    }
    normChromaErrorMean = nSum / 24.0f;
    normChromaErrorMax = nMax;
}

// Multiplies M from the left by a matrix that goes to luma and two chroma axes, scales the chroma
// by s and returns to RGB. The chroma rows of r2y add up to 0, so the row sums of M, and with them
// its neutral colours, are kept apart from rounding. s = 0 would leave grey, and s = 1 gives M
// back only approximately because the coefficients are rounded.
cv::Mat CcmCalibrator::scaleSaturation(const cv::Mat &M, float s)
{
    const float r2y[3][3] = {{0.299f, 0.587f, 0.114f}, {-0.169f, -0.331f, 0.5f}, {0.5f, -0.419f, -0.081f}};
    const float y2r[3][3] = {{1.0f, 0.0f, 1.402f}, {1.0f, -0.344f, -0.714f}, {1.0f, 1.772f, 0.0f}};
    const float d[3] = {1.0f, s, s};
    float a[3][3], b[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            a[r][c] = y2r[r][c] * d[c]; // Y2R x diag
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            b[r][c] = a[r][0] * r2y[0][c] + a[r][1] * r2y[1][c] + a[r][2] * r2y[2][c];
    cv::Mat out(3, 3, CV_32F);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            out.at<float>(r, c) =
                b[r][0] * M.at<float>(0, c) + b[r][1] * M.at<float>(1, c) + b[r][2] * M.at<float>(2, c);
    return out;
}

// Works on what fit loaded and stores the matrix only at the end, so after a refused gain
// ccmMatrix is still the zero matrix from fit.
bool CcmCalibrator::solve()
{
    // mul yields a new matrix, so cameraPatches keeps its values without gains.
    cv::Mat P = cameraPatches.mul(wbGains);
    if (autoGain) {
        const float g = automaticDigitalGain(P);
        if (!usable_gain(g))
            return false;
        P *= g;
        // The measured gain replaces the one given to init, so callers can read which gain was
        // applied.
        digitalGain = g;
    } else {
        if (!usable_gain(digitalGain))
            return false;
        P *= digitalGain;
    }
    // Must follow the gain and precede evaluate, which reads the patches from this member.
    P_ = P;
    cv::Mat M = randomSearch(P, referencePatches);
    evaluate(M);
    // Pulls saturation to the nearer limit: 120 is scaled by 110 / 120 = 0.917, and 80 by 95 / 80
    // = 1.1875. This is done once; the gamma curve follows the matrix, so the outcome is measured
    // again and need not land exactly on the limit.
    if (saturationLower > saturation || saturation > saturationUpper) {
        M = scaleSaturation(M, (saturation < saturationLower ? saturationLower : saturationUpper) / saturation);
        evaluate(M);
    }
    // The user's percentage acts on the matrix already held in the window, and its result is not
    // limited again, so it may leave the window. Skipping 100 avoids the rounding of a needless
    // conversion.
    if (userSaturation != 100) {
        M = scaleSaturation(M, float(userSaturation) / 100.0f);
        evaluate(M);
    }
    ccmMatrix = M.clone();
    drawReport();
    return true;
}

int CcmCalibrator::plotIndex(float v, int lo, int hi)
{
    const double t = std::trunc(double(v));
    // Written as a negated range test so that NaN also ends in -1. For lo = -80 and hi = 100, 12.7
    // gives 92, and 100 is already outside.
    if (!(t >= lo && t <= hi - 1))
        return -1;
    return int(t) - lo;
}

std::string CcmCalibrator::saturationLegend(float value)
{
    char text[96];
    std::snprintf(text, sizeof text, "Mean camera chroma(saturation) = %.1f%%", double(value));
    return text;
}

// Paints the a*b* plane at 0.1 unit per pixel, a along the columns and b along the rows. Index 800
// is the zero of either axis (-80 + 800 * 0.1) and is drawn darker to form the axes. The flip puts
// high b at the top, as y_of in drawReport expects.
void CcmCalibrator::buildPlotBackground()
{
    std::vector<float> aGrid, bGrid;
    for (float a = -80.0f; a <= 100.0f; a += 0.1f)
        aGrid.push_back(a);
    for (float b = -80.0f; b <= 120.0f; b += 0.1f)
        bGrid.push_back(b);
    cv::Mat lab(int(bGrid.size()), int(aGrid.size()), CV_32FC3);
    for (int r = 0; r < lab.rows; ++r) {
        cv::Vec3f *row = lab.ptr<cv::Vec3f>(r);
        for (int c = 0; c < lab.cols; ++c)
            row[c] = cv::Vec3f(r == 800 || c == 800 ? 50.0f : 90.0f, aGrid[c], bGrid[r]);
    }
    cv::Mat bgr;
    cv::cvtColor(lab, bgr, cv::COLOR_Lab2BGR);
    cv::flip(bgr, plotBackground_, 0);
}

// Draws on the float plot in 0..1 B, G, R and converts it at the end. It shows the figures of the
// last evaluate, so that call must come first.
void CcmCalibrator::drawReport()
{
    cv::Mat &plot = errorPlot;
    const cv::Scalar grey(0.4, 0.4, 0.4), black(0, 0, 0);
    const int font = cv::FONT_HERSHEY_DUPLEX;
    // Ten pixels per unit, in whole units: a = 12.7 gives x = 920 and b = 20 gives y = 1001. A
    // value outside the plot has index -1 and lands at x = -10 or y = 2011, beyond the left or
    // bottom edge.
    auto x_of = [](float a) { return 10 * plotIndex(a, -80, 100); };
    auto y_of = [](float b) { return 2001 - 10 * plotIndex(b, -80, 120); };
    for (int i = 0; i < 24; ++i) {
        // The marker colours are stored as R, G, B, and the plot is B, G, R, hence the reversed
        // columns.
        const cv::Scalar K(markerColors.at<float>(i, 2) / 255.0f, markerColors.at<float>(i, 1) / 255.0f,
                           markerColors.at<float>(i, 0) / 255.0f);
        const cv::Point ref(x_of(refA.at<float>(i)), y_of(refB.at<float>(i)));
        const cv::Point cam(x_of(camA.at<float>(i)), y_of(camB.at<float>(i)));
        // The reference is a circle and the camera value a square, joined by a line whose length
        // shows the error; the patch number, counted from 1, sits at the midpoint.
        cv::circle(plot, ref, 11, grey, 3, cv::LINE_AA);
        cv::circle(plot, ref, 10, K, cv::FILLED, cv::LINE_AA);
        cv::rectangle(plot, cv::Rect(cam.x - 9, cam.y - 9, 17, 17), grey, 3, cv::LINE_AA);
        cv::rectangle(plot, cv::Rect(cam.x - 8, cam.y - 8, 15, 15), K, cv::FILLED, cv::LINE_AA);
        cv::line(plot, ref, cam, K, 5, cv::LINE_AA);
        cv::putText(plot, std::to_string(i + 1), cv::Point((ref.x + cam.x) / 2, (ref.y + cam.y) / 2), font, 1.0,
                    black, 1, cv::LINE_AA);
    }
    cv::rectangle(plot, cv::Rect(140, 90, 20, 20), grey, cv::FILLED, cv::LINE_AA);
    cv::putText(plot, "camera", cv::Point(170, 105), font, 1.0, black, 1, cv::LINE_AA);
    cv::circle(plot, cv::Point(150, 150), 11, grey, cv::FILLED, cv::LINE_AA);
    cv::putText(plot, "idea", cv::Point(170, 160), font, 1.0, black, 1, cv::LINE_AA);
    cv::putText(plot, saturationLegend(saturation), cv::Point(1050, 50), font, 1.0, black, 1, cv::LINE_AA);
    char text[128];
    // Draws the delta sign of the error texts as an outline, because the Hershey fonts of putText
    // hold no such character.
    auto triangle = [&](cv::Point a, cv::Point b, cv::Point c) {
        const std::vector<std::vector<cv::Point>> poly = {{a, b, c}};
        cv::polylines(plot, poly, true, black, 1, cv::LINE_AA);
    };
    triangle({1105, 80}, {1095, 100}, {1115, 100});
    std::snprintf(text, sizeof text, "Color errors:  C*ab chroma corr:mean=%.2f;max=%.1f",
                  double(normChromaErrorMean), double(normChromaErrorMax));
    cv::putText(plot, text, cv::Point(880, 100), font, 1.0, black, 1, cv::LINE_AA);
    triangle({1165, 130}, {1155, 150}, {1175, 150});
    std::snprintf(text, sizeof text, "C*ab uncorr: mean=%.2f;max=%.1f", double(chromaErrorMean),
                  double(chromaErrorMax));
    cv::putText(plot, text, cv::Point(1180, 150), font, 1.0, black, 1, cv::LINE_AA);
    triangle({1285, 180}, {1275, 200}, {1295, 200});
    std::snprintf(text, sizeof text, "E*ab: mean=%.2f;max=%.1f", double(deltaEMean), double(deltaEMax));
    cv::putText(plot, text, cv::Point(1300, 200), font, 1.0, black, 1, cv::LINE_AA);
    cv::Mat out;
    // Scales 0..1 to 0..255 with saturation. plot is a reference to errorPlot, so the result goes
    // to a separate matrix before it takes the member's place.
    plot.convertTo(out, CV_8UC3, 255.0);
    errorPlot = out;
}

namespace {

// v x gain rounded to the nearest integer (ties to even) and held to 0..65535, as
// cv::saturate_cast<uint16_t> of the float product; NaN gives 0.
inline float gained_sample(uint16_t v, float gain)
{
    const float p = float(v) * gain;
    // A NaN fails the first comparison and so becomes 0. The limit must come before the rounding
    // trick below, which works only for small enough values; 2.5 rounds to 2 and 3.5 to 4.
    // Compiler options that reorder float arithmetic would cancel the two constants and lose the
    // rounding.
    const float held = p > 0.0f ? (p < 65535.0f ? p : 65535.0f) : 0.0f;
    // Adding 1.5 x 2^23 leaves a float whose unit is 1: the addition rounds ties to even.
    return (held + 12582912.0f) - 12582912.0f;
}

// A matrix output clamped to 0..65535 and truncated; NaN gives 0.
inline int clamped_sample(float v)
{
    return int(v > 0.0f ? (v < 65535.0f ? v : 65535.0f) : 0.0f);
}

} // namespace

// Needs the gains from fit and the table from init, and an image of three 16-bit channels. The
// digital gain is not applied here, only white balance, matrix and curve.
cv::Mat CcmCalibrator::applyWbAndCcm(const cv::Mat &image, const cv::Mat &ccm) const
{
    cv::Mat out(image.size(), CV_16UC3);
    // The gains are stored as R, G, B while the pixels are B, G, R, so the loops below pair
    // channel 0 with gB and channel 2 with gR.
    const float gR = wbGains.at<float>(0, 0), gG = wbGains.at<float>(0, 1), gB = wbGains.at<float>(0, 2);
    float m[9];
    for (int i = 0; i < 9; ++i)
        m[i] = ccm.at<float>(i / 3, i % 3);
    const uint16_t *lut = gammaLut;
    const int width = image.cols;
    // Row buffers: the arithmetic runs in plain loops the compiler vectorises; the table look-up last.
    const size_t n = static_cast<size_t>(width);
    std::vector<float> r(n), g(n), b(n);
    std::vector<int> R(n), G(n), B(n);
    for (int y = 0; y < image.rows; ++y) {
        // Fetching the pointer for each row allows images whose rows are not contiguous in memory.
        const uint16_t *src = image.ptr<uint16_t>(y);
        uint16_t *dst = out.ptr<uint16_t>(y);
        for (int x = 0; x < width; ++x) {
            b[size_t(x)] = gained_sample(src[3 * x], gB);
            g[size_t(x)] = gained_sample(src[3 * x + 1], gG);
            r[size_t(x)] = gained_sample(src[3 * x + 2], gR);
        }
        for (int x = 0; x < width; ++x) {
            const float rv = r[size_t(x)], gv = g[size_t(x)], bv = b[size_t(x)];
            R[size_t(x)] = clamped_sample(m[0] * rv + m[1] * gv + m[2] * bv);
            G[size_t(x)] = clamped_sample(m[3] * rv + m[4] * gv + m[5] * bv);
            B[size_t(x)] = clamped_sample(m[6] * rv + m[7] * gv + m[8] * bv);
        }
        for (int x = 0; x < width; ++x) {
            // The shift turns 16 bits into a table index, at most 65535 >> 4 = 4095, so the clamp
            // above is what keeps the look-up in range. 40000 reads entry 2500, and the factor 16
            // returns the result to the 16-bit scale.
            dst[3 * x] = uint16_t(lut[B[size_t(x)] >> 4] * 16);
            dst[3 * x + 1] = uint16_t(lut[G[size_t(x)] >> 4] * 16);
            dst[3 * x + 2] = uint16_t(lut[R[size_t(x)] >> 4] * 16);
        }
    }
    return out;
}

// Can run more than once: the pointer is cleared, so the destructor's call after an explicit
// release frees nothing twice. The background goes too, and the next fit rebuilds it; encode and
// applyWbAndCcm need a new init first.
void CcmCalibrator::release()
{
    delete[] gammaLut;
    gammaLut = nullptr;
    for (cv::Mat *m : {&ccmMatrix, &wbGains, &errorPlot, &cameraPatches, &patchWeights, &referencePatches,
                       &markerColors, &refL, &refA, &refB, &camL, &camA, &camB, &P_, &plotBackground_})
        m->release();
}
