#pragma once
// The numeric cores of the curve editors: the DRC compress curve, the gamma
// power-law curve, the element value lists and the point tables. No Qt.

#include <cstdint>
#include <string>
#include <vector>

namespace curvemath {

// DRC compress curve: 17 control points over a grid of 3072 samples on 0..1.
constexpr int kDrcSampleCount = 3072;
constexpr int kDrcPointCount = 17;
constexpr double kDrcMaxValue = 8192.0;
extern const int drcControlIndex[kDrcPointCount];

// Sample abscissas i / 3072, the last exactly 1.
void fillDrcSampleX(double *sampleX);
// Abscissa of control point k.
double drcControlX(int k);
// The curve of coefficients K, P, Alpha at the grid sampleX, into sampleY
// (natural spline through the 17 formula knots; the last sample is (1, 8192)).
void drcCompressCurve(double K, double P, double Alpha, double *sampleX, double *sampleY);
// The knot ordinates of the formula.
void drcFormulaKnots(double K, double P, double Alpha, double *knotY);
// The 17 stored values of a sampled curve: limited to 0..8192, truncated, then
// held to typeMax.
std::vector<uint32_t> drcStoredValues(const double *sampleY, uint32_t typeMax);
// True when no y is below the one before it.
bool isNonDecreasing(const double *y, int count);

// Gamma curve: samples at the inputs 0..4096, outputs 0..4095.
constexpr int kGammaSampleCount = 4097;
constexpr double kGammaMaxOutput = 4095.0;
constexpr int kGammaMaxInput = 4096;
// The element's input positions for 45 or 49 points; empty for other counts.
const std::vector<int> &gammaPositions(int pointCount);
// Built-in control-point modes: texts and input positions, in combo order.
struct ControlPointMode
{
    const char *text;
    std::vector<int> positions;
};
const std::vector<ControlPointMode> &builtinControlPointModes();

// The power-law curve of coefficient g and offset o into y[0..4096], limited.
void gammaPowerLaw(double g, double o, double *y);
// Output sample at position x limited to 0..4095 (NaN gives 0), truncated.
uint32_t gammaOutputValue(double y);
// One value per position: gammaOutputValue of curveY[position].
std::vector<uint32_t> gammaElementValues(const double *curveY, const std::vector<int> &positions);

// Largest value an unsigned element type word holds: "u8" 255, "u16" 65535,
// others 4294967295.
uint32_t unsignedTypeMax(const std::string &type);

} // namespace curvemath
