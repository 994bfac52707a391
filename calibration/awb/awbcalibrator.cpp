/*
 * Derives white-balance calibration values from measured patch colours, with numeric helpers first
 * and the AwbCalibrator methods built on them. The fits rest on two tools: a least-squares line,
 * and a principal-axes factorisation whose V gives a plane's normal or a point set's main
 * direction. calcYuvAuxiliaryLine chains most of these: it fits the neutral plane, turns and
 * scales the UVY cube into it, then finds each light's axis. Pixel triplets are stored B, G, R,
 * and the integer conversions keep fixed rounding steps, so shifts and their order matter. The
 * methods share no state beyond a log table built on first use.
 */
#include "calibration/awb/awbcalibrator.h"

#include "pipesim/raw/stat3a_awb/fixed_point.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace awb_calib {

namespace {

// Values below this count as zero or negative when a matrix row is split into its negative and
// positive parts.
constexpr double kFloatEpsilon = 1.1920929e-7;

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// (a R + b G + c B + 64) >> 7; GCC's >> on a negative int is arithmetic (rounds
// toward minus infinity), which the register format relies on.
int32_t dot7(int32_t a, int32_t b, int32_t c, int32_t R, int32_t G, int32_t B) {
  // Adding 64, half of 128, rounds to nearest instead of down. With 16-bit input and the weights
  // used in rgb2yuv the sum stays far inside 32 bits.
  return (a * R + b * G + c * B + 64) >> 7;
}

double roundTo(double v, double step) { return std::round(v / step) * step; }

// Modified Gram-Schmidt QR of a rows x 3 matrix (row-major), in place: each
// later column loses its projections on the earlier ones. Stops at a column
// whose norm is below 1e-5; the rest of q and r stays zero.
void qrInPlace(double* a, int rows, double* q, double r[3][3]) {
  std::fill(q, q + rows * 3, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) r[i][j] = 0.0;
  for (int i = 0; i < 3; ++i) {
    double norm = 0.0;
    for (int row = 0; row < rows; ++row) norm += a[row * 3 + i] * a[row * 3 + i];
    norm = std::sqrt(norm);
    // Dividing by such a norm would blow up noise. The zeros written at the top stand for this
    // column and the ones after it.
    if (norm < 1e-5) break;
    r[i][i] = norm;
    for (int row = 0; row < rows; ++row) q[row * 3 + i] = a[row * 3 + i] / norm;
    for (int j = i + 1; j < 3; ++j) {
      double dot = 0.0;
      for (int row = 0; row < rows; ++row) dot += a[row * 3 + j] * q[row * 3 + i];
      r[i][j] = dot;
      // The reduced column is written back before the next i, so later projections are taken from
      // what is left of it, not from the original data. The caller's matrix is destroyed on the
      // way.
      for (int row = 0; row < rows; ++row) a[row * 3 + j] -= dot * q[row * 3 + i];
    }
  }
}

// The same factorisation of a 3 x 3 matrix held by columns (col[j][row]; q alike),
// so that each column step works on three neighbouring values. The sums run
// over the rows in the same order as above.
// Columns from firstColumn on; q and r already hold zeros there.
void qr3ColumnsFrom(double col[3][3], double q[3][3], double r[3][3], int firstColumn) {
  for (int i = firstColumn; i < 3; ++i) {
    double norm = 0.0;
    norm += col[i][0] * col[i][0];
    norm += col[i][1] * col[i][1];
    norm += col[i][2] * col[i][2];
    norm = std::sqrt(norm);
    if (norm < 1e-5) break;
    r[i][i] = norm;
    for (int k = 0; k < 3; ++k) q[i][k] = col[i][k] / norm;
    for (int j = i + 1; j < 3; ++j) {
      double dot = 0.0;
      dot += col[j][0] * q[i][0];
      dot += col[j][1] * q[i][1];
      dot += col[j][2] * q[i][2];
      r[i][j] = dot;
      for (int k = 0; k < 3; ++k) col[j][k] -= dot * q[i][k];
    }
  }
}

void clear3(double m[3][3]) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i][j] = 0.0;
}

void qr3Columns(double col[3][3], double q[3][3], double r[3][3]) {
  clear3(q);
  clear3(r);
  qr3ColumnsFrom(col, q, r, 0);
}

// Two independent factorisations side by side, each exactly as qr3Columns
// gives it; their dependent steps overlap. A column below the norm limit in
// either sends both on one at a time.
void qr3ColumnsTwo(double colA[3][3], double qA[3][3], double rA[3][3], double colB[3][3], double qB[3][3],
                   double rB[3][3]) {
  // Both pairs must be zeroed before the loop, because the fallback below goes through
  // qr3ColumnsFrom, which clears nothing itself and may stop early.
  clear3(qA);
  clear3(rA);
  clear3(qB);
  clear3(rB);
  for (int i = 0; i < 3; ++i) {
    double normA = 0.0, normB = 0.0;
    for (int k = 0; k < 3; ++k) {
      normA += colA[i][k] * colA[i][k];
      normB += colB[i][k] * colB[i][k];
    }
    normA = std::sqrt(normA);
    normB = std::sqrt(normB);
    // Columns before i are finished in both lanes and the later ones already reduced, so each lane
    // can resume at i alone. The lane with the small norm stops there at once, while the other
    // runs to its end.
    if (normA < 1e-5 || normB < 1e-5) {
      qr3ColumnsFrom(colA, qA, rA, i);
      qr3ColumnsFrom(colB, qB, rB, i);
      return;
    }
    rA[i][i] = normA;
    rB[i][i] = normB;
    for (int k = 0; k < 3; ++k) {
      qA[i][k] = colA[i][k] / normA;
      qB[i][k] = colB[i][k] / normB;
    }
    for (int j = i + 1; j < 3; ++j) {
      double dotA = 0.0, dotB = 0.0;
      for (int k = 0; k < 3; ++k) {
        dotA += colA[j][k] * qA[i][k];
        dotB += colB[j][k] * qB[i][k];
      }
      rA[i][j] = dotA;
      rB[i][j] = dotB;
      for (int k = 0; k < 3; ++k) {
        colA[j][k] -= dotA * qA[i][k];
        colB[j][k] -= dotB * qB[i][k];
      }
    }
  }
}

