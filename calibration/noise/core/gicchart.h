#pragma once
// Green-imbalance (GIC) chart: the 8 x 6 patch mesh the chart dialog places on a RAW image, the
// block list it turns the mesh into (stored byte for byte as GIblockPos.bin), and the detection
// that measures the green imbalance inside each block. Plain C++; the dialog paints and drags,
// these functions compute.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr int kGicBlocks = 48;           // 8 columns x 6 rows, block i = mesh row i / 8, column i % 8
constexpr size_t kGicBlockListBytes = 389;

// A block in the units of one Bayer plane (half the RAW's columns and rows).
struct GicBlock
{
    uint16_t x = 0, y = 0, w = 0, h = 0;
};

struct GicBlockList
{
    uint16_t width = 0;  // RAW width (full resolution)
    uint16_t height = 0; // RAW height
    uint8_t bayer = 0;   // 0 BGGR, 1 GBRG, 2 GRBG, 3 RGGB
    GicBlock blocks[kGicBlocks];
};

// The 389 bytes of the file: width, height, Bayer code, then x, y, w, h of every block,
// little-endian, no padding.
std::array<uint8_t, kGicBlockListBytes> gic_block_list_bytes(const GicBlockList &list);
// Reads them back: false (list untouched) unless there are exactly 389 bytes and the Bayer code is
// 0 to 3; error says why.
bool parse_gic_block_list(const uint8_t *data, size_t size, GicBlockList &list, std::string *error = nullptr);

// Per block, the mean over its plane positions of 100 |Gb - Gr| / (2 (Gb + Gr)), with Gr the green
// of the red rows and Gb that of the blue rows (width x height samples of the list's size). The
// blocks are measured in order; one wider or higher than the plane ("block size is bigger than
// original size"), starting past it or reaching past it ("block coordinate is out of range") ends
// the measurement with that message on standard output, leaving its value and the later ones
// unwritten. A position whose greens are both 0, or an empty block, gives not-a-number. A list with
// an unknown Bayer code writes nothing.
void detect_gic_blocks(const uint16_t *samples, const GicBlockList &list, float *values);

// The 48 values as gilog.txt holds them: six lines of eight values, each "%.3f" and a comma
// ("nan" for not-a-number), every line ended by "\n".
std::string gic_values_text(const float *values);

// ---------------------------------------------------------------- mesh

struct GicPoint
{
    double x = 0, y = 0;
};
using GicMesh = std::array<GicPoint, kGicBlocks>; // index 8 row + column, image pixels

// Corner positions 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right are mesh points
// 0, 7, 40 and 47.
int gic_corner_point(int position);
std::array<GicPoint, 4> gic_mesh_corners(const GicMesh &mesh);

// The fresh mesh, in integers: columns from width / 4 in steps of (3 width / 4 - width / 4) / 7,
// rows from height / 4 in steps of (3 height / 4 - height / 4) / 5.
GicMesh reset_gic_mesh(int width, int height);

// Moves a corner and re-interpolates: the column on its side between its top and bottom corners
// (points k / 5 of the way), then every row between its two ends (j / 7 of the way).
void drag_gic_corner(GicMesh &mesh, int position, GicPoint point);

// The search's border test: every point at least one full patch width and height inside the image.
bool gic_mesh_inside(const GicMesh &mesh, int width, int height, int patchWidth, int patchHeight);
extern const char *const kGicMeshRefusedTitle; // "VXISP Calibration Tool"
extern const char *const kGicMeshRefusedText;  // "The color patch mesh grid coordinates exceed image resolution!"

// The painted patch of a mesh point in image pixels: top-left (x - pw / 2, y - ph / 2) rounded
// half to even, size (pw + marker) x (ph + marker), held to the image.
struct GicRect
{
    int x = 0, y = 0, w = 0, h = 0;
};
GicRect gic_patch_rect(GicPoint point, int patchWidth, int patchHeight, int marker, int width, int height);

// The block list of a mesh: each patch's top-left and size halved into plane units (integer
// halves), a block reaching past the plane held to it.
GicBlockList build_gic_block_list(const GicMesh &mesh, int width, int height, int bayer, int patchWidth,
                                  int patchHeight, int marker);
