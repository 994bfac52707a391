// The numeric core of the AWB calibration: fixed-point conversions, UV region,
// least-squares routines, principal axes, rotated-YUV transform, single-colour
// data, gain lines, earlier regions and black levels.
#include "awbfixture.h"

#include "calibration/awb/awbcalibrator.h"
#include "pipesim/raw/stat3a_awb/fixed_point.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace awb_calib;

struct Triplet {
  uint16_t b, g, r;
};

// --------------------------------------------------------------- rgb2yuv, log2Fix, rgb2xy

TEST(AwbRgb2Yuv, FixedPointCasesIncludingNegativeSums) {
  struct Row {
    uint16_t r, g, b;
    int bitDepth;
    uint16_t y, u, v;
  };
  const Row rows[] = {
      {65535, 65535, 65535, 16, 65535, 32768, 32768},
      {0, 0, 0, 16, 0, 32768, 32768},
      {65535, 0, 0, 16, 19456, 21504, 65535},  // V clamped
      // -22 * 3 + 64 = -2: the arithmetic shift gives -1, truncation would give 0.
      {3, 0, 0, 16, 1, 32767, 32770},
      {0, 3, 0, 16, 2, 32767, 32767},
      {0, 0, 65535, 16, 7680, 65535, 27648},  // U clamped
      {1023, 1023, 1023, 10, 1023, 512, 512},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.r) + "," + std::to_string(row.g) + "," + std::to_string(row.b));
    const uint16_t rgb[3] = {row.b, row.g, row.r};
    uint16_t yuv[3], uv[2];
    AwbCalibrator::rgb2yuv(rgb, yuv, uv, 1, 1, row.bitDepth);
    EXPECT_EQ(yuv[0], row.y);
    EXPECT_EQ(yuv[1], row.u);
    EXPECT_EQ(yuv[2], row.v);
    EXPECT_EQ(uv[0], row.u);
    EXPECT_EQ(uv[1], row.v);
  }
}

TEST(AwbLog2Fix, TableValues) {
  const std::pair<uint16_t, uint16_t> rows[] = {{0, 0},      {1, 0},       {2, 4096},    {3, 6492},
                                                {100, 27213}, {1000, 40819}, {1023, 40956}, {512, 36864}};
  for (const auto& row : rows) EXPECT_EQ(AwbCalibrator::log2Fix(row.first), row.second) << row.first;
}

TEST(AwbLog2Fix, OctavesAndAccuracyOverTheWholeDomain) {
  int previous = -1;
  for (int x = 1; x <= 1023; ++x) {
    const int v = AwbCalibrator::log2Fix(uint16_t(x));
    ASSERT_GE(v, previous) << x;  // never decreasing
    previous = v;
    EXPECT_NEAR(v, 4096.0 * std::log2(double(x)), 8.0) << x;
    if (2 * x <= 1023) EXPECT_EQ(AwbCalibrator::log2Fix(uint16_t(2 * x)), v + 4096) << x;
  }
}

TEST(AwbRgb2Xy, HandWorkedPatchAndGreyAndClamp) {
  // Weights 0.25, 0.5, 0.25; identity rows with an offset of 0.5 on x.
  const float weights[3] = {0.25f, 0.5f, 0.25f};
  const float matrix[9] = {1, 0, 0.5f, 0, 1, 0, 0, 0, 1};
  int16_t params[12];
  AwbCalibrator::packRgb2xyParams(weights, matrix, params);
  EXPECT_EQ(params[0], 1024);
  EXPECT_EQ(params[1], 2048);
  EXPECT_EQ(params[3], 4096);
  EXPECT_EQ(params[5], 2048);

  // R10 = 512, G10 = B10 = 256: Y = 320, d0 = 36864 - 34087, d1 = 32768 - 34087.
  // x = (2777 + 2048 + 2) >> 2; y = (-1319 + 2) >> 2 rounds toward minus infinity.
  const uint16_t patches[] = {16384, 16384, 32768, /* grey */ 20000, 20000, 20000};
  int32_t xy[4];
  AwbCalibrator::rgb2xy(patches, params, xy, 2, 1, 16);
  EXPECT_EQ(xy[0], (2777 + 2048 + 2) >> 2);
  EXPECT_EQ(xy[1], -330);
  EXPECT_EQ(xy[2], 512);  // grey: only the offset, 0.5
  EXPECT_EQ(xy[3], 0);

  // Weights 0 give Y = 0 (log 0) and a large negative m0 drives x below the range.
  const int16_t extreme[12] = {0, 0, 0, -32768, 0, 0, 0, 0, 0, 0, 0, 0};
  const uint16_t red[3] = {0, 0, 65535};
  AwbCalibrator::rgb2xy(red, extreme, xy, 1, 1, 16);
  EXPECT_EQ(xy[0], -16384);
}

// --------------------------------------------------------------- UV region

// The 24 triplets of one light with the neutral row given, and their UV pairs.
struct LightPatches {
  uint16_t rgb[24][3] = {};
  uint16_t uv[24][2] = {};
};