// out (rows x 3) = a (rows x 3) * b (3 x 3, row-major).
void multiply(const double* a, int rows, const double* b, double* out) {
  // The output must not overlap a, since each row of a is read again for all three output values.
  for (int row = 0; row < rows; ++row)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += a[row * 3 + k] * b[k * 3 + j];
      out[row * 3 + j] = sum;
    }
}

// One principal-axes factorisation in flight. The 3 x 3 factorisations take
// S^T, whose columns are the rows of S, and leave Q by columns:
// Q[row][col] = q[col][row].
struct AxesLane {
  // s and v carry the result from one iteration to the next.
  double s[3][3], v[3][3];
  // Work space: t is the copy that gets factorised and thereby overwritten, q and r receive its
  // factors.
  double t[3][3], q[3][3], r[3][3];
  double error = 0.0;
  int iterations = 0;
  // Stops at convergence or after 30 iterations. The negated comparison also ends the loop when
  // error is NaN, which a plain "error < limit" would not.
  bool finished() const { return iterations >= 30 || !(error >= 2.2737e-13); }
};

// Upper off-diagonal norm over diagonal norm; m by rows, or by columns.
double offDiagonalRatio(const double m[3][3], bool byColumns) {
  // Held by columns, m[1][0] is row 0 of column 1, hence the swapped indices. The lower triangle
  // is not looked at.
  const double m01 = byColumns ? m[1][0] : m[0][1], m02 = byColumns ? m[2][0] : m[0][2];
  const double m12 = byColumns ? m[2][1] : m[1][2];
  const double off = std::sqrt(m01 * m01 + m02 * m02 + m12 * m12);
  double diag = std::sqrt(m[0][0] * m[0][0] + m[1][1] * m[1][1] + m[2][2] * m[2][2]);
  // An all-zero matrix then gives a ratio of 0 and counts as converged, where 0/0 would give NaN.
  if (diag < 1e-5) diag = 1.0;
  return off / diag;
}

// A = Q R (U = Q, S = R); S^T = Q' R' (V = Q', S = R').
void startAxes(double* a, int n, double* u, AxesLane& lane) {
  qrInPlace(a, n, u, lane.s);
  // A plain copy is the transpose here: the rows of S are read as columns by qr3Columns. The copy
  // is also needed because lane.s is overwritten as the output.
  std::memcpy(lane.t, lane.s, sizeof lane.t);
  qr3Columns(lane.t, lane.q, lane.s);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) lane.v[i][j] = lane.q[j][i];
  lane.error = offDiagonalRatio(lane.s, false);
}

// One iteration in two halves: S^T = Q1 R1 (lane.q holds Q1 after it), then
// R1^T = Q2 R2, V = V Q2, S = R2.
void firstHalfStep(AxesLane& lane) {
  // The factor goes to lane.r, so lane.s keeps its old value until the second half replaces it.
  std::memcpy(lane.t, lane.s, sizeof lane.t);
  qr3Columns(lane.t, lane.q, lane.r);
}

// V = V Q2; the error is measured on the factorised matrix as the
// factorisation left it.
void finishStep(AxesLane& lane) {
  // Each new value needs the whole old row of V, so the product is built aside and copied back
  // afterwards.
  double next[3][3];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 3; ++k) sum += lane.v[i][k] * lane.q[j][k];
      next[i][j] = sum;
    }
  std::memcpy(lane.v, next, sizeof next);
  lane.error = offDiagonalRatio(lane.t, true);
  ++lane.iterations;
}

// Overwrites lane.q with Q2, so a caller that wants Q1, as svd3 does for U, must use it between
// the two halves.
void secondHalfStep(AxesLane& lane) {
  std::memcpy(lane.t, lane.r, sizeof lane.t);
  qr3Columns(lane.t, lane.q, lane.s);
  finishStep(lane);
}

void firstHalfStepTwo(AxesLane& a, AxesLane& b) {
  std::memcpy(a.t, a.s, sizeof a.t);
  std::memcpy(b.t, b.s, sizeof b.t);
  qr3ColumnsTwo(a.t, a.q, a.r, b.t, b.q, b.r);
}

void secondHalfStepTwo(AxesLane& a, AxesLane& b) {
  std::memcpy(a.t, a.r, sizeof a.t);
  std::memcpy(b.t, b.r, sizeof b.t);
  qr3ColumnsTwo(a.t, a.q, a.s, b.t, b.q, b.s);
  finishStep(a);
  finishStep(b);
}

// The first principal axis (V's first column) of several sets of 6 points at
// once, each exactly as svd3 gives it: the sets' iterations are interleaved so
// that one set's dependent steps overlap another's.
void firstAxesOfSixPoints(const double (*points)[18], int sets, double (*axes)[3]) {
  std::vector<AxesLane> lanes(static_cast<size_t>(sets));
  for (int k = 0; k < sets; ++k) {
    // startAxes destroys its input, so the caller's points are copied. U is only scratch here and
    // is dropped.
    double a[18], u[18];
    std::copy(points[k], points[k] + 18, a);
    startAxes(a, 6, u, lanes[size_t(k)]);
  }
  std::vector<AxesLane*> running;
  // The pointers stay valid because lanes is not resized after this.
  for (AxesLane& lane : lanes) running.push_back(&lane);
  while (!running.empty()) {
    // Testing before each round gives each set the same number of steps as the loop in svd3. Pairs
    // are formed anew each round: with three sets, 0 and 1 run together and 2 alone, and once 0
    // has finished, 1 and 2 become the pair.
    running.erase(std::remove_if(running.begin(), running.end(), [](AxesLane* l) { return l->finished(); }),
                  running.end());
    size_t k = 0;
    for (; k + 1 < running.size(); k += 2) {
      firstHalfStepTwo(*running[k], *running[k + 1]);
      secondHalfStepTwo(*running[k], *running[k + 1]);
    }
    if (k < running.size()) {
      firstHalfStep(*running[k]);
      secondHalfStep(*running[k]);
    }
  }
  for (int k = 0; k < sets; ++k)
    for (int r = 0; r < 3; ++r) axes[k][r] = lanes[size_t(k)].v[r][0];
}

// Bounded by the field size, so a name that fills its field without a terminator is still read
// correctly.
std::string recordName(const char* text, size_t capacity) { return std::string(text, strnlen(text, capacity)); }

// Knots of a piecewise linear log2 over the 10-bit fraction, in units of 1/4096. A fraction of 512
// stands for 1.5 and gives 2396, about 0.585 * 4096.
constexpr int kLogX[17] = {0, 64, 128, 192, 256, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1023};
constexpr int kLogY[17] = {0,    358,  696,  1016, 1319, 1607, 1882, 2145, 2396,
                           2637, 2869, 3092, 3307, 3514, 3715, 3908, 4095};

