#pragma once
// The software model of the ISP's lens-shading block and the conversion of a module's OTP
// shading tables onto the RAW window. Both walk the block's fixed-point interpolation row by row
// (lsc_walk), without full-size gain maps. Qt-free and bit-exact.

#include "framerecords.h"

#include <opencv2/core.hpp>

#include <cstdint>

// Per-sector gradients truncate(32768 / size + 0.5), at most 8191 (0 for a size of 0).
void lsc_sector_gradients(const int xSizes[16], const int ySizes[16], int xGradients[16], int yGradients[16]);

// True when the 16 sizes of each axis are above 0 and sum to width and height (both above 0).
bool lsc_sizes_fit(const int xSizes[16], const int ySizes[16], int width, int height);

// Corrects a 16-bit Bayer mosaic (height x width, continuous, samples MSB-aligned at `bits`) with
// the four 17 x 17 unsigned 16-bit tables: each pixel is multiplied by its channel's interpolated
// gain (4096 = 1.0) with rounding and held to the bit depth. The destination gets new storage of
// the corrected image (or its own, when it already has the image's shape and no other matrix shares
// it), so source and destination may share data. False, destination untouched,
// unless the sizes fit the image (lsc_sizes_fit), the tables are 17 x 17 CV_16UC1, the source is a
// continuous height x width CV_16UC1 matrix and bits lies within 1-16.
bool apply_lsc_tables_to_raw(cv::Mat source, cv::Mat &destination, const LscGainTables &tables,
                             const int xSizes[16], const int ySizes[16], int width, int height, int bayerOrder,
                             int bits);

// The gain map of one flat 17 x 17 table (row-major) over a width x height frame, in table units
// (1024 = 1.0): the block's interpolation with its gains shifted right by 2. False, map untouched,
// unless the sizes fit the frame.
bool lsc_expand_otp_table(const uint16_t table[kLscTableNodes], uint16_t *map, int width, int height,
                          const int xSizes[16], const int ySizes[16]);

// The geometry of a freshly read OTP record: the RAW window (the RAW options' size, as 16-bit
// values) centred in the OTP frame without binning; crops and their maxima are at least 0.
OtpSensorGeometry otp_centred_geometry(int fullWidth, int fullHeight, int imageWidth, int imageHeight);

// How the OTP tables were resampled onto the RAW window.
struct OtpResampling
{
    int scale = 0;
    int reducedWidth = 0; // the (binned) full frame, reduced
    int reducedHeight = 0;
    int windowWidth = 0; // the RAW window in the reduced frame
    int windowHeight = 0;
    int windowLeft = 0;
    int windowTop = 0;
};

// The OTP tables (defined on the sensor's full frame) resampled onto the RAW window of the
// record's geometry: expanded over a reduced copy of the (binned) full frame, cut to the window and
// sampled at the window's own uniform grid. Writes the four 17 x 17 tables of `tables`, which the
// caller has made 17 x 17 CV_16UC1 (r into R, gr into Gr, gb into Gb, b into B). False, tables
// untouched, for a Bayer order outside 0-3, tables of another shape, or a reduced window that is
// narrower or lower than 32 or leaves the reduced frame.
bool convert_otp_lsc_tables(LscGainTables &tables, OtpParam otp, int bayerOrder, OtpResampling *resampling = nullptr);

// The window's OTP tables from a record: resampled (convert_otp_lsc_tables) when crop left or crop
// top is set, else the record's tables copied (r into R, gr into Gr, gb into Gb, b into B). New
// storage in `tables`; false, tables untouched, when the resampling refuses the window.
bool place_otp_tables_on_window(const OtpParam &otp, int bayerOrder, LscGainTables &tables,
                                OtpResampling *resampling = nullptr);
