#pragma once
// The tool's chroma plane: the HSL cylinder unrolled, L* = 100 l,
// a* = 100 s cos(h), b* = 100 s sin(h). All values are floats; RGB and HSL
// saturation and lightness in 0..1, hue in degrees. Each step keeps the
// precision the tool's tables were made with (pi as 3.141593), so the results
// are reproducible bit for bit.

namespace lut3d {

// Array forms: the count outputs are set to 0 first, then converted one by one.
void hslToLab(const float *h, const float *s, const float *l, float *outL, float *outA, float *outB, int count);
void labToHsl(const float *L, const float *a, const float *b, float *outH, float *outS, float *outL, int count);
void hslToRgb(const float *h, const float *s, const float *l, float *outR, float *outG, float *outB, int count);
void labToRgb(const float *L, const float *a, const float *b, float *outR, float *outG, float *outB, int count);
void rgbToHsl(const float *r, const float *g, const float *b, float *outH, float *outS, float *outL, int count);
void rgbToLab(const float *r, const float *g, const float *b, float *outL, float *outA, float *outB, int count);

// Single forms (the array form with count 1).
void hslToLab(float h, float s, float l, float *outL, float *outA, float *outB);
void labToHsl(float L, float a, float b, float *outH, float *outS, float *outL);
void labToRgb(float L, float a, float b, float *outR, float *outG, float *outB);
void rgbToLab(float r, float g, float b, float *outL, float *outA, float *outB);

// One RGB channel of an HSL colour from its hue fraction t.
float hueToRgbChannel(float t, float p, float q);

} // namespace lut3d