// The two gain lines over the lights named "A" and "D65"; names and gains by index.
template <typename NameOf, typename GainOf>
void fitGainLines(int lights, NameOf nameOf, GainOf gainOf, float lineRgBg[3], float lineRgProjCCT[3]) {
  std::vector<double> xs, ys, ccts;
  for (int i = 0; i < lights; ++i) {
    const std::string name = nameOf(i);
    double cct = 0.0;
    if (name == "A")
      cct = 2856.0;
    else if (name == "D65")
      cct = 6500.0;
    else
      continue;
    // Entry 0 is divided by entry 1 and entry 3 by entry 2, which gives one point per light.
    const float* gain = gainOf(i);
    if (gain[1] == 0.0f || gain[2] == 0.0f) continue;  // no ratio to take
    xs.push_back(double(gain[0]) / double(gain[1]));
    ys.push_back(double(gain[3]) / double(gain[2]));
    ccts.push_back(cct);
  }
  // A line here is a x + b y = c with (a, b) of unit length. With fewer than two usable lights
  // fitLine falls back to y = x, so the result is still defined.
  double line[3];
  fitLineNormalised(xs.data(), ys.data(), int(xs.size()), line);
  std::vector<double> feet(xs.size());
  // The x of the perpendicular foot on the first line: the signed distance times the unit normal's
  // x is taken off. The second fit relates this position along the line to the colour temperature.
  for (size_t i = 0; i < xs.size(); ++i)
    feet[i] = xs[i] - (line[0] * xs[i] + line[1] * ys[i] - line[2]) * line[0];
  double projection[3];
  fitLineNormalised(feet.data(), ccts.data(), int(feet.size()), projection);
  for (int k = 0; k < 3; ++k) {
    lineRgBg[k] = float(line[k]) + 0.0f;  // + 0: a -0 would print as "-0"
    lineRgProjCCT[k] = float(projection[k]) + 0.0f;
  }
}

}  // namespace

// ---------------------------------------------------------------- numeric routines

void fitLine(const double* x, const double* y, int n, double* k, double* c) {
  double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0;
  for (int i = 0; i < n; ++i) {
    sx += x[i];
    sy += y[i];
    sxx += x[i] * x[i];
    sxy += x[i] * y[i];
  }
  const double det = n * sxx - sx * sx;
  // det grows with the spread of x: for two points it is the square of their distance in x, so
  // points closer than about 0.003 fall back to y = x. Zero or one point gives no slope and ends
  // there too.
  if (det > 1e-5) {
    *k = (n * sxy - sx * sy) / det;
    *c = (sxx * sy - sx * sxy) / det;
  } else {
    *k = 1.0;
    *c = 0.0;
  }
}

// Rewrites y = k x + c as out[0] x + out[1] y = out[2] with a unit normal. For k = 0.75 and c = 2,
// s is 1.25 and the result is (0.6, -0.8, -1.6). The point (0, 2) satisfies it.
void fitLineNormalised(const double* x, const double* y, int n, double out[3]) {
  double k = 1.0, c = 0.0;
  fitLine(x, y, n, &k, &c);
  const double s = std::sqrt(k * k + 1.0);
  out[0] = k / s;
  out[1] = -1.0 / s;
  out[2] = -c / s;
}

// Linear interpolation that holds the end values outside the table. xs must be ascending; between
// nodes 50 and 100 with values 10 and 20, x = 75 gives 15. An empty table gives 0.
double interpolateTable(const float* xs, const float* ys, int n, double x) {
  if (n <= 0) return 0.0;
  if (x <= xs[0]) return ys[0];
  if (x >= xs[n - 1]) return ys[n - 1];
  for (int i = 1; i < n; ++i) {
    if (double(xs[i]) > x) {
      const double width = double(xs[i]) - double(xs[i - 1]);
      // Nodes this close would make the division unstable, so the left value is taken.
      if (width < 0.001) return ys[i - 1];
      return ys[i - 1] + (double(ys[i]) - double(ys[i - 1])) * (x - double(xs[i - 1])) / width;
    }
  }
  // An ordinary x below the last node has returned inside the loop; a NaN, which fails every
  // comparison, ends here.
  return ys[n - 1];
}

void svd3(const double* points, int n, double S[3][3], double V[3][3], std::vector<double>* Uout) {
  // S, V and Uout are left untouched in this case, so callers must preset them, as fitPlane does
  // with zeros.
  if (n < 3) return;
  // U changes neither S nor V: it is kept up only for a caller that asks for it.
  constexpr int kSmall = 64;
  // Up to 64 points need no heap memory; larger sets switch the three pointers to the vectors
  // below.
  double aSmall[kSmall * 3], uSmall[kSmall * 3], productSmall[kSmall * 3];
  std::vector<double> aLarge, uLarge, productLarge;
  double *a = aSmall, *u = uSmall, *product = productSmall;
  if (n > kSmall) {
    aLarge.resize(size_t(n) * 3);
    uLarge.resize(size_t(n) * 3);
    productLarge.resize(size_t(n) * 3);
    a = aLarge.data();
    u = uLarge.data();
    product = productLarge.data();
  }
  std::copy(points, points + size_t(n) * 3, a);
  AxesLane lane;
  startAxes(a, n, u, lane);
  while (!lane.finished()) {
    firstHalfStep(lane);
    // U = U Q1 has to be formed here, while lane.q still holds Q1. It is turned from columns to
    // rows first, since multiply expects row-major input.
    if (Uout) {
      double q1[9];
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) q1[i * 3 + j] = lane.q[j][i];
      multiply(u, n, q1, product);
      // Only the pointers change places, so from now on the current U is reached through u and not
      // through a fixed buffer.
      std::swap(u, product);
    }
    secondHalfStep(lane);
  }
  for (int i = 0; i < 3; ++i) {
    const double d = lane.s[i][i];
    if (d < 1e-5) {
      lane.s[i][i] = std::fabs(d);
      for (int row = 0; row < n; ++row) u[size_t(row) * 3 + i] = -u[size_t(row) * 3 + i];
    }
  }
  std::memcpy(S, lane.s, sizeof lane.s);
  std::memcpy(V, lane.v, sizeof lane.v);
  if (Uout) Uout->assign(u, u + size_t(n) * 3);
}

