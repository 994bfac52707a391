/*
 * Measures the imbalance between the two green channels on a chart of 48 patches, 8 across and 6
 * down. A mesh of patch centres is reset, adjusted by its corners and checked against the image,
 * then turned into a list of blocks on the half-size green planes. The list can travel as a fixed
 * byte record, and detection reads raw samples through it to produce one percentage per block,
 * which is finally printed as text. Mesh, blocks and values share the same row-by-row order, so
 * index 8 * row + column means the same patch throughout.
 */
#include "calibration/noise/core/gicchart.h"

#include <cmath>
#include <cstdio>
#include <vector>

const char *const kGicMeshRefusedTitle = "VXISP Calibration Tool";
const char *const kGicMeshRefusedText = "The color patch mesh grid coordinates exceed image resolution!";

namespace {

// Low byte first whatever the host's byte order; get16 is its inverse.
void put16(uint8_t *p, uint16_t v)
{
    p[0] = uint8_t(v & 0xFF);
    p[1] = uint8_t(v >> 8);
}

uint16_t get16(const uint8_t *p) { return uint16_t(p[0] | (p[1] << 8)); }

// Positions of Gr and Gb in a 2 x 2 quad by Bayer code: row, column of each.
constexpr int kGreenOffsets[4][4] = {
    {1, 0, 0, 1}, // BGGR
    {1, 1, 0, 0}, // GBRG
    {0, 0, 1, 1}, // GRBG
    {0, 1, 1, 0}, // RGGB
};

} // namespace

std::array<uint8_t, kGicBlockListBytes> gic_block_list_bytes(const GicBlockList &list)
{
    std::array<uint8_t, kGicBlockListBytes> bytes{};
    put16(&bytes[0], list.width);
    put16(&bytes[2], list.height);
    bytes[4] = list.bayer;
    for (int i = 0; i < kGicBlocks; ++i) {
        // The header takes 5 bytes, so the blocks sit at odd offsets and are written byte by byte
        // instead of by copying structs. Block 47 starts at 381 and ends the record at byte 388.
        uint8_t *p = &bytes[5 + 8 * size_t(i)];
        put16(p, list.blocks[i].x);
        put16(p + 2, list.blocks[i].y);
        put16(p + 4, list.blocks[i].w);
        put16(p + 6, list.blocks[i].h);
    }
    return bytes;
}

bool parse_gic_block_list(const uint8_t *data, size_t size, GicBlockList &list, std::string *error)
{
    auto fail = [&](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    if (size != kGicBlockListBytes)
        return fail("a block list has 389 bytes, not " + std::to_string(size));
    if (data[4] > 3)
        return fail("unknown Bayer code " + std::to_string(data[4]));
    // Decoded into a local first, so the caller's list is unchanged when parsing is refused.
    GicBlockList read;
    read.width = get16(data);
    read.height = get16(data + 2);
    read.bayer = data[4];
    for (int i = 0; i < kGicBlocks; ++i) {
        const uint8_t *p = data + 5 + 8 * size_t(i);
        read.blocks[i] = GicBlock{get16(p), get16(p + 2), get16(p + 4), get16(p + 6)};
    }
    list = read;
    return true;
}

// Blocks are checked one at a time as they are reached: a refused block ends the run, earlier
// values stay written and the remaining ones keep what the caller had there.
void detect_gic_blocks(const uint16_t *samples, const GicBlockList &list, float *values)
{
    if (list.bayer > 3)
        return;
    const int W = list.width, H = list.height;
    // An odd last row or column has no complete quad and is dropped, while the sample stride stays
    // the full W.
    const int pw = W / 2, ph = H / 2;
    const int *o = kGreenOffsets[list.bayer];
    std::vector<uint16_t> gr(size_t(pw) * ph), gb(size_t(pw) * ph);
    for (int r = 0; r < ph; ++r)
        for (int c = 0; c < pw; ++c) {
            gr[size_t(r) * pw + c] = samples[size_t(2 * r + o[0]) * W + 2 * c + o[1]];
            gb[size_t(r) * pw + c] = samples[size_t(2 * r + o[2]) * W + 2 * c + o[3]];
        }
    for (int i = 0; i < kGicBlocks; ++i) {
        const GicBlock &b = list.blocks[i];
        if (b.w > pw || b.h > ph) {
            std::printf("block size is bigger than original size \r\n");
            return;
        }
        // A block reaching past the plane is refused like one starting past it.
        if (b.x > pw || b.y > ph || b.x + b.w > pw || b.y + b.h > ph) {
            std::printf("block coordinate is out of range \r\n");
            return;
        }
        double sum = 0;
        for (int row = b.y; row < b.y + b.h; ++row)
            for (int col = b.x; col < b.x + b.w; ++col) {
                const int g1 = gb[size_t(row) * pw + col], g2 = gr[size_t(row) * pw + col];
                // Greens of 110 and 90 give 100 * 20 / 400 = 5. If both are 0 the quotient is NaN
                // and the whole block becomes NaN; a block of zero area ends the same way in the
                // division below.
                sum += 100.0 * std::abs(g1 - g2) / double(2 * (g1 + g2));
            }
        values[i] = float(sum / (int(b.w) * int(b.h)));
    }
}

std::string gic_values_text(const float *values)
{
    std::string text;
    char buffer[48];
    for (int j = 0; j < 6; ++j) {
        for (int k = 0; k < 8; ++k) {
            const float v = values[8 * j + k];
            // Spelled out by hand because printf's text for NaN differs between platforms and may
            // carry a sign.
            if (std::isnan(v))
                text += "nan,";
            else {
                std::snprintf(buffer, sizeof buffer, "%.3f,", double(v));
                text += buffer;
            }
        }
        text += "\n";
    }
    return text;
}

// ---------------------------------------------------------------- mesh

int gic_corner_point(int position)
{
    // Positions run top left, top right, bottom left, bottom right.
    static const int kPoints[4] = {0, 7, 40, 47};
    return position >= 0 && position < 4 ? kPoints[position] : -1;
}

std::array<GicPoint, 4> gic_mesh_corners(const GicMesh &mesh)
{
    return {mesh[0], mesh[7], mesh[40], mesh[47]};
}

GicMesh reset_gic_mesh(int width, int height)
{
    // The steps are whole pixels, so the last column can fall short of x1: a width of 1920 gives
    // x0 = 480, dx = 137 and a last column at 1439.
    const int x0 = width / 4, x1 = width * 3 / 4, dx = (x1 - x0) / 7;
    const int y0 = height / 4, y1 = height * 3 / 4, dy = (y1 - y0) / 5;
    GicMesh mesh;
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c)
            mesh[size_t(8 * r + c)] = GicPoint{double(x0 + c * dx), double(y0 + r * dy)};
    return mesh;
}

