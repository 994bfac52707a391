#include "pipesim/param_loaders.h"

namespace pipesim {

namespace {

constexpr const char* kStepNames[kLoaderStepCount] = {
    "read_lsc_tables",        "read_lsc2_calib",          "read_bayernr_params",
    "read_ccm_params",        "read_gamma_table",         "read_dehaze_params",
    "read_cnr_params",        "read_mfnr_params",         "read_uvnr_params",
    "read_sharpen_params",    "read_edgefilter_params",   "read_ynr_params",
    "gain_window_stub",       "load_hdr_merge_regs",      "set_golden_dump_flag",
    "set_blc_regs",           "read_stat3a_awb_params",   "set_awb_gain_regs",
    "set_dpcc_mode_by_iso",   "set_image_word9",          "set_image_yuv_format",
    "read_cgc_ratio_en",      "load_hdr_merge_regs",      "load_hdr_tmo_regs",
    "load_adrc_regs",         "select_lsc_tables",        "apply_lsc_result",
    "find_nearest_lsc2_light", "set_lsc2_regs",           "select_bayernr_params",
    "set_bayernr_regs",       "read_gic_params",          "set_gic_regs",
    "load_dm_regs",           "find_nearest_ccm_illuminant", "set_ccm_regs",
    "set_gamma_regs",         "select_dehaze_params",     "set_dehaze_regs",
    "select_sharpen_params",  "set_sharpen_regs",         "select_edgefilter_params",
    "set_edgefilter_regs",    "load_unused_table",        "load_ldch_map",
    "read_gain_window",       "select_cnr_params",        "set_cnr_regs",
    "select_mfnr_params",     "set_mfnr_regs",            "set_mfnr_uv_ratio",
    "select_uvnr_params",     "set_uvnr_regs",            "select_ynr_params",
    "set_ynr_regs",           "setup_gain_block",
};

}  // namespace

const char* loader_step_name(int step) {
  return step >= 0 && step < kLoaderStepCount ? kStepNames[step] : "";
}

ParamLoaders& param_loaders() {
  static ParamLoaders loaders;
  return loaders;
}

}  // namespace pipesim