void fitPlane(const double* points, int n, double normal[3], double* d) {
  // Fits the plane normal . p + d = 0. The points are centred on their mean because the axes
  // describe directions from the origin; the mean then fixes d.
  double mean[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) mean[k] += points[i * 3 + k];
  if (n > 0)
    for (double& m : mean) m /= n;
  std::vector<double> centred(size_t(std::max(n, 0)) * 3);
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) centred[size_t(i) * 3 + k] = points[i * 3 + k] - mean[k];
  double S[3][3] = {}, V[3][3] = {};
  svd3(centred.data(), n, S, V);
  // The third column of V serves as the normal. With fewer than three points svd3 leaves V at
  // zero, and the zero normal makes rotatedYuvProjection return false.
  double a = V[0][2], b = V[1][2], c = V[2][2];
  double offset = -(a * mean[0] + b * mean[1] + c * mean[2]);
  // Negating all four values describes the same plane, so this only picks a sign: an offset of 120
  // becomes -120 with the normal reversed, while offsets up to 50 keep the sign the factorisation
  // gave.
  if (offset > 50) {
    a = -a;
    b = -b;
    c = -c;
    offset = -offset;
  }
  normal[0] = a;
  normal[1] = b;
  normal[2] = c;
  *d = offset;
}

bool rotatedYuvProjection(const double n[3], double P[4][4]) {
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  const double s = std::sqrt(n[1] * n[1] + n[2] * n[2]);
  // Rejects a zero normal and one lying exactly along the first axis, where b and c would divide
  // by zero. Written negated so that NaN fails as well. P is untouched then.
  if (!(length > 0.0) || !(s > 0.0)) return false;
  const double a = s / length, b = n[1] / s, c = n[2] / s, e = -n[0] / length;
  const double theta = 1.7453291;  // 100 degrees
  const double ct = std::cos(theta), st = std::sin(theta);
  // Three orthonormal rows: the first two span the plane, turned within it by theta, and the third
  // is the unit normal. Points of the plane therefore share one third coordinate.
  const double rows[3][3] = {{ct * a, ct * b * e - st * c, ct * c * e + st * b},
                             {st * a, st * b * e + ct * c, st * c * e - ct * b},
                             {n[0] / length, n[1] / length, n[2] / length}};
  for (int r = 0; r < 3; ++r) {
    // Finds the range of this row over a cube with sides 0 to 250: the lowest corner takes 250
    // wherever the entry is negative, the highest wherever it is positive. For (0.6, -0.8, 0) the
    // range is -200 to 150, so the scale is 256 / 350 = 0.731 and the shift 146.3, which maps the
    // range onto 0 to 256.
    double lo = 0.0, hi = 0.0;
    for (int k = 0; k < 3; ++k) (rows[r][k] < kFloatEpsilon ? lo : hi) += rows[r][k];
    lo *= 250.0;
    hi *= 250.0;
    double span = hi - lo;
    if (span < kFloatEpsilon) span = 1e-5;
    const double scale = 256.0 / span;
    for (int k = 0; k < 3; ++k) P[r][k] = scale * rows[r][k];
    P[r][3] = -lo * scale;
  }
  // The homogeneous last row lets P be chained with another 4 x 4 transform in one product.
  for (int k = 0; k < 3; ++k) P[3][k] = 0.0;
  P[3][3] = 1.0;
  return true;
}