namespace {

GicPoint along(GicPoint a, GicPoint b, int k, int n)
{
    return GicPoint{a.x + (b.x - a.x) * k / n, a.y + (b.y - a.y) * k / n};
}

} // namespace

void drag_gic_corner(GicMesh &mesh, int position, GicPoint point)
{
    const int corner = gic_corner_point(position);
    if (corner < 0)
        return;
    mesh[size_t(corner)] = point;
    // Only the edge column holding the moved corner is respaced, and it must come before the rows,
    // which are interpolated between columns 0 and 7. Every inner point is recomputed, so
    // individual adjustments to them do not survive a drag.
    const int top = (position == 0 || position == 2) ? 0 : 7;
    for (int k = 1; k <= 4; ++k)
        mesh[size_t(top + 8 * k)] = along(mesh[size_t(top)], mesh[size_t(top + 40)], k, 5);
    for (int r = 0; r < 6; ++r)
        for (int j = 1; j <= 6; ++j)
            mesh[size_t(8 * r + j)] = along(mesh[size_t(8 * r)], mesh[size_t(8 * r + 7)], j, 7);
}

bool gic_mesh_inside(const GicMesh &mesh, int width, int height, int pw, int ph)
{
    // The margin is a whole patch on each side of the centre, although a patch extends only about
    // half its size before it. Touching the border is allowed.
    for (const GicPoint &p : mesh)
        if (p.x - pw < 0 || p.x + pw > width || p.y - ph < 0 || p.y + ph > height)
            return false;
    return true;
}

namespace {

// Top-left of a patch: (x - pw / 2) rounded half to even.
int patchOrigin(double centre, int size) { return int(std::nearbyint(centre - size / 2)); }

// [start, start + length) held to [0, limit).
void holdSpan(int &start, int &length, int limit)
{
    // The part cut off in front is taken from the length: start -3 and length 10 become 0 and 7.
    // With limit 100, start 95 and length 10 keep 5, and a start beyond the limit ends with length
    // 0.
    if (start < 0) {
        length += start;
        start = 0;
    }
    if (start > limit)
        start = limit;
    if (length > limit - start)
        length = limit - start;
    if (length < 0)
        length = 0;
}

} // namespace

// In full-resolution pixels; the marker widens the rectangle to the right and downwards only.
GicRect gic_patch_rect(GicPoint p, int pw, int ph, int marker, int width, int height)
{
    GicRect r{patchOrigin(p.x, pw), patchOrigin(p.y, ph), pw + marker, ph + marker};
    holdSpan(r.x, r.w, width);
    holdSpan(r.y, r.h, height);
    return r;
}

GicBlockList build_gic_block_list(const GicMesh &mesh, int width, int height, int bayer, int pw, int ph,
                                  int marker)
{
    GicBlockList list;
    list.width = uint16_t(width);
    list.height = uint16_t(height);
    list.bayer = uint8_t(bayer);
    const int planeWidth = width / 2, planeHeight = height / 2;
    for (int i = 0; i < kGicBlocks; ++i) {
        // The origin is rounded at full resolution and then halved: centre 101 with pw 20 gives
        // 91, then 45. Holding the span to the plane keeps the block within the range
        // detect_gic_blocks accepts.
        int x = patchOrigin(mesh[size_t(i)].x, pw) / 2, w = (pw + marker) / 2;
        int y = patchOrigin(mesh[size_t(i)].y, ph) / 2, h = (ph + marker) / 2;
        holdSpan(x, w, planeWidth);
        holdSpan(y, h, planeHeight);
        list.blocks[i] = GicBlock{uint16_t(x), uint16_t(y), uint16_t(w), uint16_t(h)};
    }
    return list;
}
