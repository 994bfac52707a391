/*
 * Converts colours between RGB, HSL and the chroma plane, with HSL as the hub: the direct routes
 * between RGB and the plane pass through it pixel by pixel. Per-colour helpers do the arithmetic,
 * array functions loop over them, and the single forms call the array functions with a count of 1.
 * The array functions clear their outputs before reading any input, so output arrays must not
 * overlap input arrays.
 */
#include "labcolour.h"

#include <cmath>

namespace lut3d {

namespace {

// Used in both directions, so that an angle converted to the plane and back is scaled by the same
// constant.
constexpr double kPi = 3.141593;

void clear(float *x, float *y, float *z, int count)
{
    for (int i = 0; i < count; ++i)
        x[i] = y[i] = z[i] = 0.0f;
}

float clampUnit(float v)
{
    if (v > 1.0f)
        v = 1.0f;
    if (v < 0.0f)
        v = 0.0f;
    return v;
}

// Hue becomes the angle and saturation the radius: h = 90, s = 0.5, l = 0.4 gives L = 40, a close
// to 0 and b = 50.
void hslToLabOne(float h, float s, float l, float *outL, float *outA, float *outB)
{
    *outL = l * 100.0f;
    const double angle = double(h) * kPi / 180.0;
    const float chroma = s * 100.0f;
    *outA = float(std::cos(angle)) * chroma;
    *outB = float(std::sin(angle)) * chroma;
}

// Saturation is not limited here: a = b = 100 gives about 1.41. hslToRgbOne cuts the channels that
// leave 0..1 as a result.
void labToHslOne(float L, float a, float b, float *outH, float *outS, float *outL)
{
    *outL = L / 100.0f;
    const float sum = a * a + b * b;
    *outS = std::sqrt(sum) / 100.0f;
    float h = float(double(std::atan2(b, a)) / kPi * 180.0);
    // atan2 returns angles from -180 to 180 degrees, so the lower half is moved up: -90 becomes
    // 270.
    if (h < 0.0f)
        h += 360.0f;
    if (h > 360.0f)
        h -= 360.0f;
    *outH = h;
}

void hslToRgbOne(float h, float s, float l, float *outR, float *outG, float *outB)
{
    float r = l, g = l, b = l;
    // Below this saturation the colour is treated as grey and each channel stays at l.
    if (std::fabs(s) > 1e-5f) {
        float q;
        if (l < 0.5f) {
            q = float((double(s) + 1.0) * double(l));
        } else {
            const float sl = s * l;
            q = s + l - sl;
        }
        // p and q are the lowest and highest channel values, placed evenly around l. For s = 1, l
        // = 0.5 they are 0 and 1, and a hue of 120 then gives green 1 with red and blue about 0.
        const float p = float(2.0 * double(l) - double(q));
        const float t = float(double(h) / 360.0);
        r = hueToRgbChannel(float(double(t) + 0.333333), p, q);
        g = hueToRgbChannel(t, p, q);
        b = hueToRgbChannel(float(double(t) - 0.333333), p, q);
    }
    *outR = clampUnit(r);
    *outG = clampUnit(g);
    *outB = clampUnit(b);
}

void rgbToHslOne(float r, float g, float b, float *outH, float *outS, float *outL)
{
    const float mx = std::fmax(r, std::fmax(g, b));
    const float mn = std::fmin(r, std::fmin(g, b));
    const float d = mx - mn;
    float h = 0.0f;
    if (mx != mn) {
        if (r == mx)
            h = float(double(g - b) * 60.0 / double(d) + (b > g ? 360.0 : 0.0));
        else if (g == mx)
            h = float(double(b - r) * 60.0 / double(d) + 120.0);
        else
            h = float(double(r - g) * 60.0 / double(d) + 240.0);
    }
    const float l = (mx + mn) * 0.5f;
    float s = 0.0f;
    // For inputs in 0..1 neither divisor can be zero: l is 0 or 1 only when all channels are
    // equal, and mx != mn excludes that.
    if (l != 0.0f && mx != mn)
        s = l <= 0.5f ? d / (2.0f * l) : d / (2.0f - 2.0f * l);
    *outH = h;
    *outS = s;
    *outL = l;
}

} // namespace

// The channel over one turn is a trapezoid: it rises from p to q in the first sixth, holds q up to
// one half, falls back to p by two thirds and stays there.
float hueToRgbChannel(float t, float p, float q)
{
    // The wrap stays in double precision: in single precision a hue fraction
    // of -1/3 lands a hair below 2/3 and leaks into the channel.
    double x = t;
    // Fractions just above 0 are wrapped too and land just above 1. That returns p, almost what
    // the rising edge gives there, so no visible step appears.
    if (x < 1e-5)
        x += 1.0;
    else if (x > 1.0)
        x -= 1.0;
    const float span = q - p;
    if (x < 0.166667)
        return float(double(p) + double(span) * 6.0 * x);
    if (x < 0.5)
        return q;
    if (x < 0.666667)
        return float(double(p) + double(span) * 6.0 * (0.666667 - x));
    return p;
}

void hslToLab(const float *h, const float *s, const float *l, float *outL, float *outA, float *outB, int count)
{
    clear(outL, outA, outB, count);
    for (int i = 0; i < count; ++i)
        hslToLabOne(h[i], s[i], l[i], &outL[i], &outA[i], &outB[i]);
}

void labToHsl(const float *L, const float *a, const float *b, float *outH, float *outS, float *outL, int count)
{
    clear(outH, outS, outL, count);
    for (int i = 0; i < count; ++i)
        labToHslOne(L[i], a[i], b[i], &outH[i], &outS[i], &outL[i]);
}

void hslToRgb(const float *h, const float *s, const float *l, float *outR, float *outG, float *outB, int count)
{
    clear(outR, outG, outB, count);
    for (int i = 0; i < count; ++i)
        hslToRgbOne(h[i], s[i], l[i], &outR[i], &outG[i], &outB[i]);
}

void labToRgb(const float *L, const float *a, const float *b, float *outR, float *outG, float *outB, int count)
{
    clear(outR, outG, outB, count);
    for (int i = 0; i < count; ++i) {
        float h, s, l;
        labToHslOne(L[i], a[i], b[i], &h, &s, &l);
        float r, g, bl;
        hslToRgbOne(h, s, l, &r, &g, &bl);
        outR[i] = clampUnit(r);
        outG[i] = clampUnit(g);
        outB[i] = clampUnit(bl);
    }
}

void rgbToHsl(const float *r, const float *g, const float *b, float *outH, float *outS, float *outL, int count)
{
    clear(outH, outS, outL, count);
    for (int i = 0; i < count; ++i)
        rgbToHslOne(r[i], g[i], b[i], &outH[i], &outS[i], &outL[i]);
}

void rgbToLab(const float *r, const float *g, const float *b, float *outL, float *outA, float *outB, int count)
{
    clear(outL, outA, outB, count);
    for (int i = 0; i < count; ++i) {
        float h, s, l;
        rgbToHslOne(r[i], g[i], b[i], &h, &s, &l);
        hslToLabOne(h, s, l, &outL[i], &outA[i], &outB[i]);
    }
}

// The inputs are copies, so in the single forms the outputs may point at the very variables the
// caller passed in.
void hslToLab(float h, float s, float l, float *outL, float *outA, float *outB)
{
    hslToLab(&h, &s, &l, outL, outA, outB, 1);
}

void labToHsl(float L, float a, float b, float *outH, float *outS, float *outL)
{
    labToHsl(&L, &a, &b, outH, outS, outL, 1);
}

void labToRgb(float L, float a, float b, float *outR, float *outG, float *outB)
{
    labToRgb(&L, &a, &b, outR, outG, outB, 1);
}

void rgbToLab(float r, float g, float b, float *outL, float *outA, float *outB)
{
    rgbToLab(&r, &g, &b, outL, outA, outB, 1);
}

} // namespace lut3d
