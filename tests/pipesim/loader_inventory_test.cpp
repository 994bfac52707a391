// The shipped default pages behind a config.html that holds only a PipeLine
// table: every lookup of this build's readers finds a value, for each version,
// and the registers hold no missing-cell marker.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "iq_test_paths.h"
#include "loader_fixture.h"
#include "pipesim/isp_image.h"
#include "pipesim/params/bayernr_params.h"
#include "pipesim/params/cnr_params.h"
#include "pipesim/params/dehaze_params.h"
#include "pipesim/params/edgefilter_params.h"
#include "pipesim/params/gic_params.h"
#include "pipesim/params/hdr_params.h"
#include "pipesim/params/mfnr_params.h"
#include "pipesim/params/param_values.h"
#include "pipesim/params/sharpen_params.h"
#include "pipesim/params/uvnr_params.h"
#include "pipesim/params/ynr_params.h"

using namespace pipesim;
using namespace pipesim_test;

namespace {

// Runs the parameter readers over the shipped pages for versions V1 to V3, then drives the
// register setters at three ISO values. The fixture writes a small main page for the version and
// opens it with the shipped fall-back page behind it. While the readers run, a recorder collects
// lookups that find nothing; a counter of limited values stays active through the setters as well.
// Recorder and counter are registered by pointer to locals of the loop body, so both have to be
// unregistered before a pass ends.
struct Freed {
  void operator()(void* p) const { std::free(p); }
};
// The memory comes zeroed straight from calloc, without a temporary T on the stack. No constructor
// or destructor runs, so this suits only plain data blocks, and the deleter has to be free, not
// delete.
template <class T>
std::unique_ptr<T, Freed> big() {
  return std::unique_ptr<T, Freed>(static_cast<T*>(std::calloc(1, sizeof(T))));
}

// True when a 32-bit register block holds -305 (1048271 cut to 16 bits) or the
// marker itself.
template <class Block>
bool holds_marker(const Block& block) {
  // The block is scanned as whole 32-bit words, so narrower fields would be seen joined together.
  // The marker cut to 16 bits reads as -305 because 1048271 - 1048576 = -305.
  const auto* words = reinterpret_cast<const int32_t*>(&block);
  for (size_t i = 0; i < sizeof(Block) / 4; ++i) {
    if (words[i] == -305 || words[i] == 1048271) return true;
  }
  return false;
}

// Owns the two documents that the readers work on. open() may be called again for another version,
// since it closes the previous pair first, and TearDown closes the last pair.
class ShippedPages : public ::testing::Test {
 protected:
  void open(const std::string& version) {
    // The test calls open() three times in the same folder, and copy_file fails when the target
    // exists, so each shipped page is copied only once.
    for (const char* shipped : {"config_full.html", "config_v2.html"}) {
      const std::string to = dir.file(shipped);
      if (!std::filesystem::exists(to)) std::filesystem::copy_file(std::string(PIPESIM_DATA_DIR) + "/" + shipped, to);
    }
    const std::string name = "config_" + version + ".html";
    // V3 exists for Y_NR alone; the other modules take V2 then.
    const std::string other = version == "V3" ? "V2" : version;
    // The table switches on the modules under test and gives their versions. Nothing else is on
    // this page, so module parameters have to come from the fall-back page.
    dir.write_text(name, html_page(pipeline_section({{"BLC", "enable", "V1"}, {"HDR_MERGE", "enable", "V1"},
                                                     {"BAYER_NR", "enable", other}, {"VXDEHAZE", "enable", other},
                                                     {"MFNR", "enable", other}, {"Y_NR", "enable", version}})));
    ConsoleCapture quiet;
    close();
    main_ = open_param_doc(new ParamDoc(), dir.file(name).c_str(), dir.file("config_full.html").c_str(), 1);
    // The second document is opened with 0 as its last argument, the value PageDoc passes when it
    // has no fall-back sections, whereas main_ passes 1.
    second_ = open_param_doc(new ParamDoc(), dir.file("config_v2.html").c_str(), dir.file("config_full.html").c_str(), 0);
  }
  // Each pointer is set back to null after deletion, so a repeated call, or a call before the
  // first open(), does nothing.
  void close() {
    for (ParamDoc** d : {&main_, &second_}) {
      if (*d) {
        close_param_doc(*d);
        delete *d;
        *d = nullptr;
      }
    }
  }
  void TearDown() override { close(); }

  TempDir dir;
  ParamDoc* main_ = nullptr;
  ParamDoc* second_ = nullptr;
};

}  // namespace

