/*
 * Renders a repeatable raw picture of a 24-patch colour chart and supplies the measures that tell
 * how close a developed version comes to it. render_capture fixes the chart's layout, takes an
 * encoded colour from scene_colour for each pixel and turns it into one Bayer sample with
 * exposure, sensitivity, shading, black level and noise. It also stores a measuring box per patch;
 * neutral_gains reads those boxes, and measure_patch takes one of the same kind. yuv422sp8_to_rgb
 * brings a finished frame back to RGB, from where srgb_to_lab and delta_e2000 lead to a colour
 * difference. Only the constant chart table outlives a call.
 */
#include "chart_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace chart_scene {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Bayer channel of a site in RGGB order: 0 R, 1 G, 2 B.
int rggb_channel(int x, int y) { return (y & 1) == 0 ? ((x & 1) == 0 ? 0 : 1) : ((x & 1) == 0 ? 1 : 2); }

// A repeatable hash of a position, 0..1.
double hash01(uint32_t x, uint32_t y, uint32_t salt) {
  // Unsigned arithmetic wraps, so the same position and salt give the same value on every
  // platform.
  uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ salt * 0xcb1ab31fu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  // The low 24 bits over 2^24 give 0 up to just under 1.
  return (h & 0xFFFFFF) / static_cast<double>(0x1000000);
}

struct Rgb {
  double r, g, b;  // 8-bit-scale sRGB
};

// Only the fraction of t counts, so t = 0 and t = 1 both give the red {216.75, 43.35, 43.35}.
Rgb hue_colour(double t) {
  // A saturated hue ramp (HSV with S 0.8, V 0.85).
  const double h = 6.0 * (t - std::floor(t));
  const int sector = static_cast<int>(h) % 6;
  // Within a sector q falls from v to p and u rises from p to v, so neighbouring sectors join
  // without a step.
  const double f = h - std::floor(h), v = 0.85 * 255, p = v * 0.2, q = v * (1 - 0.8 * f), u = v * (1 - 0.8 * (1 - f));
  switch (sector) {
    case 0: return {v, u, p};
    case 1: return {q, v, p};
    case 2: return {p, v, u};
    case 3: return {p, q, v};
    case 4: return {u, p, v};
    default: return {v, p, q};
  }
}

struct Layout {
  int patch, gap, left, top;  // chart origin is the outer corner of the frame
  int chartW() const { return 6 * patch + 7 * gap; }
  int chartH() const { return 4 * patch + 5 * gap; }
};

// Takes the largest patch that fits both limits. For 1920 x 1080 they are 179.5 and 178.8, so
// patch = 178, gap = 29, the chart is 1271 x 857 and starts at (324, 111).
Layout layout_for(int width, int height) {
  Layout l{};
  const double byWidth = width * 0.67 / (6 + 7 / 6.0), byHeight = height * 0.8 / (4 + 5 / 6.0);
  // The floor of 8 still fits the smallest picture the capture tool accepts: at 64 x 64 the gap is
  // 2 and the chart 62 x 42.
  l.patch = std::max(8, static_cast<int>(std::min(byWidth, byHeight)));
  l.gap = std::max(2, l.patch / 6);
  l.left = (width - l.chartW()) / 2;
  l.top = (height - l.chartH()) / 2;
  return l;
}