LightPatches neutralRow(const std::vector<Triplet>& row) {
  LightPatches p;
  for (size_t j = 0; j < row.size(); ++j) {
    p.rgb[18 + j][0] = row[j].b;
    p.rgb[18 + j][1] = row[j].g;
    p.rgb[18 + j][2] = row[j].r;
  }
  AwbCalibrator::rgb2yuv(&p.rgb[0][0], nullptr, &p.uv[0][0], 24, 1, 16);
  return p;
}

double distance(const WpcPoint& a, const WpcPoint& b) { return std::hypot(a.x - b.x, a.y - b.y); }

TEST(AwbUvRegion, UprightTrapezoidAroundU3WhenTheAxisIsVertical) {
  // Grey patches: every U is 128.
  const LightPatches p = neutralRow({{50000, 50000, 50000}, {30000, 30000, 30000}, {20000, 20000, 20000},
                                     {10000, 10000, 10000}, {5000, 5000, 5000}, {1500, 1500, 1500}});
  const WpcCorners c = AwbCalibrator::calcUvRegion(&p.rgb[0][0], &p.uv[0][0], 1.0, 18.0);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_DOUBLE_EQ(c[0].x, 127.5);
  EXPECT_DOUBLE_EQ(c[1].x, 128.5);
  EXPECT_DOUBLE_EQ(c[2].x, 119.0);
  EXPECT_DOUBLE_EQ(c[3].x, 137.0);
  for (const WpcPoint& corner : c) EXPECT_DOUBLE_EQ(corner.y, 128.0);
}

TEST(AwbUvRegion, SlopedAxisGivesEndsAcrossTheFittedLine) {
  // A bluish light: B above R, so U rises towards white.
  const LightPatches p = neutralRow({{40000, 30000, 15000}, {26000, 19500, 9750}, {16000, 12000, 6000},
                                     {8400, 6300, 3150}, {4000, 3000, 1500}, {1300, 1000, 500}});
  const WpcCorners c = AwbCalibrator::calcUvRegion(&p.rgb[0][0], &p.uv[0][0], 1.0, 18.0);
  ASSERT_EQ(c.size(), 4u);
  // Corners 0 and 2 form the black end, 1 and 3 the white end.
  EXPECT_NEAR(distance(c[0], c[2]), 1.0, 1e-9);
  EXPECT_NEAR(distance(c[1], c[3]), 18.0, 1e-9);

  // The ends' midpoints lie on the line fitted through the anchor and the six patches,
  // and the ends run across it.
  uint16_t scaled[3];
  const double scale = 60160.0 / 40000.0;
  for (int k = 0; k < 3; ++k) scaled[k] = uint16_t(p.rgb[18][k] * scale + 0.5);
  uint16_t anchor[2];
  AwbCalibrator::rgb2yuv(scaled, nullptr, anchor, 1, 1, 16);
  double u[7] = {double(anchor[0] >> 8)}, v[7] = {double(anchor[1] >> 8)};
  for (int j = 0; j < 6; ++j) {
    u[j + 1] = p.uv[18 + j][0] >> 8;
    v[j + 1] = p.uv[18 + j][1] >> 8;
  }
  double k = 0, cc = 0;
  fitLine(u, v, 7, &k, &cc);
  for (const auto& end : {std::make_pair(c[0], c[2]), std::make_pair(c[1], c[3])}) {
    const double mx = (end.first.x + end.second.x) / 2, my = (end.first.y + end.second.y) / 2;
    EXPECT_NEAR(my, k * mx + cc, 1e-9);
    const double dx = end.first.x - end.second.x, dy = end.first.y - end.second.y;
    EXPECT_NEAR(dx * 1.0 + dy * k, 0.0, 1e-9);  // perpendicular to (1, k)
  }
  // The white end lies at the anchor's foot on the axis, the black end at the black patch's.
  const double foot0 = (u[0] + k * (v[0] - cc)) / (1 + k * k);
  EXPECT_NEAR((c[1].x + c[3].x) / 2, foot0, 1e-9);
  const double foot6 = (u[6] + k * (v[6] - cc)) / (1 + k * k);
  EXPECT_NEAR((c[0].x + c[2].x) / 2, foot6, 1e-9);
}

TEST(AwbUvRegion, DarkWhiteAndEmptyLight) {
  // A white patch of 0 keeps scale 1 (no division); the empty light is all grey at 128.
  const LightPatches empty = neutralRow({});
  const WpcCorners c = AwbCalibrator::calcUvRegion(&empty.rgb[0][0], &empty.uv[0][0], 1.0, 18.0);
  ASSERT_EQ(c.size(), 4u);
  for (const WpcPoint& corner : c) {
    EXPECT_TRUE(std::isfinite(corner.x));
    EXPECT_DOUBLE_EQ(corner.y, 128.0);
  }
}

// --------------------------------------------------------------- least squares and interpolation

