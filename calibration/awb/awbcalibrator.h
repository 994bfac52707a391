#pragma once
// The numeric core of the AWB calibration: fixed-point YUV and XY conversions of
// chart patches, UV regions, the rotated-YUV transform with one illuminant line
// per light, single-colour estimation data, the Rg/Bg gain lines, the earlier XY
// regions of the V32 layout, black levels by ISO and the RGB-to-XY fit.
//
// Qt-free and stateless: every operation works on arrays its caller owns, so
// any thread may call any of them at once (the fit serialises itself on the
// Python interpreter's lock).
//
// Patch arrays are light-major, 24 patches per light (patch p of light L at
// L * 24 + p); patches 18 to 23 are the neutral row from white to black.
// Colour triplets are B, G, R; YUV triplets Y, U, V; UV and XY pairs U, V and x, y.

#include "calib/awbrecords.h"
#include "calib/calibrecords.h"
#include "calibration/ccm/colorinfo.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace awb_calib {

// One line of the page log or of the debug log; an empty sink drops it.
using LogSink = std::function<void(const std::string&)>;

constexpr int kMaxLights = 32;
constexpr int kPatches = 24;
constexpr int kWhitePatch = 18;
constexpr int kBlackPatch = 23;
constexpr int kMaxColorBlocks = 32;
constexpr int kEstimationNameBytes = 31;  // an estimation light's name, without the terminator

struct WpcPoint {
  double x = 0.0;
  double y = 0.0;
};

// The corners of a region or range: empty, or four points in the order upper
// point 0, upper point 1, lower point 0, lower point 1. A rectangle
// [x0, x1, y0, y1] (y0 the upper edge) is (x0, y0), (x1, y0), (x0, y1), (x1, y1).
using WpcCorners = std::vector<WpcPoint>;

// Output of singleColorProcess: the colour blocks and the estimation lights.
struct SingleColorResult {
  int blockCount = 0;
  int index[kMaxColorBlocks] = {};  // 1-based patch numbers
  float meanC[kMaxColorBlocks] = {};
  float meanH[kMaxColorBlocks] = {};
  int lightCount = 0;
  std::string name[kMaxLights];  // UTF-8, at most kEstimationNameBytes bytes
  float RGain[kMaxLights] = {};
  float BGain[kMaxLights] = {};
};

// What the RGB-to-XY fit receives: three sample tuples of equal length, the
// five positions of the reference light's samples, the initial weights, the
// lower and upper bounds (three weights and the angle) and a final integer.
struct Rgb2xyFitArgs {
  std::vector<float> r;
  std::vector<float> g;
  std::vector<float> b;
  int refIndex[5] = {};
  float initWeights[3] = {};
  float lower[4] = {};
  float upper[4] = {};
  int flag = 0;
};

// A fit: fills the 9 matrix elements (row by row) and the 3 weights and returns
// 0, or returns -1 and leaves them alone. The default is the Python bridge.
using Rgb2xyFit = std::function<int(const Rgb2xyFitArgs& args, float matrix[9], float weights[3],
                                    const LogSink& debug)>;

class AwbCalibrator {
 public:
  // Fixed-point RGB to YUV of width x height patches at bitDepth (10 to 16);
  // yuv gets Y, U, V and uv gets U, V, both centred at 512 << (bitDepth - 10).
  static void rgb2yuv(const uint16_t* rgb, uint16_t* yuv, uint16_t* uv, int width, int height, int bitDepth);

  // log2 of a 10-bit value, 4096 per octave (0 for 0 and for 1).
  static uint16_t log2Fix(uint16_t x);

  // Fixed-point RGB to XY with packed parameters (3 U0012 weights, 9 S0312
  // matrix elements); xy gets x, y in 1/1024, within [-16384, 16383].
  static void rgb2xy(const uint16_t* rgb, const int16_t params[12], int32_t* xy, int width, int height,
                     int bitDepth);

  // The UV region of one light from its 24 triplets and UV pairs: a trapezoid
  // across its neutral axis, blackWidth wide at the black end and whiteWidth
  // at the white end. Always four corners.
  static WpcCorners calcUvRegion(const uint16_t* rgb, const uint16_t* uv, double blackWidth, double whiteWidth);