// The scene's sRGB value at a pixel.
Rgb scene_colour(const CaptureParams& s, const Layout& l, int x, int y) {
  const int cx = x - l.left, cy = y - l.top;
  if (cx >= 0 && cy >= 0 && cx < l.chartW() && cy < l.chartH()) {
    const int col = (cx - l.gap) / (l.patch + l.gap), row = (cy - l.gap) / (l.patch + l.gap);
    const int inX = (cx - l.gap) - col * (l.patch + l.gap), inY = (cy - l.gap) - row * (l.patch + l.gap);
    // Integer division rounds towards zero, so a point in the outer left or top gap also gets col
    // or row 0; the comparisons with l.gap keep it part of the frame.
    if (cx >= l.gap && cy >= l.gap && inX < l.patch && inY < l.patch && col < 6 && row < 4) {
      const uint8_t* c = colour_chart()[static_cast<size_t>(row * 6 + col)].srgb;
      return {double(c[0]), double(c[1]), double(c[2])};
    }
    return {40, 40, 40};  // the chart's dark frame
  }
  if (!s.surround) return {118, 118, 118};
  const double u = x / double(std::max(1, s.width - 1)), v = y / double(std::max(1, s.height - 1));
  // The top and bottom bands span the full width and are handled first, so the side branches at
  // the end see only rows level with the chart.
  if (y < l.top) {
    // Top band: a grey ramp above a hue ramp.
    if (y < l.top / 2) return {255 * u, 255 * u, 255 * u};
    return hue_colour(u);
  }
  if (y >= l.top + l.chartH()) {
    // Bottom band: fine texture in four strips.
    const int strip = std::min(3, x * 4 / std::max(1, s.width));
    // Each square is 2 x 2 pixels, one whole RGGB cell, so all three channels see the same
    // pattern.
    if (strip == 0) return ((x / 2 + y / 2) & 1) ? Rgb{180, 180, 180} : Rgb{60, 60, 60};
    if (strip == 1) {
      const double period = 2.0 + 14.0 * (x - s.width / 4) / std::max(1.0, s.width / 4.0);
      const double g = 120 + 90 * std::cos(2 * kPi * x / period);
      return {g, g, g};
    }
    if (strip == 2) {
      // Halving the position gives the four sites of a Bayer cell one common value, between 40 and
      // 220.
      const double g = 40 + 180 * hash01(static_cast<uint32_t>(x / 2), static_cast<uint32_t>(y / 2), s.seed);
      return {g, g * 0.9, g * 0.8};
    }
    // Three-site-wide red and blue lines on grey.
    const int phase = x % 12;
    if (phase < 3) return {200, 40, 40};
    if (phase >= 6 && phase < 9) return {40, 60, 200};
    return {128, 128, 128};
  }
  if (x < l.left) {
    // Left side: a vertical grey ramp.
    const double g = 255 * v;
    return {g, g, g};
  }
  // Right side: a zone plate.
  const double dx = x - (l.left + l.chartW() + (s.width - l.left - l.chartW()) / 2.0);
  const double dy = y - s.height / 2.0;
  // The rings get finer outwards: at distance d there are d / (4 * patch) cycles per pixel, so the
  // two-pixel period is reached at d = 2 * patch.
  const double g = 128 + 100 * std::cos((dx * dx + dy * dy) * kPi / (4.0 * std::max(1, l.patch)));
  return {g, g, g};
}

}  // namespace

const std::array<ChartPatch, 24>& colour_chart() {
  // Built on first use and never changed, so returned references stay valid. The order matters:
  // scene_colour indexes it as row * 6 + col, and the neutral row must start at
  // kFirstNeutralPatch.
  static const std::array<ChartPatch, 24> kChart = {{
      {"dark skin", {115, 82, 68}},     {"light skin", {194, 150, 130}}, {"blue sky", {98, 122, 157}},
      {"foliage", {87, 108, 67}},       {"blue flower", {133, 128, 177}}, {"bluish green", {103, 189, 170}},
      {"orange", {214, 126, 44}},       {"purplish blue", {80, 91, 166}}, {"moderate red", {193, 90, 99}},
      {"purple", {94, 60, 108}},        {"yellow green", {157, 188, 64}}, {"orange yellow", {224, 163, 46}},
      {"blue", {56, 61, 150}},          {"green", {70, 148, 73}},         {"red", {175, 54, 60}},
      {"yellow", {231, 199, 31}},       {"magenta", {187, 86, 149}},      {"cyan", {8, 133, 161}},
      {"white", {243, 243, 242}},       {"neutral 8", {200, 200, 200}},   {"neutral 6.5", {160, 160, 160}},
      {"neutral 5", {122, 122, 121}},   {"neutral 3.5", {85, 85, 85}},    {"black", {52, 52, 52}},
  }};
  return kChart;
}

double srgb_to_linear(double e) {
  return e <= 0.04045 ? e / 12.92 : std::pow((e + 0.055) / 1.055, 2.4);
}

