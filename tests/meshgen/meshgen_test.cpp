// meshgen through its two exports: the mapping, the files, the maximum LDCH level, refusals.
#include "iq_test_paths.h"
#include "meshgen/meshgen.h"
#include "pipesim/color/geometry_tables.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <unistd.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The models are filled by position and handed to the exports in this same order, so fields must
// not be reordered.
struct Model
{
    double cx, cy, a0, a2, a3, a4, c, d, e;
};

// lensfit_synthetic's camera on 640 x 480, a pinhole of the same focal length, and a
// pincushion centred left of the picture: its full correction pushes every column to the
// right, past the picture's right edge.
constexpr Model kFisheye{316.5, 243.0, -180.0, 1.2e-3, 5e-7, 1e-9, 1.0, 0.0, 0.0};
// Without higher terms the polynomial is constant and the source radius equals the destination
// radius, so there is nothing to correct.
constexpr Model kPinhole{316.5, 243.0, -180.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0};
// On row 240 the destination column 640 lies 690 from the centre. Its radius solves -600 + (600 /
// 690) rho - 1e-4 rho^2 = 0, so rho is about 755.7 and the source column about 705.7.
constexpr Model kPincushion{-50.0, 240.0, -600.0, -1e-4, 0.0, 0.0, 1.0, 0.0, 0.0};

class MeshgenTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process id and test name keep tests that run at the same time apart. Removing the folder
        // first clears what an aborted run with the same id may have left.
        folder_ = fs::temp_directory_path() / ("meshgen_test_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Uses one size for source and destination, and corrects both directions unless told
    // otherwise.
    int fec(const Model &m, int level, int correctX = 1, int correctY = 1, int w = 640, int h = 480)
    {
        return genFecMesh_c(m.cx, m.cy, m.a0, m.a2, m.a3, m.a4, m.c, m.d, m.e, w, h, w, h, level, correctX, correctY,
                            folder_.c_str());
    }
    int ldch(const Model &m, int level, int *maxLevel, int w = 640, int h = 480)
    {
        return genLdchMesh_c(m.cx, m.cy, m.a0, m.a2, m.a3, m.a4, m.c, m.d, m.e, w, h, w, h, level, maxLevel,
                             folder_.c_str());
    }

    // A failed read is recorded but does not stop the test; the caller gets whatever bytes there
    // are.
    std::vector<uint8_t> read(const std::string &name, size_t expected)
    {
        std::vector<uint8_t> bytes;
        std::string reason;
        EXPECT_TRUE(pipesim::read_table_file((folder_ / name).c_str(), expected, &bytes, &reason)) << name << ": " << reason;
        return bytes;
    }

    // The FISH mesh's positions: x then y, point by point, in pixels.
    std::vector<double> meshXs_, meshYs_;
    // A failed ASSERT leaves only this method, so the position vectors then still hold the
    // previous mesh.
    void readMesh(int level, int w = 640, int h = 480)
    {
        const std::string name = "fec_mesh_" + std::to_string(w) + "x" + std::to_string(h) + "_level" +
                                 std::to_string(level) + ".bin";
        const std::vector<uint8_t> bytes = read(name, pipesim::fish_mesh_bytes(w, h));
        std::vector<uint8_t> mesh;
        std::string reason;
        ASSERT_TRUE(pipesim::parse_fish_mesh(bytes.data(), bytes.size(), w, h, &mesh, &reason)) << reason;
        // Eight bytes per point: a four-byte record for x and one for y. All x records come first,
        // then all y records.
        const size_t points = mesh.size() / 8;
        meshXs_.clear();
        meshYs_.clear();
        for (size_t i = 0; i < 2 * points; ++i) {
            // Bytes 0 and 1 are the whole pixels, low byte first, and byte 2 counts 1/128 pixels:
            // 151, 1, 78 gives 407 + 78/128.
            const double v = (mesh[4 * i] | (mesh[4 * i + 1] << 8)) + mesh[4 * i + 2] / 128.0;
            (i < points ? meshXs_ : meshYs_).push_back(v);
        }
    }
    std::vector<uint16_t> readMap(int level, int w = 640, int h = 480)
    {
        const std::string name = "ldch_map_" + std::to_string(w) + "x" + std::to_string(h) + "_level" +
                                 std::to_string(level) + ".bin";
        const std::vector<uint8_t> bytes = read(name, pipesim::ldch_map_file_bytes(w, h));
        std::vector<uint16_t> map;
        std::string reason;
        // EXPECT and not ASSERT, because gtest's fatal checks need a function that returns void.
        EXPECT_TRUE(pipesim::parse_ldch_map(bytes.data(), bytes.size(), w, h, &map, &reason)) << reason;
        return map;
    }

    fs::path folder_;
};

