/*
 * Pulls the white balance gains towards a configured target gain set, by an amount that depends on
 * scene brightness. stat3a_chromaticAdapt picks the colour matrix nearest the target, turns target
 * and current gains into XYZ whites, adapts between them in CAT02 space, and returns through the
 * inverse matrix to camera gains. It reads LVValue and wbGain, so both must be settled before it
 * runs, and it overwrites wbGain with the result.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipesim/raw/stat3a_awb/stat3a_awb.h"

namespace pipesim {

namespace {

// M is row-major. out must not overlap v, because out[0] is written before v[0] is read for the
// later rows.
void mat_vec(const float M[9], const float v[3], float out[3]) {
  for (int r = 0; r < 3; ++r) out[r] = M[3 * r] * v[0] + M[3 * r + 1] * v[1] + M[3 * r + 2] * v[2];
}

// Camera white of a gain set through the light's matrix, as XYZ; k gets the
// channel factors.
void white_of(const float g[4], const float M[9], const float o[3], float k[3], float xyz[3]) {
  // Gains {2, 1, 1, 1.6} give m = 1 and factors {0.5, 1, 0.625}, the camera RGB that those gains
  // would turn grey. The gains must be non-zero.
  const float m = std::min({(g[1] + g[2]) * 0.5f, g[0], g[3]});
  k[0] = m / g[0];
  k[1] = m / g[1];
  k[2] = m / g[3];
  float rgb[3];
  mat_vec(M, k, rgb);
  for (int c = 0; c < 3; ++c) rgb[c] += o[c];
  rgb_to_xyz(rgb, xyz);
}

}  // namespace

int stat3a_nearestCcmLight(const RawAwbPara& p, const float gains[4]) {
  int best = 0;
  int64_t bestD = 0;
  for (int i = 0; i < p.ccmLightCount; ++i) {
    int64_t d = 0;
    for (int c = 0; c < 4; ++c) {
      const float diff = 1024.0f * gains[c] - static_cast<float>(p.ccmGain[i][c]);
      const float sq = diff * diff;
      // A NaN or a square too large for int64_t fails the comparison and gets a fixed large value,
      // because converting it would be undefined.
      d += sq < 9.2e18f ? static_cast<int64_t>(sq) : INT64_MAX / 8;
    }
    if (i == 0 || d < bestD) {
      best = i;
      bestD = d;
    }
  }
  return best;
}

void stat3a_getCcm(const RawAwbPara& p, const float gains[4], float M[9], float o[3]) {
  const int i = stat3a_nearestCcmLight(p, gains);
  const int32_t* row = p.ccmCoeff[i][1];
  for (int r = 0; r < 3; ++r) {
    // Coefficients are in 1/128 steps and the diagonal is stored without its 1.0. A diagonal 64
    // becomes (64 + 128) / 128 = 1.5, while an off-diagonal -32 becomes -0.25. Entries 9 to 11 are
    // the offsets, used unscaled.
    for (int c = 0; c < 3; ++c) M[3 * r + c] = static_cast<float>(row[3 * r + c] + (r == c ? 128 : 0)) * 0.0078125f;
  }
  for (int c = 0; c < 3; ++c) o[c] = static_cast<float>(row[9 + c]);
}

// Divides the adjugate by the determinant. A, B and C serve both the determinant and the first
// column of the adjugate. On false, inv is left unwritten.
bool mat3_inverse(const float M[9], float inv[9]) {
  const double a = M[0], b = M[1], c = M[2], d = M[3], e = M[4], f = M[5], g = M[6], h = M[7], i = M[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  if (std::fabs(det) <= 0.00001) return false;
  const double adj[9] = {A, -(b * i - c * h), b * f - c * e, B, a * i - c * g, -(a * f - c * d), C, -(a * h - b * g),
                         a * e - b * d};
  for (int k = 0; k < 9; ++k) inv[k] = static_cast<float>(adj[k] / det);
  return true;
}

void cat02_adapt(const float xyz[3], const float src[3], const float dst[3], float La, float out[3], float* oneMinusD) {
  static const double kCat02[9] = {0.7328, 0.4296, -0.1624, -0.7036, 1.6975, 0.0061, 0.003, 0.0136, 0.9834};
  static const double kCat02Inv[9] = {1.096124, -0.278869, 0.182745, 0.454369, 0.473533,
                                      0.072098, -0.009628, -0.005698, 1.015326};
  auto to_lms = [](const float v[3], float lms[3]) {
    for (int r = 0; r < 3; ++r) {
      lms[r] = static_cast<float>(kCat02[3 * r] * v[0] + kCat02[3 * r + 1] * v[1] + kCat02[3 * r + 2] * v[2]);
    }
  };
  float lms[3], lmsSrc[3], lmsDst[3];
  to_lms(xyz, lms);
  to_lms(src, lmsSrc);
  to_lms(dst, lmsDst);
  // CIECAM02 degree of adaptation with a surround factor of 1. La = 0 gives D of about 0.824, La =
  // 92 about 0.935.
  double D = 1.0 - (1.0 / 3.6) * std::exp((-static_cast<double>(La) - 42.0) / 92.0);
  const float Df = static_cast<float>(std::clamp(D, 0.0, 1.0));
  D = Df;
  float adapted[3];
  for (int r = 0; r < 3; ++r) {
    adapted[r] = static_cast<float>(
        (D * src[1] * lmsDst[r] / lmsSrc[r] / dst[1] + 1.0 - D) * static_cast<double>(lms[r]));
  }
  for (int r = 0; r < 3; ++r) {
    out[r] = static_cast<float>(kCat02Inv[3 * r] * adapted[0] + kCat02Inv[3 * r + 1] * adapted[1] +
                                kCat02Inv[3 * r + 2] * adapted[2]);
  }
  *oneMinusD = 1.0f - Df;
}

// With D = 0 the adapted white stays the current one, and the division by k makes the result
// proportional to ca_TargetGain. With D = 1 caGain is about 1 and wbGain hardly moves. That is why
// 1 - D is stored as the strength.
void stat3a_chromaticAdapt(RawAwbPara* p) {
  float M[9], o[3], Minv[9];
  stat3a_getCcm(*p, p->ca_TargetGain, M, o);
  if (!mat3_inverse(M, Minv)) return;  // no adaptation with a singular matrix
  float k[3], xyzTarget[3], c[3], xyzCurrent[3];
  white_of(p->ca_TargetGain, M, o, k, xyzTarget);
  white_of(p->wbGain, M, o, c, xyzCurrent);
  const float La = static_cast<float>(static_cast<int32_t>(p->LVValue)) / p->ca_LACalcFactor;
  float xyzAdapted[3], oneMinusD;
  cat02_adapt(xyzCurrent, xyzCurrent, xyzTarget, La, xyzAdapted, &oneMinusD);
  p->caStrength = oneMinusD;
  float rgb[3];
  xyz_to_rgb(xyzAdapted, rgb);
  // The offsets were added after the matrix in white_of, so they come off before the inverse is
  // applied.
  for (int ch = 0; ch < 3; ++ch) rgb[ch] -= o[ch];
  float v[3];
  mat_vec(Minv, rgb, v);
  p->caGain[0] = v[0] / k[0];
  p->caGain[1] = v[1] / k[1];
  p->caGain[2] = v[1] / k[1];
  p->caGain[3] = v[2] / k[2];
  for (int ch = 0; ch < 4; ++ch) p->wbGain[ch] = p->caGain[ch] * p->wbGain[ch];
  stat3a_normGain(p->wbGain);
}

}  // namespace pipesim