TEST_F(ShippedPages, EveryLookupFindsAValueAndNoRegisterHoldsTheMarker) {
  for (const std::string version : {"V1", "V2", "V3"}) {
    SCOPED_TRACE(version);
    open(version);
    // The recorder is a fresh local on each pass, so its misses belong to one version. It is
    // switched off after the last reader and before the setters run.
    PageLookupRecorder lookups;
    set_page_lookup_recorder(&lookups);
    int64_t saturations = 0;
    set_saturation_counter(&saturations);
    HdrPages hdr;
    read_hdr_pages(main_, &hdr);
    auto gic = big<GicTuning>();
    read_gic_params(main_, gic.get());
    auto bayer = big<BayerNrTuning>();
    read_bayernr_params(main_, bayer.get());
    auto dehaze = big<DehazeTuning>();
    read_dehaze_params(main_, dehaze.get());
    auto mfnr = big<MfnrTuning>();
    // MFNR and sharpen are the two readers here that take both documents; the others read main_
    // alone.
    read_mfnr_params(main_, second_, mfnr.get());
    TableFieldTuning uvnr, cnr;
    read_uvnr_params(main_, &uvnr);
    read_cnr_params(main_, &cnr);
    auto ynr = big<YnrTuning>();
    read_ynr_params(main_, ynr.get(), 12);
    auto sharpen = big<SharpenTuning>();
    read_sharpen_params(main_, second_, sharpen.get());
    auto edge = big<EdgeFilterTuning>();
    read_edgefilter_params(main_, edge.get());
    set_page_lookup_recorder(nullptr);
    // Guards against an empty success: if the recorder were not connected, the list of misses
    // would be empty too.
    EXPECT_GT(lookups.lookups, 1000);
    // The PipeLine scans run past the table's last row; every section lookup hits.
    for (const std::string& miss : lookups.misses) {
      // rfind with position 0 can match only at the start, so this tests for the prefix and lets
      // just the PipeLine misses pass.
      if (miss.rfind("PipeLine/", 0) != 0) ADD_FAILURE() << miss;
    }

    auto regs = big<IspRegs>();
    auto image = big<ImageHeaderCommon>();
    // This repeats the choice made in open(), where the dehaze row takes V2 when the version is
    // V3. The two have to change together.
    std::snprintf(image->vxdehazeVersion, kVersionTextBytes, "%s", version == "V3" ? "V2" : version.c_str());
    image->width = 1920;
    image->height = 1080;
    image->frameCount = 1;
    // Only slot 0 gets an exposure, at a time-gain product of 1. Together with merge mode 0 this
    // is the single-exposure case.
    image->expGain[0] = image->expTime[0] = 1.0f;
    gic->bitDepth = 12;
    // The three ISOs cover the lowest column of the GIC tables, a column in their middle, and a
    // value far above their last column at 12800.
    for (int iso : {50, 1600, 409600}) {
      SCOPED_TRACE(iso);
      image->iso = image->isoCopy = iso;
      load_hdr_merge_regs(image.get(), &regs->hdr, nullptr, hdr.merge);
      load_hdr_tmo_regs(image.get(), &regs->hdr, nullptr, hdr.tmo, 0);
      load_adrc_regs(image.get(), &regs->hdr, nullptr, hdr.adrc, 1024, 0);
      set_gic_sqrt_table(&regs->gic);
      set_gic_regs(&regs->gic, *gic, iso, 0);
      auto bayerIso = big<BayerNrIsoParams>();
      select_bayernr_params(*bayer, bayerIso.get(), iso);
      // Remembers the count before this one setter, so that the eight expected limits of V1 can be
      // checked on their own and then taken out. The zero check after the loop still covers
      // everything else.
      const int64_t beforeBayerNr = saturations;
      set_bayernr_regs(*image, &regs->bayerNr, *bayer, *bayerIso, iso);
      if (version == "V1") {
        // V1 reads no 2-D filter softness, so its eight Gaussian exponents divide by zero.
        EXPECT_EQ(saturations - beforeBayerNr, 8);
        saturations = beforeBayerNr;
      }
      auto dehazeIso = big<DehazeIsoParams>();
      select_dehaze_params(*dehaze, dehazeIso.get(), iso);
      set_dehaze_regs(*image, &regs->vxdehaze, *dehazeIso);
      auto mfnrIso = big<MfnrIsoParams>();
      // Captures what the MFNR steps print, so that their "too big" message can be ruled out. The
      // capture lasts until the end of this ISO pass.
      ConsoleCapture console;
      select_mfnr_params(*mfnr, mfnrIso.get(), iso, 8);
      set_mfnr_regs(image.get(), *regs, *mfnrIso);
      set_mfnr_uv_ratio(image.get());
      EXPECT_EQ(console.text().find("too big"), std::string::npos);
      set_uvnr_regs(&regs->vxuvnr, uvnr, iso);
      set_cnr_regs(&regs->vxcnr, cnr, iso, 8);
      auto ynrIso = big<YnrIsoParams>();
      select_ynr_params(*ynr, ynrIso.get(), iso);
      set_ynr_regs(*image, &regs->ynr, *ynrIso);
      auto sharpenIso = big<SharpenIsoParams>();
      select_sharpen_params(*sharpen, sharpenIso.get(), iso);
      set_sharpen_regs(regs.get(), *sharpenIso);
      EXPECT_FALSE(holds_marker(regs->vxsharpen));
      EXPECT_EQ(regs->vxsharpen.v1.yin_flt_en, 0);
      EXPECT_EQ(regs->vxsharpen.v1.pbf_shift, 5);  // sigma 10: 1024 / 10
      EXPECT_EQ(regs->vxsharpen.v1.pbf_sigma_inv[0], 102);
      EXPECT_EQ(regs->vxsharpen.v2.pbf_sigma_inv[7], 102);
      // V3 holds the inverse in 4096ths, where V1 and V2 use 1024ths: 4096 / 10 = 409.6 is rounded
      // to 410.
      EXPECT_EQ(regs->vxsharpen.v3.pbf_sigma_inv[7], 410);
      EXPECT_EQ(regs->vxsharpen.v3.gaus_ratio, 64);
      auto edgeIso = big<EdgeFilterIsoParams>();
      select_edgefilter_params(*edge, edgeIso.get(), iso);
      set_edgefilter_regs(regs.get(), *edgeIso, 1);
      EXPECT_FALSE(holds_marker(regs->vxedgefilter));
      EXPECT_EQ(regs->vxedgefilter.avg_en, 0);
      // Copying the coefficients into a vector lets one comparison cover all three and print the
      // whole set when it fails.
      EXPECT_EQ((std::vector<int>(regs->vxedgefilter.direct_filter_coeff, regs->vxedgefilter.direct_filter_coeff + 3)),
                (std::vector<int>{26, 13, 6}));
      EXPECT_EQ((std::vector<int>(regs->vxedgefilter.sharp_luma_point, regs->vxedgefilter.sharp_luma_point + 6)),
                (std::vector<int>{32, 64, 96, 128, 160, 192}));
      EXPECT_FALSE(holds_marker(regs->ynr));
      // V3 fills its own ynr3_ registers, while V1 and V2 fill the noiseSigma_fix table, so each
      // branch checks the set its version writes.
      if (version == "V3") {
        EXPECT_GT(regs->ynr.ynr3_low_sigma[16], 0);
        EXPECT_EQ(regs->ynr.ynr3_rnr_norm, 14195);
        EXPECT_EQ(regs->ynr.ynr3_low_bf[0], 512);
        EXPECT_EQ(regs->ynr.ynr3_low_filt1[2], 52);
        EXPECT_EQ(regs->ynr.ynr3_base_filter[0], 40);
      } else {
        EXPECT_GT(regs->ynr.noiseSigma_fix[16], 0);
      }
      EXPECT_FALSE(holds_marker(regs->hdr));
      EXPECT_FALSE(holds_marker(regs->gic));
      EXPECT_FALSE(holds_marker(regs->bayerNr));
      EXPECT_FALSE(holds_marker(regs->vxdehaze));
      EXPECT_FALSE(holds_marker(regs->vxuvnr));
      EXPECT_FALSE(holds_marker(regs->vxcnr));
      // The MFNR registers live in the image header rather than in the register block, so this
      // check needs its own argument.
      EXPECT_FALSE(holds_marker(image->mfnrRegs));
      // Neutral values: no divisor was zero.
      EXPECT_EQ(regs->hdr.sw_hdrmge_mode, 0);
      EXPECT_LT(regs->vxuvnr.sigmaR1, 8191);
      EXPECT_LT(regs->vxcnr.lf_sigma, 100000);
      EXPECT_LT(regs->vxdehaze.tmax_sigma, 1 << 20);
      EXPECT_LT(image->mfnrRegs.y_coef_fix[0][0], 1 << 20);
      EXPECT_EQ(regs->gic.noiseParam[1], 256);
    }
    EXPECT_EQ(mfnr->back_ref_num, 1);
    set_saturation_counter(nullptr);
    // Covers the readers and the setters at all three ISOs. For V1, the eight limits from the
    // Bayer setter were removed by restoring the count.
    EXPECT_EQ(saturations, 0);  // no value read or converted was limited
  }
}