double linear_to_srgb(double l) {
  // Values outside 0..1 are cut here, whereas srgb_to_linear leaves its input as it is.
  l = std::clamp(l, 0.0, 1.0);
  return l <= 0.0031308 ? 12.92 * l : 1.055 * std::pow(l, 1 / 2.4) - 0.055;
}

Lab srgb_to_lab(double r8, double g8, double b8) {
  const double r = srgb_to_linear(r8 / 255), g = srgb_to_linear(g8 / 255), b = srgb_to_linear(b8 / 255);
  const double X = 0.4124564 * r + 0.3575761 * g + 0.1804375 * b;
  const double Y = 0.2126729 * r + 0.7151522 * g + 0.0721750 * b;
  const double Z = 0.0193339 * r + 0.1191920 * g + 0.9503041 * b;
  // The straight piece replaces the cube root near zero, where its slope would grow without limit.
  // For black it gives 16 / 116, which makes L exactly 0.
  const auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
  const double fx = f(X / 0.95047), fy = f(Y), fz = f(Z / 1.08883);
  return {116 * fy - 16, 500 * (fx - fy), 200 * (fy - fz)};
}

double delta_e2000(const Lab& x, const Lab& y) {
  const auto deg = [](double r) { return r * 180 / kPi; };
  const auto rad = [](double d) { return d * kPi / 180; };
  const double c1 = std::hypot(x.a, x.b), c2 = std::hypot(y.a, y.b), cm = (c1 + c2) / 2;
  // Stretches a* for weakly coloured pairs: g is 0.5 at zero chroma and goes to 0 as chroma grows.
  const double g = 0.5 * (1 - std::sqrt(std::pow(cm, 7) / (std::pow(cm, 7) + std::pow(25.0, 7))));
  const double a1 = (1 + g) * x.a, a2 = (1 + g) * y.a;
  const double cp1 = std::hypot(a1, x.b), cp2 = std::hypot(a2, y.b);
  const auto hue = [&](double b, double a) {
    if (a == 0 && b == 0) return 0.0;
    const double h = deg(std::atan2(b, a));
    return h < 0 ? h + 360 : h;
  };
  const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
  const double dL = y.L - x.L, dC = cp2 - cp1;
  double dh = 0;
  if (cp1 * cp2 != 0) {
    dh = h2 - h1;
    // Takes the short way round the circle: hues 350 and 10 differ by -340, which becomes 20.
    if (dh > 180) dh -= 360;
    if (dh < -180) dh += 360;
  }
  const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(rad(dh / 2));
  const double lm = (x.L + y.L) / 2, cpm = (cp1 + cp2) / 2;
  // A neutral colour has hue 0, so if either chroma is zero the plain sum is the other colour's
  // hue and must not be halved.
  double hm = h1 + h2;
  if (cp1 * cp2 != 0) {
    if (std::fabs(h1 - h2) <= 180) {
      hm = (h1 + h2) / 2;
    } else {
      // For hues over 180 degrees apart the mean has to lie on the short arc: 350 and 10 give 0,
      // not 180.
      hm = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
  }
  const double t = 1 - 0.17 * std::cos(rad(hm - 30)) + 0.24 * std::cos(rad(2 * hm)) +
                   0.32 * std::cos(rad(3 * hm + 6)) - 0.20 * std::cos(rad(4 * hm - 63));
  const double dTheta = 30 * std::exp(-std::pow((hm - 275) / 25, 2));
  const double rc = 2 * std::sqrt(std::pow(cpm, 7) / (std::pow(cpm, 7) + std::pow(25.0, 7)));
  const double sl = 1 + 0.015 * (lm - 50) * (lm - 50) / std::sqrt(20 + (lm - 50) * (lm - 50));
  const double sc = 1 + 0.045 * cpm, sh = 1 + 0.015 * cpm * t;
  // Couples the chroma and hue terms; dTheta peaks at hue 275, so this matters for strong blues
  // and fades elsewhere.
  const double rt = -std::sin(rad(2 * dTheta)) * rc;
  return std::sqrt(std::pow(dL / sl, 2) + std::pow(dC / sc, 2) + std::pow(dH / sh, 2) + rt * (dC / sc) * (dH / sh));
}

Capture render_capture(const CaptureParams& params) {
  Capture cap;
  cap.params = params;
  const int w = params.width, h = params.height;
  const Layout l = layout_for(w, h);
  for (int p = 0; p < 24; ++p) {
    const int col = p % 6, row = p / 6;
    const int x0 = l.left + l.gap + col * (l.patch + l.gap), y0 = l.top + l.gap + row * (l.patch + l.gap);
    // The box leaves a quarter patch free on each side, which keeps patch edges out of the
    // measurements. With patch = 178 it starts 44 pixels in and is 89 wide.
    cap.patches[static_cast<size_t>(p)] = {x0 + l.patch / 4, y0 + l.patch / 4, l.patch / 2, l.patch / 2};
  }
  // 4095 for 12 bits, leaving a range of 3839 above black level 256. Samples are stored in 16
  // bits, so bits must not exceed 16.
  const double top = std::ldexp(1.0, params.bits) - 1;
  const double range = top - params.blackLevel;
  const double cx = (w - 1) / 2.0, cy = (h - 1) / 2.0;
  // Chosen so that the fall-off 1 / (1 + k * r2)^2 equals cornerShading at r2 = 1, the corner. For
  // 0.60, k is about 0.291 and 1 / 1.291^2 = 0.60.
  const double k = 1 / std::sqrt(params.cornerShading) - 1;
  std::mt19937 rng(params.seed);
  // Box-Muller over the fully specified engine, so every library gives the same capture.
  bool spare = false;
  // Each pair of random numbers yields two normal values; the second waits here for the next call.
  double spareValue = 0;
  const auto normal = [&]() {
    if (spare) {
      spare = false;
      return spareValue;
    }
    double u1;
    do {
      // The added half keeps u1 strictly between 0 and 1, so the logarithm is finite.
      u1 = (rng() + 0.5) / 4294967296.0;
    } while (u1 <= 0);
    const double u2 = (rng() + 0.5) / 4294967296.0;
    const double r = std::sqrt(-2 * std::log(u1));
    spareValue = r * std::sin(2 * kPi * u2);
    spare = true;
    return r * std::cos(2 * kPi * u2);
  };
  cap.mosaic.resize(static_cast<size_t>(w) * h);
  // Noise is drawn in this raster order, so changing the loops or the draws per pixel changes the
  // capture for a given seed.
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = scene_colour(params, l, x, y);
      const int ch = rggb_channel(x, y);
      const double encoded = (ch == 0 ? c.r : ch == 1 ? c.g : c.b) / 255;
      const double r2 = ((x - cx) * (x - cx) + (y - cy) * (y - cy)) / (cx * cx + cy * cy);
      const double shading = 1 / ((1 + k * r2) * (1 + k * r2));
      const double signal = srgb_to_linear(std::clamp(encoded, 0.0, 1.0)) * params.exposure *
                            params.sensitivity[ch] * shading * range;
      double variance = params.readNoise * params.readNoise;
      // Shot noise variance grows with the signal. Full white at a green centre site gives 0.90 *
      // 3839 = 3455 levels, variance 9 + 1727.5 and a deviation of about 42 levels.
      if (params.electronsPerLevel > 0) variance += signal / params.electronsPerLevel;
      const double value = signal + params.blackLevel + (variance > 0 ? std::sqrt(variance) * normal() : 0.0);
      // Noise may carry a sample below black level, but not below 0 or above the top code.
      cap.mosaic[static_cast<size_t>(y) * w + x] = static_cast<uint16_t>(std::clamp(std::lround(value), 0L, long(top)));
    }
  }
  return cap;
}

