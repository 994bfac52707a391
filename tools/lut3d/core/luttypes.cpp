/*
 * Builds two constant tables over the grid points, the identity LUT and the chroma-plane
 * coordinates. Each is made on the first call of its accessor and then shared by reference, so
 * callers copy it before changing values.
 */
#include "luttypes.h"

#include <algorithm>
#include <cmath>

namespace lut3d {

namespace {

Lut makeIdentity()
{
    Lut lut;
    for (int j = 0; j < kEntries; ++j) {
        // Undoes entryIndex: j = 100 gives r = 1, g = 2, b = 1, and 81 + 18 + 1 is 100 again.
        const int r = j % 9, g = (j / 9) % 9, b = j / 81;
        // Halves up: k*1023/8 is never a negative half.
        lut.r[j] = uint16_t((r * 1023 * 2 + 8) / 16);
        lut.g[j] = uint16_t((g * 4095 * 2 + 8) / 16);
        lut.b[j] = uint16_t((b * 1023 * 2 + 8) / 16);
    }
    return lut;
}

ChromaTable makeChroma()
{
    ChromaTable t;
    for (int j = 0; j < kEntries; ++j) {
        const int r = j % 9, g = (j / 9) % 9, b = j / 81;
        const int mx = std::max(r, std::max(g, b));
        const int mn = std::min(r, std::min(g, b));
        const double d = (mx - mn) / 8.0;
        const double l = (mx + mn) / 16.0;
        double h = 0.0, s = 0.0;
        // Greys keep hue and saturation 0; black and white would otherwise divide by zero below,
        // with l at 0 or 1.
        if (mx != mn) {
            s = l <= 0.5 ? d / (2.0 * l) : d / (2.0 - 2.0 * l);
            const double dd = mx - mn;
            if (mx == r)
                h = 60.0 * (g - b) / dd + (g < b ? 360.0 : 0.0);
            else if (mx == g)
                h = 120.0 + 60.0 * (b - r) / dd;
            else
                h = 240.0 + 60.0 * (r - g) / dd;
        }
        const double angle = h * M_PI / 180.0;
        t.L[j] = float(100.0 * l);
        t.a[j] = float(100.0 * s * std::cos(angle));
        t.b[j] = float(100.0 * s * std::sin(angle));
    }
    return t;
}

} // namespace

const Lut &identityLut()
{
    static const Lut lut = makeIdentity();
    return lut;
}

const ChromaTable &referenceChromaTable()
{
    static const ChromaTable table = makeChroma();
    return table;
}

} // namespace lut3d
