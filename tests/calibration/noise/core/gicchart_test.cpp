// GIC chart: the block list file, the detection with its checks, gilog.txt, and the mesh geometry
// of the chart dialog (reset, corner drag, border test, block list arithmetic).
#include "calibration/noise/core/gicchart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

// An image of the Bayer order whose red-row greens are gr, blue-row greens gb, R r and B b.
std::vector<uint16_t> bayerImage(int W, int H, int order, uint16_t gr, uint16_t gb, uint16_t r = 1000,
                                 uint16_t b = 1000)
{
    // Colour at (row & 1, column & 1) by order: 0 R, 1 Gr, 2 Gb, 3 B.
    static const int kCell[4][4] = {{3, 2, 1, 0}, {2, 3, 0, 1}, {1, 0, 3, 2}, {0, 1, 2, 3}};
    // The colour numbers above index this array, so order 3 lays out R Gr on even rows and Gb B on
    // odd ones.
    const uint16_t value[4] = {r, gr, gb, b};
    std::vector<uint16_t> img(size_t(W) * H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            img[size_t(y) * W + x] = value[kCell[order][2 * (y & 1) + (x & 1)]];
    return img;
}

// A valid list for planes of W / 2 x H / 2: 8 columns by 6 rows of 3 x 2 blocks, 4 samples apart
// in plane coordinates. Block 47 ends at column 7 x 4 + 3 = 31 and row 5 x 4 + 2 = 22, so the
// planes must be at least that large.
GicBlockList gridList(int W, int H, int order)
{
    GicBlockList list;
    list.width = uint16_t(W);
    list.height = uint16_t(H);
    list.bayer = uint8_t(order);
    for (int i = 0; i < kGicBlocks; ++i)
        list.blocks[i] = GicBlock{uint16_t((i % 8) * 4), uint16_t((i / 8) * 4), 3, 2};
    return list;
}

constexpr int kW = 80, kH = 56; // planes of 40 x 28

// Equal greens make the difference exactly zero, so the comparison needs no tolerance.
TEST(GicDetection, FlatGreensGiveZeros)
{
    const std::vector<uint16_t> img(size_t(kW) * kH, 4096);
    float values[kGicBlocks];
    detect_gic_blocks(img.data(), gridList(kW, kH, 3), values);
    for (float v : values)
        EXPECT_EQ(v, 0.0f);
}

// Red 3000 and blue 7 lie far from the greens, so a block that read a wrong phase would miss 0.5.
// Swapping the greens gives the same value: the result carries the size of the difference, not its
// sign.
TEST(GicDetection, EveryOrderFindsItsGreens)
{
    for (int order = 0; order < 4; ++order) {
        for (auto greens : {std::pair<uint16_t, uint16_t>{1010, 990}, {990, 1010}}) {
            const std::vector<uint16_t> img = bayerImage(kW, kH, order, greens.first, greens.second, 3000, 7);
            float values[kGicBlocks];
            detect_gic_blocks(img.data(), gridList(kW, kH, order), values);
            for (float v : values)
                ASSERT_FLOAT_EQ(v, 0.5f) << "order " << order; // 100 x 20 / (2 x 2000)
        }
    }
    // An RGGB image read as GRBG takes its "greens" from the red and blue samples.
    const std::vector<uint16_t> rggb = bayerImage(kW, kH, 3, 1000, 1000, 1100, 900);
    float values[kGicBlocks];
    // Order 2 has its greens at (0, 0) and (1, 1), which hold red 1100 and blue 900 here: their
    // difference is 200 and their sum 2000.
    detect_gic_blocks(rggb.data(), gridList(kW, kH, 2), values);
    EXPECT_FLOAT_EQ(values[17], 5.0f); // 100 x 200 / (2 x 2000)
}

// Only block 10 is bad in each case, which shows where the loop stops: blocks 0 to 9 are measured,
// one message is printed, and nothing from block 10 on is written.
TEST(GicDetection, ABlockTooLargeOrOutsideThePlaneEndsTheMeasurement)
{
    const std::vector<uint16_t> img = bayerImage(kW, kH, 3, 1010, 990);
    // The oversized blocks also reach past the plane (0 + 41 > 40), yet the size message is
    // expected, so the size test has to come before the coordinate test.
    struct Case
    {
        const char *name;
        GicBlock bad;
        const char *message;
    } cases[] = {
        {"wider than the plane", {0, 0, kW / 2 + 1, 1}, "block size is bigger than original size \r\n"},
        {"higher than the plane", {0, 0, 1, kH / 2 + 1}, "block size is bigger than original size \r\n"},
        {"starting past the plane", {kW / 2 + 1, 0, 0, 1}, "block coordinate is out of range \r\n"},
        {"reaching past the plane", {kW / 2 - 2, 0, 3, 1}, "block coordinate is out of range \r\n"},
        {"reaching below the plane", {0, kH / 2 - 1, 1, 2}, "block coordinate is out of range \r\n"},
    };
    for (const Case &c : cases) {
        GicBlockList list = gridList(kW, kH, 3);
        list.blocks[10] = c.bad;
        // No measurement of this image gives -1, so it marks the entries the detection left alone.
        std::vector<float> values(kGicBlocks, -1.0f);
        ::testing::internal::CaptureStdout();
        detect_gic_blocks(img.data(), list, values.data());
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.message) << c.name;
        for (int i = 0; i < 10; ++i)
            EXPECT_FLOAT_EQ(values[size_t(i)], 0.5f) << c.name;
        for (int i = 10; i < kGicBlocks; ++i)
            EXPECT_EQ(values[size_t(i)], -1.0f) << c.name;
    }
    // A block ending exactly at the plane's edge, and an empty one at its edge, pass.
    GicBlockList list = gridList(kW, kH, 3);
    // 37 + 3 = 40 and 26 + 2 = 28 equal the plane's size, so the limit is inclusive.
    list.blocks[3] = GicBlock{kW / 2 - 3, kH / 2 - 2, 3, 2};
    list.blocks[4] = GicBlock{kW / 2, 0, 0, 1};
    float values[kGicBlocks];
    ::testing::internal::CaptureStdout();
    detect_gic_blocks(img.data(), list, values);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_FLOAT_EQ(values[3], 0.5f);
    // An empty block gives not a number instead of a message, and the loop still goes on to block
    // 47.
    EXPECT_TRUE(std::isnan(values[4]));
    EXPECT_FLOAT_EQ(values[47], 0.5f);
}