std::string cutUtf8(const std::string& text, size_t maxBytes) {
  if (text.size() <= maxBytes) return text;
  // Steps back while the first byte to be dropped is a continuation byte, so no character is
  // split. A one-byte letter followed by a two-byte one, cut at 2, keeps only the first letter.
  size_t cut = maxBytes;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

// ---------------------------------------------------------------- AwbCalibrator

void AwbCalibrator::rgb2yuv(const uint16_t* rgb, uint16_t* yuv, uint16_t* uv, int width, int height,
                            int bitDepth) {
  // An unsupported depth returns without writing, so the output buffers keep what they held.
  if (bitDepth < 10 || bitDepth > 16) return;
  // Half of full scale: 512 at 10 bits, 32768 at 16 bits.
  const int32_t offset = 512 << (bitDepth - 10);
  const int32_t top = (1 << bitDepth) - 1;
  const int count = width * height;
  for (int p = 0; p < count; ++p) {
    const int32_t B = rgb[p * 3], G = rgb[p * 3 + 1], R = rgb[p * 3 + 2];
    // The Y weights add up to 128 and the U and V weights to 0. A grey pixel therefore keeps its
    // level as Y and gets exactly the offset for U and V.
    const int32_t Y = clampInt(dot7(38, 75, 15, R, G, B), 0, top);
    const int32_t U = clampInt(dot7(-22, -42, 64, R, G, B) + offset, 0, top);
    const int32_t V = clampInt(dot7(64, -54, -10, R, G, B) + offset, 0, top);
    // Either output may be null; calcUvRegion asks for uv alone.
    if (yuv) {
      yuv[p * 3] = uint16_t(Y);
      yuv[p * 3 + 1] = uint16_t(U);
      yuv[p * 3 + 2] = uint16_t(V);
    }
    if (uv) {
      uv[p * 2] = uint16_t(U);
      uv[p * 2 + 1] = uint16_t(V);
    }
  }
}

namespace {

uint16_t log2FixComputed(uint16_t x) {
  if (x == 0) return 0;  // not in the table's domain: taken as log2(1)
  int e = 0;
  // Finds the highest set bit, the whole part of the logarithm. The scan starts at bit 10, so the
  // result holds for x up to 2047.
  for (int bit = 10; bit >= 0; --bit) {
    if (x & (1u << bit)) {
      e = bit;
      break;
    }
  }
  // Shifts the leading one to 1024 and removes it, leaving a fraction from 0 to 1023. For x = 6, e
  // is 2 and 6144 >> 2 = 1536 leaves 512; the result is 2 * 4096 + 2396 = 10588.
  const int m = ((int(x) << 10) >> e) - 1024;
  int i = 0;
  // Takes the last knot not above m. Stopping at 15 keeps i + 1 inside the 17 entries.
  for (int k = 0; k < 16; ++k)
    if (kLogX[k] <= m) i = k;
  // Slope and product are float and only the final sum is double. Other types could round a value
  // differently and change the integer result.
  const float slope = float(kLogY[i + 1] - kLogY[i]) / float(kLogX[i + 1] - kLogX[i]);
  const float product = slope * float(m - kLogX[i]);
  const double sum = double(product) + 0.5;
  return uint16_t(e * 4096 + kLogY[i] + int(sum));
}

// Every 10-bit value's log2, computed once.
struct Log2Table {
  uint16_t value[1024];
  Log2Table() {
    for (int x = 0; x < 1024; ++x) value[x] = log2FixComputed(uint16_t(x));
  }
};

const Log2Table& log2Table() {
  // Built on the first call; the language guarantees a single initialisation even when threads
  // race for it.
  static const Log2Table table;
  return table;
}

}  // namespace

// The table covers 10-bit values and larger ones are computed directly. Both ways use the same
// function, so there is no step at 1024.
uint16_t AwbCalibrator::log2Fix(uint16_t x) { return x < 1024 ? log2Table().value[x] : log2FixComputed(x); }

void AwbCalibrator::rgb2xy(const uint16_t* rgb, const int16_t params[12], int32_t* xy, int width, int height,
                           int bitDepth) {
  if (bitDepth < 10 || bitDepth > 16) return;
  const int shift = bitDepth - 10;
  // The layout is the one packRgb2xyParams writes: three luma weights, then the matrix row by row.
  const int32_t w0 = params[0], w1 = params[1], w2 = params[2];
  int32_t m[9];
  for (int k = 0; k < 9; ++k) m[k] = params[3 + k];
  const int count = width * height;
  for (int p = 0; p < count; ++p) {
    const int32_t B10 = rgb[p * 3] >> shift, G10 = rgb[p * 3 + 1] >> shift, R10 = rgb[p * 3 + 2] >> shift;
    // Shifting by 10 and then by 2 with rounding divides by 4096, so that is a weight of 1.0.
    // Weights 1024, 2048 and 1024 on a grey of 1000 give 1000 + 2000 + 1000, and (4000 + 2) >> 2 =
    // 1000.
    int32_t Y = (((R10 * w0) >> 10) + ((G10 * w1) >> 10) + ((B10 * w2) >> 10) + 2) >> 2;
    if (Y > 1023) Y = 1023;
    const int32_t logY = log2Fix(uint16_t(Y));
    // A difference of logarithms is a ratio to luma, so overall brightness largely cancels out.
    const int32_t d0 = int32_t(log2Fix(uint16_t(R10))) - logY;
    const int32_t d1 = int32_t(log2Fix(uint16_t(B10))) - logY;
    // The last shift takes the scale from 4096 to 1024 per doubling, and m[2] is added before it,
    // on the finer scale. With m[0] = 4096, the other terms 0 and R twice the luma, d0 is 4096 and
    // x is 1024. Products of a 16-bit coefficient with a log difference of 10-bit values fit in 32
    // bits.
    const int32_t x = (((m[0] * d0) >> 12) + ((m[1] * d1) >> 12) + m[2] + 2) >> 2;
    const int32_t y = (((m[3] * d0) >> 12) + ((m[4] * d1) >> 12) + m[5] + 2) >> 2;
    // Holds the result to the signed 15-bit range.
    xy[p * 2] = clampInt(x, -16384, 16383);
    xy[p * 2 + 1] = clampInt(y, -16384, 16383);
  }
}

WpcCorners AwbCalibrator::calcUvRegion(const uint16_t* rgb, const uint16_t* uv, double blackWidth,
                                       double whiteWidth) {
  // White anchor: the white patch scaled up to 235 * 256 in its largest channel.
  const uint16_t* white = rgb + kWhitePatch * 3;
  const int brightest = std::max({int(white[0]), int(white[1]), int(white[2])});
  // A black patch has nothing to scale by, and one already above the target is not scaled down.
  const double scale = (brightest > 60160 || brightest == 0) ? 1.0 : 60160.0 / brightest;
  uint16_t scaled[3];
  for (int k = 0; k < 3; ++k) scaled[k] = uint16_t(white[k] * scale + 0.5);
  uint16_t anchor[2];
  rgb2yuv(scaled, nullptr, anchor, 1, 1, 16);

  // Seven points on the 8-bit scale from light to dark: 0 is the scaled anchor, 1 the white patch
  // as measured, 6 the last of the six neutral patches.
  double U[7], V[7];
  U[0] = anchor[0] >> 8;
  V[0] = anchor[1] >> 8;
  for (int j = 1; j <= 6; ++j) {
    U[j] = uv[(kWhitePatch + j - 1) * 2] >> 8;
    V[j] = uv[(kWhitePatch + j - 1) * 2 + 1] >> 8;
  }

  double mean = 0.0;
  for (int j = 0; j < 6; ++j) mean += U[j];
  mean /= 6.0;
  double spread = 0.0;
  // Mean absolute deviation of U over the first six points; the darkest one is left out.
  for (int j = 0; j < 6; ++j) spread += std::fabs(mean - U[j]);
  spread /= 6.0;
  if (spread < 1.8) {  // near-vertical axis: an upright trapezoid around U3
    const double uc = U[3];
    return {{uc - blackWidth / 2, V[6]},
            {uc + blackWidth / 2, V[6]},
            {uc - whiteWidth / 2, V[0]},
            {uc + whiteWidth / 2, V[0]}};
  }

  double k = 1.0, c = 0.0;
  fitLine(U, V, 7, &k, &c);
  // A level axis would put the slope of its perpendicular at infinity, so k is held away from
  // zero.
  if (std::fabs(k) < 1e-6) k = 1e-6;
  const double p = -1.0 / k;
  const double o6 = V[6] - p * U[6];
  // The foot of the perpendicular through the darkest point: where v = p u + o6 meets the axis v =
  // k u + c. r0 does the same for the anchor.
  const double r6 = (o6 - c) / (k - p);
  const double o0 = V[0] - p * U[0];
  const double r0 = (o0 - c) / (k - p);
  // A length w along a line of slope p covers w / sqrt(1 + p * p) in U. For k = 0.75, p is -4/3
  // and a width of 10 covers 6 in U and 8 in V.
  const double hb = blackWidth / std::sqrt(p * p + 1.0);
  const double hw = whiteWidth / std::sqrt(p * p + 1.0);
  return {{r6 + hb / 2, p * (r6 + hb / 2) + o6},
          {r0 + hw / 2, p * (r0 + hw / 2) + o0},
          {r6 - hb / 2, p * (r6 - hb / 2) + o6},
          {r0 - hw / 2, p * (r0 - hw / 2) + o0}};
}

void AwbCalibrator::packRgb2xyParams(const float weights[3], const float matrix[9], int16_t params[12]) {
  for (int k = 0; k < 3; ++k) params[k] = int16_t(UtlFloatToFix_U0012(weights[k]));
  for (int k = 0; k < 9; ++k) params[3 + k] = int16_t(UtlFloatToFix_S0312(matrix[k]));
}

// Averages Lab chroma and hue of the chosen patches over the estimation lights found in
// lightNames. rgb holds kPatches triplets per light in the order of lightNames, and both gain
// arrays use that index too.
void AwbCalibrator::singleColorProcess(const uint16_t* rgb, const std::vector<std::string>& estimationNames,
                                       const std::vector<std::string>& lightNames, const int* blocks,
                                       int blockCount, const float* rGains, const float* bGains,
                                       SingleColorResult* out, const LogSink& debug) {
  *out = SingleColorResult();
  // The local sums and the result arrays have kMaxColorBlocks entries, so a larger or negative
  // count must be cut before the loops.
  blockCount = std::max(0, std::min(blockCount, kMaxColorBlocks));
  double sumC[kMaxColorBlocks] = {}, sumH[kMaxColorBlocks] = {};
  // The CIE Lab curve: a cube root, with a straight piece below about 0.00886 that joins it
  // without a step and keeps the slope finite near black.
  auto f = [](double t) {
    const double d = 6.0 / 29.0;
    return t > d * d * d ? std::cbrt(t) : t / (3.0 * d * d) + 4.0 / 29.0;
  };
  int found = 0;
  for (const std::string& name : estimationNames) {
    const auto at = std::find(lightNames.begin(), lightNames.end(), name);
    if (at == lightNames.end()) {
      if (debug) debug("ERROR(AWB): Single Color Process: Can not find light: " + name);
      continue;
    }
    if (found >= kMaxLights) break;
    const int light = int(at - lightNames.begin());
    if (debug) debug("->INFO(AWB): Single Color Process: Light use for single color estimation (" + name);
    // Found lights fill the entries one after another, so the count covers them.
    out->name[found] = cutUtf8(name, kEstimationNameBytes);
    out->RGain[found] = rGains[light];
    out->BGain[found] = bGains[light];
    ++found;
    for (int k = 0; k < blockCount; ++k) {
      // Block numbers start at 1. One outside the chart is skipped here but still listed in the
      // result, with means of 0.
      const int patch = blocks[k] - 1;
      if (patch < 0 || patch >= kPatches) continue;
      const uint16_t* t = rgb + (size_t(light) * kPatches + patch) * 3;
      // Green is the reference channel, so only red and blue take a gain.
      const double R = t[2] * double(rGains[light]) / 65535.0;
      const double G = t[1] / 65535.0;
      const double B = t[0] * double(bGains[light]) / 65535.0;
      const double X = 0.4124 * R + 0.3576 * G + 0.1805 * B;
      const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
      const double Z = 0.0193 * R + 0.1192 * G + 0.9505 * B;
      const double fy = f(Y);
      const double a = 500.0 * (f(X / 0.9504) - fy);
      const double b = 200.0 * (fy - f(Z / 1.0888));
      sumC[k] += std::sqrt(a * a + b * b);
      sumH[k] += std::atan2(b, a) / 3.1415925 * 180.0;
    }
  }
  out->blockCount = blockCount;
  for (int k = 0; k < blockCount; ++k) {
    out->index[k] = blocks[k];
    // No light found: the means stay 0.
    out->meanC[k] = found > 0 ? float(sumC[k] / found) : 0.0f;
    out->meanH[k] = found > 0 ? float(sumH[k] / found) : 0.0f;
  }
  out->lightCount = found;
}

// Builds the rotation matrix and one reference line per light. Both outputs are written only at
// the very end, so a false return leaves them as they were.
bool AwbCalibrator::calcYuvAuxiliaryLine(const uint16_t* yuv, int lights, const int* planeLights, int planeCount,
                                         float rgb2RotationYuvMat[16], AwbRtYuvRegion* regions) {
  if (lights < 0) return false;
  // Points (U, V, Y) on the 8-bit scale.
  auto pointOf = [&](int light, int patch, double out[3]) {
    const uint16_t* t = yuv + (size_t(light) * kPatches + patch) * 3;
    // Dividing 16-bit codes by 256 keeps the fraction that a shift would lose. The order U, V, Y
    // must match the rows of T below.
    out[0] = t[1] / 256.0;
    out[1] = t[2] / 256.0;
    out[2] = t[0] / 256.0;
  };

  // 1. The neutral plane of the plane lights.
  std::vector<double> plane;
  for (int k = 0; k < planeCount; ++k) {
    const int light = planeLights[k];
    if (light < 0 || light >= lights) continue;
    for (int patch = kWhitePatch; patch <= kBlackPatch; ++patch) {
      double p[3];
      pointOf(light, patch, p);
      plane.insert(plane.end(), p, p + 3);
    }
  }
  double n[3] = {0.0, 0.0, 0.0}, offset = 0.0;
  fitPlane(plane.data(), int(plane.size() / 3), n, &offset);

  // 2 and 3. Rotation into the plane and scaling of the cube.
  double P[4][4];
  // Also the exit when no valid plane light was given, because the fitted normal is then zero.
  if (!rotatedYuvProjection(n, P)) return false;

  // 4. P times the 10-bit RGB to 8-bit UVY transform, on the register grid.
  const double T[4][4] = {{-0.04296875, -0.08203125, 0.125, 128.0},
                          {0.125, -0.10546875, -0.01953125, 128.0},
                          {0.07421875, 0.14648438, 0.029296875, 0.0},
                          {0.0, 0.0, 0.0, 1.0}};
  // The entries of T are the rgb2yuv weights over 512: 128 for that transform's own scale and 4
  // for going from 10 to 8 bits. For example 64 / 512 = 0.125.
  float matrix[16];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += P[i][k] * T[k][j];
      sum = roundTo(sum, 1.0 / 512.0);
      // The shift column sits on a coarser grid and is rounded a second time: 146.29 becomes
      // 146.3125.
      if (j == 3) sum = roundTo(sum, 1.0 / 16.0);
      matrix[i * 4 + j] = float(sum);
    }

  // 6. The left edge of the rotated cube, plus a margin.
  double lowest = P[0][3];
  // Repeats the lower bound used to build P. Since the shift in P was chosen to bring that bound
  // to 0, lowest comes out near 0 and x0 near 10.
  for (int k = 0; k < 3; ++k)
    if (P[0][k] < kFloatEpsilon) lowest += 250.0 * P[0][k];
  const double x0 = lowest + 10.0;

  // 5 and 7. Each light's axis through its rotated neutral patches.
  std::vector<double> means(static_cast<size_t>(lights) * 3);
  std::vector<double> centred(static_cast<size_t>(lights) * 18);
  for (int light = 0; light < lights; ++light) {
    double q[6][3], mean[3] = {0.0, 0.0, 0.0};
    for (int j = 0; j < 6; ++j) {
      double p[3];
      pointOf(light, kWhitePatch + j, p);
      for (int r = 0; r < 3; ++r) {
        // Uses the unrounded P, not the matrix rounded for the registers.
        q[j][r] = P[r][0] * p[0] + P[r][1] * p[1] + P[r][2] * p[2] + P[r][3];
        mean[r] += q[j][r];
      }
    }
    for (double& m : mean) m /= 6.0;
    // The axis is a direction through the mean, so the points are centred before the
    // factorisation. Each light takes 18 consecutive doubles, which the cast below relies on.
    for (int j = 0; j < 6; ++j)
      for (int r = 0; r < 3; ++r) centred[size_t(light) * 18 + size_t(j) * 3 + r] = q[j][r] - mean[r];
    std::copy(mean, mean + 3, &means[size_t(light) * 3]);
  }
  std::vector<double> axes(static_cast<size_t>(lights) * 3, 0.0);
  firstAxesOfSixPoints(reinterpret_cast<const double(*)[18]>(centred.data()), lights,
                       reinterpret_cast<double(*)[3]>(axes.data()));

  std::vector<AwbRtYuvRegion> lines(static_cast<size_t>(lights));
  for (int light = 0; light < lights; ++light) {
    const double* mean = &means[size_t(light) * 3];
    const double* d = &axes[size_t(light) * 3];
    // An axis without any x component never reaches the plane x = x0, so no first point exists.
    if (d[0] == 0.0) return false;
    // The step along the axis at which x equals x0; p1 is the point there.
    const double t0 = (x0 - mean[0]) / d[0];
    const double p1[3] = {x0, mean[1] + d[1] * t0, mean[2] + d[2] * t0};
    // The step that makes the squared distance from p1 equal 32768, which is 2 to the 15th and so
    // agrees with disP1P2 below.
    const double h = std::sqrt(32768.0 / (d[0] * d[0] + d[1] * d[1] + d[2] * d[2]));
    double below[3], above[3];
    for (int r = 0; r < 3; ++r) {
      below[r] = mean[r] + d[r] * (t0 - h);
      above[r] = mean[r] + d[r] * (t0 + h);
    }
    // The sign of a principal axis is arbitrary, so both ends are computed and the one with larger
    // x is taken. p2 thus lies to the right of p1 for either sign.
    const double* p2 = below[0] > above[0] ? below : above;
    AwbRtYuvRegion& line = lines[size_t(light)];
    for (int r = 0; r < 3; ++r) {
      line.lineVector[r] = float(roundTo(p1[r], 1.0 / 16.0));
      line.lineVector[3 + r] = float(roundTo(p2[r], 1.0 / 16.0));
    }
    // 8. The fixed threshold curves.
    const float dis[6] = {50, 54, 70, 78, 110, 142};
    const float th[6] = {0.4f, 0.5f, 0.5f, 0.76f, 1.0f, 4.0f};
    std::copy(dis, dis + 6, line.thcurve_u);
    std::copy(th, th + 6, line.thcure_th);
    line.disP1P2 = 15;  // log2 of the squared P1-P2 distance
  }

  std::copy(matrix, matrix + 16, rgb2RotationYuvMat);
  std::copy(lines.begin(), lines.end(), regions);
  return true;
}