TEST(AwbLineFit, ExactLineAndFallback) {
  const double x[] = {1, 2, 3, 4}, y[] = {3, 5, 7, 9};
  double k = 0, c = 0;
  fitLine(x, y, 4, &k, &c);
  EXPECT_NEAR(k, 2.0, 1e-12);
  EXPECT_NEAR(c, 1.0, 1e-12);

  const double same[] = {2, 2, 2};
  fitLine(same, y, 3, &k, &c);
  EXPECT_EQ(k, 1.0);
  EXPECT_EQ(c, 0.0);

  double line[3];
  fitLineNormalised(x, y, 4, line);
  EXPECT_NEAR(line[0] * line[0] + line[1] * line[1], 1.0, 1e-12);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(line[0] * x[i] + line[1] * y[i] - line[2], 0.0, 1e-12);
  fitLineNormalised(same, y, 0, line);
  EXPECT_FLOAT_EQ(float(line[0]), 0.70710677f);
  EXPECT_FLOAT_EQ(float(line[1]), -0.70710677f);
}

TEST(AwbInterpolation, EndsSegmentsAndNarrowSegments) {
  const float xs[] = {100, 200, 200.0005f, 400};
  const float ys[] = {10, 20, 90, 40};
  struct Row {
    double x, y;
  };
  const Row rows[] = {{50, 10}, {100, 10}, {150, 15}, {200.0002, 20} /* narrow: its left output */,
                      {300, 65}, {400, 40}, {1e6, 40}};
  for (const Row& r : rows) EXPECT_NEAR(interpolateTable(xs, ys, 4, r.x), r.y, 1e-3) << r.x;
}

// --------------------------------------------------------------- principal axes and plane

void expectParallel(const double V[3][3], int column, const double (&direction)[3]) {
  double dot = 0;
  for (int r = 0; r < 3; ++r) dot += V[r][column] * direction[r];
  EXPECT_NEAR(std::fabs(dot), 1.0, 1e-9) << "column " << column;
}

TEST(AwbSvd3, AxesOfALineAndOfAFlatBox) {
  // Points along (1, 2, 2) with a little spread across it, along (2, -1, 0).
  std::vector<double> line;
  for (int t = -5; t <= 5; ++t) {
    const double w = (t % 2 == 0 ? 0.01 : -0.01);
    line.insert(line.end(), {t + 2 * w, 2.0 * t - w, 2.0 * t});
  }
  double S[3][3] = {}, V[3][3] = {};
  svd3(line.data(), int(line.size() / 3), S, V);
  expectParallel(V, 0, {1.0 / 3, 2.0 / 3, 2.0 / 3});

  // A box spread most along its y, then z, least along x, turned round z and x
  // so that no coordinate axis is one of its own.
  const double cz = std::cos(0.3), sz = std::sin(0.3), cx = std::cos(0.4), sx = std::sin(0.4);
  auto turn = [&](double x, double y, double z, double out[3]) {
    const double y1 = cx * y - sx * z, z1 = sx * y + cx * z;  // round x
    out[0] = cz * x - sz * y1;                                // round z
    out[1] = sz * x + cz * y1;
    out[2] = z1;
  };
  std::vector<double> box;
  for (int i = 0; i < 8; ++i) {
    double p[3];
    turn(i & 1 ? 0.5 : -0.5, i & 2 ? 20.0 : -20.0, i & 4 ? 6.0 : -6.0, p);
    box.insert(box.end(), p, p + 3);
  }
  double ax[3], ay[3], az[3];
  turn(1, 0, 0, ax);
  turn(0, 1, 0, ay);
  turn(0, 0, 1, az);
  std::vector<double> U;
  svd3(box.data(), 8, S, V, &U);
  expectParallel(V, 0, {ay[0], ay[1], ay[2]});
  expectParallel(V, 1, {az[0], az[1], az[2]});
  expectParallel(V, 2, {ax[0], ax[1], ax[2]});
  // V orthonormal, and U S^T V^T gives the points back (S is the last factor).
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double dot = 0;
      for (int r = 0; r < 3; ++r) dot += V[r][a] * V[r][b];
      EXPECT_NEAR(dot, a == b ? 1.0 : 0.0, 1e-9);
    }
  for (int p = 0; p < 8; ++p)
    for (int c = 0; c < 3; ++c) {
      double value = 0;
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) value += U[p * 3 + i] * S[j][i] * V[c][j];
      EXPECT_NEAR(value, box[p * 3 + c], 1e-9);
    }
  EXPECT_GE(S[0][0], S[1][1]);
  EXPECT_GE(S[1][1], S[2][2]);
}

TEST(AwbSvd3, FewerThanThreePointsLeaveTheOutputs) {
  const double points[] = {1, 2, 3, 4, 5, 6};
  double S[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}}, V[3][3] = {{7, 7, 7}, {7, 7, 7}, {7, 7, 7}};
  svd3(points, 2, S, V);
  EXPECT_EQ(S[1][2], 7);
  EXPECT_EQ(V[2][0], 7);
}

TEST(AwbFitPlane, SignFlipsOnlyAboveFifty) {
  // Orthogonal columns: the axes come out exactly, the normal is (0, 0, 1).
  struct Row {
    double meanZ;
    double normalZ, d;
  };
  const Row rows[] = {{-50.0, 1.0, 50.0}, {-50.5, -1.0, -50.5}, {50.0, 1.0, -50.0}, {20.0, 1.0, -20.0}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.meanZ);
    const double xs[4] = {10, -10, 10, -10}, ys[4] = {5, 5, -5, -5}, zs[4] = {1, -1, -1, 1};
    std::vector<double> points;
    for (int i = 0; i < 4; ++i) points.insert(points.end(), {xs[i], ys[i], zs[i] + row.meanZ});
    double normal[3], d = 0;
    fitPlane(points.data(), 4, normal, &d);
    EXPECT_DOUBLE_EQ(normal[0], 0.0);
    EXPECT_DOUBLE_EQ(normal[1], 0.0);
    EXPECT_DOUBLE_EQ(normal[2], row.normalZ);
    EXPECT_DOUBLE_EQ(d, row.d);
  }
}