void neutral_gains(const Capture& capture, int* rGain, int* bGain) {
  double sum[3] = {0, 0, 0}, count[3] = {0, 0, 0};
  const int w = capture.params.width;
  for (int p = kFirstNeutralPatch; p < 24; ++p) {
    const Box& b = capture.patches[static_cast<size_t>(p)];
    for (int y = b.y; y < b.y + b.h; ++y) {
      for (int x = b.x; x < b.x + b.w; ++x) {
        const int ch = rggb_channel(x, y);
        // Black has to go before the ratios are formed, since a common offset would pull both
        // gains towards 1024.
        sum[ch] += capture.mosaic[static_cast<size_t>(y) * w + x] - capture.params.blackLevel;
        count[ch] += 1;
      }
    }
  }
  // Each box must hold sites of all three channels, which the minimum patch size ensures. The
  // default sensitivities give gains near 1024 / 0.52 = 1969 and 1024 / 0.68 = 1506.
  const double r = sum[0] / count[0], g = sum[1] / count[1], b = sum[2] / count[2];
  *rGain = static_cast<int>(std::lround(1024 * g / r));
  *bGain = static_cast<int>(std::lround(1024 * g / b));
}

Picture yuv422sp8_to_rgb(const uint8_t* frame, int width, int height) {
  // The colour-space matrix in 1/128 (rows Y, U, V; columns R, G, B) and its inverse.
  const double m[3][3] = {{38, 75, 15}, {-22, -42, 64}, {64, -54, -10}};
  double a[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) a[r][c] = m[r][c] / 128;
  }
  const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                     a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                     a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  double inv[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      // Cyclic indices give the cofactors their signs without a separate factor, and taking rows
      // from c and columns from r transposes them as the inverse needs.
      const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
      inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
    }
  }
  Picture pic;
  pic.width = width;
  pic.height = height;
  pic.rgb.resize(static_cast<size_t>(width) * height * 3);
  const size_t n = static_cast<size_t>(width) * height;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const size_t p = static_cast<size_t>(y) * width + x;
      // Chroma has a full row per picture row, and two neighbours share a pair: x = 6 and x = 7
      // both read bytes 6 and 7. This needs an even width and a frame of 2 * n bytes.
      const size_t pair = n + static_cast<size_t>(y) * width + (x & ~1);
      const double yv = frame[p], u = frame[pair] - 128.0, v = frame[pair + 1] - 128.0;
      for (int c = 0; c < 3; ++c) {
        const double out = inv[c][0] * yv + inv[c][1] * u + inv[c][2] * v;
        pic.rgb[3 * p + c] = static_cast<uint8_t>(std::clamp(std::lround(out), 0L, 255L));
      }
    }
  }
  return pic;
}