// The count is capped at the array size, so a larger value in the record cannot lead past it.
void AwbCalibrator::fitLineRgBg(AwbCalibDataV21& record) {
  const int lights = std::min<int>(record.lightSourceNum, kAwbV21LightSources);
  fitGainLines(
      lights, [&](int i) { return recordName(record.lightSourceName[i], kAwbNameSize); },
      [&](int i) { return record.standardGainValue[i]; }, record.lineRgBg, record.lineRgProjCCT);
}

void AwbCalibrator::fitLineRgBgV32(AwbCalibDataV32& record) {
  const int lights = std::max(0, std::min<int>(record.lightSourceNum, kAwbV32LightSources));
  fitGainLines(
      lights, [&](int i) { return recordName(record.lightSource[i].name, kAwbNameSize); },
      [&](int i) { return record.lightSource[i].standardGainValue; }, record.lineRgBg, record.lineRgProjCCT);
}

// Merges the ranges of all lights into at most four rectangles, inner from the normal ranges and
// outer from the big ones. On -1 neither output is touched.
int AwbCalibrator::packWpcBoundaryV32(const WpcCorners* normal, const WpcCorners* big, int lights,
                                      WpcCorners inner[4], WpcCorners outer[4]) {
  if (lights < 4) return -1;
  for (int i = 0; i < lights; ++i)
    if (normal[i].size() != 4 || big[i].size() != 4) return -1;

  struct Rect {
    int32_t x0, x1, y0, y1;  // y0 the upper edge
  };
  auto code = [](double v) {
    // Held to plus or minus 8 before conversion so that the code fits in 16 bits; cornersOf later
    // divides by 1024 to undo the scale.
    const double held = std::max(-8.0, std::min(8.0, v));
    return int32_t(int16_t(UtlFloatToFix_S0310(float(held))));
  };
  // Reads the upper left corner, the right edge and the lower edge; the fourth corner is implied,
  // as the ranges are taken as upright rectangles.
  auto rectOf = [&](const WpcCorners& c) { return Rect{code(c[0].x), code(c[1].x), code(c[0].y), code(c[2].y)}; };
  std::vector<Rect> normals(static_cast<size_t>(lights)), bigs(static_cast<size_t>(lights));
  for (int i = 0; i < lights; ++i) {
    normals[size_t(i)] = rectOf(normal[i]);
    bigs[size_t(i)] = rectOf(big[i]);
  }

  // 1. Lights by the left edge of their normal range, largest first; equal keys keep their order.
  std::vector<int> order(static_cast<size_t>(lights));
  for (int i = 0; i < lights; ++i) order[size_t(i)] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](int l, int r) { return normals[size_t(l)].x0 > normals[size_t(r)].x0; });

  // 2. Neighbour pairs: the closest pair in x, and the pairs by vertical distance.
  const int pairs = lights - 1;
  std::vector<int32_t> gap(static_cast<size_t>(pairs)), dist(static_cast<size_t>(pairs));
  int jmin = -1;
  for (int j = 0; j < pairs; ++j) {
    const Rect& a = normals[size_t(order[size_t(j)])];
    const Rect& b = normals[size_t(order[size_t(j) + 1])];
    // Never negative, because the order is descending in x0.
    gap[size_t(j)] = a.x0 - b.x0;
    dist[size_t(j)] = std::abs(a.y0 - b.y0) + std::abs(a.y1 - b.y1);
    // A strict comparison, so the first of equally close pairs wins. jmin stays -1 when no gap is
    // below the limit.
    if (gap[size_t(j)] < 8096 && (jmin < 0 || gap[size_t(j)] < gap[size_t(jmin)])) jmin = j;
  }
  std::vector<int> byDist(static_cast<size_t>(pairs));
  for (int j = 0; j < pairs; ++j) byDist[size_t(j)] = j;
  std::stable_sort(byDist.begin(), byDist.end(),
                   [&](int l, int r) { return dist[size_t(l)] > dist[size_t(r)]; });

  // 3. Four groups of sorted positions.
  std::vector<std::vector<int>> groups;
  auto fill = [&](int first, int count, int groupCount) {
    if (count <= 0 || groupCount <= 0) return;  // an empty side fills no group
    // Splits a run of sorted lights evenly, with the remainder going to the first groups: 7 lights
    // in 4 groups give 2, 2, 2 and 1.
    const int each = count / groupCount, extra = count % groupCount;
    int next = first;
    for (int g = 0; g < groupCount; ++g) {
      std::vector<int> members;
      const int size = each + (g < extra ? 1 : 0);
      for (int k = 0; k < size; ++k) members.push_back(order[size_t(next++)]);
      groups.push_back(members);
    }
  };
  // When the pair closest in x is also the one furthest apart vertically, it gets a group of its
  // own and the lights on its two sides share the other three.
  if (jmin >= 0 && byDist[0] == jmin) {
    // Lights before and after the pair. Their sum is lights - 2, at least 2 thanks to the check at
    // the top, so the divisions below are defined.
    const int ln = jmin, rn = lights - jmin - 2;
    int gl, gr;
    if (ln < rn) {
      // The smaller side gets its proportional share, but at least one group if it has lights.
      // With 7 lights and jmin = 1, ln is 1 and rn is 4: 4 / 5 is 0, raised to 1, which leaves 2
      // for the right, so the group sizes are 1, 2, 2 and 2.
      gl = 4 * ln / (ln + rn);
      if (ln > 0 && gl < 1) gl = 1;
      gr = 3 - gl;
    } else {
      gr = 4 * rn / (ln + rn);
      if (rn > 0 && gr < 1) gr = 1;
      gl = 3 - gr;
    }
    fill(0, ln, gl);
    groups.push_back({order[size_t(jmin)], order[size_t(jmin) + 1]});
    fill(jmin + 2, rn, gr);
  } else {
    fill(0, lights, 4);
  }

  // 4. One earlier region per group that holds a light below index 7.
  WpcCorners innerOut[4], outerOut[4];
  int filled = 0;
  auto cornersOf = [](const std::vector<Rect>& rects, const std::vector<int>& members) {
    // Bounding box of the members; it reads members[0], so an empty group must not get here.
    int32_t xmin = rects[size_t(members[0])].x0, xmax = rects[size_t(members[0])].x1;
    int32_t ymin = rects[size_t(members[0])].y1, ymax = rects[size_t(members[0])].y0;
    for (int m : members) {
      const Rect& r = rects[size_t(m)];
      xmin = std::min(xmin, r.x0);
      xmax = std::max(xmax, r.x1);
      ymin = std::min(ymin, r.y1);
      ymax = std::max(ymax, r.y0);
    }
    const double k = 1024.0;
    return WpcCorners{{xmin / k, ymax / k}, {xmax / k, ymax / k}, {xmin / k, ymin / k}, {xmax / k, ymin / k}};
  };
  for (const std::vector<int>& members : groups) {
    if (filled >= 4) break;
    // none_of is also true for an empty group, which fill produces when a side has fewer lights
    // than groups, so this line keeps such groups away from cornersOf.
    if (std::none_of(members.begin(), members.end(), [](int m) { return m < 7; })) continue;
    innerOut[filled] = cornersOf(normals, members);
    outerOut[filled] = cornersOf(bigs, members);
    ++filled;
  }
  // All four slots are assigned, so regions that were not filled replace old contents with default
  // ones.
  for (int k = 0; k < 4; ++k) {
    inner[k] = innerOut[k];
    outer[k] = outerOut[k];
  }
  return 0;
}