// --------------------------------------------------------------- rotated-YUV transform

struct LightYuv {
  std::vector<uint16_t> yuv;
  int lights = 0;
};

LightYuv yuvOf(const std::vector<ColorInfo>& infos) {
  LightYuv out;
  out.lights = int(infos.size());
  std::vector<uint16_t> rgb(infos.size() * 24 * 3);
  for (size_t l = 0; l < infos.size(); ++l)
    for (int p = 0; p < 24; ++p) {
      rgb[(l * 24 + p) * 3] = uint16_t(std::nearbyint(infos[l].B[p]));
      rgb[(l * 24 + p) * 3 + 1] = uint16_t(std::nearbyint(infos[l].G[p]));
      rgb[(l * 24 + p) * 3 + 2] = uint16_t(std::nearbyint(infos[l].R[p]));
    }
  out.yuv.resize(rgb.size());
  AwbCalibrator::rgb2yuv(rgb.data(), out.yuv.data(), nullptr, out.lights, 24, 16);
  return out;
}

TEST(AwbYuvAuxiliaryLine, ProjectionRoundingsAndIlluminantLines) {
  const std::vector<std::string> names = {"A", "TL84", "D50", "D65", "CWF"};
  const LightYuv in = yuvOf(awbtest::makeColorInfos(awbtest::standardLights(names)));
  const int plane[] = {0, 1, 2, 3};
  float matrix[16];
  AwbRtYuvRegion lines[5];
  ASSERT_TRUE(AwbCalibrator::calcYuvAuxiliaryLine(in.yuv.data(), in.lights, plane, 4, matrix, lines));

  for (int i = 0; i < 16; ++i) {
    const double steps = matrix[i] * (i % 4 == 3 ? 16.0 : 512.0);
    EXPECT_DOUBLE_EQ(steps, std::round(steps)) << i;
  }
  EXPECT_EQ(matrix[12], 0.0f);
  EXPECT_EQ(matrix[15], 1.0f);

  for (const AwbRtYuvRegion& line : lines) {
    const double p1p2 = std::sqrt(std::pow(line.lineVector[3] - line.lineVector[0], 2) +
                                  std::pow(line.lineVector[4] - line.lineVector[1], 2) +
                                  std::pow(line.lineVector[5] - line.lineVector[2], 2));
    EXPECT_NEAR(p1p2, std::sqrt(32768.0), 0.11);  // each end on a 1/16 grid
    EXPECT_EQ(line.lineVector[0], 10.0f);  // P1 on the left edge of the rotated cube + 10
    EXPECT_GT(line.lineVector[3], line.lineVector[0]);
    for (float v : line.lineVector) EXPECT_EQ(v * 16, std::round(v * 16));
    const float dis[6] = {50, 54, 70, 78, 110, 142}, th[6] = {0.4f, 0.5f, 0.5f, 0.76f, 1.0f, 4.0f};
    for (int k = 0; k < 6; ++k) {
      EXPECT_EQ(line.thcurve_u[k], dis[k]);
      EXPECT_EQ(line.thcure_th[k], th[k]);
    }
    EXPECT_EQ(line.disP1P2, 15);
  }
}

// The lights' axes are worked out side by side; each light's line is the same
// whatever lights it is worked out with.
TEST(AwbYuvAuxiliaryLine, EachLightsLineIsItsOwn) {
  std::vector<std::string> names = {"HZ", "A", "U30", "TL84", "CWF", "D50", "D65", "D75"};
  for (int i = 8; i < 32; ++i) names.push_back("L" + std::to_string(i));
  const LightYuv all = yuvOf(awbtest::makeColorInfos(awbtest::standardLights(names)));
  const int plane[] = {0, 1, 2, 3};
  float matrix[16];
  AwbRtYuvRegion lines[32];
  ASSERT_TRUE(AwbCalibrator::calcYuvAuxiliaryLine(all.yuv.data(), 32, plane, 4, matrix, lines));
  for (int light = 4; light < 32; ++light) {
    // The plane lights, then this light alone.
    std::vector<uint16_t> five(all.yuv.begin(), all.yuv.begin() + 4 * 24 * 3);
    five.insert(five.end(), all.yuv.begin() + light * 24 * 3, all.yuv.begin() + (light + 1) * 24 * 3);
    float alone[16];
    AwbRtYuvRegion fiveLines[5];
    ASSERT_TRUE(AwbCalibrator::calcYuvAuxiliaryLine(five.data(), 5, plane, 4, alone, fiveLines));
    for (int k = 0; k < 16; ++k) EXPECT_EQ(alone[k], matrix[k]);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(fiveLines[4].lineVector[k], lines[light].lineVector[k]) << light;
  }
}