  static void packRgb2xyParams(const float weights[3], const float matrix[9], int16_t params[12]);

  // Mean CIE chroma and hue of each colour block (1-based patch numbers) over
  // the estimation lights found among lightNames, with each light's R and B
  // gains applied. The found lights fill the estimation entries in list order.
  static void singleColorProcess(const uint16_t* rgb, const std::vector<std::string>& estimationNames,
                                 const std::vector<std::string>& lightNames, const int* blocks, int blockCount,
                                 const float* rGains, const float* bGains, SingleColorResult* out,
                                 const LogSink& debug);

  // The rotated-YUV transform over the neutral plane of the plane lights and
  // each of the lights' illuminant line. False (outputs untouched) when the
  // points give no plane or a light gives no axis.
  static bool calcYuvAuxiliaryLine(const uint16_t* yuv, int lights, const int* planeLights, int planeCount,
                                   float rgb2RotationYuvMat[16], AwbRtYuvRegion* regions);

  // lineRgBg and lineRgProjCCT from the standard gains of the lights named
  // "A" (2856 K) and "D65" (6500 K).
  static void fitLineRgBg(AwbCalibDataV21& record);
  static void fitLineRgBgV32(AwbCalibDataV32& record);

  // The four earlier XY regions (inner from the normal ranges, outer from the
  // big ones) of lights >= 4 lights; -1 and outputs untouched otherwise.
  // Outputs the grouping does not reach are emptied.
  static int packWpcBoundaryV32(const WpcCorners* normal, const WpcCorners* big, int lights, WpcCorners inner[4],
                                WpcCorners outer[4]);

  // Black levels R, Gr, Gb, B on the 16-bit scale for an ISO.
  static void blackLevelsForIso(const BlcCalibData& blc, double iso, int levels[4]);

  // The RGB-to-XY fit over the neutral patches 18 to 22 of every light but the
  // ignored one, against the reference light's samples. Writes weights and
  // matrix only on success. fit: the bridge when empty.
  static bool runRgb2xyCalib(const ColorInfo* infos, int lights, int reference, int ignored, float weights[3],
                             float matrix[9], const LogSink& debug, const Rgb2xyFit& fit = Rgb2xyFit());

  // The bridge: "rgb2xyMatrixCalib" of ./DLLs/rgb2xyMatrixCalib.py in the
  // embedded interpreter (started once per process, never finalised).
  static int callRgb2xyMatrixCalib(const Rgb2xyFitArgs& args, float matrix[9], float weights[3],
                                   const LogSink& debug);
};

// ---------------------------------------------------------------- numeric routines

// Least-squares line y = k x + c; k = 1, c = 0 when the x values do not spread.
void fitLine(const double* x, const double* y, int n, double* k, double* c);
// The same line as a x + b y - d = 0 with a unit normal: out = (a, b, d).
void fitLineNormalised(const double* x, const double* y, int n, double out[3]);
// Linear interpolation over a table of n points, flat beyond both ends.
double interpolateTable(const float* xs, const float* ys, int n, double x);
// Principal axes of n >= 3 points (row-major n x 3): V's columns from the
// largest spread to the least (an axis exactly uncoupled from the others keeps
// its place); S the final factor, with A = U S^T V^T; U (n x 3) when
// given. Fewer points leave every output alone.
void svd3(const double* points, int n, double S[3][3], double V[3][3], std::vector<double>* U = nullptr);
// Plane a x + b y + c z + d = 0 through the points' mean, normal = V's third
// column; the signs flip when d > 50.
void fitPlane(const double* points, int n, double normal[3], double* d);

// The projection of the rotated-YUV transform for a neutral plane's normal:
// rows 0 and 1 span the plane (turned by 100 degrees within it), row 2 is the
// unit normal, each scaled so that the cube [0, 250]^3 of 8-bit (U, V, Y) spans
// [0, 256]; row 3 is (0, 0, 0, 1). False for a normal of length 0 or along U.
bool rotatedYuvProjection(const double normal[3], double P[4][4]);

// The first n bytes of a UTF-8 text at most, cut on a character boundary.
std::string cutUtf8(const std::string& text, size_t maxBytes);

}  // namespace awb_calib