TEST(GicDetection, BlackGreensGiveNotANumber)
{
    // Red and blue keep their default of 1000, so the zero divisor comes from the greens alone.
    const std::vector<uint16_t> img = bayerImage(kW, kH, 0, 0, 0);
    float values[kGicBlocks];
    detect_gic_blocks(img.data(), gridList(kW, kH, 0), values);
    EXPECT_TRUE(std::isnan(values[0]));
}

TEST(GicBlockListFile, RoundTripsItsExactLayout)
{
    GicBlockList list;
    list.width = 0x0780;
    list.height = 0x0438;
    list.bayer = 2;
    // The widths near 0xFFFF exceed the frame by far, yet the read below accepts them: block
    // geometry is judged by the detection, not by the parser.
    for (int i = 0; i < kGicBlocks; ++i)
        list.blocks[i] = GicBlock{uint16_t(i + 0x100), uint16_t(2 * i), uint16_t(0xFFFF - i), 21};
    const auto bytes = gic_block_list_bytes(list);
    // Two bytes each for width and height and one for the Bayer code, then 48 blocks of four
    // 16-bit values: 5 + 48 x 8 = 389. Values are stored low byte first.
    ASSERT_EQ(bytes.size(), 389u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 13),
              (std::vector<uint8_t>{0x80, 0x07, 0x38, 0x04, 2, 0x00, 0x01, 0, 0, 0xFF, 0xFF, 21, 0}));
    EXPECT_EQ(bytes[5 + 8 * 47], 47 + 0x00); // block 47's x: 0x012F
    EXPECT_EQ(bytes[5 + 8 * 47 + 1], 0x01);
    // The high byte of the last block's height, 21.
    EXPECT_EQ(bytes[388], 0);
    GicBlockList back;
    ASSERT_TRUE(parse_gic_block_list(bytes.data(), bytes.size(), back));
    EXPECT_EQ(gic_block_list_bytes(back), bytes);
    std::string error;
    EXPECT_FALSE(parse_gic_block_list(bytes.data(), 388, back, &error));
    EXPECT_EQ(error, "a block list has 389 bytes, not 388");
    auto wrongOrder = bytes;
    // Offset 4 is the Bayer code, right after the two sizes; 4 is the first value past the orders
    // 0 to 3.
    wrongOrder[4] = 4;
    EXPECT_FALSE(parse_gic_block_list(wrongOrder.data(), wrongOrder.size(), back, &error));
    EXPECT_EQ(error, "unknown Bayer code 4");
    EXPECT_EQ(back.bayer, 2); // untouched by a refused read
}