// Interpolates both black level tables at the given ISO and adds them per channel, in the order r,
// gr, gb, b. A disabled block contributes nothing.
void AwbCalibrator::blackLevelsForIso(const BlcCalibData& blc, double iso, int levels[4]) {
  const int n = kCalibIsoCount;
  const double ob = blc.Ob.enable ? interpolateTable(blc.Ob.iso, blc.Ob.isp_ob_Offset, n, iso) : 0.0;
  double level[4] = {0.0, 0.0, 0.0, 0.0};
  auto channels = [](const BlcBlock& b) {
    return std::vector<const float*>{b.r, b.gr, b.gb, b.b};
  };
  if (blc.Blc0.enable) {
    const auto c = channels(blc.Blc0);
    for (int k = 0; k < 4; ++k) level[k] = interpolateTable(blc.Blc0.iso, c[size_t(k)], n, iso) - ob;
  }
  if (blc.Blc1.enable) {
    const auto c = channels(blc.Blc1);
    // The offset subtracted from the first block is added back here, so it cancels when both are
    // enabled: with 256, 0 and an offset of 10, 246 + 10 = 256.
    for (int k = 0; k < 4; ++k) level[k] += interpolateTable(blc.Blc1.iso, c[size_t(k)], n, iso) + ob;
  }
  // The fraction is cut off before scaling, so levels are multiples of 16: 256.9 gives 256 * 16 =
  // 4096.
  for (int k = 0; k < 4; ++k) levels[k] = int(level[k]) * 16;
}

}  // namespace awb_calib