// The identity: every mesh point is its own destination (8 r, 16 k).
void expectIdentity(const std::vector<double> &xs, const std::vector<double> &ys, int w, int h, const char *what)
{
    const int columns = pipesim::fish_mesh_columns(w);
    ASSERT_EQ(xs.size(), static_cast<size_t>(columns) * pipesim::fish_mesh_rows(h));
    for (size_t i = 0; i < xs.size(); ++i) {
        // Exact comparison is sound here: multiples of 16 and 8 have no fraction to round.
        EXPECT_EQ(xs[i], 16.0 * (i % columns)) << what << " point " << i;
        EXPECT_EQ(ys[i], 8.0 * (i / columns)) << what << " point " << i;
    }
}

} // namespace

TEST_F(MeshgenTest, LevelZeroIsTheIdentityForAnyModel)
{
    int maxLevel = -1;
    for (const Model &m : {kFisheye, kPincushion}) {
        ASSERT_EQ(fec(m, 0), 0);
        readMesh(0);
        expectIdentity(meshXs_, meshYs_, 640, 480, "FISH");
        ASSERT_EQ(ldch(m, 0, &maxLevel), 0);
        const std::vector<uint16_t> map = readMap(0);
        const int columns = pipesim::ldch_map_columns(640);
        // Entries are in 1/16 pixel and columns are 16 pixels apart, so column 3 holds 768.
        for (size_t i = 0; i < map.size(); ++i)
            EXPECT_EQ(map[i], 16 * 16 * (i % columns)) << i; // 4 fraction bits
    }
}

TEST_F(MeshgenTest, PinholeIsTheIdentityAtEveryLevel)
{
    // Every level takes a share of a zero correction, so even the full level must land exactly on
    // the grid after rounding.
    for (int level : {1, 128, 255}) {
        ASSERT_EQ(fec(kPinhole, level), 0);
        readMesh(level);
        expectIdentity(meshXs_, meshYs_, 640, 480, "pinhole");
    }
}

TEST_F(MeshgenTest, DirectionsOffKeepTheDestination)
{
    ASSERT_EQ(fec(kFisheye, 255, 0, 0), 0);
    readMesh(255);
    expectIdentity(meshXs_, meshYs_, 640, 480, "both off");

    ASSERT_EQ(fec(kFisheye, 255, 0, 1), 0);
    readMesh(255);
    // Copied now because the file name carries only size and level: the next run writes the same
    // file, and readMesh refills the members.
    const std::vector<double> xOff = meshXs_, yCorrected = meshYs_;
    ASSERT_EQ(fec(kFisheye, 255, 1, 0), 0);
    readMesh(255);
    const int columns = pipesim::fish_mesh_columns(640);
    int movedX = 0, movedY = 0;
    for (size_t i = 0; i < meshXs_.size(); ++i) {
        EXPECT_EQ(xOff[i], 16.0 * (i % columns));
        EXPECT_EQ(meshYs_[i], 8.0 * (i / columns));
        // Adds 1 for each point that left its grid position. The lower limits below keep a
        // correction that does nothing from passing.
        movedX += meshXs_[i] != 16.0 * (i % columns);
        movedY += yCorrected[i] != 8.0 * (i / columns);
    }
    EXPECT_GT(movedX, 1000);
    EXPECT_GT(movedY, 1000);
}