TEST(GicValuesText, SixLinesOfEightValues)
{
    float values[kGicBlocks];
    for (float &v : values)
        v = 1.5f;
    std::string line;
    for (int k = 0; k < 8; ++k)
        line += "1.500,";
    std::string all;
    for (int j = 0; j < 6; ++j)
        all += line + "\n";
    EXPECT_EQ(gic_values_text(values), all);
    values[9] = std::nanf("");
    values[10] = -std::nanf("");
    values[11] = 0.6999f;
    // A full line is 8 x 6 characters and a newline, 49 in all, so offset 49 is value 8, the first
    // of the second line. The sign of a NaN must not show, and 0.6999 rounds to three decimals.
    EXPECT_EQ(gic_values_text(values).substr(49, 26), "1.500,nan,nan,0.700,1.500,");
}

TEST(GicMesh, AFreshMeshSitsInTheMiddleHalf)
{
    // The mesh starts a quarter of the way in on each axis. The column step 960 / 7 is cut to 137,
    // so the last column lies at 1439, not 1440; the row step 540 / 5 = 108 is exact.
    const GicMesh mesh = reset_gic_mesh(1920, 1080);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(mesh[size_t(8 * r + c)].x, 480 + 137 * c);
            EXPECT_EQ(mesh[size_t(8 * r + c)].y, 270 + 108 * r);
        }
    // Corners come in the order top left, top right, bottom left, bottom right: points 0, 7, 40
    // and 47.
    const auto corners = gic_mesh_corners(mesh);
    EXPECT_EQ(corners[1].x, 480 + 137 * 7);
    EXPECT_EQ(corners[2].y, 270 + 540);
}

TEST(GicMesh, DraggingACornerReinterpolatesItsColumnAndEveryRow)
{
    GicMesh mesh = reset_gic_mesh(1920, 1080);
    const GicMesh before = mesh;
    drag_gic_corner(mesh, 0, GicPoint{400, 200});
    EXPECT_EQ(mesh[0].x, 400);
    EXPECT_EQ(mesh[0].y, 200);
    // Left column: k / 5 of the way from point 0 to point 40 (unchanged at 480, 810).
    EXPECT_DOUBLE_EQ(mesh[16].x, 400 + 80 * 2 / 5.0);
    EXPECT_DOUBLE_EQ(mesh[16].y, 200 + 610 * 2 / 5.0);
    // Row 2: j / 7 of the way from point 16 to point 23, which stays.
    EXPECT_EQ(mesh[23].x, before[23].x);
    EXPECT_DOUBLE_EQ(mesh[19].x, mesh[16].x + (mesh[23].x - mesh[16].x) * 3 / 7);
    EXPECT_DOUBLE_EQ(mesh[19].y, mesh[16].y + (mesh[23].y - mesh[16].y) * 3 / 7);
    // The right column and the other corners stay.
    for (int i : {7, 15, 23, 31, 39, 40, 47})
        EXPECT_EQ(mesh[size_t(i)].x, before[size_t(i)].x) << i;
    // Corner 3 moves the right column.
    drag_gic_corner(mesh, 3, GicPoint{1500, 900});
    // Point 7 has not moved in either drag, so the column still starts at its old place; point 39
    // is 4 / 5 of the way down to the new corner.
    EXPECT_DOUBLE_EQ(mesh[39].x, before[7].x + (1500 - before[7].x) * 4 / 5);
    EXPECT_DOUBLE_EQ(mesh[47].y, 900);
    const GicMesh kept = mesh;
    drag_gic_corner(mesh, 4, GicPoint{1, 1}); // no such corner
    EXPECT_EQ(mesh[0].x, kept[0].x);
}

