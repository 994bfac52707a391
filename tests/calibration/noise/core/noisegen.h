#pragma once
// Synthetic captures with a known noise model: Poisson-Gaussian noise of variance
// gain * x + read^2 (RAW units) around a shared scene, quantised, clipped and with the black level
// added; every frame draws its own noise from std::mt19937 through our own Box-Muller. The scene
// is an even ramp over the raster in the level domain the statistics bin in, so every level of the
// range is covered about equally (they bin by one frame's noisy level: on flat patches each level's
// mean square would carry the distance to the patch mean). Its ends fall off linearly over a few
// noise widths: at a hard end the levels just past it collect only upward outliers.

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace noisetest {

class Gaussian
{
public:
    explicit Gaussian(uint32_t seed) : engine_(seed) {}
    double next()
    {
        if (haveSpare_) {
            haveSpare_ = false;
            return spare_;
        }
        double u1 = 0;
        do
            u1 = uniform();
        while (u1 <= 0.0);
        const double u2 = uniform();
        const double radius = std::sqrt(-2.0 * std::log(u1));
        const double angle = 6.283185307179586 * u2;
        spare_ = radius * std::sin(angle);
        haveSpare_ = true;
        return radius * std::cos(angle);
    }

private:
    double uniform() { return (engine_() >> 5) * (1.0 / 134217728.0); } // 27 bits in [0, 1)
    std::mt19937 engine_;
    double spare_ = 0;
    bool haveSpare_ = false;
};

struct NoiseModel
{
    double gain = 0.5; // variance per unit of signal (RAW units)
    double read = 2.0; // read noise (RAW units)
    double variance(double x) const { return gain * (x > 0 ? x : 0) + read * read; }
};

// Levels in raster order, evenly spread over [lo, hi] with a density falling linearly to zero
// over `taper` beyond each end (a trapezoid; taper 0 is a plain ramp).
inline std::vector<double> rampLevels(int width, int height, double lo, double hi, double taper)
{
    std::vector<double> levels(size_t(width) * height);
    const double ends = taper / 2, total = ends + (hi - lo) + ends;
    for (size_t i = 0; i < levels.size(); ++i) {
        const double u = (double(i) + 0.5) / double(levels.size()) * total;
        if (u < ends)
            levels[i] = lo - taper + std::sqrt(2 * u * taper);
        else if (u < ends + (hi - lo))
            levels[i] = lo + (u - ends);
        else
            levels[i] = hi + taper - std::sqrt(2 * (total - u) * taper);
    }
    return levels;
}

// The linear signal of a level of the logarithmic domains: L = unit x (log2(x + 256) - 8).
inline double linearOfLogLevel(double L, double unit) { return 256.0 * std::pow(2.0, L / unit) - 256.0; }

// A scene whose logarithmic levels (unit 4096 or 256) run evenly from lo to hi, in RAW units of
// `scale` twelve-bit steps each.
inline std::vector<double> logRampScene(int width, int height, double lo, double hi, double taper, double unit,
                                        double scale = 1)
{
    std::vector<double> scene = rampLevels(width, height, lo, hi, taper);
    for (double &v : scene)
        v = linearOfLogLevel(v, unit) / scale;
    return scene;
}

// One capture of the scene: round(x + noise) + black, clipped to 0 .. 2^bits - 1.
inline std::vector<int32_t> capture(const std::vector<double> &scene, const NoiseModel &m, int black, int bits,
                                    Gaussian &g)
{
    const int32_t top = (int32_t(1) << bits) - 1;
    std::vector<int32_t> f(scene.size());
    for (size_t i = 0; i < scene.size(); ++i) {
        const double v = std::round(scene[i] + std::sqrt(m.variance(scene[i])) * g.next()) + black;
        f[i] = int32_t(v < 0 ? 0 : (v > top ? top : v));
    }
    return f;
}

} // namespace noisetest