// Barrel model a0 = -100, a2 = 1e-3, centre (316, 240): the destination pixel (240, 416) looks
// along (0, 100, -100); its radius solves -100 + rho + 1e-3 rho^2 = 0, so rho = 91.6080 and the
// source is (240, 316 + rho).
TEST_F(MeshgenTest, HandCheckedPointOfABarrelModel)
{
    const Model barrel{316.0, 240.0, -100.0, 1e-3, 0.0, 0.0, 1.0, 0.0, 0.0};
    // The positive root: sqrt(1.4) is about 1.183216, and 0.183216 / 0.002 gives 91.608.
    const double rho = (-1.0 + std::sqrt(1.0 + 4.0 * 1e-3 * 100.0)) / (2.0 * 1e-3);
    ASSERT_NEAR(rho, 91.608, 1e-3);
    ASSERT_EQ(fec(barrel, 255), 0);
    readMesh(255);
    const int columns = pipesim::fish_mesh_columns(640);
    // Rows are 8 pixels apart and columns 16, hence 240 / 8 = 30 and 416 / 16 = 26.
    const size_t point = 30 * columns + 26; // destination row 240, column 416
    EXPECT_EQ(meshXs_[point], std::round((316.0 + rho) * 128) / 128); // 407 + 78/128
    EXPECT_EQ(meshYs_[point], 240.0);
    // Halfway: level 128 moves it 128/255 of the way.
    ASSERT_EQ(fec(barrel, 128), 0);
    readMesh(128);
    // The full shift is about -8.392; 128/255 of it gives 411.7875, which rounds to 411 + 101/128.
    EXPECT_EQ(meshXs_[point], std::round((416.0 + 128.0 / 255.0 * (316.0 + rho - 416.0)) * 128) / 128);
    // The centre stays where it is.
    const Model centred{320.0, 240.0, -100.0, 1e-3, 0.0, 0.0, 1.0, 0.0, 0.0};
    // Uses a centre at column 320 because 316 is no multiple of 16 and has no mesh point of its
    // own. Here the radius is 0.
    ASSERT_EQ(fec(centred, 255), 0);
    readMesh(255);
    EXPECT_EQ(meshXs_[30 * columns + 20], 320.0);
    EXPECT_EQ(meshYs_[30 * columns + 20], 240.0);

    int maxLevel = -1;
    ASSERT_EQ(ldch(barrel, 255, &maxLevel), 0);
    const std::vector<uint16_t> map = readMap(255);
    // The map has the same steps as the mesh, so the index carries over; 407.608 * 16 rounds to
    // 6522.
    EXPECT_EQ(map[point], static_cast<uint16_t>(std::round((316.0 + rho) * 16)));
}

TEST_F(MeshgenTest, MaximumLevel)
{
    int maxLevel = -1;
    ASSERT_EQ(ldch(kPinhole, 100, &maxLevel), 0);
    EXPECT_EQ(maxLevel, 255);
    // Reset so that the 255 of the call before cannot satisfy the next check.
    maxLevel = -1;
    ASSERT_EQ(ldch(kFisheye, 255, &maxLevel), 0);
    EXPECT_EQ(maxLevel, 255); // barrel: the corrected picture samples inside the fisheye one

    // The pincushion's full correction leaves the picture: its maximum level keeps every entry
    // of the picture inside, one level more does not.
    ASSERT_EQ(ldch(kPincushion, 255, &maxLevel), 0);
    ASSERT_GT(maxLevel, 0);
    // A maximum below 255 also makes maxLevel + 1 a valid level for the last check.
    ASSERT_LT(maxLevel, 255);
    // Writes and reads the map for one level. It also checks that the reported maximum does not
    // depend on the level asked for.
    auto insideAndOrdered = [&](int level) {
        int unused = 0;
        EXPECT_EQ(ldch(kPincushion, level, &unused), 0);
        EXPECT_EQ(unused, maxLevel);
        const std::vector<uint16_t> map = readMap(level);
        const int columns = pipesim::ldch_map_columns(640);
        for (size_t i = 0; i < map.size(); ++i) {
            const int k = static_cast<int>(i % columns);
            // Entries whose own column lies beyond 639 are exempt, since the grid may reach past
            // the picture. The limit 639 * 16 is the last column in 1/16 pixel.
            if (16 * k <= 639 && map[i] > 639 * 16)
                return false;
            // Source columns must not run backwards within a row; k > 0 avoids comparing with the
            // end of the row above.
            if (k > 0 && map[i] < map[i - 1])
                return false;
        }
        return true;
    };
    EXPECT_TRUE(insideAndOrdered(maxLevel));
    EXPECT_FALSE(insideAndOrdered(maxLevel + 1));
}

