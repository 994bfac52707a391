/*
 * Computes both curves as plain arrays and reduces them to the integers an element stores. For
 * DRC, 17 formula knots become a spline of 3072 samples, from which the 17 control samples are
 * read back. For gamma, a power law fills 4097 samples, from which the values at a list of
 * positions are picked. Sample arrays belong to the caller and must have the full length, and
 * fillDrcSampleX must have filled sampleX before drcCompressCurve reads it.
 */
#include "curvemath.h"

#include "spline.h"

#include <cmath>

namespace curvemath {

const int drcControlIndex[kDrcPointCount] = {0,    128,  256,  384,  512,  640,  768,  896, 1024,
                                             1280, 1536, 1792, 2048, 2304, 2560, 2816, 3071};

void fillDrcSampleX(double *sampleX)
{
    for (int i = 0; i < kDrcSampleCount - 1; ++i)
        sampleX[i] = i * 8.0 / 24576.0;
    sampleX[kDrcSampleCount - 1] = 1.0;
}

double drcControlX(int k)
{
    // The table ends at index 3071, which would give 3071 / 3072, so the last knot is set to 1 to
    // meet the last sample; k = 1 gives 128 / 3072, about 0.0417.
    return k == kDrcPointCount - 1 ? 1.0 : drcControlIndex[k] * 8.0 / 24576.0;
}

void drcFormulaKnots(double K, double P, double Alpha, double *knotY)
{
    // Scales the bend so that g reaches 1 + K at x = 1, which makes the last knot 8192. P must
    // stay below 1. With K = 1, P = 0 and Alpha = 1, knot 10 has x = 0.5 and g = 1.5, so y = 8192
    // * 0.5 / 1.5 * 1.5 = 4096.
    const double r = K / std::pow(1.0 - P, Alpha);
    for (int k = 0; k < kDrcPointCount; ++k) {
        const double x = drcControlX(k);
        double g = r * std::pow(std::fabs(x - P), Alpha) + 1.0;
        // Takes effect when P is above 0.5 and Alpha above 0: x = 0 then lies farther from P than
        // x = 1 does, and g would pass 1 + K.
        if (g > 1.0 + K)
            g = 1.0 + K;
        knotY[k] = 8192.0 * x / (x + K) * g;
    }
}

void drcCompressCurve(double K, double P, double Alpha, double *sampleX, double *sampleY)
{
    double knotX[kDrcPointCount];
    double knotY[kDrcPointCount];
    for (int k = 0; k < kDrcPointCount; ++k)
        knotX[k] = drcControlX(k);
    drcFormulaKnots(K, P, Alpha, knotY);
    SplineSpace::Spline spline(knotX, knotY, kDrcPointCount, SplineSpace::EndCurvatures, 0.0, 0.0);
    spline.valuesAt(sampleX, kDrcSampleCount, sampleY);
    sampleX[kDrcSampleCount - 1] = 1.0;
    sampleY[kDrcSampleCount - 1] = 8192.0;
}

std::vector<uint32_t> drcStoredValues(const double *sampleY, uint32_t typeMax)
{
    std::vector<uint32_t> values(kDrcPointCount);
    for (int k = 0; k < kDrcPointCount; ++k) {
        double y = sampleY[drcControlIndex[k]];
        // The negated test also turns NaN into 0; converting NaN to uint32_t would be undefined.
        if (!(y > 0.0))
            y = 0.0;
        if (y > kDrcMaxValue)
            y = kDrcMaxValue;
        const uint32_t value = uint32_t(y);
        values[k] = value > typeMax ? typeMax : value;
    }
    return values;
}

bool isNonDecreasing(const double *y, int count)
{
    for (int i = 1; i < count; ++i) {
        if (y[i] < y[i - 1])
            return false;
    }
    return true;
}

const std::vector<int> &gammaPositions(int pointCount)
{
    static const std::vector<int> p45 = {0,   1,   2,   3,   4,   5,   6,   7,    8,    10,   12,   14,   16,   20,   24,
                                         28,  32,  40,  48,  56,  64,  80,  96,   112,  128,  160,  192,  224,  256,  320,
                                         384, 448, 512, 640, 768, 896, 1024, 1280, 1536, 1792, 2048, 2560, 3072, 3584, 4096};
    static const std::vector<int> p49 = [] {
        // These 41 entries and the eight steps of 256 from 2304 to 4096 make 49.
        std::vector<int> p(p45.begin(), p45.begin() + 41); // up to 2048
        for (int x = 2304; x <= 4096; x += 256)
            p.push_back(x);
        return p;
    }();
    static const std::vector<int> none;
    return pointCount == 45 ? p45 : pointCount == 49 ? p49 : none;
}

const std::vector<ControlPointMode> &builtinControlPointModes()
{
    static const std::vector<ControlPointMode> modes = {
        {"Num:13", {0, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096}},
        {"Num:13-Sparse0", {0, 32, 64, 128, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096}},
        {"Num:13-Sparse1", {0, 128, 256, 384, 512, 768, 1024, 1536, 2048, 2560, 3072, 3584, 4096}},
        {"Num:24", {0,  2,  3,  4,   6,   8,   12,  16,  24,   32,   48,   64,
                    96, 128, 192, 256, 384, 512, 768, 1024, 1536, 2048, 3072, 4096}},
        {"Num:45", gammaPositions(45)},
        {"Num:49", gammaPositions(49)},
    };
    return modes;
}

static double limitOutput(double y)
{
    if (y > kGammaMaxOutput)
        return kGammaMaxOutput;
    if (!(y > 0.0))
        return 0.0;
    return y;
}

void gammaPowerLaw(double g, double o, double *y)
{
    const double b = o / 4096.0;
    const double e = 1.0 / g;
    // Subtracting base and dividing by span pins the ends at 0 and 4095 with an offset too. With g
    // = 2 and o = 0, input 1024 gives sqrt(0.25) = 0.5, so 2047.5, which gammaOutputValue cuts to
    // 2047.
    const double base = std::pow(b, e);
    const double span = std::pow(1.0 + b, e) - base;
    for (int i = 0; i < kGammaSampleCount; ++i)
        y[i] = limitOutput(4095.0 * (std::pow(i / 4096.0 + b, e) - base) / span);
}

uint32_t gammaOutputValue(double y)
{
    return uint32_t(limitOutput(y));
}

std::vector<uint32_t> gammaElementValues(const double *curveY, const std::vector<int> &positions)
{
    std::vector<uint32_t> values;
    values.reserve(positions.size());
    for (int x : positions)
        values.push_back(gammaOutputValue(curveY[x]));
    return values;
}

uint32_t unsignedTypeMax(const std::string &type)
{
    if (type == "u8")
        return 0xFFu;
    if (type == "u16")
        return 0xFFFFu;
    return 0xFFFFFFFFu;
}

} // namespace curvemath
