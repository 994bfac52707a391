#pragma once
// A synthetic camera capture of a 24-patch colour chart, made from a forward
// model with a fixed seed: scene colours in linear sRGB, a camera whose raw
// channels are the sRGB primaries with their own sensitivities (a white-balance
// offset), lens-shading fall-off, shot and read noise and a black level, laid out
// as a 12-bit Bayer mosaic. Around the chart: grey and colour gradients and fine
// texture. Also the colour measures that judge a rendering of it: CIE Lab, the
// CIE DE2000 difference and the patch statistics, and the conversion of
// pipesim's full-range 4:2:2 output back to RGB.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace chart_scene {

struct Lab {
  double L, a, b;
};

struct ChartPatch {
  const char* name;
  uint8_t srgb[3];  // 8-bit sRGB of the printed patch under D65
};

// The 24 patches of the standard colour chart, row by row; 18..23 are the neutral row.
const std::array<ChartPatch, 24>& colour_chart();
constexpr int kFirstNeutralPatch = 18;

double srgb_to_linear(double encoded);  // both 0..1
double linear_to_srgb(double linear);
// 8-bit-scale sRGB (0..255, fractions allowed) to CIE Lab (D65 white).
Lab srgb_to_lab(double r, double g, double b);
// CIE DE2000 with kL = kC = kH = 1.
double delta_e2000(const Lab& x, const Lab& y);

struct CaptureParams {
  int width = 1920, height = 1080;
  int bits = 12;
  int blackLevel = 256;
  uint32_t seed = 20240611;
  // Scene linear 1.0 reaches this share of the range above black at the centre.
  double exposure = 0.90;
  // Raw response of the R, G, B sites to the same light (G = 1).
  double sensitivity[3] = {0.52, 1.0, 0.68};
  // Shading at the far corner relative to the centre (1: none).
  double cornerShading = 0.60;
  double electronsPerLevel = 2.0;  // shot noise; 0 turns it off
  double readNoise = 3.0;          // levels; 0 turns it off
  bool surround = true;            // gradients and texture around the chart
};

// The inner measuring area of one patch, in pixels.
struct Box {
  int x, y, w, h;
};

struct Capture {
  CaptureParams params;
  std::vector<uint16_t> mosaic;  // RGGB: R at (0,0), B at (1,1); little-endian in a file
  std::array<Box, 24> patches;   // central half of each patch
};

Capture render_capture(const CaptureParams& params);

// White-balance gains (x1024, G = 1024) that make the neutral row grey, after
// the black level: sums of each channel's sites over the six neutral boxes.
void neutral_gains(const Capture& capture, int* rGain, int* bGain);

// An interleaved 8-bit RGB picture (R, G, B per pixel).
struct Picture {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// pipesim's 8-bit full-range 4:2:2 semi-planar frame (Y plane, then U,V pairs)
// back to RGB through the inverse of its colour-space matrix.
Picture yuv422sp8_to_rgb(const uint8_t* frame, int width, int height);

struct PatchStats {
  Lab mean;          // of the per-pixel Lab values
  double chromaStd;  // sqrt(var a* + var b*) over the box
};
PatchStats measure_patch(const Picture& picture, const Box& box);
// The chart's own Lab value of a patch.
Lab reference_lab(int patch);

// A RAW file name that pipesim reads: chart_W_H_bits_3_iso_10_R_B.raw
std::string raw_file_name(const CaptureParams& params, int iso, int rGain, int bGain);

}  // namespace chart_scene