// Sizes that are no multiple of the steps, and one above 4096 columns (3 fraction bits).
TEST_F(MeshgenTest, FilesOfExactSizeThatPipesimAccepts)
{
    struct Size
    {
        int w, h;
    };
    for (const Size &s : {Size{640, 480}, Size{101, 53}, Size{1921, 1081}, Size{4100, 24}}) {
        const double scale = s.h / 480.0;
        // Scaling a0 up and a2 down by the same factor keeps the distortion's shape at each
        // height: 24 rows give a0 = -9 and a2 = 0.024.
        const Model m{s.w / 2.0, s.h / 2.0, -180.0 * scale, 1.2e-3 / scale, 0.0, 0.0, 1.0, 0.0, 0.0};
        int maxLevel = -1;
        ASSERT_EQ(genFecMesh_c(m.cx, m.cy, m.a0, m.a2, m.a3, m.a4, m.c, m.d, m.e, s.w, s.h, s.w, s.h, 200, 1, 1,
                               folder_.c_str()),
                  0);
        ASSERT_EQ(genLdchMesh_c(m.cx, m.cy, m.a0, m.a2, m.a3, m.a4, m.c, m.d, m.e, s.w, s.h, s.w, s.h, 200, &maxLevel,
                                folder_.c_str()),
                  0);
        readMesh(200, s.w, s.h);
        const std::vector<uint16_t> map = readMap(200, s.w, s.h);
        EXPECT_EQ(map.size(), static_cast<size_t>(pipesim::ldch_map_columns(s.w)) * pipesim::ldch_map_rows(s.h));
        // The centre entry of the map holds the centre column with F fraction bits.
        const int F = pipesim::ldch_fraction_bits(s.w);
        // With 4 fraction bits column 4100 would be 65600, too large for a 16-bit entry; with 3
        // bits it is 32800.
        EXPECT_EQ(F, s.w > 4096 ? 3 : 4);
        EXPECT_GE(maxLevel, 0);
        EXPECT_LE(maxLevel, 255);
    }
}

// A folder named in UTF-8 beyond Latin-1, with and without the closing slash.
TEST_F(MeshgenTest, FolderNamesAsBytes)
{
    const fs::path named = folder_ / "FEC_mesh_\xe6\xa3\x8b\xe7\x9b\x98";
    fs::create_directories(named);
    for (const std::string &folder : {named.string(), named.string() + "/"}) {
        EXPECT_EQ(genFecMesh_c(kFisheye.cx, kFisheye.cy, kFisheye.a0, kFisheye.a2, kFisheye.a3, kFisheye.a4, 1, 0, 0, 640,
                               480, 640, 480, 255, 1, 1, folder.c_str()),
                  0);
    }
    EXPECT_TRUE(fs::is_regular_file(named / "fec_mesh_640x480_level255.bin"));
    // One entry in total: both spellings of the folder led to the same file, and nothing else was
    // left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(named), fs::directory_iterator()), 1);
}

