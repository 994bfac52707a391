// The folders and programs of this checkout and build that the tests use. Their values live in a
// source that CMake generates into the build folder (tests/generated/iq_test_paths.cpp), not in a
// header or a compile flag: no other object depends on where the tree is checked out, so a clone
// built in another folder takes every other object from the compiler cache.
#pragma once

namespace iqtest_paths {
extern const char test_data_dir[];
extern const char source_dir[];
extern const char assistant_trial_bin[];
extern const char fakeboard_program[];
extern const char lsan_suppressions_file[];
extern const char awbcal_trial_bin[];
extern const char awbwpc_trial_bin[];
extern const char awbsim_trial_bin[];
extern const char blc_lsc_trial_bin[];
extern const char ccm_trial_bin[];
extern const char fec_trial_bin[];
extern const char noise_ui_trial_bin[];
extern const char noise_trial_bin[];
extern const char simbridge_stub_bin[];
extern const char paramreport_bin[];
extern const char pipesim_bin_dir[];
extern const char simbridge_trial_bin[];
extern const char calib_trial_bin[];
extern const char lensfit_library_path[];
extern const char meshgen_library_path[];
extern const char pipesim_fakes_bin[];
extern const char pipesim_bin[];
extern const char pipesim_data_dir[];
extern const char pipesim_wdr_table_dir[];
extern const char capture_trial_bin[];
extern const char lut3d_trial_bin[];
extern const char uigen_trial_bin[];
extern const char viewer_trial_path[];
// LeakSanitizer options naming the tests' suppression file, for the programs'
// __lsan_default_options; the second also leaves out the list of suppressions used.
extern const char lsan_options[];
extern const char lsan_options_quiet[];
}  // namespace iqtest_paths

#define IQ_TEST_DATA_DIR (::iqtest_paths::test_data_dir)
#define IQ_SOURCE_DIR (::iqtest_paths::source_dir)
#define ASSISTANT_TRIAL_BIN (::iqtest_paths::assistant_trial_bin)
#define FAKEBOARD_PROGRAM (::iqtest_paths::fakeboard_program)
#define IQ_LSAN_SUPPRESSIONS_FILE (::iqtest_paths::lsan_suppressions_file)
#define AWBCAL_TRIAL_BIN (::iqtest_paths::awbcal_trial_bin)
#define AWBWPC_TRIAL_BIN (::iqtest_paths::awbwpc_trial_bin)
#define AWBSIM_TRIAL_BIN (::iqtest_paths::awbsim_trial_bin)
#define BLC_LSC_TRIAL_BIN (::iqtest_paths::blc_lsc_trial_bin)
#define CCM_TRIAL_BIN (::iqtest_paths::ccm_trial_bin)
#define FEC_TRIAL_BIN (::iqtest_paths::fec_trial_bin)
#define NOISE_UI_TRIAL_BIN (::iqtest_paths::noise_ui_trial_bin)
#define NOISE_TRIAL_BIN (::iqtest_paths::noise_trial_bin)
#define SIMBRIDGE_STUB_BIN (::iqtest_paths::simbridge_stub_bin)
#define PARAMREPORT_BIN (::iqtest_paths::paramreport_bin)
#define PIPESIM_BIN_DIR (::iqtest_paths::pipesim_bin_dir)
#define SIMBRIDGE_TRIAL_BIN (::iqtest_paths::simbridge_trial_bin)
#define CALIB_TRIAL_BIN (::iqtest_paths::calib_trial_bin)
#define LENSFIT_LIBRARY_PATH (::iqtest_paths::lensfit_library_path)
#define MESHGEN_LIBRARY_PATH (::iqtest_paths::meshgen_library_path)
#define PIPESIM_FAKES_BIN (::iqtest_paths::pipesim_fakes_bin)
#define PIPESIM_BIN (::iqtest_paths::pipesim_bin)
#define PIPESIM_DATA_DIR (::iqtest_paths::pipesim_data_dir)
#define PIPESIM_WDR_TABLE_DIR (::iqtest_paths::pipesim_wdr_table_dir)
#define CAPTURE_TRIAL_BIN (::iqtest_paths::capture_trial_bin)
#define LUT3D_TRIAL_BIN (::iqtest_paths::lut3d_trial_bin)
#define UIGEN_TRIAL_BIN (::iqtest_paths::uigen_trial_bin)
#define VIEWER_TRIAL_PATH (::iqtest_paths::viewer_trial_path)