TEST(AwbYuvAuxiliaryLine, ProjectionRowsSpanThePlaneAndScaleTheCube) {
  const double normals[][3] = {{0.2, -0.3, 0.93}, {-0.7, 0.1, 0.1}, {0.0, 1.0, 0.0}, {0.01, 0.0, -2.0}};
  for (const auto& n : normals) {
    SCOPED_TRACE(std::to_string(n[0]) + " " + std::to_string(n[1]) + " " + std::to_string(n[2]));
    double P[4][4];
    ASSERT_TRUE(rotatedYuvProjection(n, P));
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (int row = 0; row < 2; ++row)
      EXPECT_NEAR(P[row][0] * n[0] + P[row][1] * n[1] + P[row][2] * n[2], 0.0, 1e-9) << "row " << row;
    const double rows01 = P[0][0] * P[1][0] + P[0][1] * P[1][1] + P[0][2] * P[1][2];
    EXPECT_NEAR(rows01, 0.0, 1e-9);
    // Row 2 is the unit normal, scaled.
    const double scale2 = P[2][0] * n[0] / length + P[2][1] * n[1] / length + P[2][2] * n[2] / length;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(P[2][k], scale2 * n[k] / length, 1e-9);
    // Every rotated coordinate of the cube [0, 250]^3 spans exactly [0, 256].
    for (int row = 0; row < 3; ++row) {
      double lo = 1e9, hi = -1e9;
      for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {corner & 1 ? 250.0 : 0.0, corner & 2 ? 250.0 : 0.0, corner & 4 ? 250.0 : 0.0};
        const double v = P[row][0] * p[0] + P[row][1] * p[1] + P[row][2] * p[2] + P[row][3];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
      EXPECT_NEAR(lo, 0.0, 1e-9) << "row " << row;
      EXPECT_NEAR(hi, 256.0, 1e-9) << "row " << row;
    }
    EXPECT_EQ(P[3][0], 0.0);
    EXPECT_EQ(P[3][3], 1.0);
  }
  // A normal of length 0, or along U alone, has no rotation.
  double P[4][4];
  const double zero[3] = {0, 0, 0}, alongU[3] = {1, 0, 0};
  EXPECT_FALSE(rotatedYuvProjection(zero, P));
  EXPECT_FALSE(rotatedYuvProjection(alongU, P));
}

TEST(AwbYuvAuxiliaryLine, PointsWithoutSpreadFailAndLeaveTheOutputs) {
  // Identical neutral patches in every light: no plane.
  ColorInfo flat = awbtest::makeColorInfo(awbtest::standardLight("D65"));
  for (int p = 18; p < 24; ++p) {
    flat.R[p] = 20000;
    flat.G[p] = 30000;
    flat.B[p] = 25000;
  }
  const LightYuv in = yuvOf({flat, flat, flat});
  const int plane[] = {0, 1, 2};
  float matrix[16];
  std::fill(matrix, matrix + 16, 7.0f);
  AwbRtYuvRegion lines[3];
  std::memset(lines, 0x5a, sizeof lines);
  EXPECT_FALSE(AwbCalibrator::calcYuvAuxiliaryLine(in.yuv.data(), 3, plane, 3, matrix, lines));
  EXPECT_EQ(matrix[0], 7.0f);
  EXPECT_EQ(matrix[15], 7.0f);
  EXPECT_EQ(lines[2].disP1P2, 0x5a);

  // A plane from three good lights, but a fourth light whose neutral patches are
  // all equal has no axis.
  std::vector<ColorInfo> infos = awbtest::makeColorInfos(awbtest::standardLights({"A", "TL84", "D65"}));
  infos.push_back(flat);
  const LightYuv mixed = yuvOf(infos);
  AwbRtYuvRegion four[4];
  std::memset(four, 0x5a, sizeof four);
  EXPECT_FALSE(AwbCalibrator::calcYuvAuxiliaryLine(mixed.yuv.data(), 4, plane, 3, matrix, four));
  EXPECT_EQ(matrix[0], 7.0f);
  EXPECT_EQ(four[0].disP1P2, 0x5a);
}

// --------------------------------------------------------------- single colour

// Known CIE L*a*b* of the linear primaries under the D65 white (published values).
TEST(AwbSingleColor, ChromaAndHueMatchKnownLabValues) {
  struct Row {
    uint16_t r, g, b;
    double chroma, hue;
  };
  const Row rows[] = {
      {65535, 0, 0, std::hypot(80.11, 67.22), std::atan2(67.22, 80.11) * 180 / M_PI},
      {0, 65535, 0, std::hypot(-86.18, 83.18), std::atan2(83.18, -86.18) * 180 / M_PI},
      {0, 0, 65535, std::hypot(79.19, -107.86), std::atan2(-107.86, 79.19) * 180 / M_PI},
      {0, 0, 0, 0.0, 0.0},
  };
  for (const Row& row : rows) {
    std::vector<uint16_t> rgb(24 * 3, 0);
    rgb[(14 - 1) * 3] = row.b;
    rgb[(14 - 1) * 3 + 1] = row.g;
    rgb[(14 - 1) * 3 + 2] = row.r;
    const int blocks[] = {14};
    const float gains[] = {1.0f};
    SingleColorResult out;
    AwbCalibrator::singleColorProcess(rgb.data(), {"D65"}, {"D65"}, blocks, 1, gains, gains, &out, nullptr);
    EXPECT_NEAR(out.meanC[0], row.chroma, 0.1);
    EXPECT_NEAR(out.meanH[0], row.hue, 0.1);
    EXPECT_EQ(out.index[0], 14);
    EXPECT_EQ(out.blockCount, 1);
    EXPECT_EQ(out.lightCount, 1);
  }
}

