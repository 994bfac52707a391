// The stages' kept work planes: a plane freed goes back to the pool bound on the
// thread and comes back cleared for a request of its size; small planes and
// threads without a pool keep nothing; the pool stays within its bound, bands
// on the workers use the pool of the thread that shares them, and a picture
// dump gives the kept planes back before it is written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "e2e_support.h"
#include "iq_test_paths.h"
#include "page_writer.h"
#include "pipesim/plane_pool.h"
#include "pipesim/row_bands.h"
#include "pipesim/simulator.h"
#include "temp_dir.h"

using namespace pipesim;
using namespace pipesim_test;
namespace fs = std::filesystem;

namespace {

constexpr size_t kBig = size_t{2} << 20;  // bytes: a plane the pool keeps

TEST(PlanePool, AFreedPlaneComesBackClearedForItsOwnSize) {
  if (!kPlanesKept) GTEST_SKIP() << "this build keeps no planes";
  PlanePool pool;
  const PlanePoolBinding bound(&pool);
  auto* a = static_cast<unsigned char*>(plane_calloc(kBig, 1));
  std::memset(a, 0x5A, kBig);
  plane_free(a);
  EXPECT_EQ(pool.kept_bytes(), kBig);
  // Another size is a new plane; the kept one stays.
  void* other = plane_calloc(kBig + 1, 1);
  EXPECT_NE(other, a);
  EXPECT_EQ(pool.kept_bytes(), kBig);
  auto* b = static_cast<unsigned char*>(plane_calloc(kBig / 2, 2));
  EXPECT_EQ(b, a);
  EXPECT_EQ(pool.kept_bytes(), 0u);
  EXPECT_TRUE(std::all_of(b, b + kBig, [](unsigned char v) { return v == 0; }));
  plane_free(b);
  plane_free(other);
  EXPECT_EQ(pool.kept_bytes(), 2 * kBig + 1);
  pool.release();
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

TEST(PlanePool, SmallPlanesAndThreadsWithoutAPoolKeepNothing) {
  PlanePool pool;
  {
    const PlanePoolBinding bound(&pool);
    plane_free(plane_calloc(1000, 4));
    plane_free(nullptr);
    EXPECT_EQ(pool.kept_bytes(), 0u);
  }
  // Unbound again: a large plane is a plain allocation, cleared.
  EXPECT_EQ(bound_plane_pool(), nullptr);
  auto* p = static_cast<unsigned char*>(plane_calloc(kBig, 1));
  EXPECT_TRUE(std::all_of(p, p + kBig, [](unsigned char v) { return v == 0; }));
  plane_free(p);
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

TEST(PlanePool, KeepsAtMostItsBoundDroppingThePlanesKeptLongest) {
  if (!kPlanesKept) GTEST_SKIP() << "this build keeps no planes";
  // Blocks stand for planes of the sizes given; the pool only keeps and frees them.
  const size_t third = kPlanePoolBytes / 3 + 1;
  PlanePool pool;
  void* first = std::malloc(16);
  void* second = std::malloc(16);
  void* third_block = std::malloc(16);
  ASSERT_TRUE(pool.keep(first, third));
  ASSERT_TRUE(pool.keep(second, third));
  ASSERT_TRUE(pool.keep(third_block, third));  // drops `first`
  EXPECT_EQ(pool.kept_bytes(), 2 * third);
  EXPECT_EQ(pool.take(third), third_block);  // the most recently kept first
  EXPECT_EQ(pool.take(third), second);
  EXPECT_EQ(pool.take(third), nullptr);
  std::free(second);
  std::free(third_block);
  void* huge = std::malloc(16);
  EXPECT_FALSE(pool.keep(huge, kPlanePoolBytes + 1));
  std::free(huge);
  EXPECT_EQ(pool.kept_bytes(), 0u);
}

// Bands on the workers take and give back planes through the pool of the thread
// that shared them; a second pool on another thread at the same time sees none
// of them.
TEST(PlanePool, BandsUseThePoolOfTheThreadThatSharesThem) {
  constexpr int kBands = 4;
  const auto run_bands = [](PlanePool& pool, std::vector<PlanePool*>& seen) {
    BandWorkers workers(kBands);
    const BandBinding bands(&workers);
    const PlanePoolBinding bound(&pool);
    std::mutex lock;
    for_row_bands(kBands, 4096, 1, [&](int, int) {
      plane_free(plane_calloc(kBig, 1));
      const std::lock_guard<std::mutex> guard(lock);
      seen.push_back(bound_plane_pool());
    });
  };
  PlanePool mine, theirs;
  std::vector<PlanePool*> seenMine, seenTheirs;
  std::thread other([&] { run_bands(theirs, seenTheirs); });
  run_bands(mine, seenMine);
  other.join();
  EXPECT_EQ(seenMine, std::vector<PlanePool*>(kBands, &mine));
  EXPECT_EQ(seenTheirs, std::vector<PlanePool*>(kBands, &theirs));
  if (kPlanesKept) {
    // One plane for each band that ran at the same time as another.
    EXPECT_GE(mine.kept_bytes(), kBig);
    EXPECT_LE(mine.kept_bytes(), kBands * kBig);
    EXPECT_GE(theirs.kept_bytes(), kBig);
    EXPECT_LE(theirs.kept_bytes(), kBands * kBig);
  }
  EXPECT_EQ(bound_plane_pool(), nullptr);
}

// A whole run over a frame whose demosaic planes the pool keeps: with the
// stage's data dumped the planes stay for the next frame; with its picture
// dumped they are given back before the picture is written.
class PlanePoolRun : public ::testing::TestWithParam<bool> {};

TEST_P(PlanePoolRun, APictureDumpGivesTheKeptPlanesBack) {
  const bool picture = GetParam();
  if (!picture && !kPlanesKept) GTEST_SKIP() << "this build keeps no planes";
  TempDir dir;
  const std::string input = "flat_1024_576_12_3_100_10_1024_1024.raw";
  dir.write_bytes("run/" + input, std::vector<uint8_t>(size_t{1024} * 576 * 2, 7));
  dir.write_text("run/cfg/config.html",
                 html_page(pipeline_section({{"VXDM", "enable", "V1", picture ? "open" : "close", "open"}})));
  for (const char* shipped : {"config_full.html", "config_v2.html"}) {
    fs::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, dir.file(std::string("run/cfg/") + shipped));
  }
  Simulator sim{1};
  add_builtin_stages(sim);
  ASSERT_EQ(run_in_process(sim, dir, input), kRunDone);
  EXPECT_TRUE(fs::exists(dir.file("inproc/" + input + "_vxdm_0.png")) == picture);
  if (picture) {
    EXPECT_EQ(sim.planes().kept_bytes(), 0u);
  } else {
    EXPECT_GE(sim.planes().kept_bytes(), size_t{1024} * 576 * 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Dumps, PlanePoolRun, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Picture" : "DataOnly";
                         });

}  // namespace
