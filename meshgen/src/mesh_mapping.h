// The destination-to-source mapping of the meshes and the maximum LDCH level.
#pragma once

#include <string>
#include <vector>

namespace meshgen {

struct FisheyeFit
{
    double cx, cy;         // centre column and row
    double a0, a2, a3, a4; // polynomial
    double c, d, e;        // affine part
};

struct SourcePosition
{
    double row;
    double column;
};

// The full correction of destination pixel (row, column).
SourcePosition fullCorrection(const FisheyeFit &fit, double row, double column);

// Full corrections at the mesh points of a destination picture, row by row: point (r, k) is
// destination pixel (8 r, 16 k).
struct MeshSources
{
    int columns = 0;
    int rows = 0;
    std::vector<SourcePosition> full;
    const SourcePosition &at(int r, int k) const { return full[static_cast<std::size_t>(r) * columns + k]; }
};
MeshSources meshSources(const FisheyeFit &fit, int dstWidth, int dstHeight);

// destination + level / 255 x (full - destination); the destination itself at level 0.
double atLevel(double destination, double full, int level);

// The highest level whose LDCH map keeps inside the source picture every entry that lies
// inside the destination picture, with every map row non-decreasing (see meshgen.h).
int maximumLdchLevel(const MeshSources &mesh, int srcWidth, int dstWidth, int dstHeight);

// Refusal of the arguments shared by both entries: an empty text when they are usable.
std::string refusal(const FisheyeFit &fit, int srcWidth, int srcHeight, int dstWidth, int dstHeight, int level,
                    const char *folder);

// folder + "/" + name, without doubling a slash the folder ends with.
std::string pathIn(const char *folder, const std::string &name);

} // namespace meshgen
