// The library's two exported functions.
#include "meshgen/meshgen.h"

#include "mesh_mapping.h"
#include "pipesim/color/geometry_tables.h"

#include <string>
#include <vector>

using meshgen::FisheyeFit;

namespace {

std::string sizeText(int width, int height) { return std::to_string(width) + "x" + std::to_string(height); }

} // namespace

// Samples the mapping once, then fills two parallel lists in the same row by row order, so that
// entry i of xs and of ys belong to the same mesh point. The reason for a refusal or a failed
// write is dropped; the caller sees only -1.
extern "C" MESHGEN_API int genFecMesh_c(double cx, double cy, double a0, double a2, double a3, double a4, double c,
                                        double d, double e, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                        int level, int correctX, int correctY, const char *folder)
{
    const FisheyeFit fit{cx, cy, a0, a2, a3, a4, c, d, e};
    if (!meshgen::refusal(fit, srcWidth, srcHeight, dstWidth, dstHeight, level, folder).empty())
        return -1;
    const meshgen::MeshSources mesh = meshgen::meshSources(fit, dstWidth, dstHeight);
    std::vector<pipesim::FishMeshPoint> xs;
    std::vector<pipesim::FishMeshPoint> ys;
    xs.reserve(mesh.full.size());
    ys.reserve(mesh.full.size());
    for (int r = 0; r < mesh.rows; ++r) {
        for (int k = 0; k < mesh.columns; ++k) {
            // A switched-off axis keeps the grid position whatever the level: point r = 3, k = 2
            // stays at x = 32 or y = 24.
            const double x = correctX ? meshgen::atLevel(16.0 * k, mesh.at(r, k).column, level) : 16.0 * k;
            const double y = correctY ? meshgen::atLevel(8.0 * r, mesh.at(r, k).row, level) : 8.0 * r;
            xs.push_back(pipesim::fish_mesh_point(x));
            ys.push_back(pipesim::fish_mesh_point(y));
        }
    }
    // The name carries the destination size, not the source size, as in
    // fec_mesh_1920x1080_level128.bin.
    const std::string name = "fec_mesh_" + sizeText(dstWidth, dstHeight) + "_level" + std::to_string(level) + ".bin";
    std::string error;
    return pipesim::write_fish_mesh_file(meshgen::pathIn(folder, name), xs, ys, &error) ? 0 : -1;
}

// Writes the map at the requested level even when that level is above the maximum; the caller has
// to compare level with *maxLevel itself.
extern "C" MESHGEN_API int genLdchMesh_c(double cx, double cy, double a0, double a2, double a3, double a4, double c,
                                         double d, double e, int srcWidth, int srcHeight, int dstWidth, int dstHeight,
                                         int level, int *maxLevel, const char *folder)
{
    const FisheyeFit fit{cx, cy, a0, a2, a3, a4, c, d, e};
    if (!maxLevel || !meshgen::refusal(fit, srcWidth, srcHeight, dstWidth, dstHeight, level, folder).empty())
        return -1;
    const meshgen::MeshSources mesh = meshgen::meshSources(fit, dstWidth, dstHeight);
    // Depends on the destination width. maximumLdchLevel derives its steps from the same call, so
    // it judges positions at the precision used for these entries.
    const int fractionBits = pipesim::ldch_fraction_bits(dstWidth);
    std::vector<uint16_t> map;
    map.reserve(mesh.full.size());
    for (int r = 0; r < mesh.rows; ++r) {
        for (int k = 0; k < mesh.columns; ++k)
            map.push_back(pipesim::ldch_map_entry(meshgen::atLevel(16.0 * k, mesh.at(r, k).column, level), fractionBits));
    }
    const std::string name = "ldch_map_" + sizeText(dstWidth, dstHeight) + "_level" + std::to_string(level) + ".bin";
    std::string error;
    // Returns before the maximum is stored, so a failed write leaves *maxLevel as the caller had
    // it.
    if (!pipesim::write_ldch_map_file(meshgen::pathIn(folder, name), map, &error))
        return -1;
    *maxLevel = meshgen::maximumLdchLevel(mesh, srcWidth, dstWidth, dstHeight);
    return 0;
}