TEST(AwbSingleColor, GainsScaleTheChannelsAndMeansAverageTheLightsFound) {
  // Light 0: R at half scale with an R gain of about 2 equals light 1's R at full scale.
  std::vector<uint16_t> rgb(2 * 24 * 3, 0);
  rgb[(15 - 1) * 3 + 2] = 32768;
  rgb[(24 + 15 - 1) * 3 + 2] = 65535;
  const int blocks[] = {15, 13};
  const float rGains[] = {65535.0f / 32768.0f, 1.0f}, bGains[] = {1.0f, 1.0f};
  SingleColorResult out;
  std::vector<std::string> debug;
  AwbCalibrator::singleColorProcess(rgb.data(), {"X", "L0", "L1"}, {"L0", "L1"}, blocks, 2, rGains, bGains, &out,
                                    [&](const std::string& line) { debug.push_back(line); });
  EXPECT_NEAR(out.meanC[0], std::hypot(80.11, 67.22), 0.1);
  EXPECT_EQ(out.meanC[1], 0.0f);  // black block
  // The missing first name does not leave a hole: the found lights come first.
  EXPECT_EQ(out.lightCount, 2);
  EXPECT_EQ(out.name[0], "L0");
  EXPECT_EQ(out.name[1], "L1");
  EXPECT_FLOAT_EQ(out.RGain[0], rGains[0]);
  EXPECT_EQ(out.name[2], "");
  ASSERT_EQ(debug.size(), 3u);
  EXPECT_EQ(debug[0], "ERROR(AWB): Single Color Process: Can not find light: X");
  EXPECT_EQ(debug[1], "->INFO(AWB): Single Color Process: Light use for single color estimation (L0");
}

TEST(AwbSingleColor, NoLightFoundGivesZeroMeans) {
  std::vector<uint16_t> rgb(24 * 3, 30000);
  const int blocks[] = {15, 13, 5, 10, 14, 16};
  const float gains[] = {1.0f};
  SingleColorResult out;
  out.meanC[0] = 5;
  AwbCalibrator::singleColorProcess(rgb.data(), {"A", "TL84"}, {"D65"}, blocks, 6, gains, gains, &out, nullptr);
  EXPECT_EQ(out.lightCount, 0);
  EXPECT_EQ(out.blockCount, 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(out.meanC[k], 0.0f);
    EXPECT_EQ(out.meanH[k], 0.0f);
    EXPECT_EQ(out.index[k], blocks[k]);
  }
}

TEST(AwbSingleColor, LongNamesAreCutOnACharacterBoundary) {
  std::vector<uint16_t> rgb(24 * 3, 30000);
  const int blocks[] = {15};
  const float gains[] = {1.0f};
  const std::string name = "Daylight-" + std::string(11, 'x') + "\xc3\xa9\xc3\xa9\xc3\xa9";  // 26 bytes
  SingleColorResult out;
  AwbCalibrator::singleColorProcess(rgb.data(), {name}, {name}, blocks, 1, gains, gains, &out, nullptr);
  EXPECT_EQ(out.name[0], name);
  const std::string longer = name + "\xc3\xa9\xc3\xa9\xc3\xa9";  // 32 bytes: cut to 31 would split the last é
  AwbCalibrator::singleColorProcess(rgb.data(), {longer}, {longer}, blocks, 1, gains, gains, &out, nullptr);
  EXPECT_EQ(out.name[0], longer.substr(0, 30));
}

// --------------------------------------------------------------- gain lines

void setV21Light(AwbCalibDataV21& r, int i, const char* name, float rg, float bg) {
  std::strncpy(r.lightSourceName[i], name, kAwbNameSize - 1);
  const float gains[4] = {rg, 1.0f, 1.0f, bg};
  std::memcpy(r.standardGainValue[i], gains, sizeof gains);
}

