/*
 * Maps points of the corrected picture to the source picture and finds how strongly an LDCH map
 * may correct. meshSources projects each mesh point once at full correction; atLevel then blends
 * that result with the destination, so trying many levels needs no new projection. Callers run
 * refusal first, which keeps non-finite model values and sizes out of range away from the mapping.
 */
#include "mesh_mapping.h"

#include "fisheye_model.h"
#include "pipesim/color/geometry_tables.h"

#include <sys/stat.h>

#include <cmath>

namespace meshgen {

namespace {

constexpr int kMaxSize = 65535;

bool isDirectory(const char *path)
{
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

SourcePosition fullCorrection(const FisheyeFit &fit, double row, double column)
{
    const double dr = row - fit.cy;
    const double dc = column - fit.cx;
    double u = 0.0;
    double v = 0.0;
    // The ray along the axis lands on the centre, whatever the polynomial.
    if (dr != 0.0 || dc != 0.0) {
        const lensfit::Coefficients a{fit.a0, 0.0, fit.a2, fit.a3, fit.a4};
        // The row offset comes first in the ray, so u is the offset along rows and v the one along
        // columns.
        const Eigen::Vector2d uv = lensfit::worldToImage(a, Eigen::Vector3d(dr, dc, fit.a0));
        u = uv.x();
        v = uv.y();
    }
    return {fit.c * u + fit.d * v + fit.cy, fit.e * u + v + fit.cx};
}

MeshSources meshSources(const FisheyeFit &fit, int dstWidth, int dstHeight)
{
    MeshSources mesh;
    mesh.columns = pipesim::fish_mesh_columns(dstWidth);
    mesh.rows = pipesim::fish_mesh_rows(dstHeight);
    mesh.full.reserve(static_cast<std::size_t>(mesh.columns) * mesh.rows);
    for (int r = 0; r < mesh.rows; ++r) {
        for (int k = 0; k < mesh.columns; ++k)
            mesh.full.push_back(fullCorrection(fit, 8.0 * r, 16.0 * k));
    }
    return mesh;
}

double atLevel(double destination, double full, int level)
{
    if (level == 0)
        return destination;
    // Level 51 is a fifth of the way: destination 160 with full correction 150 gives 158.
    return destination + level / 255.0 * (full - destination);
}

int maximumLdchLevel(const MeshSources &mesh, int srcWidth, int dstWidth, int dstHeight)
{
    // Positions in the map's steps, rounded as the map records them but not clamped, so
    // rounding noise at the picture's edge does not count as leaving it.
    const double steps = std::ldexp(1.0, pipesim::ldch_fraction_bits(dstWidth));
    // With 4 fraction bits, for example, a step is 1/16 pixel and a 1920 wide source ends at 1919
    // x 16 = 30704.
    const double last = (srcWidth - 1) * steps;
    auto keeps = [&](int level) {
        for (int r = 0; r < mesh.rows; ++r) {
            double previous = 0.0;
            for (int k = 0; k < mesh.columns; ++k) {
                const double x = std::round(atLevel(16.0 * k, mesh.at(r, k).column, level) * steps);
                // For a 1920 wide destination, column 1904 is inside and column 1920 is not. An
                // outside entry may leave the source but must still keep the row's order.
                const bool destinationInside = 16 * k <= dstWidth - 1 && 8 * r <= dstHeight - 1;
                // Written as a negated range so that a NaN position fails, as in the order test
                // below.
                if (destinationInside && !(x >= 0.0 && x <= last))
                    return false;
                if (k > 0 && !(x >= previous))
                    return false;
                previous = x;
            }
        }
        return true;
    };
    // Goes down one level at a time, so the first that passes is the highest even if some level
    // below it would fail. Level 0 is the answer without a test.
    for (int level = 255; level > 0; --level) {
        if (keeps(level))
            return level;
    }
    return 0;
}

std::string refusal(const FisheyeFit &fit, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int level,
                    const char *folder)
{
    for (double v : {fit.cx, fit.cy, fit.a0, fit.a2, fit.a3, fit.a4, fit.c, fit.d, fit.e}) {
        if (!std::isfinite(v))
            return "a model value is not finite";
    }
    // Relies on the finite check above: a NaN a0 would pass this comparison.
    if (fit.a0 >= 0.0)
        return "a0 must be negative";
    for (int size : {srcWidth, srcHeight, dstWidth, dstHeight}) {
        if (size <= 0 || size > kMaxSize)
            return "picture size out of range";
    }
    if (level < 0 || level > 255)
        return "level out of range";
    if (!folder || !folder[0] || !isDirectory(folder))
        return "no such folder";
    return {};
}

std::string pathIn(const char *folder, const std::string &name)
{
    std::string path(folder);
    // back() needs a non-empty folder, which refusal has ensured.
    if (path.back() != '/')
        path += '/';
    return path + name;
}

} // namespace meshgen