PatchStats measure_patch(const Picture& pic, const Box& box) {
  double sL = 0, sa = 0, sb = 0, sa2 = 0, sb2 = 0;
  // The box must be non-empty and inside the picture; neither is checked here.
  const double n = double(box.w) * box.h;
  for (int y = box.y; y < box.y + box.h; ++y) {
    for (int x = box.x; x < box.x + box.w; ++x) {
      const uint8_t* px = &pic.rgb[(static_cast<size_t>(y) * pic.width + x) * 3];
      const Lab lab = srgb_to_lab(px[0], px[1], px[2]);
      sL += lab.L;
      sa += lab.a;
      sb += lab.b;
      sa2 += lab.a * lab.a;
      sb2 += lab.b * lab.b;
    }
  }
  PatchStats s;
  s.mean = {sL / n, sa / n, sb / n};
  // Mean of squares minus square of the mean can come out slightly negative for a flat patch
  // through rounding, and the square root would then give NaN.
  const double va = std::max(0.0, sa2 / n - s.mean.a * s.mean.a), vb = std::max(0.0, sb2 / n - s.mean.b * s.mean.b);
  s.chromaStd = std::sqrt(va + vb);
  return s;
}

Lab reference_lab(int patch) {
  const uint8_t* c = colour_chart()[static_cast<size_t>(patch)].srgb;
  return srgb_to_lab(c[0], c[1], c[2]);
}

std::string raw_file_name(const CaptureParams& params, int iso, int rGain, int bGain) {
  char name[128];
  // Six ints of at most 11 characters plus the fixed text stay well under 128. The defaults at ISO
  // 100 give names like chart_1920_1080_12_3_100_10_1969_1506.raw.
  std::snprintf(name, sizeof name, "chart_%d_%d_%d_3_%d_10_%d_%d.raw", params.width, params.height, params.bits, iso,
                rGain, bGain);
  return name;
}

}  // namespace chart_scene