TEST(GicMesh, TheBorderTestUsesFullPatchSizes)
{
    GicMesh mesh = reset_gic_mesh(400, 300);
    EXPECT_TRUE(gic_mesh_inside(mesh, 400, 300, 40, 40));
    // The margin is the whole patch size, not half of it, and equality passes: 40 is enough for a
    // patch of 40 but not of 41. On the far side 361 + 40 = 401 exceeds 400.
    drag_gic_corner(mesh, 0, GicPoint{40, 40});
    EXPECT_TRUE(gic_mesh_inside(mesh, 400, 300, 40, 40));
    EXPECT_FALSE(gic_mesh_inside(mesh, 400, 300, 41, 40));
    EXPECT_FALSE(gic_mesh_inside(mesh, 400, 300, 40, 41));
    drag_gic_corner(mesh, 3, GicPoint{361, 200});
    EXPECT_FALSE(gic_mesh_inside(mesh, 400, 300, 40, 40));
    EXPECT_STREQ(kGicMeshRefusedText, "The color patch mesh grid coordinates exceed image resolution!");
    EXPECT_STREQ(kGicMeshRefusedTitle, "VXISP Calibration Tool");
}

TEST(GicMesh, BlockListRoundsPatchOriginsHalfToEvenAndHalvesThem)
{
    GicMesh mesh = reset_gic_mesh(400, 300);
    // A patch starts half its size before its mesh point: 100.5 - 20 = 80.5 goes to the even 80,
    // and 101.5 - 20 = 81.5 to 82. In plane coordinates these become 40 and 41.
    mesh[0] = GicPoint{100.5, 100.5};
    mesh[1] = GicPoint{101.5, 60};
    const GicBlockList list = build_gic_block_list(mesh, 400, 300, 1, 40, 40, 5);
    EXPECT_EQ(list.width, 400);
    EXPECT_EQ(list.bayer, 1);
    EXPECT_EQ(list.blocks[0].x, 40); // 80.5 rounds to 80
    EXPECT_EQ(list.blocks[0].y, 40);
    EXPECT_EQ(list.blocks[0].w, 22); // (40 + 5) / 2
    EXPECT_EQ(list.blocks[1].x, 41); // 81.5 rounds to 82
    EXPECT_EQ(list.blocks[1].y, 20);
    // The painted rectangle is in full image coordinates, so it keeps the side of 40 + 5 = 45 that
    // the list cuts to 22.
    const GicRect painted = gic_patch_rect(mesh[1], 40, 40, 5, 400, 300);
    EXPECT_EQ(painted.x, 82);
    EXPECT_EQ(painted.w, 45);
    // The reset mesh of 1920 x 1080 with patch 40 x 40 and marker 5.
    const GicBlockList fresh = build_gic_block_list(reset_gic_mesh(1920, 1080), 1920, 1080, 3, 40, 40, 5);
    EXPECT_EQ(fresh.blocks[0].x, 230);
    EXPECT_EQ(fresh.blocks[0].y, 125);
    // 1419 / 2 is cut to 709.
    EXPECT_EQ(fresh.blocks[47].x, (480 + 137 * 7 - 20) / 2);
    EXPECT_EQ(fresh.blocks[47].h, 22);
}

TEST(GicMesh, APatchPastTheImageIsHeldToIt)
{
    // Marker 30 > patch / 2: the border test passes, the patch reaches past the right edge.
    GicMesh mesh = reset_gic_mesh(400, 300);
    mesh[47] = GicPoint{360, 260};
    ASSERT_TRUE(gic_mesh_inside(mesh, 400, 300, 40, 40));
    // The side is 40 + 30 = 70 from x = 340 and would end at 410, so it is cut to 60 while the
    // origin stays.
    const GicRect painted = gic_patch_rect(mesh[47], 40, 40, 30, 400, 300);
    EXPECT_EQ(painted.x, 340);
    EXPECT_EQ(painted.w, 60);
    EXPECT_EQ(painted.h, 60);
    const GicRect edge = gic_patch_rect(GicPoint{390, 290}, 40, 40, 30, 400, 300);
    EXPECT_EQ(edge.x + edge.w, 400);
    EXPECT_EQ(edge.y + edge.h, 300);
    const GicBlockList list = build_gic_block_list(mesh, 400, 300, 3, 40, 40, 30);
    EXPECT_EQ(list.blocks[47].x, 170);
    EXPECT_EQ(list.blocks[47].w, 30); // 35 held to the plane's 200 columns
    EXPECT_EQ(list.blocks[47].y, 120);
    EXPECT_EQ(list.blocks[47].h, 30); // 35 held to the plane's 150 rows
    // The held list passes the detection's checks.
    std::vector<uint16_t> img(size_t(400) * 300, 500);
    float values[kGicBlocks];
    ::testing::internal::CaptureStdout();
    detect_gic_blocks(img.data(), list, values);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

} // namespace