TEST(AwbGainLines, ThroughAAndD65AndTheFallback) {
  AwbCalibDataV21 r{};
  r.lightSourceNum = 3;
  setV21Light(r, 0, "A", 1.12f, 2.9f);
  setV21Light(r, 1, "TL84", 5.0f, 0.1f);  // not used
  setV21Light(r, 2, "D65", 1.95f, 1.55f);
  AwbCalibrator::fitLineRgBg(r);
  const double xa = 1.12, ya = 2.9, xd = 1.95, yd = 1.55;
  EXPECT_NEAR(r.lineRgBg[0] * xa + r.lineRgBg[1] * ya - r.lineRgBg[2], 0.0, 1e-5);
  EXPECT_NEAR(r.lineRgBg[0] * xd + r.lineRgBg[1] * yd - r.lineRgBg[2], 0.0, 1e-5);
  // The points lie on the line, so their feet are their own x.
  EXPECT_NEAR((r.lineRgProjCCT[0] * xa + r.lineRgProjCCT[1] * 2856 - r.lineRgProjCCT[2]) / 2856, 0.0, 1e-5);
  EXPECT_NEAR((r.lineRgProjCCT[0] * xd + r.lineRgProjCCT[1] * 6500 - r.lineRgProjCCT[2]) / 6500, 0.0, 1e-5);

  AwbCalibDataV32 v{};
  v.lightSourceNum = 2;
  std::strcpy(v.lightSource[0].name, "TL84");
  std::strcpy(v.lightSource[1].name, "a");  // names match exactly
  AwbCalibrator::fitLineRgBgV32(v);
  EXPECT_EQ(v.lineRgBg[0], 0.70710677f);
  EXPECT_EQ(v.lineRgBg[1], -0.70710677f);
  EXPECT_EQ(v.lineRgBg[2], 0.0f);
  EXPECT_FALSE(std::signbit(v.lineRgBg[2]));
  EXPECT_EQ(v.lineRgProjCCT[0], 0.70710677f);
}

TEST(AwbGainLines, AZeroGreenGainSkipsTheLight) {
  AwbCalibDataV32 v{};
  v.lightSourceNum = 3;
  const char* names[] = {"A", "D65", "A"};
  const float gains[3][4] = {{1.12f, 1, 1, 2.9f}, {1.95f, 1, 1, 1.55f}, {3.0f, 0, 1, 2.0f}};
  for (int i = 0; i < 3; ++i) {
    std::strcpy(v.lightSource[i].name, names[i]);
    std::memcpy(v.lightSource[i].standardGainValue, gains[i], sizeof gains[i]);
  }
  AwbCalibrator::fitLineRgBgV32(v);
  for (float value : v.lineRgBg) EXPECT_TRUE(std::isfinite(value));
  for (float value : v.lineRgProjCCT) EXPECT_TRUE(std::isfinite(value));
  EXPECT_NEAR(v.lineRgBg[0] * 1.12 + v.lineRgBg[1] * 2.9 - v.lineRgBg[2], 0.0, 1e-5);
}

// --------------------------------------------------------------- earlier regions

WpcCorners rect(double x0, double x1, double top, double bottom) {
  return {{x0, top}, {x1, top}, {x0, bottom}, {x1, bottom}};
}

// Within one step of the 1/1024 codes the regions are built on.
bool inside(const WpcCorners& inner, const WpcCorners& outer) {
  const double step = 1.0 / 1024;
  return inner[0].x >= outer[0].x - step && inner[1].x <= outer[1].x + step && inner[0].y <= outer[0].y + step &&
         inner[2].y >= outer[2].y - step;
}

TEST(AwbEarlierRegions, FewerThanFourLightsLeaveTheOutputs) {
  std::vector<WpcCorners> normal(3, rect(0, 0.1, 0.1, 0)), big(3, rect(0, 0.1, 0.2, -0.1));
  WpcCorners inner[4] = {rect(1, 2, 3, 4)}, outer[4];
  EXPECT_EQ(AwbCalibrator::packWpcBoundaryV32(normal.data(), big.data(), 3, inner, outer), -1);
  EXPECT_EQ(inner[0][1].x, 2.0);
  EXPECT_TRUE(outer[0].empty());
}

TEST(AwbEarlierRegions, FourLightsWithoutADistinguishedPairTakeOneGroupEach) {
  // Sorted by left edge the gaps are 0.5, 0.4 and 0.6: the closest pair is not
  // the one furthest apart vertically (the first pair), so no pair is kept apart.
  const double xs[] = {-1.0, 0.5, 0.0, -0.4};
  const double ys[] = {0.0, 0.3, 0.0, 0.05};
  std::vector<WpcCorners> normal, big;
  for (int i = 0; i < 4; ++i) {
    normal.push_back(rect(xs[i], xs[i] + 0.2, ys[i] + 0.08, ys[i] - 0.08));
    big.push_back(rect(xs[i], xs[i] + 0.2, ys[i] + 0.11, ys[i] - 0.11));
  }
  WpcCorners inner[4], outer[4];
  ASSERT_EQ(AwbCalibrator::packWpcBoundaryV32(normal.data(), big.data(), 4, inner, outer), 0);
  // Sorted by left edge, largest first: lights 1, 2, 3, 0.
  const int expected[] = {1, 2, 3, 0};
  for (int g = 0; g < 4; ++g) {
    ASSERT_EQ(inner[g].size(), 4u) << g;
    const WpcCorners& n = normal[size_t(expected[g])];
    EXPECT_NEAR(inner[g][0].x, n[0].x, 1.0 / 1024);
    EXPECT_NEAR(inner[g][1].x, n[1].x, 1.0 / 1024);
    EXPECT_NEAR(inner[g][0].y, n[0].y, 1.0 / 1024);
    EXPECT_NEAR(inner[g][2].y, n[2].y, 1.0 / 1024);
    EXPECT_NEAR(outer[g][0].y, big[size_t(expected[g])][0].y, 1.0 / 1024);
  }
}

