#pragma once
// Image helpers of the calibration pages over 16-bit Bayer mosaics (cv::Mat, CV_16UC1): plane
// split and join, plane filters, black-level subtraction, demosaiced previews and centre
// white-balance gains. Planes are in channel order R, Gr, Gb, B (bayer_channel_of).
//
// A mosaic argument is read as width x height samples: as packed rows of `width` when the matrix
// is continuous and holds them all, else through its own rows (at least height rows of at least
// width columns). A matrix that holds fewer samples is refused. OpenCV errors become false; an
// output is replaced only on success.

#include "calibmath.h"

#include <opencv2/core.hpp>

// Four new (height / 2) x (width / 2) planes of the mosaic's whole 2 x 2 cells; an odd last
// row or column belongs to no plane. False for an order outside 0-3 or a short mosaic.
bool split_bayer_planes(const cv::Mat &mosaic, cv::Mat planes[4], int width, int height, int order);
// The inverse into a new zero-filled height x width mosaic; each plane must hold
// (height / 2) x (width / 2) samples. False for an order outside 0-3 or a short plane.
bool join_bayer_planes(const cv::Mat planes[4], cv::Mat &mosaic, int width, int height, int order);

// Filters each plane of src into dst (the same array may be passed twice): method 0 Gaussian 5 x 5
// (sigma from the kernel), 1 median 5, 2 normalised box 5 x 5; borders reflect-101. False for any
// other method, with dst as it was.
bool filter_bayer_planes(const cv::Mat src[4], cv::Mat dst[4], int method);

// v = (p - b) x 65535 / (65535 - b) + 0.5 in single precision, truncated, held to 0..65535, with b
// the black level of the pixel's channel. dst becomes a height x width mosaic; src and dst may be
// the same matrix.
bool subtract_black_level_rescaled(const cv::Mat &src, cv::Mat &dst, const int black[4], int width, int height,
                                   int order);
// v = p - b in integers, held to 0..65535.
bool subtract_black_level(const cv::Mat &src, cv::Mat &dst, const int black[4], int width, int height, int order);

// Bilinear demosaic into a 16-bit three-channel image of the mosaic's size. demosaic_to_rgb gives
// the channels blue, green, red (OpenCV's own order, as written to image files); demosaic_to_bgr
// gives red, green, blue (a QImage's RGB888 order). Any other order leaves the result zero and
// answers false.
bool demosaic_to_rgb(const cv::Mat &mosaic, cv::Mat &out, int order);
bool demosaic_to_bgr(const cv::Mat &mosaic, cv::Mat &out, int order);

// Gains from the central fifth of a three-channel image: a 1 x 2 float matrix
// (sum of channel 1 / sum of channel 2, sum of channel 1 / sum of channel 0); a gain whose
// divisor is zero (an empty window, a black channel) is 1.
cv::Mat center_wb_gains(const cv::Mat &image);
// The same gains from the three channel sums of a window.
cv::Mat wb_gains_of_sums(const cv::Scalar &sums);