TEST_F(MeshgenTest, RefusalsWriteNothingAndLeaveTheLevel)
{
    const double nan = std::nan("");
    const double inf = INFINITY;
    struct Case
    {
        const char *name;
        Model m;
        int srcW, srcH, dstW, dstH, level;
        const char *folder; // null: the test's folder
    };
    const Model f = kFisheye;
    // Each row changes one thing in a request that is otherwise accepted, so a refusal can be
    // traced to that value.
    const Case cases[] = {
        {"centre not a number", {nan, f.cy, f.a0, f.a2, f.a3, f.a4, 1, 0, 0}, 640, 480, 640, 480, 255, nullptr},
        {"a2 infinite", {f.cx, f.cy, f.a0, inf, f.a3, f.a4, 1, 0, 0}, 640, 480, 640, 480, 255, nullptr},
        {"affine not finite", {f.cx, f.cy, f.a0, f.a2, f.a3, f.a4, 1, -inf, 0}, 640, 480, 640, 480, 255, nullptr},
        {"a0 zero", {f.cx, f.cy, 0.0, f.a2, f.a3, f.a4, 1, 0, 0}, 640, 480, 640, 480, 255, nullptr},
        {"a0 positive", {f.cx, f.cy, 150.0, f.a2, f.a3, f.a4, 1, 0, 0}, 640, 480, 640, 480, 255, nullptr},
        {"source width 0", f, 0, 480, 640, 480, 255, nullptr},
        {"source height negative", f, 640, -1, 640, 480, 255, nullptr},
        {"destination width 0", f, 640, 480, 0, 480, 255, nullptr},
        {"destination height beyond the records", f, 640, 480, 640, 70000, 255, nullptr},
        {"level 256", f, 640, 480, 640, 480, 256, nullptr},
        {"level -1", f, 640, 480, 640, 480, -1, nullptr},
        {"missing folder", f, 640, 480, 640, 480, 255, "/nonexistent/meshgen/folder/"},
        {"empty folder name", f, 640, 480, 640, 480, 255, ""},
    };
    for (const Case &c : cases) {
        const char *folder = c.folder ? c.folder : folder_.c_str();
        // An arbitrary marker outside what the test would expect by chance: a refused call must
        // leave it as it is.
        int maxLevel = 77;
        EXPECT_EQ(genFecMesh_c(c.m.cx, c.m.cy, c.m.a0, c.m.a2, c.m.a3, c.m.a4, c.m.c, c.m.d, c.m.e, c.srcW, c.srcH,
                               c.dstW, c.dstH, c.level, 1, 1, folder),
                  -1)
            << c.name;
        EXPECT_EQ(genLdchMesh_c(c.m.cx, c.m.cy, c.m.a0, c.m.a2, c.m.a3, c.m.a4, c.m.c, c.m.d, c.m.e, c.srcW, c.srcH,
                                c.dstW, c.dstH, c.level, &maxLevel, folder),
                  -1)
            << c.name;
        EXPECT_EQ(maxLevel, 77) << c.name;
        EXPECT_TRUE(fs::is_empty(folder_)) << c.name;
    }
    // Null arguments are tried apart from the table, where a null folder stands for the test's own
    // folder.
    EXPECT_EQ(genFecMesh_c(f.cx, f.cy, f.a0, f.a2, f.a3, f.a4, 1, 0, 0, 640, 480, 640, 480, 255, 1, 1, nullptr), -1);
    EXPECT_EQ(genLdchMesh_c(f.cx, f.cy, f.a0, f.a2, f.a3, f.a4, 1, 0, 0, 640, 480, 640, 480, 255, nullptr,
                            folder_.c_str()),
              -1);
    EXPECT_TRUE(fs::is_empty(folder_));
}

TEST(MeshgenExports, OnlyTheTwoMeshFunctions)
{
    const std::string command = std::string("nm -D --defined-only '") + MESHGEN_LIBRARY_PATH + "'";
    // The deleter closes the pipe on every way out, including a failed ASSERT.
    std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::set<std::string> functions;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe.get())) {
        std::istringstream line(buffer);
        std::string address, type, name;
        // Defined symbols are listed as address, type and name; a line with fewer parts leaves
        // name empty and is skipped.
        line >> address >> type >> name;
        if (!name.empty())
            functions.insert(name);
    }
    // The sets must be equal, so any further exported symbol fails the test, as does an empty
    // listing when nm cannot run.
    EXPECT_EQ(functions, (std::set<std::string>{"genFecMesh_c", "genLdchMesh_c"}));
}