// Lights along x; lights close together in x at the given sorted position form
// the distinguished pair (closest gap, largest vertical distance).
struct Layout {
  std::vector<WpcCorners> normal, big;
};

Layout layout(int lights, int pairAt) {
  Layout l;
  // Sorted order is by descending x: position p has x = 4 - 0.2 p.
  std::vector<double> x(static_cast<size_t>(lights)), y(static_cast<size_t>(lights), 0.0);
  for (int p = 0; p < lights; ++p) x[size_t(p)] = 3.5 - 0.2 * p;
  if (pairAt >= 0) {
    x[size_t(pairAt) + 1] = x[size_t(pairAt)] - 0.05;
    y[size_t(pairAt) + 1] = 0.5;
  }
  // Give light index i the sorted position (i * 7) % lights, so indices mix.
  l.normal.resize(size_t(lights));
  l.big.resize(size_t(lights));
  for (int i = 0; i < lights; ++i) {
    const int p = lights % 7 == 0 ? i : (i * 7) % lights;
    l.normal[size_t(i)] = rect(x[size_t(p)], x[size_t(p)] + 0.1, y[size_t(p)] + 0.08, y[size_t(p)] - 0.08);
    l.big[size_t(i)] = rect(x[size_t(p)], x[size_t(p)] + 0.1, y[size_t(p)] + 0.11, y[size_t(p)] - 0.11);
  }
  return l;
}

TEST(AwbEarlierRegions, DistinguishedPairAtEitherEndAndManyLights) {
  struct Row {
    int lights, pairAt;
  };
  const Row rows[] = {{4, 0}, {4, 2}, {4, -1}, {10, 0}, {10, 8}, {10, 4}, {10, -1}, {32, 0}, {32, 30}, {32, 13}};
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.lights) + " lights, pair at " + std::to_string(row.pairAt));
    const Layout l = layout(row.lights, row.pairAt);
    WpcCorners inner[4], outer[4];
    ASSERT_EQ(AwbCalibrator::packWpcBoundaryV32(l.normal.data(), l.big.data(), row.lights, inner, outer), 0);
    int filled = 0;
    for (int g = 0; g < 4; ++g) {
      if (inner[g].empty()) continue;
      ++filled;
      ASSERT_EQ(inner[g].size(), 4u);
      ASSERT_EQ(outer[g].size(), 4u);
      EXPECT_LE(inner[g][0].x, inner[g][1].x);
      EXPECT_GE(inner[g][0].y, inner[g][2].y);
      EXPECT_TRUE(inside(inner[g], outer[g]));
    }
    EXPECT_GE(filled, 1);
    // Every light below index 7 lies in one of the regions.
    for (int i = 0; i < std::min(row.lights, 7); ++i) {
      bool covered = false;
      for (int g = 0; g < 4; ++g)
        if (!inner[g].empty() && inside(l.normal[size_t(i)], inner[g]) && inside(l.big[size_t(i)], outer[g]))
          covered = true;
      EXPECT_TRUE(covered) << "light " << i;
    }
  }
}

// --------------------------------------------------------------- black levels

BlcBlock block(float level) {
  BlcBlock b{};
  b.enable = 1;
  for (int k = 0; k < kCalibIsoCount; ++k) {
    b.iso[k] = float(50 << k);
    b.r[k] = level + k;
    b.gr[k] = level + k + 0.5f;
    b.gb[k] = level + k + 0.9f;
    b.b[k] = level + 2 * k;
  }
  return b;
}

TEST(AwbBlackLevels, InterpolatedTruncatedTimesSixteen) {
  BlcCalibData blc{};
  int levels[4];
  AwbCalibrator::blackLevelsForIso(blc, 100, levels);
  for (int l : levels) EXPECT_EQ(l, 0);

  blc.Blc0 = block(64);
  AwbCalibrator::blackLevelsForIso(blc, 150, levels);  // half-way between ISO 100 and 200
  EXPECT_EQ(levels[0], 65 * 16);                       // 65.5 truncated
  EXPECT_EQ(levels[1], 66 * 16);                       // 66.0
  EXPECT_EQ(levels[2], 66 * 16);                       // 66.4
  EXPECT_EQ(levels[3], 67 * 16);                       // 67.0
  AwbCalibrator::blackLevelsForIso(blc, 1e6, levels);  // beyond the last point: the last levels
  EXPECT_EQ(levels[0], (64 + 12) * 16);
  EXPECT_EQ(levels[3], (64 + 24) * 16);

  blc.Ob.enable = 1;
  for (int k = 0; k < kCalibIsoCount; ++k) {
    blc.Ob.iso[k] = float(50 << k);
    blc.Ob.isp_ob_Offset[k] = 10;
  }
  AwbCalibrator::blackLevelsForIso(blc, 50, levels);
  EXPECT_EQ(levels[0], 54 * 16);  // BLC0 - OB
  blc.Blc1 = block(4);
  AwbCalibrator::blackLevelsForIso(blc, 50, levels);
  EXPECT_EQ(levels[0], 68 * 16);  // BLC0 - OB + BLC1 + OB
}

}  // namespace
