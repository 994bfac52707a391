#pragma once
// What the AWB simulation window computes, as plain functions: black levels by ISO, the light
// name and ISO of a picture's file name, the OTP gains, the statistics table's texts and the
// three share handlers, the white-point map, pixel inspection, and the runs of the two models
// with their log lines (RAW, board dump, repeated run). The window only wires these to widgets.
// Everything runs in the caller's thread; the functions keep no state of their own.

#include "calibration/awbsim/boarddump.h"
#include "calibration/awbsim/rawawb_v32_model.h"
#include "calib/calibrecords.h"

#include <opencv2/core.hpp>

#include <functional>
#include <string>
#include <vector>

// Receives each log line of the window ("->INFO(AWB): ...", "->WARNING(AWB): ...", "->ERROR(AWB): ...").
using AwbSimLog = std::function<void(const std::string &line)>;

extern const char *const kAwbSimWindowRefusedLine; // "->ERROR(AWB): statistics window does not fit the image."

// ------------------------------------------------------------------ black level

// Linear interpolation over count ISO points in single precision, flat beyond both ends; a step
// under 0.001 (compared in double) takes the left value.
float interp_by_iso(float x, const float *isoTable, const float *valueTable, int count);

// Black levels R, Gr, Gb, B on the 16-bit scale of a V32 RAW at an ISO: Blc0 minus the OB offset,
// plus Blc1 plus the OB offset, plus the AWB record's blc2ForAwb, truncated, times 16.
void blc_for_iso(const BlcCalibData &blc, const AwbCalibDataV32 &awb, float iso, int out[4]);
// (Blc0 + Blc1) at the first ISO entry, truncated, times 16 (names without ISO).
void blc_first_iso(const BlcCalibData &blc, int out[4]);
// "->INFO(AWB): BlcValue(12bit)= %d ,%d ,%d ,%d " with each level >> 4.
std::string blc_log_line(const int blc[4]);

// ------------------------------------------------------------------ file names

struct AwbSimNameInfo
{
    std::string lightName;
    bool vxisp = false;      // field 0 is exactly "vxisp"
    float iso = 0;           // V32 "vxisp" names: gain of field 6 times 50
    bool parseError = false; // V32 "vxisp" names with fewer than seven fields or an ISO under 50
};

// Fields cut at "/" and "_" with empty parts skipped; the extension stays on the last field.
// Generations 0 and 1 (v32 false): field 2 of a "vxisp" name (empty when it has fewer than three
// fields), else field 0.
AwbSimNameInfo awbsim_name_info(const std::string &path, bool v32);

// ------------------------------------------------------------------ OTP

// Multiplies the R, Gr and B planes (channel order R, Gr, Gb, B; 16-bit) by their gains in single
// precision, truncated and capped at 65535. Gb keeps its values.
void apply_otp_gains(cv::Mat planes[4], float gainR, float gainGr, float gainB);

// ------------------------------------------------------------------ statistics table

struct AwbStatsRow
{
    std::string wpNumber; // "n, b"
    std::string rGain;    // "normal, big"
    std::string bGain;
    std::string normalProb;
    std::string bigProb;
};

struct AwbStatsCells
{
    std::vector<AwbStatsRow> rows;
    AwbStatsRow totals; // the "Statistics" row
};

// The table after a run for the first `lights` entries of lightStats[L][0 normal, 1 big]. Shares of
// a range whose total is 0 show "0.000"; counts print as 64-bit numbers.
AwbStatsCells stats_table_cells(const RawAwbLightStats (*lightStats)[2], int lights);

// The three handlers of edited cells: the WP Number of any row, the Normal or Big prob of row k.
void stats_wp_number_edited(AwbStatsCells *cells);
void stats_normal_prob_edited(AwbStatsCells *cells, int k);
void stats_big_prob_edited(AwbStatsCells *cells, int k);

// The gain that Show Simulation takes from a Statistics gain cell: the text before its last ","
// (the whole text without one) as a float, 0 when it is no number.
float stats_gain_of_cell(const std::string &text);

// Reads a cell part as the table does (blanks around it ignored; 0 when it does not convert).
int64_t stats_count_of(const std::string &text);
float stats_float_of(const std::string &text);

// ------------------------------------------------------------------ white-point map

// Overlay colours of lights 0..36, 0xRRGGBB.
extern const uint32_t kAwbSimLightPalette[37];

// Paints the white points of the chosen lights (ascending) over an R, G, B 8-bit picture whose
// pixels match the planes: mode 0 normal range, 1 big range, 2 additional range; `exclude` adds
// the points an exclusion range took. A pixel claimed twice or more turns white; in mode 2 the
// measured-range points turn white. Null planes are skipped.
void paint_wp_map(cv::Mat *rgb, uint8_t *const planes[kRawAwbPlaneEntries], const std::vector<int> &lights, int mode,
                  bool exclude);

// ------------------------------------------------------------------ pixel inspection

// The preview pixel under label point (x, y) for a label that scales the picture over its whole
// area: nearest, halves to even, held to the picture. False outside the label or for an empty
// picture.
bool preview_pixel_at(int x, int y, int labelWidth, int labelHeight, int cols, int rows, int *ix, int *iy);

struct AwbTrackPoint
{
    int posX = 0, posY = 0;
    uint8_t r = 0, g = 0, b = 0;
    float y = 0, u = 0, v = 0; // 8-bit values (first version) or 12-bit values / 16 (V32)
    int x = 0, xyY = 0;
    float rGain = 0, bGain = 0;
};

// The values of preview pixel (ix, iy) after a run (the preview already in R, G, B order).
AwbTrackPoint track_point_v21(const RawAwbStatModel &model, int ix, int iy);
AwbTrackPoint track_point_v32(const RawAwbStatModelV32 &model, int ix, int iy);

// The 3D-YUV values of preview pixel (ix, iy) for the point-track rows: lights below the smallest
// of rows, 14 (the planes there are) and the last run's light count; a light without a plane
// reads zero.
std::vector<yuvDetectResult_t> track_lights_v21(const RawAwbStatModel &model, int ix, int iy, int rows);
std::vector<yuvDetectResult_t> track_lights_v32(const RawAwbStatModelV32 &model, int ix, int iy, int rows);

// Swaps channels 0 and 2 of a three-channel 8-bit picture in place (B, G, R <-> R, G, B).
void swap_red_blue(cv::Mat *image);

// ------------------------------------------------------------------ runs

struct AwbSimRun
{
    bool ran = false; // the model was reached (false: the dump file was refused)
    int params = 0;   // status of set_params
    int status = 0;   // status of the model run
};

// The RAW runs of Load and Run Simulator1: the description (width, height, 16, Bayer), registers
// cleared, set_params from the record, the register dump, the run, the preview turned into
// R, G, B. A refused window logs kAwbSimWindowRefusedLine; the caller then neither refreshes nor
// marks the results ready.
AwbSimRun awbsim_run_raw_v21(RawAwbStatModel *model, const AwbCalibDataV21 &record, const cv::Mat &raw, int width,
                             int height, int bayer, const AwbSimLog &log);
AwbSimRun awbsim_run_raw_v32(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, const cv::Mat &raw,
                             int width, int height, int bayer, const AwbSimLog &log);

// Run Simulator1 on the dump in memory (generation 2): registers cleared, set_params, the register
// dump, the online run, the measurement dump, the preview turned into R, G, B. The description
// stays as the dump's load left it.
AwbSimRun awbsim_run_dump_v32(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, const cv::Mat &dump,
                              const AwbSimLog &log);

// The board dump's load: the name fields give the description (width, height or the RAW
// options, 16, Bayer), the registers come from the record, the rule gives the geometry, the file
// fills *dumpImage, and the online run follows. An unreadable, short or garbled file logs
// "->ERROR(AWB): Can not load rgb " + path, releases *dumpImage and returns ran = false.
AwbSimRun awbsim_load_board_dump(RawAwbStatModelV32 *model, const AwbCalibDataV32 &record, const std::string &path,
                                 int kind, AwbDumpRule rule, int rawWidth, int rawHeight, int rawBayer,
                                 cv::Mat *dumpImage, const AwbSimLog &log);
